/*
 * Exercises broadcasts between programs that meet in a shared folder of local sockets. The test
 * process broadcasts while TFakeCompanion listens on a thread with its own event loop, so the
 * request and its reply really pass between two event loops. The remaining tests cover a receiver
 * that stays silent, the rights on the folder, and socket files left by programs that have ended.
 */
#include "platform/win/local_socket_messages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <future>
#include <thread>

#include "platform/rtl/sysutils.h"

namespace platform {
namespace {

constexpr const char* kRequest = "CALL_TESSARO_TO_VEXOSYSTRAY";

// A companion program on a thread of its own: it receives the request and answers with a
// fixed result, recording the parameters it got.
class TFakeCompanion {
 public:
  // The companion answers once release is set (at once without one).
  TFakeCompanion(const std::string& folder, int64_t reply, std::shared_future<void> release = {}) {
    // The thread uses this local by reference, which holds because the constructor does not return
    // before the wait on it is over.
    std::promise<void> ready;
    FThread = std::thread([this, folder, reply, release, &ready] {
      QEventLoop loop;
      TLocalSocketMessages messages(folder);
      messages.Listen(kRequest, [this, reply, release](int64_t w, int64_t l) {
        Received.push_back({w, l});
        // Blocks the companion's whole thread, so its event loop cannot send a reply until release
        // is set.
        if (release.valid()) release.wait();
        return reply;
      });
      FLoop = &loop;
      // Signalled after Listen, so a broadcast made once the constructor has returned finds the
      // companion listening.
      ready.set_value();
      loop.exec();
    });
    ready.get_future().wait();
  }
  ~TFakeCompanion() { Stop(); }

  void Stop() {
    // The destructor calls Stop again after an explicit Stop; the thread is then already joined
    // and nothing is left to do.
    if (!FThread.joinable()) return;
    // The loop lives on the other thread's stack, so quit is queued to it. A request queued before
    // exec starts is handled once the loop runs.
    QMetaObject::invokeMethod(FLoop, "quit", Qt::QueuedConnection);
    FThread.join();
  }

  // Read after Stop.
  std::vector<std::pair<int64_t, int64_t>> Received;

 private:
  std::thread FThread;
  QEventLoop* FLoop = nullptr;
};

class LocalSocketMessagesTest : public ::testing::Test {
 protected:
  std::string Folder() const { return FRoot.filePath("messages").toStdString(); }
  // The "messages" subfolder is not made here; TLocalSocketMessages creates it, which lets a test
  // check its rights.
  QTemporaryDir FRoot;
};

TEST_F(LocalSocketMessagesTest, ABroadcastReachesTheCompanionAndThisProcess) {
  TLocalSocketMessages messages(Folder());
  std::vector<int64_t> own;
  messages.Listen(kRequest, [&](int64_t w, int64_t) {
    own.push_back(w);
    return -999;
  });
  TFakeCompanion companion(Folder(), 7);
  std::vector<int64_t> replies = messages.Broadcast(kRequest, 5, -3);
  // Joining the thread first makes it valid to read Received from this one.
  companion.Stop();
  // The order of the replies is not part of the check, so they are sorted: -999 from this process,
  // then 7 from the companion.
  std::sort(replies.begin(), replies.end());
  EXPECT_EQ(replies, (std::vector<int64_t>{-999, 7}));
  EXPECT_EQ(companion.Received, (std::vector<std::pair<int64_t, int64_t>>{{5, -3}}));
  EXPECT_EQ(own, std::vector<int64_t>{5});
  // Another name reaches nobody.
  EXPECT_TRUE(messages.Broadcast("CALL_VEXOSYSTRAY_TO_TESSARO", 0, 0).empty());
}

TEST_F(LocalSocketMessagesTest, AReceiverThatDoesNotAnswerIsPassedOver) {
  TLocalSocketMessages messages(Folder());
  messages.ReplyTimeoutMs = 200;
  std::promise<void> release;
  TFakeCompanion hung(Folder(), 1, release.get_future().share());
  // The companion cannot answer before the broadcast has returned.
  EXPECT_TRUE(messages.Broadcast(kRequest, 0, 0).empty());
  // Without this the destructor of hung would wait forever for a thread still blocked in
  // release.wait().
  release.set_value();
}

TEST_F(LocalSocketMessagesTest, TheFolderIsPrivateAndForeignFoldersAreRefused) {
  TLocalSocketMessages messages(Folder());
  struct stat info {};
  ASSERT_EQ(::stat(Folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // With mode 0755 other users can enter and list the folder, which is enough for the constructor
  // to refuse it.
  const std::string open = FRoot.filePath("open").toStdString();
  ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
  EXPECT_THROW(TLocalSocketMessages{open}, Exception);
  EXPECT_THROW(messages.Listen("../escape", [](int64_t, int64_t) { return 0; }), Exception);
}

TEST_F(LocalSocketMessagesTest, TheSocketOfAnEndedProgramIsRemoved) {
  TLocalSocketMessages messages(Folder());
  const pid_t child = ::fork();
  // _exit skips the exit handlers and buffers the child inherited from the test program.
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  // After waitpid the child's number no longer belongs to a running process, so a name carrying it
  // counts as left behind. The broadcast removes the file while looking for receivers.
  const std::string stale = Folder() + "/" + kRequest + "." + std::to_string(child) + ".1";
  QFile(QString::fromStdString(stale)).open(QIODevice::WriteOnly);
  EXPECT_TRUE(messages.Broadcast(kRequest, 0, 0).empty());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(stale)));
}

}  // namespace
}  // namespace platform
