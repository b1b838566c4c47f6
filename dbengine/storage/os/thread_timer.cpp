#include "dbengine/storage/os/thread_timer.h"

#include <utility>

namespace arca {

namespace {

// The timer whose worker runs on this thread, if any.
thread_local const TThreadTimer* CurrentTimer = nullptr;

}  // namespace

// ---- TTimerThread -----------------------------------------------------------------------------

TTimerThread::TTimerThread(TThreadTimer* timer, uint32_t interval, TTimerEvent onTimer,
                           std::shared_ptr<TTimerWorkers> workers)
    : FEvent(OSCreateEvent()),
      FTimer(timer),
      FInterval(interval),
      FOnTimer(std::move(onTimer)),
      FWorkers(std::move(workers)) {}

std::shared_ptr<TTimerThread> TTimerThread::Create(TThreadTimer* timer, uint32_t interval,
                                                   TTimerEvent onTimer,
                                                   std::shared_ptr<TTimerWorkers> workers) {
  std::shared_ptr<TTimerThread> thread(
      new TTimerThread(timer, interval, std::move(onTimer), std::move(workers)));
  thread->FSelf = thread;
  return thread;
}

TTimerThread::~TTimerThread() {
  // The last reference goes either in the worker itself, after it was stopped from its handler
  // (the thread is detached then), or in another thread after the worker has ended.
  if (FThread.joinable()) {
    if (FThread.get_id() == std::this_thread::get_id())
      FThread.detach();
    else
      FThread.join();
  }
  OSCloseEvent(FEvent);
}

void TTimerThread::Resume() {
  std::lock_guard<std::mutex> lock(FThreadMutex);
  if (FStarted || FTerminated.load()) return;
  {
    std::lock_guard<std::mutex> workers(FWorkers->Mutex);
    ++FWorkers->Running;
  }
  try {
    // The worker keeps its object alive until it returns.
    FThread = std::thread([self = FSelf.lock()] { self->Execute(); });
  } catch (...) {
    std::lock_guard<std::mutex> workers(FWorkers->Mutex);
    --FWorkers->Running;
    FWorkers->Ended.notify_all();
    throw;
  }
  FStarted = true;
}

void TTimerThread::Stop() {
  FTerminated.store(true);
  OSSetEvent(FEvent);
  std::thread worker;
  {
    std::lock_guard<std::mutex> lock(FThreadMutex);
    if (!FThread.joinable()) return;
    if (FThread.get_id() == std::this_thread::get_id()) {
      FThread.detach();
      return;
    }
    worker = std::move(FThread);
  }
  worker.join();
}

void TTimerThread::Execute() {
  CurrentTimer = FTimer;
  while (!FTerminated.load()) {
    if (OSWaitForEvent(FEvent, FInterval) != owTimeout) break;
    if (FTerminated.load()) break;
    FOnTimer(FTimer);
  }
  CurrentTimer = nullptr;
  std::lock_guard<std::mutex> workers(FWorkers->Mutex);
  --FWorkers->Running;
  FWorkers->Ended.notify_all();
}

// ---- TThreadTimer -----------------------------------------------------------------------------

TThreadTimer::TThreadTimer() : FWorkers(std::make_shared<TTimerWorkers>()) {}

TThreadTimer::~TThreadTimer() {
  std::unique_lock<std::mutex> lock(FWorkers->Mutex);
  FEnabled = false;
  FDestroying = true;  // a handler still running cannot start a worker any more
  UpdateTimer(lock);
  // Wait for workers stopped from their own handlers, except the caller's.
  lock.lock();
  const int32_t own = CurrentTimer == this ? 1 : 0;
  FWorkers->Ended.wait(lock, [&] { return FWorkers->Running <= own; });
}

uint32_t TThreadTimer::Interval() const {
  std::lock_guard<std::mutex> lock(FWorkers->Mutex);
  return FInterval;
}

void TThreadTimer::SetInterval(uint32_t value) {
  std::unique_lock<std::mutex> lock(FWorkers->Mutex);
  if (value == FInterval) return;
  FInterval = value;
  UpdateTimer(lock);
}

bool TThreadTimer::Enabled() const {
  std::lock_guard<std::mutex> lock(FWorkers->Mutex);
  return FEnabled;
}

void TThreadTimer::SetEnabled(bool value) {
  std::unique_lock<std::mutex> lock(FWorkers->Mutex);
  if (value == FEnabled) return;
  FEnabled = value;
  UpdateTimer(lock);
}

TTimerEvent TThreadTimer::OnTimer() const {
  std::lock_guard<std::mutex> lock(FWorkers->Mutex);
  return FOnTimer;
}

void TThreadTimer::SetOnTimer(TTimerEvent value) {
  std::unique_lock<std::mutex> lock(FWorkers->Mutex);
  FOnTimer = std::move(value);
  UpdateTimer(lock);
}

void TThreadTimer::UpdateTimer(std::unique_lock<std::mutex>& lock) {
  const std::shared_ptr<TTimerThread> old = std::move(FThread);
  if (FInterval != 0 && FEnabled && FOnTimer && !FDestroying)
    FThread = TTimerThread::Create(this, FInterval, FOnTimer, FWorkers);
  const std::shared_ptr<TTimerThread> next = FThread;
  // Stop and start outside the lock: a handler call that the stop waits for may use the timer.
  lock.unlock();
  if (old) old->Stop();
  if (next) next->Resume();
}

}  // namespace arca
