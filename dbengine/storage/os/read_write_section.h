// A spin reader/writer lock on one signed 32-bit word: 0 free, n > 0 held by n readers, -1 held by
// one writer.
//
// Readers are favoured: a writer waits until no reader holds the word, readers enter whenever no
// writer holds it. Neither side is fair or re-entrant; a thread that holds a read lock and asks for
// the write lock waits forever. A failed round of a Begin routine spins at once the first two times
// and sleeps for the wait time from the third failed round on.
#pragma once

#include <atomic>
#include <cstdint>

namespace arca {

// Tries that never run out.
constexpr uint32_t UnlimitedSpinTries = 4294967295u;

// One compare-and-exchange: the word becomes newValue when it holds expected. Returns the value
// found.
int32_t AtomicCompareExchange(std::atomic<int32_t>* word, int32_t newValue, int32_t expected);

// Adds a reader, failing after `tries` rounds in which a writer held the word.
bool SpinBeginRead(std::atomic<int32_t>* word, uint32_t tries, uint32_t waitMs);
// Removes a reader; false when no reader held the word (0 or a writer).
bool SpinEndRead(std::atomic<int32_t>* word);
// Changes the word from 0 to -1, failing after `tries` rounds in which it was not 0.
bool SpinBeginWrite(std::atomic<int32_t>* word, uint32_t tries, uint32_t waitMs);
// Changes the word from -1 to 0; false and no change otherwise.
bool SpinEndWrite(std::atomic<int32_t>* word);

// The lock word as an object; Begin waits with unlimited tries.
class TReadWriteSection {
 public:
  TReadWriteSection() = default;
  TReadWriteSection(const TReadWriteSection&) = delete;
  TReadWriteSection& operator=(const TReadWriteSection&) = delete;

  bool BeginRead(uint32_t waitMs) { return SpinBeginRead(&FValue, UnlimitedSpinTries, waitMs); }
  bool EndRead() { return SpinEndRead(&FValue); }
  bool BeginWrite(uint32_t waitMs) { return SpinBeginWrite(&FValue, UnlimitedSpinTries, waitMs); }
  bool EndWrite() { return SpinEndWrite(&FValue); }

 private:
  std::atomic<int32_t> FValue{0};
};

}  // namespace arca
