// Messages between programs, registered by name so that every program that knows the name can
// send or receive it (wParam and lParam in, one result out).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

using TMessageHandler = std::function<int64_t(int64_t wParam, int64_t lParam)>;

class IRegisteredMessages {
 public:
  virtual ~IRegisteredMessages() = default;
  // Receives the message of this name from now on; the handler's result is the reply. Handlers
  // run inside the event loop and let no exception out.
  virtual void Listen(const std::string& name, TMessageHandler handler) = 0;
  // Sends the message to every receiver of the name, this process's included, and waits for each
  // reply; returns the replies (receivers that do not answer give none).
  virtual std::vector<int64_t> Broadcast(const std::string& name, int64_t wParam,
                                         int64_t lParam) = 0;
};

}  // namespace platform
