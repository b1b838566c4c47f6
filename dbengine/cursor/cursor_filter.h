// TFilter: one filter of a cursor, a callback of the caller or a condition tree of the expression
// layer, with its bitmap over the table's record slots (bit n set when slot n passes).
//
// The cursor keeps up to 64 filters in evaluation order and combines the bitmaps of the active
// ones (and of its range) into the bitmap its navigation walks. A filter is created inactive; its
// bitmap is meaningful only while it is active. The expression layer builds its condition trees
// behind TFilterCondition, since the cursor knows no expression nodes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "dbengine/storage/util/data_bitmap.h"
#include "dbengine/storage/util/handle_objects.h"

namespace arca {

class TDataCursor;
class TExpToken;

// How a filter's parameter expressions read the values they stand for: loads the field node's
// value from the caller's records (the expression layer's field callback).
using pFilterFieldCallback = void (*)(void* ClientData, const void* RecordData,
                                      TExpToken* FieldToken);

// A filter callback: true when the record (RecordSize bytes at RecordBuffer, slot RecordNum)
// passes.
using pFilterFunction = bool (*)(void* ClientData, TDataCursor& Cursor, int32_t RecordSize,
                                 const uint8_t* RecordBuffer, int32_t RecordNum);

// The comparisons that an index range answers, numbered as the expression operators.
enum TConditionOperator : uint8_t {
  coEQ = 3,
  coNE = 4,
  coGT = 5,
  coLT = 6,
  coGE = 7,
  coLE = 8,
  coBETWEEN = 33,
  coNOTBETWEEN = 34
};

// How far indexes answer a condition.
enum TOptimizeLevel : uint8_t { olNone = 0, olPartial = 1, olFull = 2 };

// The combined grade of two conditions joined by AND, and by OR.
TOptimizeLevel EvaluateAndOptimizeLevels(TOptimizeLevel Left, TOptimizeLevel Right);
TOptimizeLevel EvaluateOrOptimizeLevels(TOptimizeLevel Left, TOptimizeLevel Right);

// The evaluation tree of an expression filter as the cursor drives it.
class TFilterCondition {
 public:
  virtual ~TFilterCondition() = default;
  // Grades the condition against the cursor's indexes (once, when the filter is added); the
  // cursor's active index is the same afterwards.
  virtual TOptimizeLevel Optimize(TDataCursor& Cursor, bool CalculateCosts) = 0;
  // Fills Bitmap, whose bit count is set: with Restricted only the records whose bit is set need
  // examining (the others stay clear); otherwise every bit is set on entry and is to be decided.
  virtual void BuildBitmap(TDataCursor& Cursor, TDataBitmap& Bitmap, bool Restricted) = 0;
  // The condition holds for the record in RecordBuffer (slot RecordNumber).
  virtual bool Evaluate(TDataCursor& Cursor, std::span<const uint8_t> RecordBuffer,
                        int32_t RecordNumber) = 0;
  // The grading reordered the condition's AND chains, cheapest condition first.
  virtual bool Rewritten() const { return false; }
  // Every constant computed from a parameter expression takes that expression's value again,
  // its fields read through FieldCallback with ClientData in the locale given.
  virtual void ResetFilterExpression(void* /*ClientData*/, pFilterFieldCallback /*FieldCallback*/,
                                     int32_t /*LocaleID*/) {}
};

class TFilter : public THandleObject {
 public:
  // An expression filter over Condition.
  TFilter(TDataCursor& Owner, std::unique_ptr<TFilterCondition> Condition, bool UseExisting,
          bool CalculateCosts);
  // A callback filter; it never calculates costs.
  TFilter(TDataCursor& Owner, void* ClientData, pFilterFunction CallbackFunction, bool UseExisting);

  bool IsCallbackFilter() const { return FCallbackFunction != nullptr; }
  bool IsActive() const { return FIsActive; }
  void SetActive(bool Value) { FIsActive = Value; }
  TOptimizeLevel OptimizeLevel() const { return FOptimizeLevel; }
  bool UseExistingBitmaps() const { return FUseExistingBitmaps; }
  bool Costs() const { return FCosts; }
  void* ClientData() const { return FClientData; }
  pFilterFunction CallbackFunction() const { return FCallbackFunction; }
  TFilterCondition* Condition() const { return FCondition.get(); }
  bool Rewritten() const { return FCondition && FCondition->Rewritten(); }
  TDataBitmap& FilterBitmap() { return FFilterBitmap; }
  const TDataBitmap& FilterBitmap() const { return FFilterBitmap; }

  // Grades the condition (none for a callback filter).
  void SetOptimizeLevel();
  // Fills the bitmap (see TFilterCondition::BuildBitmap); a callback is asked record by record.
  void Update(bool Restricted);
  // The record passes; the callback's answer or the condition's.
  bool Evaluate(std::span<const uint8_t> RecordBuffer, int32_t RecordNumber);
  // The bitmap grown to the slots in use, bit n set to the record's answer, which is returned.
  bool UpdateRecord(int32_t RecordNumber, std::span<const uint8_t> RecordBuffer);
  // Clears bit n (nothing outside the bitmap).
  void DeleteRecord(int32_t RecordNumber);
  // The condition's parameter constants computed again (nothing for a callback filter).
  void ResetFilterExpression(void* ClientData, pFilterFieldCallback FieldCallback,
                             int32_t LocaleID);

 private:
  TDataCursor& FDataCursor;
  std::unique_ptr<TFilterCondition> FCondition;
  void* FClientData = nullptr;
  pFilterFunction FCallbackFunction = nullptr;
  TDataBitmap FFilterBitmap;
  bool FIsActive = false;
  TOptimizeLevel FOptimizeLevel = olNone;
  bool FUseExistingBitmaps = false;
  bool FCosts = false;
};

}  // namespace arca
