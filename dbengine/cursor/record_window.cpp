/*
 * Serves a one-way walk from a run of slots read around the data cache. Fill replaces the run, and
 * TakeHeld hands out slots from it until the file's change count moves.
 */
#include "dbengine/cursor/record_window.h"

#include "dbengine/storage/tablefiles/data_file.h"

namespace arca {

const uint8_t* TRecordWindow::TakeHeld(const TDataFile& File, int32_t Number) {
  if (&File != FFile || File.ChangeCount() != FChangeCount || Number < FFirst ||
      Number >= FFirst + FCount)
    return nullptr;
  FLastNumber = Number;
  // With FFirst 10 and FLength 128, slot 12 starts at byte 256.
  return FBytes.data() + static_cast<size_t>(Number - FFirst) * static_cast<size_t>(FLength);
}

bool TRecordWindow::ServesStep(TDataFile& File, int32_t Number, int32_t Step) const {
  return Step <= File.ReadAheadBuffers() / 4 + 2 && !File.Encrypted() && File.LargerThanCache() &&
         !File.IsCached(Number);
}

bool TRecordWindow::Fill(TDataFile& File, TBufferCursor& Cursor, int32_t Number,
                         uint8_t Direction) {
  // Emptied before the read, which reuses FBytes, so a failed read leaves no old slot to serve.
  FCount = 0;
  int32_t first = 0;
  int32_t count = 0;
  if (!File.ReadRunUncached(&Cursor, Number, Direction, 2, FBytes, first, count)) return false;
  FFile = &File;
  FChangeCount = File.ChangeCount();
  FFirst = first;
  FCount = count;
  FLength = File.IOBlockSize();
  return true;
}

}  // namespace arca
