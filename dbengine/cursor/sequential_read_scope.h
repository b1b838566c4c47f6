// TSequentialReadScope: for a pass over a table's records in physical order, the cursor's
// read-ahead raised to at least Records slots per read (the data file's whole read-ahead run), and
// set back when the pass ends.
#pragma once

#include <algorithm>
#include <cstdint>

#include "dbengine/cursor/data_cursor.h"

namespace arca {

class TSequentialReadScope {
 public:
  TSequentialReadScope(TDataCursor& Cursor, int32_t Records)
      : FCursor(Cursor), FSaved(Cursor.ReadAheadRecords()) {
    Cursor.SetReadAheadRecords(std::max(FSaved, Records));
  }
  ~TSequentialReadScope() { FCursor.SetReadAheadRecords(FSaved); }
  TSequentialReadScope(const TSequentialReadScope&) = delete;
  TSequentialReadScope& operator=(const TSequentialReadScope&) = delete;

 private:
  TDataCursor& FCursor;
  int32_t FSaved;
};

}  // namespace arca
