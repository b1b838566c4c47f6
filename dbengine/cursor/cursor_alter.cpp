// Table alteration: the checks, the choice between a full restructure, an index rebuild and a
// definition update, and the definition and header updates that the last two end with.
#include <algorithm>
#include <string>
#include <vector>

#include "dbengine/cursor/cursor_alter_work.h"
#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/locale/string_list_utils.h"
#include "dbengine/storage/tablefiles/data_file.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"

namespace arca {

namespace {

// Ignores letter case, so a default, minimum or maximum that differs in case alone does not count
// as a changed field.
bool SameText(const std::string& First, const std::string& Second) {
  return CompareTextInsensitive(First, Second) == 0;
}

}  // namespace

// Takes a closed table and leaves it closed. The new definitions are checked before the cursor
// opens; then the present table is compared with the wanted one and the cheapest sufficient way is
// taken. Once the cursor is open, every way out must close both the cursor and the work directory.
void TDataCursor::AlterTable(
    int32_t NewLocaleID, uint16_t NewUserMajorVersion, uint16_t NewUserMinorVersion,
    bool NewEncrypted, std::string_view NewPassword, std::string_view NewDescription,
    int32_t NewIndexPageSize, int32_t NewBlobBlockSize, int32_t NewLastAutoIncID,
    const platform::TStringList* NewTextIndexStopWords, const TCharSet& NewTextIndexSpaceChars,
    const TCharSet& NewTextIndexIncludeChars, bool SuppressBackups, bool /*SendProgress*/,
    bool /*SendDataLost*/, std::span<TFieldDefinition> FieldDefinitions, uint8_t NumberOfIndexes,
    std::array<TIndexDefinition, kMaxIndexDefinitions>& IndexDefinitions) {
  FDataDirectory->CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();

  TAlterWork work(*this);
  work.NewLocaleID = NewLocaleID;
  work.NewUserMajorVersion = NewUserMajorVersion;
  work.NewUserMinorVersion = NewUserMinorVersion;
  work.NewEncrypted = NewEncrypted;
  work.NewPassword = NewPassword;
  work.NewDescription = NewDescription;
  // The rounded sizes, not the requested ones, go on to the definition checks, the comparison with
  // the table's present sizes and the header.
  work.NewIndexPageSize = RoundUpToMultipleOf8(NewIndexPageSize);
  work.NewBlobBlockSize = RoundUpToMultipleOf8(NewBlobBlockSize);
  work.SuppressBackups = SuppressBackups;
  work.FieldDefinitions = FieldDefinitions;
  work.NumberOfIndexes = NumberOfIndexes;
  work.IndexDefinitions = &IndexDefinitions;
  work.Progress = TProgressSteps(ProgressPercent());
  {
    // Checked while the table is still closed, so a refused definition leaves nothing to undo.
    TNewTableParams params;
    params.LocaleID = NewLocaleID;
    params.UserMajorVersion = NewUserMajorVersion;
    params.UserMinorVersion = NewUserMinorVersion;
    params.Encrypted = NewEncrypted;
    params.Password = NewPassword;
    params.Description = NewDescription;
    params.IndexPageSize = work.NewIndexPageSize;
    params.BlobBlockSize = work.NewBlobBlockSize;
    params.LastAutoIncID = NewLastAutoIncID;
    TTableDefinitionChecks(DataEngine(), ProperDataDirectoryName(), ProperTableName())
        .CheckTableDefinitions(params, FieldDefinitions, NumberOfIndexes, IndexDefinitions);
  }

  OpenCursor(/*NoRemoteCall=*/false, /*InitializeOnly=*/false);
  TDataSession& session = FDataDirectory->DataSession();
  try {
    SelectIndex(kPhysicalIndexPos);

    work.WorkDirectory = OpenWorkDirectory();

    // -1 keeps the table's present last value, which is read here because the cursor had to be
    // open first.
    work.NewLastAutoIncID = NewLastAutoIncID == -1 ? LastAutoIncID() : NewLastAutoIncID;
    GetTextIndexParams();
    work.StopWords.SetLocaleID(NewLocaleID);
    // A null list keeps the present stop words, while an empty list removes them all.
    const platform::TStringList& stopWords =
        NewTextIndexStopWords != nullptr ? *NewTextIndexStopWords : FTextStopWords;
    for (int32_t i = 0; i < stopWords.Count(); ++i) work.StopWords.Add(stopWords.Strings(i));
    // For the two character sets, a default-constructed set is what stands for keeping the present
    // one.
    work.SpaceChars =
        NewTextIndexSpaceChars == TCharSet() ? FTextSpaceChars : NewTextIndexSpaceChars;
    work.IncludeChars =
        NewTextIndexIncludeChars == TCharSet() ? FTextIncludeChars : NewTextIndexIncludeChars;
    // Compared after the kept values are filled in, so a caller that passes no text parameters
    // causes no rebuild on their account.
    work.TextParamsChanged = !StringListsEqual(NewLocaleID, &work.StopWords, &FTextStopWords) ||
                             work.SpaceChars != FTextSpaceChars ||
                             work.IncludeChars != FTextIncludeChars;

    // The decision, in this order.
    bool restructure = Encrypted() != NewEncrypted || Password() != NewPassword ||
                       IndexPageSize() != work.NewIndexPageSize ||
                       BlobBlockSize() != work.NewBlobBlockSize || LocaleID() != NewLocaleID ||
                       PhysicalFieldCount() != FieldDefinitions.size();
    // A differing field count has already set restructure and stops this loop before its first
    // step, so the index into FieldDefinitions stays in range.
    for (uint16_t position = 1; !restructure && position <= PhysicalFieldCount(); ++position)
      restructure = FieldDefinitionChanged(*GetPhysicalFieldDefinitionByPos(position),
                                           FieldDefinitions[position - 1u]);
    bool indexesChanged = false;
    if (!restructure) {
      indexesChanged = IndexCount() != NumberOfIndexes || work.TextParamsChanged;
      // Position 0 lies outside IndexCount: with a count of 2, positions 0, 1 and 2 are compared.
      // Differing counts skip the loop, as indexesChanged is already set.
      for (uint8_t position = 0; !indexesChanged && position <= IndexCount(); ++position)
        indexesChanged = IndexDefinitionChanged(GetIndexDefinition(position),
                                                IndexDefinitions[position], FieldDefinitions);
      // The text index has a fixed position of its own that the loop over the counted indexes does
      // not cover.
      if (!indexesChanged)
        indexesChanged = IndexDefinitionChanged(GetIndexDefinition(kTextIndexPos),
                                                IndexDefinitions[kTextIndexPos], FieldDefinitions);
    }

    if (restructure) {
      work.RestructureTable();
    } else if (indexesChanged) {
      work.RebuildChangedIndexes();
    } else {
      // Here fields, keys and page sizes are as before, so no record or key has to be rewritten.
      // The BLOB header is not forced out, since another BLOB block size would have led to
      // RestructureTable.
      work.WriteAlteredDefinitions();
      FlushBuffers(/*ForceFlush=*/true, /*AdjustBuffers=*/false, /*ForceDataHeader=*/true,
                   /*ForceIndexHeader=*/true, /*ForceBlobHeader=*/false);
    }
  } catch (...) {
    CloseAfterFailedOpen();
    // Still null when the failure came before the work directory was opened.
    if (work.WorkDirectory != nullptr) {
      try {
        session.CloseDataDirectory(work.WorkDirectory, /*NoRemoteCall=*/false);
      } catch (...) {
        // The alteration's failure is the one reported.
      }
    }
    throw;
  }
  // Closing the cursor has its own try block, so that the work directory is closed even if this
  // fails; the cursor's failure is then the one reported.
  try {
    CloseCursor(/*FreeIfTemporary=*/true);
  } catch (...) {
    try {
      session.CloseDataDirectory(work.WorkDirectory, /*NoRemoteCall=*/false);
    } catch (...) {
    }
    throw;
  }
  // Outside any try block: on the successful path a failure to close the directory reaches the
  // caller.
  session.CloseDataDirectory(work.WorkDirectory, /*NoRemoteCall=*/false);
}

// Tells whether the stored records must be rewritten for the new definition; differences in other
// members are left to WriteAlteredDefinitions. AlterTable compares position by position, so a
// moved field shows up through its number: if fields 2 and 3 change places, position 2 now carries
// FieldNum 3 against the existing 2.
bool TDataCursor::FieldDefinitionChanged(const TFieldDefinition& ExistingDefinition,
                                         const TFieldDefinition& NewDefinition) const {
  const TFieldDefinition& a = ExistingDefinition;
  const TFieldDefinition& b = NewDefinition;
  if (a.FieldNum != b.FieldNum || a.DataType != b.DataType || a.DataSize != b.DataSize ||
      a.DataDecimals != b.DataDecimals || a.Required != b.Required || a.CharCase != b.CharCase ||
      a.Compression != b.Compression || !SameText(a.Default, b.Default) ||
      !SameText(a.Minimum, b.Minimum) || !SameText(a.Maximum, b.Maximum))
    return true;
  // Numbering the existing values needs the records rewritten; dropping the numbering does not.
  return b.SubType == stAutoInc && a.SubType == 0;
}

// Tells whether the index's keys must be built again. The scalar properties are compared first,
// then the key fields one by one, and a key over a changed field counts as changed even if the
// index's own definition is the same.
bool TDataCursor::IndexDefinitionChanged(const TIndexDefinition& ExistingDefinition,
                                         const TIndexDefinition& NewDefinition,
                                         std::span<const TFieldDefinition> NewFieldDefinitions) {
  const TIndexDefinition& a = ExistingDefinition;
  const TIndexDefinition& b = NewDefinition;
  // The whole index's order is part of its keys: a stored definition keeps its old flag unless
  // the index is rebuilt.
  if (a.KeySize != b.KeySize || a.KeyFieldCount != b.KeyFieldCount ||
      a.KeyDescending != b.KeyDescending || a.KeyCaseInsensitive != b.KeyCaseInsensitive ||
      a.KeyUnique != b.KeyUnique || a.KeyCompressionType != b.KeyCompressionType ||
      a.NoKeyStatistics != b.NoKeyStatistics)
    return true;
  // A 0 ends the list of key fields, but a key that uses all kMaxIndexKeyFields entries has no 0,
  // hence the bound as well.
  for (size_t i = 0; i < size_t(kMaxIndexKeyFields) && b.KeyFields[i] != 0; ++i) {
    const uint16_t number = b.KeyFields[i];
    if (a.KeyFields[i] != number || a.KeyDescendingFields[i] != b.KeyDescendingFields[i])
      return true;
    const TFieldDefinition& existing = *GetPhysicalFieldDefinitionByPos(a.KeyFields[i]);
    // These two numbers stand for no field of the table, so there is no new definition to look up.
    if (number == kRecordIDKeyField || number == kRecordHashKeyField) continue;
    const TFieldDefinition* found = nullptr;
    for (const TFieldDefinition& field : NewFieldDefinitions)
      if (static_cast<uint16_t>(field.FieldNum) == number) found = &field;
    // A key field that names no new field is an error of the caller, not a change to report.
    if (found == nullptr) RaiseFieldError(std::to_string(number), {});
    if (FieldDefinitionChanged(existing, *found)) return true;
  }
  return false;
}

// Replaces field numbers by positions. With fields numbered 1, 3 and 4 at positions 1, 2 and 3,
// the key fields 3, 4 become 2, 3. The two record keys and numbers without a field stay as they
// are.
void TDataCursor::MapKeyFieldsToPositions(TIndexDefinition& Definition) {
  for (size_t i = 0; i < size_t(kMaxIndexKeyFields) && Definition.KeyFields[i] != 0; ++i) {
    const uint16_t number = Definition.KeyFields[i];
    if (number == kRecordIDKeyField || number == kRecordHashKeyField) continue;
    const TFieldDefinition* field = FDataTable->GetFieldDefinitionByNumber(int16_t(number));
    if (field != nullptr) Definition.KeyFields[i] = field->FieldPos;
  }
}

// Makes each field's number equal to its position, as after fields were dropped or moved. The
// indexes go first because MapKeyFieldsToPositions looks fields up by their old numbers: with
// fields 1, 3 and 4 renumbered first, a key on 3 would find the old field 4.
void TDataCursor::RenumberFieldDefinitions() {
  RequireOpen();
  const uint8_t count = IndexCount();
  for (uint8_t position = 0; position < kMaxIndexDefinitions; ++position) {
    // Skips the unused positions between the counted indexes and the text index.
    if (position > count && position != kTextIndexPos) continue;
    TIndexDefinition definition = GetIndexDefinition(position);
    MapKeyFieldsToPositions(definition);
    FDataTable->UpdateIndexDefinition(position, definition);
  }
  for (uint16_t position = 1; position <= PhysicalFieldCount(); ++position) {
    TFieldDefinition definition = *FDataTable->GetFieldDefinitionByPos(int16_t(position));
    definition.FieldNum = static_cast<int16_t>(position);
    UpdatePhysicalFieldDefinitionByPos(position, definition);
    // The cursor holds field definitions of its own, which must get the same number; the test
    // allows for a cursor with fewer fields than the table.
    if (position <= FFieldDefinitions.size())
      FFieldDefinitions[position - 1u]->FieldNum = static_cast<int16_t>(position);
  }
  // The active index's key fields are numbers and positions alike from here on.
  if (FIndexPos != kNoIndexPos && FIndexPos != kPhysicalIndexPos) LoadIndexDefinition(FIndexPos);
}

void TDataCursor::SetIndexDefinition(uint8_t IndexPos, const TIndexDefinition& Definition) {
  RequireOpen();
  FDataTable->SetIndexDefinition(IndexPos, Definition);
  // The cursor works with a loaded form of the active index's definition, which would go stale
  // without this. UpdateIndexDefinition keeps the same rule.
  if (IndexPos == FIndexPos) LoadIndexDefinition(IndexPos);
}

void TDataCursor::UpdateIndexDefinition(uint8_t IndexPos, const TIndexDefinition& Definition) {
  RequireOpen();
  FDataTable->UpdateIndexDefinition(IndexPos, Definition);
  if (IndexPos == FIndexPos) LoadIndexDefinition(IndexPos);
}

void TDataCursor::UpdateDataHeader(int32_t NewLocaleID, uint16_t NewUserMajorVersion,
                                   uint16_t NewUserMinorVersion, bool NewEncrypted,
                                   std::string_view NewPassword, std::string_view NewDescription,
                                   int32_t NewIndexPageSize, int32_t NewBlobBlockSize,
                                   int32_t NewLastAutoIncID) {
  RequireOpen();
  FDataTable->UpdateDataHeader(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted,
                               NewPassword, NewDescription, NewIndexPageSize, NewBlobBlockSize,
                               NewLastAutoIncID);
}

// Reads every record slot to find the largest value in the autoincrement fields, which costs a
// pass over the whole table. The result is never below 0, and without such a field it is 0 with no
// record read.
int32_t TDataCursor::TAlterWork::HighestStoredAutoIncValue() {
  std::vector<const TFieldDefinition*> fields;
  for (uint16_t position = 1; position <= Cursor.PhysicalFieldCount(); ++position) {
    const TFieldDefinition* field = Cursor.GetPhysicalFieldDefinitionByPos(position);
    if (field->DataType == dtInteger && field->SubType == stAutoInc) fields.push_back(field);
  }
  int32_t highest = 0;
  if (fields.empty()) return highest;
  for (int32_t i = 1; i <= Cursor.FDataTable->PhysicalRecordsUsed(); ++i) {
    TRecord* record = nullptr;
    // AlterTable works on an exclusive table, where no other session's change could call for a new
    // read, so a failed one is reported as corruption.
    if (!Cursor.GetRecord(i, /*ReadAhead=*/false, kDirectionNone, record,
                          /*StampOriginal=*/false))
      Cursor.RaiseError(ARCA_FILECORRUPT);
    const uint8_t* bytes = record->Buffer();
    // A deleted slot's old values do not count. A field starts with a byte that is 0 for null,
    // followed by the 4-byte value, so one at offset 20 needs a record of at least 25 bytes.
    if (record->Status() != kRecordDeleted)
      for (const TFieldDefinition* field : fields)
        if (field->Offset + 5 <= record->Size() && bytes[field->Offset] != 0)
          highest = std::max(highest, LoadFieldValue<int32_t>(bytes + field->Offset + 1));
    // Done for deleted slots too, since GetRecord handed those out as well.
    Cursor.PutRecord(record);
  }
  return highest;
}

// Writes the new definitions over the old ones position by position, so the field count must be
// unchanged; AlterTable sends any other count to RestructureTable.
void TDataCursor::TAlterWork::WriteAlteredDefinitions() {
  for (uint16_t position = 1; position <= Cursor.PhysicalFieldCount(); ++position) {
    const TFieldDefinition& definition = FieldDefinitions[position - 1u];
    Cursor.UpdatePhysicalFieldDefinitionByPos(position, definition);
  }
  for (uint8_t position = 0; position <= NumberOfIndexes; ++position)
    Cursor.UpdateIndexDefinition(position, (*IndexDefinitions)[position]);
  // A last value below one that a record holds would give that value out again.
  int32_t lastAutoInc = NewLastAutoIncID;
  // The scan runs just when the number is being lowered. With a present last value of 50, a wanted
  // 10 and a highest stored value of 37, the header gets 37; a wanted 60 is taken as it is.
  if (lastAutoInc < Cursor.LastAutoIncID())
    lastAutoInc = std::max(lastAutoInc, HighestStoredAutoIncValue());
  Cursor.UpdateDataHeader(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted,
                          NewPassword, NewDescription, NewIndexPageSize, NewBlobBlockSize,
                          lastAutoInc);
}

}  // namespace arca
