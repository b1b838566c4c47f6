// Comparisons on the first key field of the active index answered from key ranges: the ranges of
// a comparison, their records as a bitmap and their key counts, and the choice of the index that
// serves a field.
#include <algorithm>
#include <array>
#include <cstring>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/index_tree.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/format/index_definition.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/key_bytes.h"

namespace arca {

// Up to two inclusive key ranges whose records pass, less the keys of Equal when SubtractEqual;
// with Complement every live record outside them passes instead. Only the first KeySize bytes of
// each key are set: nothing reads a key beyond the index's key size.
struct TDataCursor::TConditionRanges {
  struct TRange {
    TKeyBuffer Low;
    TKeyBuffer High;
  };
  explicit TConditionRanges(size_t KeySize) : Size(KeySize) {}

  std::array<TRange, 2> Ranges;
  int32_t Count = 0;
  bool SubtractEqual = false;
  TRange Equal;
  bool Complement = false;
  size_t Size;

  void Add(const uint8_t* Low, const uint8_t* High) {
    std::memcpy(Ranges[size_t(Count)].Low.data(), Low, Size);
    std::memcpy(Ranges[size_t(Count)].High.data(), High, Size);
    ++Count;
  }
};

namespace {

// The first key field's value is present: a NULL value is absent, and so is an empty text.
bool ValuePresent(const TFieldDefinition& Field, const uint8_t* Value) {
  return Value != nullptr && !(Field.DataType == dtString && Value[0] == 0);
}

}  // namespace

void TDataCursor::SetLowestKey(uint8_t* Key) const {
  std::memset(Key, 0, FIndexKeys.KeySize());
  FillLowKeyFrom(Key, 0);
}

void TDataCursor::SetHighestKey(uint8_t* Key) const {
  std::memset(Key, 0, FIndexKeys.KeySize());
  FillHighKeyFrom(Key, 0);
}

TDataCursor::TConditionRanges TDataCursor::ConditionRanges(TConditionOperator Op,
                                                           const uint8_t* Value,
                                                           uint16_t PartialLength) const {
  const size_t size = size_t(FIndexKeys.KeySize());
  TConditionRanges ranges(size);
  const TFieldDefinition& field = FIndexKeys.KeyFieldDefinition(1);
  const bool text = field.DataType == dtString;
  const bool descending = FIndexKeys.KeyDescendingField(1);
  const int32_t width = GetKeyFieldSize(field);
  const bool present = ValuePresent(field, Value);

  if (!present && ((!text && (Op == coGT || Op == coLT)) || (text && Op == coLT))) return ranges;
  if (!present && !text && (Op == coGE || Op == coLE)) Op = coEQ;

  // The keys equal to the value (on the prefix with a partial length).
  uint8_t* equalLow = ranges.Equal.Low.data();
  uint8_t* equalHigh = ranges.Equal.High.data();
  std::memset(equalLow, 0, size);
  if (present) {
    equalLow[0] = 1;
    FieldValueToKey(field, Value, equalLow, FIndexKeys.KeyCaseInsensitive(), FLocaleID);
  }
  const bool partial = present && text && PartialLength > 0;
  const int32_t compared = !present  ? 1
                           : partial ? std::min<int32_t>(PartialLength, width) + 1
                                     : width + 1;
  std::memcpy(equalHigh, equalLow, size);
  FillLowKeyFrom(equalLow, compared);
  FillHighKeyFrom(equalHigh, compared);

  // The keys from the value up (down) in value order, in the index's order: from the value's
  // first key to the highest key, or from the lowest key to the value's last. Beside a value, a
  // field that is not a string has no NULL keys in these ranges.
  const auto addOrdered = [&](bool Above) {
    TConditionRanges::TRange& range = ranges.Ranges[0];
    if (Above != descending) {
      std::memcpy(range.Low.data(), equalLow, size);
      SetHighestKey(range.High.data());
    } else {
      SetLowestKey(range.Low.data());
      std::memcpy(range.High.data(), equalHigh, size);
    }
    if (!text) {
      range.Low[0] = 1;
      range.High[0] = 1;
    }
    ranges.Count = 1;
  };

  switch (Op) {
    case coEQ:
      ranges.Add(equalLow, equalHigh);
      break;
    case coGE:
    case coGT:
      addOrdered(true);
      ranges.SubtractEqual = Op == coGT;
      break;
    case coLE:
    case coLT:
      addOrdered(false);
      ranges.SubtractEqual = Op == coLT;
      break;
    case coNE:
      // Every key but the equal ones, NULL keys included.
      ranges.Add(equalLow, equalHigh);
      ranges.Complement = true;
      break;
    default:
      break;
  }
  return ranges;
}

void TDataCursor::MarkConditionRanges(const TConditionRanges& Ranges, TDataBitmap& Bitmap) {
  // The first range is marked into Bitmap itself; a bitmap of its own only for the others.
  if (Ranges.Count == 0)
    Bitmap.ClearBits();
  else
    BuildIndexRangeBitmap(Ranges.Ranges[0].Low.data(), Ranges.Ranges[0].High.data(), Bitmap);
  TDataBitmap part;
  if (Ranges.Count > 1 || Ranges.SubtractEqual) part.SetBitCount(Bitmap.BitCount());
  for (int32_t i = 1; i < Ranges.Count; ++i) {
    BuildIndexRangeBitmap(Ranges.Ranges[size_t(i)].Low.data(), Ranges.Ranges[size_t(i)].High.data(),
                          part);
    Bitmap.OrBits(part);
  }
  if (Ranges.SubtractEqual) {
    BuildIndexRangeBitmap(Ranges.Equal.Low.data(), Ranges.Equal.High.data(), part);
    part.NotBits();
    Bitmap.AndBits(part);
  }
  if (Ranges.Complement) {
    Bitmap.NotBits();
    ClearDeletedRecordBits(Bitmap);
  }
}

int32_t TDataCursor::CountConditionRanges(const TConditionRanges& Ranges) {
  if (FIndexKeys.NoKeyStatistics()) return 0;
  int64_t count = 0;
  for (int32_t i = 0; i < Ranges.Count; ++i)
    count +=
        GetRangeKeyCount(Ranges.Ranges[size_t(i)].Low.data(), Ranges.Ranges[size_t(i)].High.data());
  if (Ranges.SubtractEqual)
    count -= GetRangeKeyCount(Ranges.Equal.Low.data(), Ranges.Equal.High.data());
  const int64_t records = TotalRecordCount();
  if (Ranges.Complement) count = records - count;
  return int32_t(std::clamp<int64_t>(count, 0, records));
}

void TDataCursor::BuildCompareBitmap(TDataBitmap& Bitmap, TConditionOperator Op,
                                     const uint8_t* Value, uint16_t PartialLength) {
  MarkConditionRanges(ConditionRanges(Op, Value, PartialLength), Bitmap);
}

int32_t TDataCursor::GetOptimizationCount(TConditionOperator Op, const uint8_t* Value,
                                          uint16_t PartialLength) {
  return CountConditionRanges(ConditionRanges(Op, Value, PartialLength));
}

void TDataCursor::BuildBetweenBitmap(TDataBitmap& Bitmap, TConditionOperator Op,
                                     const uint8_t* LowValue, const uint8_t* HighValue) {
  const TFieldDefinition& field = FIndexKeys.KeyFieldDefinition(1);
  const bool lowPresent = ValuePresent(field, LowValue);
  const bool highPresent = ValuePresent(field, HighValue);
  TConditionRanges ranges(size_t(FIndexKeys.KeySize()));
  if (!lowPresent && !highPresent) {
    ranges = ConditionRanges(coEQ, nullptr, 0);
  } else if (field.DataType == dtString || (lowPresent && highPresent)) {
    // From the low bound's first key to the high bound's last, in the index's order.
    const TConditionRanges low = ConditionRanges(coEQ, LowValue, 0);
    const TConditionRanges high = ConditionRanges(coEQ, HighValue, 0);
    if (FIndexKeys.KeyDescendingField(1))
      ranges.Add(high.Equal.Low.data(), low.Equal.High.data());
    else
      ranges.Add(low.Equal.Low.data(), high.Equal.High.data());
  }
  // NOT BETWEEN holds exactly where BETWEEN does not.
  ranges.Complement = Op == coNOTBETWEEN;
  MarkConditionRanges(ranges, Bitmap);
}

int32_t TDataCursor::GetRangeKeyCount(const uint8_t* Low, const uint8_t* High) {
  if (FIndexKeys.CompareKeys(Low, High) > 0) return 0;
  int32_t first = 0;
  int32_t last = 0;
  TIndexTree(IndexPages(), FIndexKeys).RefreshRangeBounds(Low, High, first, last);
  return first > 0 && last >= first ? last - first + 1 : 0;
}

bool TDataCursor::ChangeToIndexForFields(uint16_t FieldNum, bool IsCaseInsensitive, bool AnyIndex) {
  int32_t best = -1;
  uint16_t bestSize = 0;
  for (int32_t position = 0; position <= FDataTable->IndexCount(); ++position) {
    const TIndexDefinition& definition = FDataTable->GetIndexDefinition(uint8_t(position));
    if (definition.KeyFieldCount == 0 || definition.KeyFields[0] != FieldNum) continue;
    const TFieldDefinition* field = FDataTable->GetFieldDefinitionByPos(int16_t(FieldNum));
    const bool text = field != nullptr && field->DataType == dtString;
    if (!AnyIndex && text && definition.KeyCaseInsensitive != IsCaseInsensitive) continue;
    if (best < 0 || definition.KeySize < bestSize) {
      best = position;
      bestSize = definition.KeySize;
    }
  }
  if (best < 0) return false;
  SelectIndex(uint8_t(best));
  return true;
}

}  // namespace arca
