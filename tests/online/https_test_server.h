// An HTTPS server on the loopback address for the online tests, with certificates of its own:
// a test certificate authority that the clients trust through TWebConfig::ExtraRoots, the
// server's certificate for 127.0.0.1 signed by it, and an "untrusted" server certificate signed
// by another authority. Answers each request from a table of targets and records every request.
// The publisher's signing key of the tests lives here too (openssl command line).
#pragma once

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tessaro::test {

// Runs the openssl command line in folder; false on any failure.
inline bool OpenSsl(const QString& folder, const QStringList& arguments) {
  QProcess process;
  process.setWorkingDirectory(folder);
  process.start("openssl", arguments);
  return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
         process.exitCode() == 0;
}

// The certificates and keys, made once per test program.
class TTestCertificates {
 public:
  static const TTestCertificates& Get() {
    static const TTestCertificates certificates;
    return certificates;
  }
  QString Path(const QString& name) const { return FDir.filePath(name); }
  QSslCertificate Ca() const { return QSslCertificate::fromPath(Path("ca.pem")).value(0); }
  bool Valid() const { return FValid; }

  // Signs a file with the publisher's key of the tests; the detached signature.
  QByteArray Sign(const QString& file) const {
    const QString signature = Path("signature.bin");
    QFile::remove(signature);
    if (!OpenSsl(FDir.path(),
                 {"dgst", "-sha256", "-sign", Path("publisher.key"), "-out", signature, file}))
      return {};
    QFile in(signature);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
  }

 private:
  TTestCertificates() {
    const QString dir = FDir.path();
    QFile ext(Path("server.ext"));
    FValid = ext.open(QIODevice::WriteOnly) &&
             ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n") > 0;
    ext.close();
    for (const QString& ca : {QString("ca"), QString("other_ca")})
      FValid = FValid && OpenSsl(dir, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days",
                                       "2", "-subj", "/CN=Tessaro test " + ca, "-keyout",
                                       ca + ".key", "-out", ca + ".pem"});
    for (const auto& [server, ca] : {std::pair<QString, QString>{"server", "ca"},
                                     std::pair<QString, QString>{"untrusted", "other_ca"}})
      FValid = FValid &&
               OpenSsl(dir, {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                             "-keyout", server + ".key", "-out", server + ".csr"}) &&
               OpenSsl(dir, {"x509", "-req", "-in", server + ".csr", "-CA", ca + ".pem", "-CAkey",
                             ca + ".key", "-CAcreateserial", "-days", "2", "-extfile", "server.ext",
                             "-out", server + ".pem"});
    FValid = FValid && OpenSsl(dir, {"genpkey", "-algorithm", "RSA", "-out", "publisher.key"}) &&
             OpenSsl(dir, {"pkey", "-in", "publisher.key", "-pubout", "-out", "publisher.pem"}) &&
             OpenSsl(dir, {"genpkey", "-algorithm", "RSA", "-out", "intruder.key"});
  }
  QTemporaryDir FDir;
  bool FValid = false;
};

struct TTestAnswer {
  int Status = 200;
  QByteArray Body;
  bool Truncated = false;  // announces the whole length but sends half and closes
};

struct TTestRequest {
  QByteArray Method;
  QByteArray Target;
  QByteArray Headers;
  QByteArray Body;
};

class THttpsTestServer {
 public:
  // certificate: "server" (trusted through the test authority) or "untrusted".
  explicit THttpsTestServer(const QString& certificate = "server") {
    const TTestCertificates& files = TTestCertificates::Get();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate::fromPath(files.Path(certificate + ".pem")).value(0));
    QFile key(files.Path(certificate + ".key"));
    if (key.open(QIODevice::ReadOnly)) tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    FServer.setSslConfiguration(tls);
    QObject::connect(&FServer, &QTcpServer::pendingConnectionAvailable, [this] {
      while (QTcpSocket* socket = FServer.nextPendingConnection()) Serve(socket);
    });
    FServer.listen(QHostAddress::LocalHost, 0);
  }

  // "127.0.0.1:port", the web host of the tests.
  std::string Host() const { return "127.0.0.1:" + std::to_string(FServer.serverPort()); }
  std::string Url(const std::string& target) const { return "https://" + Host() + target; }

  std::map<QByteArray, TTestAnswer> Answers;  // by target (path and query)
  std::vector<TTestRequest> Requests;

 private:
  void Serve(QTcpSocket* socket) {
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
      *buffer += socket->readAll();
      const qsizetype end = buffer->indexOf("\r\n\r\n");
      if (end < 0) return;
      const QByteArray head = buffer->left(end);
      qsizetype length = 0;
      for (const QByteArray& line : head.split('\n'))
        if (line.toLower().startsWith("content-length:"))
          length = line.mid(15).trimmed().toLongLong();
      if (buffer->size() < end + 4 + length) return;
      const QList<QByteArray> first = head.left(head.indexOf("\r\n")).split(' ');
      TTestRequest request{first.value(0), first.value(1), head, buffer->mid(end + 4, length)};
      buffer->clear();
      Requests.push_back(request);
      const auto found = Answers.find(request.Target);
      const TTestAnswer answer =
          found != Answers.end() ? found->second : TTestAnswer{404, "", false};
      QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.Status) +
                         " X\r\nContent-Length: " + QByteArray::number(answer.Body.size()) +
                         "\r\nConnection: close\r\n\r\n";
      if (request.Method != "HEAD")
        reply += answer.Truncated ? answer.Body.left(answer.Body.size() / 2) : answer.Body;
      socket->write(reply);
      socket->disconnectFromHost();
    });
  }

  QSslServer FServer;
};

}  // namespace tessaro::test
