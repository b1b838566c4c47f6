// A cursor's filter: its grade, its bitmap and the answer for one record.
#include "dbengine/cursor/cursor_filter.h"

#include <utility>

#include "dbengine/cursor/data_cursor.h"

namespace arca {

// Combines optimize grades and runs a filter by handing the work to its condition tree or, for a
// callback filter, to a record scan that comes back through Evaluate. Update fills the whole
// bitmap; UpdateRecord and DeleteRecord then maintain single bits. Under AND, full with none still
// gives partial, because the indexed side narrows the candidates.
TOptimizeLevel EvaluateAndOptimizeLevels(TOptimizeLevel Left, TOptimizeLevel Right) {
  if (Left == olFull && Right == olFull) return olFull;
  if (Left == olNone && Right == olNone) return olNone;
  return olPartial;
}

// One side without an index makes the whole OR none: its matches may lie in any record, so full
// with none gives none here.
TOptimizeLevel EvaluateOrOptimizeLevels(TOptimizeLevel Left, TOptimizeLevel Right) {
  if (Left == olNone || Right == olNone) return olNone;
  if (Left == olFull && Right == olFull) return olFull;
  return olPartial;
}

TFilter::TFilter(TDataCursor& Owner, std::unique_ptr<TFilterCondition> Condition, bool UseExisting,
                 bool CalculateCosts)
    : FDataCursor(Owner),
      FCondition(std::move(Condition)),
      FUseExistingBitmaps(UseExisting),
      FCosts(CalculateCosts) {}

TFilter::TFilter(TDataCursor& Owner, void* ClientData, pFilterFunction CallbackFunction,
                 bool UseExisting)
    : FDataCursor(Owner),
      FClientData(ClientData),
      FCallbackFunction(CallbackFunction),
      FUseExistingBitmaps(UseExisting) {}

void TFilter::SetOptimizeLevel() {
  FOptimizeLevel = FCondition ? FCondition->Optimize(FDataCursor, FCosts) : olNone;
}

void TFilter::Update(bool Restricted) {
  if (FCondition) {
    FCondition->BuildBitmap(FDataCursor, FFilterBitmap, Restricted);
    return;
  }
  FOptimizeLevel = olNone;
  // The scan calls Evaluate on this filter for each candidate record and clears the bits of those
  // that fail.
  FDataCursor.ScanFilterBitmap(FFilterBitmap, *this, Restricted);
}

bool TFilter::Evaluate(std::span<const uint8_t> RecordBuffer, int32_t RecordNumber) {
  // The callback goes first; FCondition is dereferenced below only for an expression filter.
  if (FCallbackFunction)
    return FCallbackFunction(FClientData, FDataCursor, FDataCursor.RecordSize(),
                             RecordBuffer.data(), RecordNumber);
  return FCondition->Evaluate(FDataCursor, RecordBuffer, RecordNumber);
}

bool TFilter::UpdateRecord(int32_t RecordNumber, std::span<const uint8_t> RecordBuffer) {
  const int32_t used = FDataCursor.PhysicalRecordsUsed();
  // Grows but never shrinks, so slots added since the bitmap was built can be recorded.
  if (FFilterBitmap.BitCount() < used) FFilterBitmap.SetBitCount(used);
  // Slots count from 1; one outside the bitmap fails without being evaluated.
  if (RecordNumber < 1 || RecordNumber > FFilterBitmap.BitCount()) return false;
  const bool passes = Evaluate(RecordBuffer, RecordNumber);
  if (passes)
    FFilterBitmap.SetBit(RecordNumber);
  else
    FFilterBitmap.ClearBit(RecordNumber);
  return passes;
}

void TFilter::ResetFilterExpression(void* ClientData, pFilterFieldCallback FieldCallback,
                                    int32_t LocaleID) {
  if (FCondition) FCondition->ResetFilterExpression(ClientData, FieldCallback, LocaleID);
}

void TFilter::DeleteRecord(int32_t RecordNumber) {
  if (RecordNumber >= 1 && RecordNumber <= FFilterBitmap.BitCount())
    FFilterBitmap.ClearBit(RecordNumber);
}

}  // namespace arca
