/*
 * Builds auto-reset events from a mutex, a condition variable and a flag; the flag, read and
 * written only under the mutex, carries a signal from the setter to one waiter, or keeps it until
 * someone waits.
 */
#include "dbengine/storage/os/os_event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace arca {

struct TOSEvent {
  std::mutex Mutex;
  std::condition_variable Condition;
  bool Signalled = false;
};

TOSEventHandle OSCreateEvent() {
  return new TOSEvent();
}

bool OSSetEvent(TOSEventHandle event) {
  if (event == nullptr) return false;
  // Notify under the lock: a woken waiter may close the event as soon as the lock is free.
  std::lock_guard<std::mutex> lock(event->Mutex);
  event->Signalled = true;
  event->Condition.notify_one();
  return true;
}

TOSWaitResult OSWaitForEvent(TOSEventHandle event, uint32_t timeoutMs) {
  if (event == nullptr) return owFailed;
  std::unique_lock<std::mutex> lock(event->Mutex);
  const auto signalled = [event] { return event->Signalled; };
  if (timeoutMs == OSInfiniteWait) {
    event->Condition.wait(lock, signalled);
  } else if (!event->Condition.wait_for(lock, std::chrono::milliseconds(timeoutMs), signalled)) {
    return owTimeout;
  }
  // Clearing the flag with the mutex still held lets one waiter alone consume a signal; two
  // signals before a wait count as one.
  event->Signalled = false;
  return owSignalled;
}

void OSCloseEvent(TOSEventHandle& event) {
  delete event;
  event = nullptr;
}

}  // namespace arca
