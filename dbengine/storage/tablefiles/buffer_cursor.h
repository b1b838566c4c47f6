// TBufferCursor: what a table file's block cache asks of the cursor on whose behalf it reads.
// The table cursor derives from it.
#pragma once

#include <cstdint>

namespace arca {

class TBufferCursor {
 public:
  // Takes the table's read lock with change detection, unless the cursor has the table
  // exclusively or sees it marked read-only, or the folder's change counter shows the table
  // unchanged since the last look (then nothing is locked). True when another session or process
  // changed the table: every cached block of the table's files was dropped and the headers read
  // again. A lock taken stays with the cursor until its operation ends.
  virtual bool ReadLockTableIfShared() = 0;
  // After a read made on the strength of the change counter alone: true when a writer may have
  // met it, so that the read is discarded and ReadLockTableIfShared asked again. The base: never.
  virtual bool ReadOvertaken() { return false; }
  // Blocks to read in one run when moving in Direction (1 forward, 2 backward), at most
  // ReadAheadBuffers: the data file's run length.
  virtual int32_t GetReadAheadCount(int32_t ReadAheadBuffers, uint8_t Direction) = 0;
  // min(the cursor's read-ahead block count, ReadAheadBuffers): the BLOB file's run length.
  virtual int32_t LimitReadAheadBlocks(int32_t ReadAheadBuffers) = 0;

 protected:
  ~TBufferCursor() = default;
};

}  // namespace arca
