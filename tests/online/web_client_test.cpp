#include "online/web_client.h"

#include <gtest/gtest.h>
#include <QTcpServer>
#include <QTcpSocket>
#include <vector>

#include "tests/online/https_test_server.h"

namespace tessaro {
namespace {

using test::TTestCertificates;

TWebConfig ConfigFor(const std::string& host) {
  TWebConfig config;
  config.Host = host;
  config.ExtraRoots = {TTestCertificates::Get().Ca()};
  return config;
}

TEST(WebClient, AnswersOverVerifiedTls) {
  ASSERT_TRUE(TTestCertificates::Get().Valid());
  test::THttpsTestServer server;
  server.Answers["/a?b=1"].Body = "ciao";
  TWebClient client(ConfigFor(server.Host()));
  const TWebResponse response = client.Get(client.Url("/a?b=1"));
  EXPECT_TRUE(response.Ok);
  EXPECT_EQ(response.Status, 200);
  EXPECT_EQ(response.Body, "ciao");
}

// A server that accepts the connection and then says nothing: the request fails once it has
// stalled for the configured time instead of blocking the window for ever.
TEST(WebClient, AStalledServerIsAFailedRequest) {
  ASSERT_TRUE(TTestCertificates::Get().Valid());
  QTcpServer silent;
  std::vector<QTcpSocket*> accepted;
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* socket = silent.nextPendingConnection()) accepted.push_back(socket);
  });
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  TWebConfig config = ConfigFor("127.0.0.1:" + std::to_string(silent.serverPort()));
  config.StallTimeoutMs = 300;
  TWebClient client(config);
  const TWebResponse response = client.Get(client.Url("/"));
  EXPECT_FALSE(response.Ok);
  EXPECT_EQ(response.Status, 0);
  EXPECT_FALSE(accepted.empty());
}

}  // namespace
}  // namespace tessaro
