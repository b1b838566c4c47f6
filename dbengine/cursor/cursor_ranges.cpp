// The cursor's key range: setting and removing it, its bound keys, and the fills that turn a key
// prefix into the lowest or highest key carrying it.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/key_bytes.h"

namespace arca {

namespace {

// The text index key: the word from byte 3, the RecordID from byte 64.
constexpr int32_t kTextIndexWordEnd = kTextIndexRecordIDOffset;

void Fill(uint8_t* Key, int32_t From, uint8_t Value, int32_t End) {
  if (Key != nullptr) std::memset(Key + From, Value, size_t(End - From));
}

// From byte P on, Low (when given) takes the lowest content of the index's order and High (when
// given) the highest, in one walk over the key fields.
void FillKeys(const TIndexKeys& Keys, const TLocaleCharMap& Map, uint8_t* Low, uint8_t* High,
              int32_t P) {
  const int32_t keySize = Keys.KeySize();
  if (Keys.IsTextIndex()) {
    if (P + 2 <= kTextIndexWordEnd) {
      const int32_t from = P == 0 ? kTextIndexWordOffset : P + 2;
      Fill(Low, from, Map[0], kTextIndexWordEnd);
      Fill(High, from, Map[255], kTextIndexWordEnd);
    }
    Fill(Low, kTextIndexWordEnd, 0, keySize);
    Fill(High, kTextIndexWordEnd, 255, keySize);
    return;
  }
  int32_t start = 0;
  for (int32_t i = 1; i <= Keys.KeyFieldCount(); ++i) {
    const TFieldDefinition& field = Keys.KeyFieldDefinition(i);
    const int32_t end = start + GetKeyFieldSize(field) + 1;
    if (end > P) {
      const int32_t from = std::max(start, P);
      // The top of the field's order for the highest content, its bottom for the lowest; the
      // other way round when the field descends.
      const bool text = field.DataType == dtString;
      const uint8_t bottom = text ? Map[0] : 0;
      const uint8_t top = text ? Map[255] : 255;
      const bool descending = Keys.KeyDescendingField(i);
      Fill(Low, from, descending ? top : bottom, end);
      Fill(High, from, descending ? bottom : top, end);
    }
    start = end;
  }
  const int32_t from = std::max(start, P);
  if (from >= keySize) return;
  Fill(Low, from, 0, keySize);
  Fill(High, from, 255, keySize);
}

}  // namespace

// --- Fills ---

void TDataCursor::FillLowKeyFrom(uint8_t* Key, int32_t P) const {
  FillKeyFrom(Key, P, false);
}

void TDataCursor::FillHighKeyFrom(uint8_t* Key, int32_t P) const {
  FillKeyFrom(Key, P, true);
}

void TDataCursor::FillKeyFrom(uint8_t* Key, int32_t P, bool High) const {
  FillKeys(FIndexKeys, *FCharMap, High ? nullptr : Key, High ? Key : nullptr, P);
}

// --- Range keys ---

void TDataCursor::SetRangeKey(TKeyBuffer& Bound, const uint8_t* Key) {
  const int32_t keySize = FIndexKeys.KeySize();
  std::memcpy(Bound.data(), Key, size_t(keySize));
  if (FRangeKeyBytes > keySize)
    std::memset(Bound.data() + keySize, 0, size_t(FRangeKeyBytes - keySize));
  else
    FRangeKeyBytes = keySize;
}

void TDataCursor::SetRangeBegin(const uint8_t* Key) {
  SetRangeKey(FBeginBuffer, Key);
}

void TDataCursor::SetRangeEnd(const uint8_t* Key) {
  SetRangeKey(FEndBuffer, Key);
}

void TDataCursor::ClearRange() {
  FBeginBuffer.fill(0);
  FEndBuffer.fill(0);
  FRangeKeyBytes = 0;
  FBeginSequenceNumber = 1;
  FEndSequenceNumber = TotalRecordCount();
  FRangeInEffect = false;
}

// --- Setting and removing the range ---

void TDataCursor::SetRange(bool KeysProvided, std::span<const uint8_t> BeginBuffer,
                           int32_t BeginFieldCount, std::span<const uint8_t> EndBuffer,
                           int32_t EndFieldCount) {
  RequireSearchIndex();
  // An equality range (one buffer and field count for both ends) checks and builds its key once.
  const bool equality = BeginBuffer.data() == EndBuffer.data() &&
                        BeginBuffer.size() == EndBuffer.size() && BeginFieldCount == EndFieldCount;
  CheckSearchBuffer(KeysProvided, BeginBuffer);
  if (!equality) CheckSearchBuffer(KeysProvided, EndBuffer);
  const uint16_t beginLength = SearchCompareLength(BeginFieldCount, 0, false);
  const uint16_t endLength = equality ? beginLength : SearchCompareLength(EndFieldCount, 0, false);
  TRefreshingRead read(*this, /*KeepPendingCrack=*/true);

  // No buffer: the key of a record whose key fields are all null, a prefix like any other. Only
  // the key's own bytes are used.
  const size_t keySize = static_cast<size_t>(FIndexKeys.KeySize());
  TKeyBuffer begin;
  TKeyBuffer end;
  std::memset(begin.data(), 0, keySize);
  if (BeginBuffer.data() != nullptr) BuildSearchKey(KeysProvided, BeginBuffer, begin.data());
  if (equality) {
    std::memcpy(end.data(), begin.data(), keySize);
  } else {
    std::memset(end.data(), 0, keySize);
    if (EndBuffer.data() != nullptr) BuildSearchKey(KeysProvided, EndBuffer, end.data());
  }
  if (equality) {
    if (beginLength != 0) FillKeys(FIndexKeys, *FCharMap, begin.data(), end.data(), beginLength);
  } else {
    if (beginLength != 0) FillLowKeyFrom(begin.data(), beginLength);
    if (endLength != 0) FillHighKeyFrom(end.data(), endLength);
  }
  ApplyRange(begin.data(), end.data());
}

void TDataCursor::SetFirstFieldRange(const uint8_t* Value) {
  RequireSearchIndex();
  if (FIndexKeys.IsTextIndex())
    throw std::logic_error("full-text keys are built from words, not from field values");
  const uint16_t length = SearchCompareLength(1, 0, false);
  TRefreshingRead read(*this, /*KeepPendingCrack=*/true);
  // The key of a record holding Value and nothing else, as SetRange builds it from the record.
  const size_t keySize = static_cast<size_t>(FIndexKeys.KeySize());
  TKeyBuffer begin;
  TKeyBuffer end;
  std::memset(begin.data(), 0, keySize);
  if (Value != nullptr) {
    begin[0] = 1;
    FieldValueToKey(FIndexKeys.KeyFieldDefinition(1), Value, begin.data(),
                    FIndexKeys.KeyCaseInsensitive(), FIndexKeys.LocaleID());
  }
  std::memcpy(end.data(), begin.data(), keySize);
  if (length != 0) FillKeys(FIndexKeys, *FCharMap, begin.data(), end.data(), length);
  ApplyRange(begin.data(), end.data());
}

void TDataCursor::ApplyRange(const uint8_t* Begin, const uint8_t* End) {
  SetRangeBegin(Begin);
  SetRangeEnd(End);
  ActivateRange();
  RefreshRangeAndFilters();
  // A seek or a move to an end usually follows and finds the position afresh.
  DeferReposition();
}

void TDataCursor::ResetRange() {
  RequireOpen();
  TRefreshingRead read(*this, /*KeepPendingCrack=*/true);
  ClearRange();
  RefreshRangeAndFilters();
  DeferReposition();
}

}  // namespace arca
