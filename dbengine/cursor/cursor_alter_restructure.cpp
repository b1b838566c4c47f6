// The full restructure of an alteration: a new table made from the new definitions in the work
// folder, the live records carried over field by field, and the new table moved into the old
// one's place (SwapInWorkTable).
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/cursor/ascending_key_run.h"
#include "dbengine/cursor/blob_value_copy.h"
#include "dbengine/cursor/cursor_alter_work.h"
#include "dbengine/cursor/cursor_index_build_work.h"
#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/index_page_access.h"
#include "dbengine/cursor/sequential_read_scope.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/engine/engine_link.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/io/file_registry.h"
#include "dbengine/storage/tablefiles/data_file.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/value_convert.h"

namespace arca {

namespace {

// A memo carried into a string field keeps at most this many of its first bytes.
constexpr int32_t kMemoToStringBytes = 512;
// Room for the text of any non-string value converted into a string.
constexpr uint16_t kConvertedTextRoom = 64;

// No secondary index of the new definitions can refuse a record.
bool NoUniqueSecondaryIndex(const TIndexDefinitions& Definitions, uint8_t Count) {
  for (uint8_t position = 1; position <= Count; ++position)
    if (Definitions[position].KeyUnique) return false;
  return true;
}

// Keys of the copy's primary index held at most for their ascending run.
constexpr size_t kAscendingPrimaryBytes = size_t(128) << 20;

// The key that the append of the carried record enters is known from the record before it: no
// key field is filled in by the append (the record hash, a blank auto-increment field).
bool KeyKnownBeforeAppend(const TIndexKeys& Keys, const uint8_t* Record) {
  for (int32_t i = 1; i <= Keys.KeyFieldCount(); ++i) {
    const TFieldDefinition& field = Keys.KeyFieldDefinition(i);
    if (Keys.KeyField(i) == kRecordHashKeyField) return false;
    if (field.DataType == dtInteger && field.SubType == stAutoInc && Record[field.Offset] == 0)
      return false;
  }
  return true;
}

}  // namespace

void TDataCursor::TAlterWork::RestructureTable() {
  TDataSession& session = Cursor.FDataDirectory->DataSession();
  TDataDirectory& workDirectory = *WorkDirectory;
  auto workCursor = std::make_unique<TDataCursor>(workDirectory);
  workCursor->SetAlteringStructure(true);
  workCursor->SetTableName(workDirectory.GetTempDataTableName());
  workCursor->SetErrorTableName(Cursor.ProperTableName());
  workCursor->SetTemporary(false);
  workCursor->SetExclusive(true);
  const std::string workTableName = workCursor->TableName();

  const bool addPassword = NewEncrypted && !session.CheckForPassword(NewPassword);
  if (addPassword) session.AddPassword(NewPassword);
  try {
    workCursor->CreateTable(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted,
                            NewPassword, NewDescription, NewIndexPageSize, NewBlobBlockSize,
                            NewLastAutoIncID, &StopWords, SpaceChars, IncludeChars,
                            /*OverwriteExisting=*/true, FieldDefinitions, NumberOfIndexes,
                            *IndexDefinitions, /*LeaveOpen=*/true);
    workCursor->SetSuppressRecordIDs(true);
    workCursor->SetSuppressTriggers(true);
    workCursor->SelectIndex(kPhysicalIndexPos);
    // Secondary indexes that refuse no record are built from the copy's sorted keys rather than
    // kept up to date by every append; a unique one may refuse records, which the copy reports
    // in record order as they come.
    const bool deferIndexes = NoUniqueSecondaryIndex(*IndexDefinitions, NumberOfIndexes);
    workCursor->SetDeferSecondaryIndexes(deferIndexes);

    const bool completed = CopyRecords(*workCursor);
    if (completed && deferIndexes) TIndexBuildWork(*workCursor).FillDeferredIndexes();
    if (completed) {
      workCursor->RenumberFieldDefinitions();
      if (workCursor->LastAutoIncID() < NewLastAutoIncID)
        workCursor->SetLastAutoIncID(NewLastAutoIncID);
      workCursor->SetLastRecordID(Cursor.LastRecordID());
    }
    workCursor->CloseCursor(/*FreeIfTemporary=*/false);
    // Closing drops the callbacks: the copy's last report comes first.
    uint16_t percent = 0;
    if (Progress.Finish(percent)) Cursor.DoProgress(percent);
    // The old table must be free before its files can move.
    Cursor.CloseCursor(/*FreeIfTemporary=*/true);
    if (completed)
      SwapInWorkTable(*Cursor.FDataDirectory, Cursor.FTableName, workDirectory, workTableName,
                      /*KeepBackups=*/!SuppressBackups && !Cursor.FDataDirectory->InMemory());
    else
      workDirectory.DeleteDataTable(workTableName);
  } catch (...) {
    // The old table has not been touched: the new one goes, the old one stays.
    workCursor.reset();
    try {
      if (workDirectory.DataTableExists(workTableName, /*OpenOnly=*/false, /*Temporary=*/false))
        workDirectory.DeleteDataTable(workTableName);
    } catch (...) {
      // The alteration's failure is the one reported.
    }
    if (addPassword) session.DeletePassword(NewPassword);
    throw;
  }
  workCursor.reset();
  if (addPassword) session.DeletePassword(NewPassword);
}

bool TDataCursor::TAlterWork::CopyRecords(TDataCursor& WorkCursor) {
  std::vector<uint8_t> oldRecord(static_cast<size_t>(Cursor.PhysicalRecordSize()));
  std::vector<uint8_t> newRecord(WorkCursor.RecordSize());
  // While the primary keys come in ascending order they are unique: the appends leave them out,
  // and they are loaded bottom-up when the run ends (at the first key that does not follow, or
  // after the last record), after which the appends check and enter them as usual.
  WorkCursor.SelectIndex(kPrimaryIndexPos);
  const TIndexKeys primaryKeys = WorkCursor.FIndexKeys;
  WorkCursor.SelectIndex(kPhysicalIndexPos);
  TIndexFilePages primaryPages(WorkCursor.FDataTable->IndexFile(), kPrimaryIndexPos, &WorkCursor);
  TAscendingKeyRun primaryRun(primaryKeys, kAscendingPrimaryBytes);
  bool deferPrimary = primaryPages.GetRootPageNumber() == 0;
  WorkCursor.SetDeferPrimaryIndex(deferPrimary);
  struct TEndDeferral {
    TDataCursor& Cursor;
    ~TEndDeferral() { Cursor.SetDeferPrimaryIndex(false); }
  } endDeferral{WorkCursor};
  auto enterPrimaryKeys = [&] {
    if (!deferPrimary) return;
    deferPrimary = false;
    WorkCursor.SetDeferPrimaryIndex(false);
    primaryRun.Load(primaryPages);
  };
  TKeyBuffer primaryKey{};
  uint16_t percent = 0;
  // The old records are read in physical order, a read-ahead run at a time.
  TDataTable& table = *Cursor.FDataTable;
  const TSequentialReadScope sequential(Cursor, table.DataFile().ReadAheadBuffers());
  for (int32_t i = 1; i <= table.PhysicalRecordsUsed(); ++i) {
    TRecord* record = nullptr;
    if (!Cursor.GetRecord(i, /*ReadAhead=*/true, kDirectionForward, record, /*StampOriginal=*/true))
      Cursor.RaiseError(ARCA_FILECORRUPT);
    const bool live = record->Status() != kRecordDeleted;
    std::fill(oldRecord.begin(), oldRecord.end(), uint8_t(0));
    std::memcpy(oldRecord.data(), record->Buffer(),
                std::min(oldRecord.size(), size_t(record->Size())));
    Cursor.PutRecord(record);

    if (live) {
      WorkCursor.InitRecord(newRecord);
      bool carried = true;
      for (uint16_t position = 1; carried && position <= Cursor.PhysicalFieldCount(); ++position)
        carried = CarryField(WorkCursor, position, oldRecord, newRecord);
      if (carried) {
        SetRecordSlotID(newRecord.data(), RecordSlotID(oldRecord.data()));
        if (deferPrimary) {
          primaryKeys.GetKeyValues(newRecord.data(), primaryKey.data());
          if (!KeyKnownBeforeAppend(primaryKeys, newRecord.data()) ||
              !primaryRun.Follows(primaryKey.data()))
            enterPrimaryKeys();
        }
        try {
          WorkCursor.AppendRecord(newRecord, /*RefreshFilter=*/false, /*SetRecordHash=*/true,
                                  /*SkipKeyChecks=*/false, /*SkipAutoInc=*/false,
                                  /*CopyRecordNo=*/false);
          if (deferPrimary) primaryRun.Add(primaryKey.data(), RecordSlotNumber(newRecord.data()));
        } catch (const EEngineError& e) {
          WorkCursor.FreeAllBlobs(/*ForceFree=*/true);
          switch (e.ErrorCode()) {
            case ARCA_KEYVIOL:
              DataLost(dlKeyViolation, e.EngineIndexName());
              break;
            case ARCA_MINVALERR:
            case ARCA_MAXVALERR:
            case ARCA_REQDERR:
              DataLost(dlValidityCheckFail, e.EngineFieldName());
              break;
            default:
              DataLost(dlUnknown, {});
          }
        } catch (const platform::Exception&) {
          WorkCursor.FreeAllBlobs(/*ForceFree=*/true);
          DataLost(dlUnknown, {});
        }
      }
      Cursor.FreeAllBlobs(/*ForceFree=*/true);
    }
    if (Progress.Advance(i, table.PhysicalRecordsUsed(), percent)) Cursor.DoProgress(percent);
    if (!Continue) return false;
  }
  enterPrimaryKeys();
  return true;
}

namespace {

// The whole value of BLOB field FieldPos; false when it cannot be opened or read.
bool TryReadWholeBlob(TDataCursor& Cursor, uint16_t FieldPos, std::span<uint8_t> Record,
                      std::vector<uint8_t>& Content) {
  try {
    ReadWholeBlob(Cursor, FieldPos, Record, /*UsePhysicalFields=*/true, Content);
    return true;
  } catch (const platform::Exception&) {
    return false;
  }
}

}  // namespace

bool TDataCursor::TAlterWork::CarryField(TDataCursor& WorkCursor, uint16_t FieldPos,
                                         std::span<uint8_t> OldRecord,
                                         std::span<uint8_t> NewRecord) {
  const TFieldDefinition& oldField = *Cursor.GetPhysicalFieldDefinitionByPos(FieldPos);
  // A hidden field is not carried over: its value is lost like a dropped field's.
  const TFieldDefinition* newField = oldField.Hidden ? nullptr : FindNewField(oldField.FieldNum);
  if (newField == nullptr) {
    DataLost(dlFieldDeletion, oldField.FieldName);
    return Continue;
  }
  const auto newNum = static_cast<uint16_t>(newField->FieldNum);

  std::vector<uint8_t> value(std::max<size_t>(oldField.DataSize, kBlobReferenceSize) + 1);
  bool blank = true;
  Cursor.GetPhysicalField(FieldPos, OldRecord, value, blank);
  if (blank) {
    WorkCursor.PutPhysicalField(newNum, NewRecord, {}, /*BlobEmpty=*/false);
    return true;
  }

  if (oldField.DataType == dtBlob) {
    std::vector<uint8_t> content;
    const bool toBlob = newField->DataType == dtBlob;
    const bool memoToString = oldField.SubType == stMemo && newField->DataType == dtString;
    if ((!toBlob && !memoToString) || !TryReadWholeBlob(Cursor, FieldPos, OldRecord, content)) {
      DataLost(dlFieldConversion, oldField.FieldName);
      return Continue;
    }
    if (toBlob) {
      WriteWholeBlob(WorkCursor, newNum, NewRecord, /*UsePhysicalFields=*/true, content.data(),
                     content.size());
      return true;
    }
    // The string takes the memo's first bytes, up to its own size; anything cut off is lost.
    const size_t room = std::min<size_t>(kMemoToStringBytes, size_t(newField->DataSize - 1));
    std::vector<uint8_t> text(size_t(newField->DataSize), 0);
    std::memcpy(text.data(), content.data(), std::min(room, content.size()));
    WorkCursor.PutPhysicalField(newNum, NewRecord, text, /*BlobEmpty=*/false);
    const size_t kept = strnlen(reinterpret_cast<const char*>(text.data()), room);
    if (kept < content.size()) DataLost(dlFieldConversion, oldField.FieldName);
    return Continue;
  }

  if (newField->DataType == dtBlob) {
    const size_t size =
        oldField.DataType == dtString
            ? strnlen(reinterpret_cast<const char*>(value.data()), oldField.DataSize)
            : size_t(oldField.DataSize);
    WriteWholeBlob(WorkCursor, newNum, NewRecord, /*UsePhysicalFields=*/true, value.data(), size);
    return true;
  }

  // A string target is converted with room for the whole text, so that a cut shows.
  const bool toString = newField->DataType == dtString;
  const uint16_t targetSize =
      toString ? std::max<uint16_t>(
                     {newField->DataSize, uint16_t(oldField.DataSize + 1), kConvertedTextRoom})
               : newField->DataSize;
  std::vector<uint8_t> buffer(std::max<size_t>(oldField.DataSize, targetSize) + 1, 0);
  std::memcpy(buffer.data(), value.data(), oldField.DataSize);
  if (!ConvertFieldValue(oldField.DataType, oldField.DataSize, oldField.DataDecimals,
                         newField->DataType, targetSize, newField->DataDecimals, buffer.data())) {
    DataLost(dlFieldConversion, oldField.FieldName);
    return Continue;
  }
  WorkCursor.PutPhysicalField(newNum, NewRecord,
                              std::span<const uint8_t>(buffer.data(), newField->DataSize),
                              /*BlobEmpty=*/false);
  if (toString &&
      strnlen(reinterpret_cast<const char*>(buffer.data()), targetSize) >= newField->DataSize)
    DataLost(dlFieldConversion, oldField.FieldName);
  return Continue;
}

}  // namespace arca
