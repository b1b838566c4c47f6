// Temporary folders for the practice-file tests: the work-folder root, a data folder for the
// practice files, and helpers that fill a work folder and read one back.
#pragma once

#include <gtest/gtest.h>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <random>
#include <string>

#include "app/files/practice_file.h"

namespace tessaro {

using TFolderContents = std::map<std::string, QByteArray>;

class PracticeFolderTest : public ::testing::Test {
 protected:
  PracticeFolderTest() {
    QDir(FRoot.path()).mkpath("temp");
    QDir(FRoot.path()).mkpath("data");
    Folders.cTempPath = Path("temp");
  }

  std::string Path(const std::string& name) const {
    return FRoot.filePath(QString::fromStdString(name)).toStdString();
  }

  // A work folder holding the given files.
  std::string MakeWorkFolder(const std::string& name, const TFolderContents& files) const {
    QDir(FRoot.path()).mkpath(QString::fromStdString(name));
    for (const auto& [file, data] : files) {
      QFile out(QString::fromStdString(Path(name + "/" + file)));
      EXPECT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(data);
    }
    return Path(name);
  }

  // The files of a folder (ordinary files only) with their contents.
  static TFolderContents Read(const std::string& folder) {
    TFolderContents files;
    const QDir dir(QString::fromStdString(folder));
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
      QFile in(dir.filePath(name));
      in.open(QIODevice::ReadOnly);
      files[name.toStdString()] = in.readAll();
    }
    return files;
  }

  // Table files of a practice: pseudo-random bytes of the given sizes.
  static TFolderContents TableFiles(unsigned seed, int size) {
    std::mt19937 random(seed);
    TFolderContents files;
    for (const char* name : {"DATI.DAT", "DATI.IDX", "DATI.BLB", "SOGGETTI.DAT", "arca.lck"}) {
      QByteArray data(size, '\0');
      for (char& c : data) c = static_cast<char>(random() % 7);  // compressible, like tables
      files[name] = data;
    }
    return files;
  }

  QTemporaryDir FRoot;
  TPracticeFolders Folders;
};

}  // namespace tessaro
