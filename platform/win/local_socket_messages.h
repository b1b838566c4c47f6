// Registered messages over local sockets: a receiver of message N listens on the socket
// "<folder>/N.<pid>.<k>" (k counts the receivers of the process); a broadcast calls this
// object's own receiver directly and connects to every socket of the name, sends one line
// "<wParam> <lParam>\n" and reads one line "<result>\n". The folder is private to the user
// (0700, owned by the user) and the sockets accept the user only. Lives on a thread with an
// event loop (the GUI thread); receiving needs that loop.
#pragma once

#include <QObject>
#include <map>
#include <memory>
#include <string>

#include "platform/win/registered_messages.h"

class QLocalServer;

namespace platform {

class TLocalSocketMessages : public QObject, public IRegisteredMessages {
 public:
  // The folder is created when missing; raises Exception when it is not private to this user.
  explicit TLocalSocketMessages(std::string folder = DefaultFolder());
  ~TLocalSocketMessages() override;

  // "$XDG_RUNTIME_DIR/tessaro-messages" (the runtime folder that Qt settles when unset).
  static std::string DefaultFolder();

  void Listen(const std::string& name, TMessageHandler handler) override;
  std::vector<int64_t> Broadcast(const std::string& name, int64_t wParam, int64_t lParam) override;

  // How long a broadcast waits for one receiver's reply.
  int ReplyTimeoutMs = 5000;

 private:
  struct TReceiver {
    std::unique_ptr<QLocalServer> Server;
    TMessageHandler Handler;
  };
  void Answer(TReceiver& receiver);

  std::string FFolder;
  std::map<std::string, TReceiver> FReceivers;
};

}  // namespace platform
