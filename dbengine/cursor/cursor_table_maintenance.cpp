// Optimize, copy, empty, delete and rename of whole tables, and the questions about an open table
// that go with them.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/cursor/blob_value_copy.h"
#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/maintenance_callbacks.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/io/path_names.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/tablefiles/blob_file.h"
#include "dbengine/storage/tablefiles/data_file.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"

namespace arca {

namespace {

// The name that denotes the in-memory database.
constexpr std::string_view kMemoryDatabaseName = "Memory";

// Every key field of the index is RecordID, RecordHash or one of the first FieldCount fields.
bool KeyFieldsWithin(const TIndexDefinition& Index, uint16_t FieldCount) {
  // The list ends at the first 0 or when the array is full, and the bound is tested first so that
  // a full list is not read past its end. With FieldCount 3, keys 2 and 3 pass and keys 2 and 4
  // fail; an empty list passes.
  for (size_t i = 0; i < size_t(kMaxIndexKeyFields) && Index.KeyFields[i] != 0; ++i) {
    const uint16_t number = Index.KeyFields[i];
    if (number != kRecordIDKeyField && number != kRecordHashKeyField && number > FieldCount)
      return false;
  }
  return true;
}

// Closes a folder opened for an operation through its session when it goes.
class TOpenedDirectory {
 public:
  // Directory may be null, for an operation that stays in its own folder. The destructor then does
  // nothing, and operator* must not be used.
  TOpenedDirectory(TDataSession& Session, TDataDirectory* Directory)
      : FSession(Session), FDirectory(Directory) {}
  // Nothing may leave the destructor: it can run while another exception is unwinding, where a
  // second one would end the program.
  ~TOpenedDirectory() {
    try {
      if (FDirectory != nullptr) FSession.CloseDataDirectory(FDirectory, false);
    } catch (...) {
      // The operation's own outcome is the one reported.
    }
  }
  // A copy would close the same folder twice.
  TOpenedDirectory(const TOpenedDirectory&) = delete;
  TOpenedDirectory& operator=(const TOpenedDirectory&) = delete;
  TDataDirectory& operator*() const { return *FDirectory; }

 private:
  TDataSession& FSession;
  TDataDirectory* FDirectory;
};

}  // namespace

void TDataCursor::CreateTableLike(TDataCursor& Target, std::span<TFieldDefinition> Fields,
                                  uint8_t NumberOfIndexes,
                                  std::array<TIndexDefinition, kMaxIndexDefinitions>& Indexes,
                                  bool Encrypted, bool LeaveOpen) {
  // Runs first because the stop words and the character sets passed below are read from the
  // cursor's own fields.
  GetTextIndexParams();
  Target.CreateTable(LocaleID(), UserMajorVersion(), UserMinorVersion(), Encrypted,
                     Encrypted ? Password() : std::string(), Description(), IndexPageSize(),
                     BlobBlockSize(), LastAutoIncID(), &FTextStopWords, FTextSpaceChars,
                     FTextIncludeChars, true, Fields, NumberOfIndexes, Indexes, LeaveOpen);
}

void TDataCursor::CopyDefinitions(bool CopyIndexes, std::vector<TFieldDefinition>& Fields,
                                  uint8_t& NumberOfIndexes,
                                  std::array<TIndexDefinition, kMaxIndexDefinitions>& Indexes) {
  Fields.clear();
  bool hiddenSeen = false;
  // Hidden fields are accepted only at the end, where they are dropped: A, B, hidden C copies A
  // and B, while A, hidden C, B raises the error at B.
  for (uint16_t position = 1; position <= FFieldCount; ++position) {
    const TFieldDefinition& field = *GetFieldDefinitionByPos(position);
    if (field.Hidden) {
      hiddenSeen = true;
      continue;
    }
    // Values are carried by position: a visible field after a hidden one would land in the
    // wrong field.
    if (hiddenSeen) RaiseFieldError(field.FieldName, {});
    TFieldDefinition copy = field;
    copy.FieldNum = static_cast<int16_t>(Fields.size() + 1);
    // The copy holds the expression's value as an ordinary field, and the token pointer is cleared
    // so that the new definition does not refer to this cursor's tokens.
    copy.ExpressionField = false;
    copy.ExpressionTokens = nullptr;
    Fields.push_back(std::move(copy));
  }
  Indexes = {};
  NumberOfIndexes = 0;
  // The outputs are already cleared, so a caller that wants no indexes gets an empty set and a
  // count of 0.
  if (!CopyIndexes) return;
  const auto copied = static_cast<uint16_t>(Fields.size());
  // The primary index stays the primary one and every secondary index a secondary one, so that
  // no non-unique index becomes the unique primary key.
  if (KeyFieldsWithin(GetIndexDefinition(kPrimaryIndexPos), copied))
    Indexes[kPrimaryIndexPos] = GetIndexDefinition(kPrimaryIndexPos);
  // Secondary indexes close up over those left out: if 2 of 1, 2 and 3 uses a dropped field, 3
  // becomes 2 in the copy. Position numbers therefore need not agree between the two tables.
  for (uint8_t position = 1; position <= IndexCount(); ++position)
    if (KeyFieldsWithin(GetIndexDefinition(position), copied))
      Indexes[++NumberOfIndexes] = GetIndexDefinition(position);
  // The text index has a fixed position of its own and is not counted in NumberOfIndexes.
  if (KeyFieldsWithin(GetIndexDefinition(kTextIndexPos), copied))
    Indexes[kTextIndexPos] = GetIndexDefinition(kTextIndexPos);
}

// Walks the target's positions but takes type and size from this cursor's definitions, so both
// tables must agree on them at each position the target has. Dest must already be initialised; the
// BLOB buffers opened on the way are left for the caller to free.
void TDataCursor::CarryFieldsByPosition(TDataCursor& Target, std::span<uint8_t> Source,
                                        std::span<uint8_t> Dest) {
  std::vector<uint8_t> value;
  std::vector<uint8_t> content;
  for (uint16_t position = 1; position <= Target.FieldCount(); ++position) {
    const TFieldDefinition& field = *GetFieldDefinitionByPos(position);
    value.assign(std::max<size_t>(field.DataSize, kBlobReferenceSize) + 1u, 0);
    bool blank = true;
    GetField(position, Source, value, blank);
    if (blank) {
      Target.PutField(position, Dest, {}, true, false);
    } else if (field.DataType == dtBlob) {
      // A BLOB reference points into this table's own blocks and would be wrong in the target. The
      // content is read whole and written as a new BLOB, after the blank has cleared the field in
      // Dest.
      ReadWholeBlob(*this, position, Source, false, content);
      Target.PutField(position, Dest, {}, true, false);
      WriteWholeBlob(Target, position, Dest, false, content.data(), content.size());
    } else {
      Target.PutField(position, Dest, std::span<const uint8_t>(value.data(), field.DataSize), true,
                      false);
    }
  }
}

// Rebuilds the table by copying its rows into a work table and exchanging the two. The cursor must
// be closed on entry and is closed again on return; the result is the number of rows copied.
int32_t TDataCursor::OptimizeTable(std::string_view OptimizeIndexName, bool SuppressBackups,
                                   bool /*SendProgress*/) {
  FDataDirectory->CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();

  OpenCursor(false, false);
  TDataSession& session = FDataDirectory->DataSession();
  int32_t copied = 0;
  TProgressSteps progress(ProgressPercent());
  std::string workTableName;
  TDataDirectory* workDirectory = nullptr;
  try {
    // The scan below follows this index, so it decides the order in which the rows are laid down
    // in the work table.
    SetIndexName(OptimizeIndexName);
    workDirectory = OpenWorkDirectory();
  } catch (...) {
    CloseAfterFailedOpen();
    throw;
  }
  // Declared outside the try so that the folder is still open when the handler deletes the work
  // table from it.
  TOpenedDirectory work(session, workDirectory);
  try {
    // Owned inside the try: on a failure the cursor is destroyed before the handler runs, so it no
    // longer holds the work table that is to be deleted.
    auto workCursor = std::make_unique<TDataCursor>(*work);
    workCursor->SetTableName((*work).GetTempDataTableName());
    // Errors raised while building name the user's table instead of the temporary one.
    workCursor->SetErrorTableName(ProperTableName());
    workCursor->SetExclusive(true);
    workTableName = workCursor->TableName();

    std::vector<TFieldDefinition> fields;
    for (uint16_t position = 1; position <= PhysicalFieldCount(); ++position)
      fields.push_back(*GetPhysicalFieldDefinitionByPos(position));
    std::array<TIndexDefinition, kMaxIndexDefinitions> indexes{};
    for (uint8_t position = 0; position <= IndexCount(); ++position)
      indexes[position] = GetIndexDefinition(position);
    indexes[kTextIndexPos] = GetIndexDefinition(kTextIndexPos);
    CreateTableLike(*workCursor, fields, IndexCount(), indexes, Encrypted(), true);
    // The rows bring their own record IDs, set just before each append, so the work table must not
    // assign new ones.
    workCursor->SetSuppressRecordIDs(true);
    workCursor->SetSuppressTriggers(true);
    workCursor->SelectIndex(kPhysicalIndexPos);

    std::vector<uint8_t> source(FRecordSize);
    std::vector<uint8_t> target(workCursor->RecordSize());
    const int32_t total = RecordCount();
    SetToBegin();
    while (GetNextRecord(source) == 0) {
      uint16_t percent = 0;
      workCursor->InitRecord(target);
      CarryFieldsByPosition(*workCursor, source, target);
      SetRecordSlotID(target.data(), RecordSlotID(source.data()));
      workCursor->AppendRecord(target, false, true, true, true, false);
      // Frees the BLOB buffers opened for this row, so that they do not pile up over a long scan.
      FreeAllBlobs(true);
      ++copied;
      if (progress.Advance(copied, total, percent)) DoProgress(percent);
    }
    // The counters come from the table, not from its rows. If the last ID given was 90 and the
    // highest row left is 80, the next row must still get an ID above 90.
    workCursor->SetLastAutoIncID(LastAutoIncID());
    workCursor->SetLastRecordID(LastRecordID());
    // Closing drops the callbacks: the last report comes first.
    uint16_t percent = 0;
    if (progress.Finish(percent)) DoProgress(percent);
    // Both cursors are closed before the swap, since it exchanges the files of the two tables.
    workCursor->CloseCursor(false);
    workCursor.reset();
    CloseCursor(true);
    SwapInWorkTable(*FDataDirectory, FTableName, *work, workTableName, !SuppressBackups);
  } catch (...) {
    CloseAfterFailedOpen();
    try {
      // The name is empty when the failure came before it was chosen, and the table may be missing
      // if it was not yet created or was already moved, so both are tested before the delete.
      if (!workTableName.empty() && (*work).DataTableExists(workTableName, false, false))
        (*work).DeleteDataTable(workTableName);
    } catch (...) {
      // The optimisation's failure is the one reported.
    }
    throw;
  }
  return copied;
}

void TDataCursor::CopyTable(std::string_view NewDataDirectoryName, std::string_view NewTableName,
                            bool CopyIndexes, bool /*SendProgress*/, bool CopyData) {
  FDataDirectory->CheckTransaction();
  RequireOpen();
  TDataSession& session = FDataDirectory->DataSession();
  std::string targetName(NewDataDirectoryName);
  // Trailing separators are dropped down to the last character. A lone backslash is then cleared
  // too, and an empty name means this table's own folder.
  while (!targetName.empty() && (targetName.back() == '\\' || targetName.back() == '/') &&
         targetName.size() > 1)
    targetName.pop_back();
  if (targetName == "\\") targetName.clear();

  // Held until after the swap, so the rows and the counters copied belong to one state of the
  // table. Both ways out release it.
  ReadLockTable();
  try {
    TDataDirectory* opened = nullptr;
    if (CompareTextInsensitive(targetName, kMemoryDatabaseName) == 0)
      opened = OpenDataDirectory(session, kMemoryDatabaseName, "", false, false, false);
    else if (!targetName.empty())
      opened = OpenDataDirectory(session, targetName, targetName, false, false, false);
    // When the copy stays in this folder opened is null, and the guard leaves the cursor's own
    // directory open.
    TOpenedDirectory openedTarget(session, opened);
    TDataDirectory& target = opened != nullptr ? *opened : *FDataDirectory;

    // The copy is built under a temporary name and takes its own name only once complete.
    auto targetCursor = std::make_unique<TDataCursor>(target);
    targetCursor->SetTableName(target.GetTempDataTableName());
    targetCursor->SetErrorTableName(ProperTableName());
    // Kept apart because the cursor is gone by the time the swap and the cleanup need the name.
    const std::string builtName = targetCursor->TableName();
    targetCursor->SetExclusive(true);
    std::vector<TFieldDefinition> fields;
    uint8_t numberOfIndexes = 0;
    std::array<TIndexDefinition, kMaxIndexDefinitions> indexes{};
    CopyDefinitions(CopyIndexes, fields, numberOfIndexes, indexes);
    try {
      // The new table stays open only when rows are to follow; a copy of the structure alone is
      // closed at once.
      CreateTableLike(*targetCursor, fields, numberOfIndexes, indexes, Encrypted(), CopyData);
      if (CopyData) CopyRecordsInto(*targetCursor);
      targetCursor.reset();
      SwapInWorkTable(target, ExtractFileNameNoExt(NewTableName, DataEngine().DataExtension()),
                      target, builtName, false);
    } catch (...) {
      // This cursor is declared outside the inner try and so is still alive here. It has to let go
      // of the table before the table can be deleted.
      targetCursor.reset();
      try {
        if (target.DataTableExists(builtName, false, false)) target.DeleteDataTable(builtName);
      } catch (...) {
        // The copy's failure is the one reported.
      }
      throw;
    }
  } catch (...) {
    ReadUnlockTable();
    throw;
  }
  ReadUnlockTable();
}

// Target must be open and is closed here on success. On failure it stays open with its BLOB
// buffers freed, and CopyTable destroys it.
void TDataCursor::CopyRecordsInto(TDataCursor& Target) {
  Target.SetSuppressRecordIDs(true);
  Target.SetSuppressTriggers(true);
  Target.SelectIndex(kPhysicalIndexPos);
  std::vector<uint8_t> source(FRecordSize);
  std::vector<uint8_t> record(Target.RecordSize());
  TProgressSteps progress(ProgressPercent());
  const int32_t total = RecordCount();
  int32_t done = 0;
  uint16_t percent = 0;
  SetToBegin();
  try {
    while (GetNextRecord(source) == 0) {
      Target.InitRecord(record);
      CarryFieldsByPosition(Target, source, record);
      SetRecordSlotID(record.data(), RecordSlotID(source.data()));
      // The hash travels with the row and the append is told not to compute one, unlike
      // OptimizeTable, which has it computed anew.
      SetRecordSlotHash(record.data(), RecordSlotHash(source.data()));
      Target.AppendRecord(record, false, false, false, true, false);
      FreeAllBlobs(true);
      if (progress.Advance(++done, total, percent)) DoProgress(percent);
    }
    Target.SetLastAutoIncID(LastAutoIncID());
    Target.SetLastRecordID(LastRecordID());
  } catch (...) {
    FreeAllBlobs(true);
    Target.FreeAllBlobs(true);
    throw;
  }
  if (progress.Finish(percent)) DoProgress(percent);
  Target.CloseCursor(false);
}

void TDataCursor::EmptyTable() {
  FDataDirectory->CheckTransaction();
  RequireOpen();
  CheckExclusive();
  CheckNotReadOnly();
  // The text index settings are loaded before the table is emptied, and marked dirty afterwards so
  // that they count as still to be written.
  GetTextIndexParams();
  // A temporary table is this cursor's alone: its files are cut at the next flush, after the
  // rows written again took their old space.
  if (FTemporary && FExclusive && !FDataTable->InTransaction())
    FDataTable->EmptyKeepingFiles();
  else
    FDataTable->EmptyTable();
  FTextParamsDirty = true;
  // The ranges and filters are refreshed against the emptied table before the cursor is placed at
  // its start.
  RefreshRangeAndFilters();
  SetToBegin();
}

void TDataCursor::EmptyIndex() {
  RequireOpen();
  FDataTable->EmptyIndex();
}

void TDataCursor::DeleteTable() {
  FDataDirectory->CheckTransaction();
  CheckNotOpen();
  TDataHeader header;
  std::string password;
  // The values read are not used. The call comes first so that an error it raises stops the
  // deletion before any file is touched; RenameTable does the same.
  GetDataHeader(header, password);
  FDataDirectory->DeleteDataTable(FTableName);
}

void TDataCursor::RenameTable(std::string_view NewTableName) {
  FDataDirectory->CheckTransaction();
  CheckNotOpen();
  TDataHeader header;
  std::string password;
  GetDataHeader(header, password);
  FDataDirectory->RenameDataTable(FTableName, *FDataDirectory, NewTableName, false);
}

void TDataCursor::InternalBackupIndex(TDataDirectory& TempDataDirectory) {
  RequireOpen();
  FDataTable->InternalBackupIndex(TempDataDirectory);
}

void TDataCursor::InternalRestoreIndex(TDataDirectory& TempDataDirectory, bool RemoveOnly,
                                       bool RemoveBackup) {
  RequireOpen();
  FDataTable->InternalRestoreIndex(TempDataDirectory, RemoveOnly, RemoveBackup);
}

bool TDataCursor::IndexExists(std::string_view NewName) const {
  RequireOpen();
  return FDataTable->IndexExists(std::string(NewName));
}

// Adds the blocks of the BLOBs that records refer to and the blocks on the free chain, both in
// bytes of whole blocks. A table without BLOB fields gives 0.
int64_t TDataCursor::GetBlobSpaceUsed() {
  RequireOpen();
  if (BlobFieldCount() == 0) return 0;
  TReadScope read(*this);
  const int64_t blockSize = BlobBlockSize();
  const int64_t payload = BlobBlockBufferSize();
  int64_t space = 0;
  std::vector<uint8_t> reference(kBlobReferenceSize + 1);
  for (int32_t number = 1; number <= FDataTable->PhysicalRecordsUsed(); ++number) {
    TRecord* record = nullptr;
    if (!GetRecord(number, false, kDirectionNone, record, false)) {
      number = 0;  // the table changed: count again from the start
      space = 0;
      continue;
    }
    const std::span<const uint8_t> buffer(record->Buffer(), size_t(record->Size()));
    const bool live = record->Status() != kRecordDeleted;
    for (uint16_t position = 1; live && position <= PhysicalFieldCount(); ++position) {
      if (GetPhysicalFieldDefinitionByPos(position)->DataType != dtBlob) continue;
      bool blank = true;
      GetPhysicalField(position, buffer, reference, blank);
      const int32_t first = LoadFieldValue<int32_t>(reference.data());
      if (blank || first <= 0) continue;
      TBlock* block = nullptr;
      // The first block holds the total length, so the rest of the chain need not be read. A first
      // block that cannot be read adds nothing.
      if (!GetBlock(first, false, 1, block)) continue;
      const int64_t length = block->TotalLength();
      PutBlock(block);
      // Rounds up to whole blocks: with a payload of 500 and a block size of 512, 1200 bytes give
      // 1699 / 500 = 3 blocks, or 1536 bytes. Length 0 gives none.
      space += (length + payload - 1) / payload * blockSize;
    }
    PutRecord(record);
  }
  // The free chain, guarded against a loop by the number of blocks the file has.
  const int32_t end = PhysicalBlocksUsed() + 1;
  int32_t next = GetNextFreeBlockNumber();
  // The chain ends at 0 or at the number just past the last used block. A block that cannot be
  // read ends the count with what was added so far.
  for (int32_t steps = 0; next != 0 && next != end && steps < end; ++steps) {
    TBlock* block = nullptr;
    if (!GetBlock(next, false, 1, block)) break;
    space += blockSize;
    // The link is read before PutBlock, while the block is still held.
    next = block->NextNumber();
    PutBlock(block);
  }
  return space;
}

}  // namespace arca
