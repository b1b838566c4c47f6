// The client of the maker's web service: HTTPS only, the server's certificate chain and host name
// verified (a failed verification is a failed request), redirects followed only to addresses as
// safe, the service's user agent and accept header. Calls block the caller but run a local event
// loop, so that windows stay responsive. Request addresses are never logged or shown.
#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QHttpMultiPart;
class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace tessaro {

struct TWebConfig {
  std::string Host;  // the web host of the installation, "name" or "name:port"
  // Roots trusted besides the system's (a test's own certificate authority).
  QList<QSslCertificate> ExtraRoots;
  // A transfer that stalls this long (no byte either way) fails instead of waiting for ever.
  int StallTimeoutMs = 30000;
};

struct TWebResponse {
  bool Ok = false;  // the exchange completed over verified TLS
  int Status = 0;   // HTTP status
  QByteArray Body;
  int64_t Length = -1;  // the Content-Length header, -1 without one
  int64_t Received = 0;
};

// Progress of a transfer: bytes done and expected (-1 unknown); false aborts the transfer.
using TWebProgress = std::function<bool(int64_t done, int64_t total)>;

class TWebClient {
 public:
  explicit TWebClient(TWebConfig config);
  ~TWebClient();

  // "https://" + host + path (path with its query, values already percent-encoded).
  QUrl Url(const std::string& pathAndQuery) const;
  // A plain TCP connection to the host's HTTPS port opens.
  bool VerificaConnessione();

  TWebResponse Get(const QUrl& url);
  TWebResponse Head(const QUrl& url);
  // Writes the body into out as it arrives; progress reports the bytes received.
  TWebResponse Download(const QUrl& url, QIODevice& out, const TWebProgress& progress);
  // Posts the multipart form; progress reports the bytes of the body sent.
  TWebResponse Post(const QUrl& url, QHttpMultiPart& form, const TWebProgress& progress);

 private:
  QNetworkRequest Request(const QUrl& url) const;
  TWebResponse Wait(QNetworkReply* reply, QIODevice* out);

  TWebConfig FConfig;
  std::unique_ptr<QNetworkAccessManager> FManager;
};

}  // namespace tessaro
