// The move onto the first visible record and its read in one step.
#include "dbengine/cursor/data_cursor.h"

namespace arca {

uint16_t TDataCursor::GetFirstRecord(std::span<uint8_t> RecordBuffer) {
  CheckRecordBuffer(RecordBuffer);
  // The move finds the position afresh: a pending reposition is not needed first.
  FPositionPending = false;
  TRefreshingRead read(*this);
  const bool landed = MoveToFirst();
  RefreshCurrentRecord(kDirectionNone);
  if (!landed || !ReadAtInsideKey()) VerifyCurrentRecord(kDirectionForward);
  return DeliverRecord(RecordBuffer, FEOF ? ARCA_EOF : 0);
}

}  // namespace arca
