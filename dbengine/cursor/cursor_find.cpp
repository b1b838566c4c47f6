// The cursor's searches by key: Find, ExactFind and CompareFind in the active index, Locate by
// field values through an index that serves them, and the making current of a record by its
// slot.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/index_tree.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/tablefiles/data_file.h"
#include "dbengine/storage/tablefiles/index_page.h"
#include "dbengine/storage/values/data_types.h"

namespace arca {

// --- Search keys ---

void TDataCursor::RequireSearchIndex() const {
  RequireOpen();
  if (!FIndexKeys.HasIndex()) throw std::logic_error("a key search needs an active index");
}

// A buffer with null data passes this check; the searches answer it with false before they get
// here. A ready key needs KeySize bytes, a record needs the full record size.
void TDataCursor::CheckSearchBuffer(bool KeyProvided, std::span<const uint8_t> Buffer) const {
  RequireOpen();
  const size_t needed = KeyProvided ? FIndexKeys.KeySize() : FRecordSize;
  if (Buffer.data() != nullptr && Buffer.size() < needed)
    throw std::length_error(KeyProvided ? "key buffer smaller than KeySize"
                                        : "record buffer smaller than RecordSize");
}

void TDataCursor::BuildSearchKey(bool KeyProvided, std::span<const uint8_t> Buffer,
                                 uint8_t* Key) const {
  if (KeyProvided) {
    std::memcpy(Key, Buffer.data(), FIndexKeys.KeySize());
    return;
  }
  // Only a key made from a record is refused on a text index; a ready key was already copied
  // above.
  if (FIndexKeys.IsTextIndex())
    throw std::logic_error("full-text keys are built from words, not from records");
  FIndexKeys.GetKeyValues(Buffer.data(), Key);
}

// Returns how many key bytes a search compares, with 0 meaning the whole key. On a unique index of
// three fields, a count of 2 gives the length of two fields, while 3, or 0 without a partial
// length, gives 0. A non-unique index always gets a length, so a count of 0 there becomes 3.
uint16_t TDataCursor::SearchCompareLength(int32_t FieldCount, uint16_t PartialLength,
                                          bool PartialAlone) const {
  const int32_t fields = FIndexKeys.KeyFieldCount();
  if (FieldCount < 0 || FieldCount > fields)
    throw std::invalid_argument("search field count outside the key fields");
  // With PartialAlone false the partial length is ignored, and a field count of 0 on a unique
  // index then means the whole key.
  const uint16_t partial = PartialAlone ? PartialLength : 0;
  const bool prefix = (FieldCount > 0 && FieldCount < fields) || !FIndexKeys.KeyUnique() ||
                      (FieldCount == 0 && partial > 0);
  if (!prefix) return 0;
  // A non-unique index searched on no field count means all of them, never its RecordID.
  if (FieldCount == 0 && partial == 0) FieldCount = fields;
  return FIndexKeys.CompareLength(FieldCount, partial);
}

// Null means the cursor stands on no key: no records, both end flags set, no page, or a counter
// outside 1 to NumberOfKeys. The result points into the current page, so use it before the cursor
// moves to another page.
const uint8_t* TDataCursor::CurrentKey() const {
  if (RecordCount() == 0 || (FBOF && FEOF) || !FCurrentPage || FCurKeyCounter < 1 ||
      FCurKeyCounter > FCurrentPage->NumberOfKeys())
    return nullptr;
  return FCurrentPage->GetKey(FCurKeyCounter);
}

void TDataCursor::CopyCurrentRecord(std::span<uint8_t> RecordBuffer) const {
  // An empty span means that the caller does not want the record.
  if (!RecordBuffer.empty())
    std::memcpy(RecordBuffer.data(), FCurrentRecord->Buffer(), FRecordSize);
}

// Works on the active index and writes into Key when only a prefix counts. The result tells
// whether the key was met in the index, before the record checks below, which can move the cursor
// to another record; callers that need an exact hit compare the current record again.
bool TDataCursor::SeekSearchKey(uint8_t* Key, int32_t FieldCount, uint16_t PartialLength,
                                bool IsSoftSeek, uint16_t& CompareLength) {
  CompareLength = SearchCompareLength(FieldCount, PartialLength, true);
  bool found;
  if (CompareLength != 0) {
    // Bytes past the compared length are set low, so the search lands before every key sharing the
    // prefix. Such a filled key need not exist in the index, hence the soft search and the
    // separate comparison of the prefix.
    FillLowKeyFrom(Key, CompareLength);
    SetToKey(Key, true);
    const uint8_t* current = CurrentKey();
    found = current != nullptr && FIndexKeys.CompareKeys(current, Key, CompareLength) == 0;
  } else {
    found = SetToKey(Key, IsSoftSeek);
  }
  RefreshCurrentRecord(kDirectionNone);
  VerifyCurrentRecord(kDirectionForward);
  // Nothing acceptable lies ahead, so the cursor goes to the last record and looks backward for
  // one that passes.
  if (FEOF) {
    MoveToLast();
    RefreshCurrentRecord(kDirectionBackward);
    VerifyCurrentRecord(kDirectionBackward);
  }
  return found;
}

// --- Find ---

bool TDataCursor::Find(bool KeyProvided, std::span<const uint8_t> Buffer, int32_t SearchFieldCount,
                       bool IsSoftSeek, uint16_t PartialLength,
                       std::span<uint8_t> NewRecordBuffer) {
  if (Buffer.data() == nullptr) return false;
  RequireSearchIndex();
  CheckSearchBuffer(KeyProvided, Buffer);
  CheckRecordBuffer(NewRecordBuffer);
  // Opened after the argument checks, so a bad call throws before a read begins.
  TRefreshingRead read(*this);
  TKeyBuffer key;
  BuildSearchKey(KeyProvided, Buffer, key.data());
  uint16_t compareLength = 0;
  bool found =
      SeekSearchKey(key.data(), SearchFieldCount, PartialLength, IsSoftSeek, compareLength);
  // The verification may have moved the cursor off the record found.
  if (found && !IsSoftSeek)
    found = CompareCurrentRecordToKey(key.data(),
                                      compareLength != 0 ? compareLength : FIndexKeys.KeySize());
  CopyCurrentRecord(NewRecordBuffer);
  return found;
}

bool TDataCursor::FindExactKey(const uint8_t* Key) {
  // No root page means that the index holds no keys, and the position is cleared. A plain miss
  // further down returns before the position is taken, so the cursor stays where it was.
  if (GetRootPageNumber() == 0) {
    ClearPosition();
    return false;
  }
  TPage& leaf = SearchPage();
  TLeafPosition landed;
  if (!TIndexTree(IndexPages(), FIndexKeys).FindExactKey(Key, leaf, landed) || !landed.Found)
    return false;
  TakeSearchPosition(landed.KeyCounter, FSequenceNumber);
  FBOF = false;
  FEOF = false;
  return true;
}

// Makes the record in a slot current without moving the index position. On failure the current
// record becomes all zeros with number 0, and its calculated fields are worked out from that.
bool TDataCursor::LoadCurrentRecord(int32_t RecNumber) {
  TRecord& current = *FCurrentRecord;
  if (RecNumber >= 1 && RecNumber <= FDataTable->PhysicalRecordsUsed()) {
    TRecord* record = nullptr;
    bool read = GetRecord(RecNumber, false, kDirectionNone, record, true);
    // The read found the table changed: the caches were dropped and the headers read again.
    if (!read && RecNumber <= FDataTable->PhysicalRecordsUsed())
      read = GetRecord(RecNumber, false, kDirectionNone, record, true);
    if (read) {
      // The bytes are copied out before PutRecord gives the record back; it must not be touched
      // after that.
      current.Copy(*record);
      PutRecord(record);
      current.SetIsDirty(false);
      FCurRecordNumber = RecNumber;
      CalculateFields(CurrentRecordBuffer());
      return true;
    }
  }
  std::memset(current.Buffer(), 0, static_cast<size_t>(current.Size()));
  current.SetNumber(0);
  CalculateFields(CurrentRecordBuffer());
  return false;
}

// Takes only a match on the whole key, with no prefix and no soft landing.
bool TDataCursor::ExactFind(std::span<const uint8_t> Buffer, std::span<uint8_t> NewRecordBuffer) {
  if (Buffer.data() == nullptr) return false;
  RequireSearchIndex();
  CheckSearchBuffer(false, Buffer);
  CheckRecordBuffer(NewRecordBuffer);
  TKeyBuffer key;
  BuildSearchKey(false, Buffer, key.data());
  if (!FindExactKey(key.data())) return false;
  // Read by the slot's record number: range and filters do not count here.
  LoadCurrentRecord(FCurrentPage->GetRecordNumber(FCurKeyCounter));
  CopyCurrentRecord(NewRecordBuffer);
  return true;
}

bool TDataCursor::CompareFind(std::span<const uint8_t> Buffer, int32_t SearchFieldCount) {
  if (Buffer.data() == nullptr) return false;
  RequireSearchIndex();
  CheckSearchBuffer(false, Buffer);
  TRefreshingRead read(*this);
  TKeyBuffer key;
  BuildSearchKey(false, Buffer, key.data());
  const uint16_t compareLength = SearchCompareLength(SearchFieldCount, 0, false);
  bool result;
  if (compareLength != 0) {
    FillLowKeyFrom(key.data(), compareLength);
    SetToKey(key.data(), true);
    const uint8_t* current = CurrentKey();
    // True when the key landed on is not above the wanted one within the compared length. With
    // keys 10 and 20 in ascending order, looking for 15 lands on 20 and gives false, while looking
    // for 20 gives true.
    result = current != nullptr && FIndexKeys.CompareKeys(current, key.data(), compareLength) <= 0;
  } else {
    result = SetToKey(key.data(), true);
  }
  // Comes after the result is formed, so moving back to the last record does not change the
  // answer.
  if (FEOF) MoveToLast();
  RefreshCurrentRecord(kDirectionNone);
  return result;
}

// --- Locate ---

bool TDataCursor::CompareIndexDefinitions(const TIndexDefinition& FirstIndexDefinition,
                                          const TIndexDefinition& SecondIndexDefinition,
                                          bool PartialFieldsMatch, bool DescendingFieldsMatch) {
  // The first definition is what is wanted, the second the index on offer. The wanted fields must
  // be the leading fields of the index in the same order: 3, 5 is served by an index on 3, 5, 7
  // but not by one on 5, 3.
  const TIndexDefinition& first = FirstIndexDefinition;
  const TIndexDefinition& second = SecondIndexDefinition;
  int32_t count = 0;
  bool hasText = false;
  // The wanted fields are counted up to the first zero, not taken from KeyFieldCount.
  while (count < kMaxIndexKeyFields && first.KeyFields[size_t(count)] != 0) {
    if (GetPhysicalFieldDefinition(first.KeyFields[size_t(count)])->DataType == dtString)
      hasText = true;
    ++count;
  }
  if (!PartialFieldsMatch && first.KeyFieldCount != second.KeyFieldCount) return false;
  if (DescendingFieldsMatch && first.KeyDescending != second.KeyDescending) return false;
  // Case handling matters only when a text field is among those wanted, so a purely numeric search
  // may use either kind of index.
  if (hasText && first.KeyCaseInsensitive != second.KeyCaseInsensitive) return false;
  if (count > second.KeyFieldCount) return false;
  for (size_t i = 0; i < size_t(count); ++i) {
    if (first.KeyFields[i] != second.KeyFields[i]) return false;
    if (DescendingFieldsMatch && first.KeyDescendingFields[i] != second.KeyDescendingFields[i])
      return false;
  }
  return true;
}

bool TDataCursor::IndexAvailableForFields(uint16_t NumberOfFields, const TKeyFields& Fields,
                                          bool IsCaseInsensitive, bool MatchDescending,
                                          uint8_t& AvailableIndexPos) {
  RequireOpen();
  if (NumberOfFields < 1 || NumberOfFields > kMaxIndexKeyFields)
    throw std::invalid_argument("number of fields outside 1 .. 128");
  TIndexDefinition wanted;
  wanted.KeyFieldCount = static_cast<uint8_t>(NumberOfFields);
  std::copy_n(Fields.begin(), NumberOfFields, wanted.KeyFields.begin());
  wanted.KeyCaseInsensitive = IsCaseInsensitive;
  const uint8_t count = IndexCount();
  // The count leaves out position 0, so the loop includes the count itself: with 2 it tries 0, 1
  // and 2. The lowest position that serves wins, and AvailableIndexPos is written only on success.
  for (uint8_t position = 0; position <= count; ++position) {
    if (CompareIndexDefinitions(wanted, GetIndexDefinition(position), true, MatchDescending)) {
      AvailableIndexPos = position;
      return true;
    }
  }
  return false;
}

bool TDataCursor::Locate(uint16_t NumberOfFields, const TKeyFields& Fields,
                         std::span<const uint8_t> RecordBuffer, bool IsCaseInsensitive,
                         uint16_t LastPartialLength, std::span<uint8_t> NewRecordBuffer) {
  if (RecordBuffer.data() == nullptr) return false;
  RequireOpen();
  if (NumberOfFields < 1 || NumberOfFields > kMaxIndexKeyFields)
    throw std::invalid_argument("number of fields outside 1 .. 128");
  CheckSearchBuffer(false, RecordBuffer);
  CheckRecordBuffer(NewRecordBuffer);
  // Every field named must exist (ARCA_OUTOFRANGE); a partial length counts for text only.
  const TFieldDefinition* last = nullptr;
  // The count was checked to be at least 1, so last is set when the loop ends.
  for (uint16_t i = 0; i < NumberOfFields; ++i) last = GetPhysicalFieldDefinition(Fields[i]);
  const uint16_t partial = last->DataType == dtString ? LastPartialLength : 0;

  TRefreshingRead read(*this);
  uint8_t position = 0;
  // Descending order is ignored, as only equality counts. While a range is in effect only the
  // active index will do, since the range is set on its keys; other searches go through a filter.
  if (!IndexAvailableForFields(NumberOfFields, Fields, IsCaseInsensitive, false, position) ||
      (FRangeInEffect && position != FIndexPos))
    return LocateByFilter(NumberOfFields, Fields, RecordBuffer, IsCaseInsensitive, partial,
                          NewRecordBuffer);
  // The last field counts only on its partial length, so it is left out of the number of whole
  // fields. Two fields with a partial length of 3 become one whole field plus 3 of the next.
  if (partial > 0)
    return LocateByIndex(position, RecordBuffer, NewRecordBuffer, partial, true,
                         NumberOfFields - 1);
  return LocateByIndex(position, RecordBuffer, NewRecordBuffer, 0, false, NumberOfFields);
}

// Searches through the given index, then carries the hit over to the order the cursor was in. A
// miss through another index puts the old position back; a miss in the active index leaves the
// cursor where the search ended.
bool TDataCursor::LocateByIndex(uint8_t IndexPos, std::span<const uint8_t> RecordBuffer,
                                std::span<uint8_t> NewRecordBuffer, uint16_t PartialLength,
                                bool IsSoftSeek, int32_t FieldCount) {
  const uint8_t remembered = FIndexPos;
  const bool otherIndex = IndexPos != remembered;
  // Searching another index moves the position into that index: what the cursor stood on is
  // kept, so that a miss can put it back.
  std::vector<uint8_t> savedRecord;
  const bool savedBOF = FBOF;
  const bool savedEOF = FEOF;
  const int32_t savedRecordNumber = FCurRecordNumber;
  if (otherIndex)
    savedRecord.assign(FCurrentRecord->Buffer(), FCurrentRecord->Buffer() + FRecordSize);

  TKeyBuffer key;
  uint16_t compareLength = 0;
  bool found = false;
  int32_t foundRecord = 0;
  SelectIndex(IndexPos);
  try {
    FIndexKeys.GetKeyValues(RecordBuffer.data(), key.data());
    found = SeekSearchKey(key.data(), FieldCount, PartialLength, IsSoftSeek, compareLength);
    // The record number is taken while the searched index is still selected, because it is what
    // the physical branch below goes by.
    foundRecord = PhysicalRecordNumber();
  } catch (...) {
    SelectIndex(remembered);
    throw;
  }
  // Must come before the hit is carried over: the key built there has to have the layout of the
  // cursor's own index.
  SelectIndex(remembered);

  if (found && !otherIndex) {
    found = CompareCurrentRecordToKey(key.data(),
                                      compareLength != 0 ? compareLength : FIndexKeys.KeySize());
  } else if (found && IsPhysicalNavigation()) {
    SetToPhysicalPosition(foundRecord);
    RefreshCurrentRecord(kDirectionNone);
    VerifyCurrentRecord(kDirectionNone);
    // The check may have moved the cursor off the slot, so the hit stands only if it is still the
    // same record.
    found = !(FBOF && FEOF) && PhysicalRecordNumber() == foundRecord;
  } else if (found) {
    // The record found is still current, so its key in the cursor's own index leads to its place
    // there. The comparison of the whole key confirms that the cursor arrived on it.
    FIndexKeys.GetKeyValues(FCurrentRecord->Buffer(), key.data());
    SetToKey(key.data(), true);
    RefreshCurrentRecord(kDirectionNone);
    found = CompareCurrentRecordToKey(key.data(), FIndexKeys.KeySize());
  }

  if (found) {
    CopyCurrentRecord(NewRecordBuffer);
  } else if (otherIndex) {
    // The old record and flags go back first, since the reposition finds its place from the
    // current record.
    std::memcpy(FCurrentRecord->Buffer(), savedRecord.data(), FRecordSize);
    FBOF = savedBOF;
    FEOF = savedEOF;
    FCurRecordNumber = savedRecordNumber;
    RepositionCurrentRecord();
  }
  return found;
}

namespace {

// The values a temporary filter of Locate looks for.
struct TLocateValues {
  // Points at the caller's field list, as Wanted does at its record, so the filter must be gone
  // before that call returns.
  const TDataCursor::TKeyFields* Fields;
  uint16_t Count;
  std::span<const uint8_t> Wanted;
  bool CaseInsensitive;
  uint16_t LastPartialLength;
};

// Every field equals the wanted value: NULL only NULL, texts by the locale (the last one on its
// partial length), other types by their bytes.
bool HoldsLocateValues(void* ClientData, TDataCursor& Cursor, int32_t /*RecordSize*/,
                       const uint8_t* RecordBuffer, int32_t /*RecordNum*/) {
  const auto& values = *static_cast<const TLocateValues*>(ClientData);
  for (uint16_t i = 0; i < values.Count; ++i) {
    const TFieldDefinition& field = *Cursor.GetPhysicalFieldDefinition((*values.Fields)[i]);
    const uint8_t* wanted = values.Wanted.data() + field.Offset;
    const uint8_t* have = RecordBuffer + field.Offset;
    // The first byte of a field is its NULL flag, with 0 for NULL, and the value starts one byte
    // later. One NULL against a value is a mismatch; two NULLs match, and their value bytes are
    // not compared.
    if ((wanted[0] == 0) != (have[0] == 0)) return false;
    if (wanted[0] == 0) continue;
    if (field.DataType == dtString) {
      // Only the last field takes the partial length; 0 compares the others in full.
      const int32_t partial = i + 1 == values.Count ? values.LastPartialLength : 0;
      if (LocaleCompareStr(Cursor.LocaleID(), reinterpret_cast<const char*>(have + 1),
                           reinterpret_cast<const char*>(wanted + 1), partial,
                           values.CaseInsensitive) != 0)
        return false;
    } else if (std::memcmp(have + 1, wanted + 1, field.DataSize) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool TDataCursor::LocateByFilter(uint16_t NumberOfFields, const TKeyFields& Fields,
                                 std::span<const uint8_t> RecordBuffer, bool IsCaseInsensitive,
                                 uint16_t LastPartialLength, std::span<uint8_t> NewRecordBuffer) {
  // Taken before the filter is added, because activating it and moving to the first match lose the
  // old place.
  std::vector<uint8_t> bookmark(BookmarkSize());
  GetBookmark(bookmark);
  const bool wasBOF = FBOF;
  const bool wasEOF = FEOF;
  TLocateValues values{&Fields, NumberOfFields, RecordBuffer, IsCaseInsensitive, LastPartialLength};
  // The null condition selects the callback form. Asking to use existing bitmaps also puts this
  // filter at the end of the list, after those already there.
  const int32_t handle = AddFilter(nullptr, &values, &HoldsLocateValues, true, false);
  bool found = false;
  try {
    ActivateFilter(handle);
    if (RecordCount() > 0) {
      MoveToFirst();
      RefreshCurrentRecord(kDirectionForward);
      VerifyCurrentRecord(kDirectionForward);
      // The count is asked again because the check of the first record may have left nothing to
      // show.
      found = RecordCount() > 0 && !FBOF && !FEOF;
    }
  } catch (...) {
    // The filter holds a pointer to the local values, so it is dropped on the way out of a failure
    // too.
    DropFilter(handle);
    throw;
  }
  DropFilter(handle);
  if (found) {
    CopyCurrentRecord(NewRecordBuffer);
  } else if (wasBOF || wasEOF) {
    if (wasBOF)
      PositionAtBegin(/*ReadAhead=*/true);
    else
      PositionAtEnd(/*ReadAhead=*/true);
  } else {
    SetToBookmark(bookmark, true);
  }
  return found;
}

// --- A record by its slot ---

void TDataCursor::SetCurrentRecord(int32_t RecNumber) {
  RequireOpen();
  if (RecNumber < 1 || RecNumber > FDataTable->PhysicalRecordsUsed()) {
    // Zero fails the range test in LoadCurrentRecord, which makes this the way to blank the
    // current record. The end flags stay as they were.
    LoadCurrentRecord(0);
    return;
  }
  TRefreshingRead read(*this);
  // The end flags are cleared only once a record was really read.
  if (LoadCurrentRecord(RecNumber)) {
    FBOF = false;
    FEOF = false;
  }
}

}  // namespace arca
