// A timer whose handler runs in a worker thread of its own.
//
// OnTimer runs in the worker, not in the thread that owns the timer, so a handler does its own
// locking. The timer's properties may be read and set from any thread, the handler included.
// Stopping the worker (disabling, restarting or destroying the timer) from another thread waits
// for a handler call in progress; from inside the handler it returns at once. When the destructor
// returns, no handler call of the timer is running any more apart from the caller's own. A handler
// must not throw: an exception that escapes it ends the process.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "dbengine/storage/os/os_event.h"

namespace arca {

class TThreadTimer;

using TTimerEvent = std::function<void(TThreadTimer* sender)>;

// State that a timer shares with its workers, which may outlive it by a little.
struct TTimerWorkers {
  std::mutex Mutex;  // also guards the timer's properties
  std::condition_variable Ended;
  int32_t Running = 0;  // started workers whose Execute has not returned
};

// The worker of one run of a timer: it waits Interval ms on its event, calls the handler on every
// time-out and ends on a signal or a failed wait. The thread holds a reference to its object, so
// the object lives until the thread has ended and its owner has let go of it.
class TTimerThread {
 public:
  // A suspended worker for `timer` with its own copy of the handler.
  static std::shared_ptr<TTimerThread> Create(TThreadTimer* timer, uint32_t interval,
                                              TTimerEvent onTimer,
                                              std::shared_ptr<TTimerWorkers> workers);
  ~TTimerThread();  // closes the event
  TTimerThread(const TTimerThread&) = delete;
  TTimerThread& operator=(const TTimerThread&) = delete;

  // Starts the worker; nothing once it was started or stopped.
  void Resume();
  // Ends the worker. Called from another thread it returns when the worker has ended (a handler
  // call in progress completes first) and the handler is not called again. Called from the
  // worker's own handler it returns at once and the worker ends when the handler returns.
  void Stop();

  TThreadTimer* Timer() const { return FTimer; }
  uint32_t Interval() const { return FInterval; }

 private:
  TTimerThread(TThreadTimer* timer, uint32_t interval, TTimerEvent onTimer,
               std::shared_ptr<TTimerWorkers> workers);
  void Execute();

  TOSEventHandle FEvent;
  TThreadTimer* const FTimer;
  const uint32_t FInterval;
  const TTimerEvent FOnTimer;
  const std::shared_ptr<TTimerWorkers> FWorkers;
  std::atomic<bool> FTerminated{false};
  std::weak_ptr<TTimerThread> FSelf;
  std::mutex FThreadMutex;  // guards FThread and FStarted
  std::thread FThread;
  bool FStarted = false;
};

// Fires OnTimer every Interval ms while Enabled, Interval is not 0 and a handler is set.
class TThreadTimer {
 public:
  TThreadTimer();   // Interval 1000, disabled, no worker
  ~TThreadTimer();  // stops the workers
  TThreadTimer(const TThreadTimer&) = delete;
  TThreadTimer& operator=(const TThreadTimer&) = delete;

  uint32_t Interval() const;
  void SetInterval(uint32_t value);  // restarts the worker when the value changes
  bool Enabled() const;
  void SetEnabled(bool value);  // starts or stops the worker when the value changes
  TTimerEvent OnTimer() const;
  void SetOnTimer(TTimerEvent value);  // always restarts the worker (the interval counts anew)

 private:
  // Replaces the worker as the properties require; called with the lock held, returns without.
  void UpdateTimer(std::unique_lock<std::mutex>& lock);

  const std::shared_ptr<TTimerWorkers> FWorkers;
  uint32_t FInterval = 1000;
  std::shared_ptr<TTimerThread> FThread;
  TTimerEvent FOnTimer;
  bool FEnabled = false;
  bool FDestroying = false;
};

}  // namespace arca
