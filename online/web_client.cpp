/*
 * Gives callers blocking HTTPS calls on top of Qt's asynchronous network manager. Each call takes
 * its TLS and timeout settings from Request and passes the reply to Wait, which runs a nested
 * event loop until the transfer ends. The thread's other events are handled meanwhile, so a caller
 * must be ready for re-entry. VerificaConnessione only opens a TCP connection and sends no
 * request.
 */
#include "online/web_client.h"

#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTcpSocket>

namespace tessaro {
namespace {

constexpr int kHttpsPort = 443;
constexpr int kConnectTimeoutMs = 10000;

}  // namespace

TWebClient::TWebClient(TWebConfig config)
    : FConfig(std::move(config)), FManager(std::make_unique<QNetworkAccessManager>()) {
  // Redirects are followed, except from https down to http.
  FManager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

TWebClient::~TWebClient() = default;

QUrl TWebClient::Url(const std::string& pathAndQuery) const {
  // Strict parsing makes a malformed address invalid instead of repairing it, so values must
  // arrive already percent-encoded.
  return QUrl(QString::fromStdString("https://" + FConfig.Host + pathAndQuery), QUrl::StrictMode);
}

bool TWebClient::VerificaConnessione() {
  const QUrl url = Url("/");
  if (!url.isValid() || url.host().isEmpty()) return false;
  QTcpSocket socket;
  socket.connectToHost(url.host(), quint16(url.port(kHttpsPort)));
  const bool connected = socket.waitForConnected(kConnectTimeoutMs);
  socket.abort();
  return connected;
}

QNetworkRequest TWebClient::Request(const QUrl& url) const {
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::UserAgentHeader, "Mozilla/3.0 (compatible; Indy Library)");
  request.setRawHeader("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  // Added to the default authorities, not put in their place; verification stays on either way.
  if (!FConfig.ExtraRoots.isEmpty()) tls.addCaCertificates(FConfig.ExtraRoots);
  request.setSslConfiguration(tls);
  // Counts time without progress, so a long transfer that keeps moving is not cut off.
  request.setTransferTimeout(FConfig.StallTimeoutMs);
  return request;
}

TWebResponse TWebClient::Wait(QNetworkReply* reply, QIODevice* out) {
  // Takes ownership: the reply is deleted on every way out, so callers must not use it afterwards.
  std::unique_ptr<QNetworkReply> owner(reply);
  TWebResponse response;
  if (out != nullptr)
    QObject::connect(reply, &QNetworkReply::readyRead, [reply, out, &response] {
      const QByteArray chunk = reply->readAll();
      response.Received += chunk.size();
      // A short write, such as on a full disk, aborts the reply; that still emits finished and so
      // ends the loop below.
      if (out->write(chunk) != chunk.size()) reply->abort();
    });
  // If the reply had already finished, its signal would be past and the loop would never quit.
  if (!reply->isFinished()) {
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
  }
  response.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
  if (length.isValid()) response.Length = length.toLongLong();
  if (out != nullptr) {
    const QByteArray rest = reply->readAll();
    response.Received += rest.size();
    if (out->write(rest) != rest.size()) return response;
  } else {
    response.Body = reply->readAll();
    response.Received = response.Body.size();
  }
  // An HTTP error status (content and server errors) is an answer; a connection, TLS, proxy or
  // protocol failure, or an aborted transfer, is none.
  const int error = reply->error();
  // A 404 arrives as error 203 and counts as an answer with Status 404; an abort is error 5 and
  // does not.
  const bool answered = error == QNetworkReply::NoError || (error > 200 && error < 300) ||
                        (error > 400 && error < 500);
  response.Ok = response.Status != 0 && answered;
  return response;
}

TWebResponse TWebClient::Get(const QUrl& url) {
  return Wait(FManager->get(Request(url)), nullptr);
}

TWebResponse TWebClient::Head(const QUrl& url) {
  return Wait(FManager->head(Request(url)), nullptr);
}

TWebResponse TWebClient::Download(const QUrl& url, QIODevice& out, const TWebProgress& progress) {
  QNetworkReply* reply = FManager->get(Request(url));
  QObject::connect(reply, &QNetworkReply::downloadProgress,
                   [reply, progress](qint64 done, qint64 total) {
                     if (progress && !progress(done, total)) reply->abort();
                   });
  return Wait(reply, &out);
}

TWebResponse TWebClient::Post(const QUrl& url, QHttpMultiPart& form, const TWebProgress& progress) {
  // The reply does not own the form, which must outlive it; Wait deletes the reply before this
  // method returns.
  QNetworkReply* reply = FManager->post(Request(url), &form);
  QObject::connect(reply, &QNetworkReply::uploadProgress,
                   [reply, progress](qint64 done, qint64 total) {
                     if (progress && !progress(done, total)) reply->abort();
                   });
  return Wait(reply, nullptr);
}

}  // namespace tessaro
