/*
 * Delivers named messages between processes through one local socket per receiver, found by its
 * file name in a common folder. Listen creates the server, Answer serves its connections from the
 * event loop, and Broadcast lists the folder and talks to the other receivers one after another,
 * blocking its thread while it waits. A line that does not parse as numbers is dropped on either
 * side.
 */
#include "platform/win/local_socket_messages.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/rtl/sysutils.h"
#include "platform/win/durable_file.h"

namespace platform {
namespace {

// A request takes at most 42 bytes: two numbers of up to 20 characters, a space and a line feed.
// More than 64 bytes without a line end cannot be valid.
constexpr qint64 kMaxLine = 64;

// The '.' is barred because it separates name, pid and counter in the file name, '/' because the
// name becomes part of a path, and '*' because Broadcast searches by wildcard.
void CheckMessageName(const std::string& name) {
  const bool valid = !name.empty() && name.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789_-") == std::string::npos;
  if (!valid) throw Exception(Format("Nome di messaggio non valido: %s", name.c_str()));
}

void MakePrivateFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    RaiseFileError("Impossibile creare la cartella", folder);
  struct stat info {};
  // lstat does not follow a symbolic link, so a link in the folder's place fails the directory
  // test. Any right for group or others is refused: 0750 & 077 leaves 050.
  if (::lstat(folder.c_str(), &info) != 0) RaiseFileError("Impossibile leggere", folder);
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
    throw Exception(Format("La cartella %s non è riservata all'utente", folder.c_str()));
}

// Parses "<a> <b>" or "<a>" of a received line; false on anything else.
bool ParseNumbers(const QByteArray& line, int64_t* numbers, int count) {
  const QList<QByteArray> parts = line.trimmed().split(' ');
  if (parts.size() != count) return false;
  for (int i = 0; i < count; ++i) {
    bool ok = false;
    numbers[i] = parts[i].toLongLong(&ok);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string TLocalSocketMessages::DefaultFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString() +
         "/tessaro-messages";
}

TLocalSocketMessages::TLocalSocketMessages(std::string folder) : FFolder(std::move(folder)) {
  MakePrivateFolder(FFolder);
}

// Defined here because destroying FReceivers needs the complete QLocalServer, which the header
// only declares.
TLocalSocketMessages::~TLocalSocketMessages() = default;

void TLocalSocketMessages::Listen(const std::string& name, TMessageHandler handler) {
  CheckMessageName(name);
  // A second Listen for a name only swaps the handler. References into a std::map stay valid when
  // other names are added, which the lambda below relies on.
  TReceiver& receiver = FReceivers[name];
  receiver.Handler = std::move(handler);
  if (receiver.Server) return;
  static std::atomic<int> instances{0};
  const QString path = QString::fromStdString(
      FFolder + "/" + name + "." + std::to_string(::getpid()) + "." + std::to_string(++instances));
  // A process that ended without cleanup may have left a socket file under a pid now in use again;
  // listen would fail on it.
  QLocalServer::removeServer(path);
  receiver.Server = std::make_unique<QLocalServer>();
  receiver.Server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!receiver.Server->listen(path)) {
    const std::string error = receiver.Server->errorString().toStdString();
    FReceivers.erase(name);
    throw Exception(
        Format("Impossibile ricevere il messaggio %s: %s", name.c_str(), error.c_str()));
  }
  QObject::connect(receiver.Server.get(), &QLocalServer::newConnection, this,
                   [this, &receiver] { Answer(receiver); });
}

void TLocalSocketMessages::Answer(TReceiver& receiver) {
  while (QLocalSocket* socket = receiver.Server->nextPendingConnection()) {
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, &receiver] {
      // readyRead may come before the whole line has arrived; the next one then runs this check
      // again.
      if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxLine) socket->abort();
        return;
      }
      int64_t parameters[2];
      if (!ParseNumbers(socket->readLine(kMaxLine), parameters, 2)) {
        socket->abort();
        return;
      }
      const int64_t result = receiver.Handler(parameters[0], parameters[1]);
      socket->write(QByteArray::number(static_cast<qlonglong>(result)) + '\n');
      socket->disconnectFromServer();
    });
  }
}

std::vector<int64_t> TLocalSocketMessages::Broadcast(const std::string& name, int64_t wParam,
                                                     int64_t lParam) {
  CheckMessageName(name);
  std::vector<int64_t> replies;
  const std::string prefix = name + ".";
  const auto own = FReceivers.find(name);
  // Called directly, because this thread cannot serve its own socket while it blocks in the waits
  // below.
  if (own != FReceivers.end()) replies.push_back(own->second.Handler(wParam, lParam));
  const QString ownPath =
      own != FReceivers.end() ? own->second.Server->fullServerName() : QString();
  // QDir lists sockets only when QDir::System is set.
  const QStringList entries =
      QDir(QString::fromStdString(FFolder))
          .entryList({QString::fromStdString(prefix + "*")}, QDir::System | QDir::Files);
  for (const QString& entry : entries) {
    const std::string file = entry.toStdString();
    char* end = nullptr;
    // For "Ping.4711.2" the number starts after "Ping." and ends at the next '.', giving 4711.
    const long pid = std::strtol(file.c_str() + prefix.size(), &end, 10);
    if (pid <= 0 || *end != '.') continue;
    const std::string path = FFolder + "/" + file;
    if (QString::fromStdString(path) == ownPath) continue;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path));
    if (!socket.waitForConnected(ReplyTimeoutMs)) {
      // Signal 0 only tests whether the process exists. The socket file is removed when the
      // process is gone and kept when it is merely slow to answer.
      if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) ::unlink(path.c_str());
      continue;
    }
    socket.write(QByteArray::number(static_cast<qlonglong>(wParam)) + ' ' +
                 QByteArray::number(static_cast<qlonglong>(lParam)) + '\n');
    socket.waitForBytesWritten(ReplyTimeoutMs);
    while (!socket.canReadLine() && socket.bytesAvailable() <= kMaxLine &&
           socket.waitForReadyRead(ReplyTimeoutMs)) {
    }
    int64_t result = 0;
    if (socket.canReadLine() && ParseNumbers(socket.readLine(kMaxLine), &result, 1))
      replies.push_back(result);
  }
  return replies;
}

}  // namespace platform
