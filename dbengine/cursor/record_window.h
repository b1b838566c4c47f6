// TRecordWindow: a run of record slots that a cursor walking in one direction read straight
// from the data file, for a table too large for its data cache: a scan then takes each slot
// once from the file instead of passing every slot through the cache and evicting all the rest.
// The window holds only slots that the cache did not hold when they were read, and it is good
// while the data file's ChangeCount stays as it was then (buffered_file.h); slots of an
// encrypted table are never kept in it.
#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/storage/tablefiles/buffered_file.h"

namespace arca {

class TBufferCursor;
class TDataFile;

class TRecordWindow {
 public:
  // The stored bytes of slot Number (the file's RecordLength of them), or null when the window
  // does not hold it or is no longer good. A slot found is where the walk stands (see Serves).
  const uint8_t* Take(const TDataFile& File, int32_t Number) {
    return FCount == 0 ? nullptr : TakeHeld(File, Number);
  }
  // Whether a walk in Direction should read slot Number (not in the window) through Fill: the
  // walk goes on from the slot read before in that direction, by one slot or by a skip of up to
  // a quarter of the read-ahead run and two more (a seek or a move to an end reads
  // through the cache, which keeps what they visit again and again), and the file is not
  // encrypted, does not fit in its cache and does not hold the slot. Every read of the cursor's
  // record that Take does not serve asks, so that the window knows where the walk stands.
  bool Serves(TDataFile& File, int32_t Number, uint8_t Direction) {
    const int32_t last = FLastNumber;
    FLastNumber = Number;
    // A walk that skips filtered slots goes on too, while its skips stay short of a run.
    const int32_t step = Direction == kDirectionForward    ? Number - last
                         : Direction == kDirectionBackward ? last - Number
                                                           : 0;
    // Inline up to here: most reads are seeks or skips that end the question at once.
    return step >= 1 && ServesStep(File, Number, step);
  }
  // Reads the read-ahead run from slot Number in Direction on behalf of Cursor (GetBuffer's
  // change detection); false when the table changed. Afterwards Take gives the slot, unless the
  // run would hold only that slot: the window is then empty and the caller reads through the
  // cache.
  bool Fill(TDataFile& File, TBufferCursor& Cursor, int32_t Number, uint8_t Direction);
  void Clear() { FCount = 0; }

 private:
  const uint8_t* TakeHeld(const TDataFile& File, int32_t Number);
  // The rest of Serves for a walk that went on by Step slots.
  bool ServesStep(TDataFile& File, int32_t Number, int32_t Step) const;

  std::vector<uint8_t> FBytes;
  const TDataFile* FFile = nullptr;
  uint64_t FChangeCount = 0;
  int32_t FFirst = 0;
  int32_t FCount = 0;
  int32_t FLength = 0;
  // The slot the walk asked for last.
  int32_t FLastNumber = 0;
};

}  // namespace arca
