// Temporary folder with helpers to write and read template files byte by byte.
#pragma once

#include <gtest/gtest.h>
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "documents/text/testo_base.h"
#include "platform/text/text_control.h"

namespace tessaro {

class TemplateTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const {
    return FFolder.filePath(QString::fromStdString(name)).toStdString();
  }
  static QByteArray Contents(const std::string& path) {
    QFile file(QString::fromStdString(path));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
  }
  static void Write(const std::string& path, const QByteArray& data) {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
  }
  // The header and page record as a template file starts with them.
  static QByteArray Head(int32_t tag, const TPageRecord& record) {
    const auto header = EncodeTestoBaseHeader(tag, 0);
    const auto page = EncodePageRecord(record);
    return QByteArray(reinterpret_cast<const char*>(header.data()), header.size()) +
           QByteArray(reinterpret_cast<const char*>(page.data()), page.size());
  }
  // The control's own data of a document with this text and page.
  QByteArray NativeData(const std::string& text, const platform::TPageSettings& page) {
    platform::TTextControl tx;
    tx.SetText(text);
    tx.SetPageSettings(page);
    const std::string path = Path("native.tmp");
    tx.Save(path, 0, platform::tfNative, false);
    return Contents(path);
  }

  QTemporaryDir FFolder;
};

}  // namespace tessaro
