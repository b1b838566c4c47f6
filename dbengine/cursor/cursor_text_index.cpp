// The full-text index's word keys kept in step with the records: the words of a value, the key of
// a word, and the keys added, removed, changed and verified for one record.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/index_tree.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"
#include "dbengine/storage/values/key_bytes.h"

namespace arca {

namespace {

// The words of two values, each list sorted and without repeats.
using TWords = std::vector<std::string>;

// The elements of First that Second lacks.
TWords Missing(const TWords& First, const TWords& Second) {
  TWords result;
  // set_difference needs both lists in ascending std::string order, which TextIndexWords gives
  // them. For {BLUE, RED} and {GREEN, RED} the result is {BLUE}.
  std::set_difference(First.begin(), First.end(), Second.begin(), Second.end(),
                      std::back_inserter(result));
  return result;
}

}  // namespace

bool TDataCursor::HasTextIndex() const {
  return FDataTable->GetIndexDefinition(kTextIndexPos).KeyFieldCount > 0;
}

bool TDataCursor::IsTextIndexField(uint16_t FieldNum) const {
  const TIndexDefinition& text = FDataTable->GetIndexDefinition(kTextIndexPos);
  // The stored count is capped at the array's capacity, so the search stays within KeyFields. If
  // FieldNum is not found, std::find returns end; field number 0 is refused whatever the list
  // holds.
  const auto* end =
      text.KeyFields.data() + std::min<int32_t>(text.KeyFieldCount, kMaxIndexKeyFields);
  return FieldNum > 0 && std::find(text.KeyFields.data(), end, FieldNum) != end;
}

// The one place where text is split into words, for stored values and for searches alike, so both
// follow the same space and include characters. GetTextIndexParams runs first because those
// settings are read right after it. PartialWords is true for search text, where a trailing "*"
// marks a prefix, and false for stored values.
void TDataCursor::BuildTextWordList(std::string_view FieldName, bool PartialWords, bool Occurrences,
                                    TLocaleStringList& WordList, std::string_view Text) {
  GetTextIndexParams();
  WordList.SetLocaleID(FLocaleID);
  DataEngine().BuildWordList(FTableName, FieldName, Text.data(), int32_t(Text.size()), WordList,
                             FTextSpaceChars, FTextIncludeChars, Occurrences, PartialWords);
}

// Turns a field's text into the words that get keys: filter, split, drop stop words, upper-case,
// sort, remove repeats. Adding, deleting, updating and verifying all take their words from here,
// so a change in these steps makes the keys already stored differ from those computed later.
std::vector<std::string> TDataCursor::TextIndexWords(const TFieldDefinition& Field,
                                                     std::string_view Text) {
  // Must live as long as value, which may be a view into it.
  std::string filtered;
  const std::string_view value =
      DataEngine().TextIndexFilter(FTableName, Field.FieldName, Text, filtered);
  TLocaleStringList list;
  BuildTextWordList(Field.FieldName, /*PartialWords=*/false, /*Occurrences=*/false, list, value);
  TWords words;
  words.reserve(size_t(list.Count()));
  for (int32_t i = 0; i < list.Count(); ++i) {
    std::string word = list.Strings(i);
    int32_t at = 0;
    // Stop words are looked up in the spelling the list returns, before upper-casing. They get no
    // key at all, and the searches skip them in the same way.
    if (FTextStopWords.Find(word, at)) continue;
    LocaleUpperCase(FLocaleID, word);
    words.push_back(std::move(word));
  }
  // Spellings that the list keeps apart can meet in one upper-cased key.
  std::sort(words.begin(), words.end());
  // std::unique removes neighbours only, hence the sort before it. The sorted order is also what
  // Missing relies on.
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

// Lays out one key: a leading 1, the field number, the word padded with zeros, then the RecordID.
// Keys of one field and word therefore stand together, told apart by RecordID, which lets a search
// cover them with one key range.
void TDataCursor::MakeWordKey(uint8_t* Key, uint16_t FieldNum, std::string_view Word,
                              int32_t RecordID) const {
  // The buffer is reused from word to word, so the clearing keeps the tail of a longer earlier
  // word out of a shorter one's padding.
  std::memset(Key, 0, kTextIndexKeySize);
  Key[0] = 1;
  WordToKeyBytes(FieldNum, Key + 1);
  // A word is cut to one byte less than its room, so at least one zero always follows it. Words
  // that agree up to that length share the same key bytes.
  std::memcpy(Key + kTextIndexWordOffset, Word.data(),
              std::min<size_t>(Word.size(), kTextIndexWordSize - 1));
  IntegerToKeyBytes(RecordID, Key + kTextIndexRecordIDOffset);
}

// --- The text of a field ---

TDataCursor::TFieldText TDataCursor::TextOfField(TFieldDefinition& Field,
                                                 std::span<const uint8_t> Record) {
  TFieldText result;
  if (Field.DataType == dtBlob) {
    // A null memo may still name a buffer or chain; only its value counts.
    result.Text = BlobFieldValue(Field, Record);
    result.Present = !result.Text.empty();
    return result;
  }
  // The byte at the field's offset is its null flag: zero means no value, otherwise the value
  // starts one byte later.
  if (Record[Field.Offset] == 0) return result;
  const char* value = reinterpret_cast<const char*>(Record.data() + Field.Offset + 1);
  // A string that fills its field may have no terminator, so DataSize bounds the scan. An empty
  // string that is not null still counts as present; it just has no text to split.
  result.Text.assign(value, strnlen(value, Field.DataSize));
  result.Present = true;
  return result;
}

// Calls VisitField for each string or memo field in the index definition, in key order. Entries
// with no physical field or another data type are passed over.
template <typename Visit>
void TDataCursor::ForEachTextField(Visit&& VisitField) {
  const TIndexDefinition& text = FDataTable->GetIndexDefinition(kTextIndexPos);
  const int32_t count = std::min<int32_t>(text.KeyFieldCount, kMaxIndexKeyFields);
  for (int32_t i = 0; i < count; ++i) {
    TFieldDefinition* field = GetPhysicalFieldDefinition(text.KeyFields[size_t(i)]);
    if (field != nullptr &&
        (field->DataType == dtString || (field->DataType == dtBlob && field->SubType == stMemo)))
      VisitField(*field);
  }
}

// Builds the record's keys one at a time and hands each to VisitKey, which returns false to stop.
// The result is false only after such a stop; a record without words gives true. The key pointer
// refers to a shared buffer that the next word overwrites, so a visitor must not keep it.
template <typename Visit>
bool TDataCursor::ForEachWordKey(std::span<const uint8_t> Record, Visit&& VisitKey) {
  const int32_t id = RecordSlotID(Record.data());
  TKeyBuffer key{};
  bool completed = true;
  ForEachTextField([&](TFieldDefinition& field) {
    // ForEachTextField cannot be stopped, so after a refusal the remaining fields are passed over
    // here.
    if (!completed) return;
    const TFieldText value = TextOfField(field, Record);
    if (!value.Present) return;
    for (const std::string& word : TextIndexWords(field, value.Text)) {
      MakeWordKey(key.data(), uint16_t(field.FieldNum), word, id);
      if (!VisitKey(key.data())) {
        completed = false;
        return;
      }
    }
  });
  return completed;
}

// --- Keys of one record ---

void TDataCursor::AddTextIndexKeys(std::span<const uint8_t> Record, int32_t RecordNumber,
                                   TIndexPageAccess& Pages) {
  TIndexTree tree(Pages, FIndexKeys);
  ForEachWordKey(Record, [&](const uint8_t* Key) {
    tree.AddIndexKey(Key, RecordNumber);
    return true;
  });
}

void TDataCursor::DeleteTextIndexKeys(std::span<const uint8_t> Record, TIndexPageAccess& Pages) {
  TIndexTree tree(Pages, FIndexKeys);
  ForEachWordKey(Record, [&](const uint8_t* Key) {
    // A key that is not in the tree is passed over, so this also works for a record whose keys are
    // partly absent.
    if (tree.KeyExists(Key)) tree.DeleteIndexKey(Key);
    return true;
  });
}

// Changes only the keys that differ between the two versions and returns whether it touched any.
// With an unchanged RecordID, old words {BLUE, RED} and new words {GREEN, RED} delete BLUE and add
// GREEN, while RED stays. With a new RecordID both old keys go and both new ones are added, since
// the ID is part of the key.
bool TDataCursor::UpdateTextIndexKeys(std::span<const uint8_t> NewRecord,
                                      std::span<const uint8_t> OldRecord, int32_t RecordNumber,
                                      TIndexPageAccess& Pages) {
  const int32_t number = RecordNumber;
  const int32_t oldId = RecordSlotID(OldRecord.data());
  const int32_t newId = RecordSlotID(NewRecord.data());
  TIndexTree tree(Pages, FIndexKeys);
  TKeyBuffer key{};
  bool changed = false;
  ForEachTextField([&](TFieldDefinition& field) {
    const TFieldText after = TextOfField(field, NewRecord);
    const TFieldText before = TextOfField(field, OldRecord);
    if (!before.Present && !after.Present) return;
    // A missing value counts as an empty list, so a field that becomes null loses all its words
    // and one that was null gains all its new ones.
    const TWords oldWords = before.Present ? TextIndexWords(field, before.Text) : TWords();
    const TWords newWords = after.Present ? TextIndexWords(field, after.Text) : TWords();
    // The old words leave with the old RecordID, the new ones come with the new.
    const bool sameId = oldId == newId;
    for (const std::string& word : sameId ? Missing(oldWords, newWords) : oldWords) {
      MakeWordKey(key.data(), uint16_t(field.FieldNum), word, oldId);
      tree.DeleteIndexKey(key.data());
      changed = true;
    }
    for (const std::string& word : sameId ? Missing(newWords, oldWords) : newWords) {
      MakeWordKey(key.data(), uint16_t(field.FieldNum), word, newId);
      tree.AddIndexKey(key.data(), number);
      changed = true;
    }
  });
  return changed;
}

// Adds the keys of every live record, walking the physical record numbers from 1. It adds without
// clearing anything first, and once the walk is done it leaves the physical index selected.
void TDataCursor::BuildTextIndex() {
  if (!HasTextIndex()) return;
  std::vector<uint8_t> record(FRecordSize);
  for (int32_t n = 1; n <= FDataTable->PhysicalRecordsUsed(); ++n) {
    TRecord* slot = nullptr;
    if (!GetRecord(n, /*ReadAhead=*/true, kDirectionForward, slot, /*StampOriginal=*/false))
      RaiseError(ARCA_FILECORRUPT);
    const bool live = slot->Status() != kRecordDeleted;
    // The record is copied out so that the slot can be given back before the index work starts and
    // before a deleted record is skipped.
    std::memcpy(record.data(), slot->Buffer(), std::min(record.size(), size_t(slot->Size())));
    PutRecord(slot);
    if (!live) continue;
    SelectIndex(kTextIndexPos);
    AddTextIndexKeys(record, n, IndexPages());
  }
  SelectIndex(kPhysicalIndexPos);
}

// Stops at the first expected key that is absent or not tied to RecordNumber. It checks in this
// direction only: surplus keys in the index do not make it false.
bool TDataCursor::VerifyTextIndexKeys(std::span<const uint8_t> Record, int32_t RecordNumber) {
  TIndexTree tree(IndexPages(), FIndexKeys);
  return ForEachWordKey(
      Record, [&](const uint8_t* Key) { return tree.KeyExistsForRecord(Key, RecordNumber); });
}

}  // namespace arca
