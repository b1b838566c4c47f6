// Receives the addresses that QDesktopServices would hand to the desktop.
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace platform {

class TUrlRecorder : public QObject {
  Q_OBJECT

 public slots:
  void Open(const QUrl& url) { Opened << url; }

 public:
  QList<QUrl> Opened;
};

}  // namespace platform
