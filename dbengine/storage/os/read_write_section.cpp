/*
 * The Begin routines and SpinEndRead read the lock word, work out the value they want and try to
 * swap it in with one compare-and-exchange. If another thread changed the word in between, the
 * swap fails and the loop reads it again. FailedRound counts and paces the rounds in which the
 * word was held; a lost swap is not counted, so readers racing each other do not use up the tries.
 */
#include "dbengine/storage/os/read_write_section.h"

#include <chrono>
#include <thread>

namespace arca {

namespace {

// Counts one failed round; returns false once the tries are used up. The third and later failed
// rounds sleep first.
bool FailedRound(uint32_t& failed, uint32_t tries, uint32_t waitMs) {
  ++failed;
  if (failed > 2) {
    if (waitMs == 0)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
  }
  return failed < tries;
}

}  // namespace

int32_t AtomicCompareExchange(std::atomic<int32_t>* word, int32_t newValue, int32_t expected) {
  // On failure the exchange writes the value it found into expected; on success expected already
  // equals it, so both cases return the found value.
  word->compare_exchange_strong(expected, newValue);
  return expected;
}

bool SpinBeginRead(std::atomic<int32_t>* word, uint32_t tries, uint32_t waitMs) {
  uint32_t failed = 0;
  for (;;) {
    const int32_t value = word->load();
    if (value < 0) {
      if (!FailedRound(failed, tries, waitMs)) return false;
    } else if (AtomicCompareExchange(word, value + 1, value) == value) {
      return true;
    }
  }
}

bool SpinEndRead(std::atomic<int32_t>* word) {
  for (;;) {
    const int32_t value = word->load();
    if (value <= 0) return false;
    if (AtomicCompareExchange(word, value - 1, value) == value) return true;
  }
}

bool SpinBeginWrite(std::atomic<int32_t>* word, uint32_t tries, uint32_t waitMs) {
  uint32_t failed = 0;
  for (;;) {
    const int32_t value = word->load();
    if (value != 0) {
      if (!FailedRound(failed, tries, waitMs)) return false;
    } else if (AtomicCompareExchange(word, -1, 0) == 0) {
      return true;
    }
  }
}

bool SpinEndWrite(std::atomic<int32_t>* word) {
  return AtomicCompareExchange(word, 0, -1) == -1;
}

}  // namespace arca
