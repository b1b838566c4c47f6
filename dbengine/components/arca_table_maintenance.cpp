// TArcaTable: creating, altering, deleting, renaming, verifying, repairing and upgrading the
// table, its indexes, its existence and the information read from its header.
#include <algorithm>

#include "dbengine/components/arca_table.h"
#include "dbengine/components/dataset_transfer.h"
#include "dbengine/components/engine_field_decoding.h"
#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/locale/char_classes.h"
#include "dbengine/storage/values/data_types.h"
#include "platform/data/database_error.h"
#include "platform/data/field.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text_utils.h"

namespace arca {

using namespace platform;

namespace {

// Largest number of fields EncodeDefinitions accepts: 1024 pass, 1025 raise an error.
constexpr int32_t kMaxFieldDefinitions = 1024;

TFieldDefinition EncodeField(const TArcaFieldDef& Def) {
  TFieldDefinition field;
  field.FieldNum = static_cast<uint16_t>(Def.FieldNo());
  // The name is converted first and cut afterwards, so the limit of 60 counts ANSI bytes, not
  // UTF-8 ones. The texts further down are cut to 100 in the same way.
  field.FieldName = Utf8ToAnsi(Def.Name()).substr(0, 60);
  const auto [type, subType] = EngineDataType(Def.DataType());
  field.DataType = type;
  field.SubType = subType;
  // Size has no single meaning: for the string and byte types it is the length, for ftBCD the
  // number of decimals. Types under default leave both members as TFieldDefinition sets them up.
  switch (Def.DataType()) {
    case ftString:
    case ftBytes:
    case ftVarBytes:
    case ftFixedChar:
    case ftWideString:
      field.Length = static_cast<uint16_t>(Def.Size());
      break;
    case ftGuid:
      // A GUID is held as text with its braces: 32 hex digits, 4 hyphens and 2 braces make 38. The
      // definition's own Size is not consulted.
      field.Length = 38;
      break;
    case ftBCD:
      field.Decimals = static_cast<uint8_t>(Def.Size());
      break;
    default:
      break;
  }
  field.Required = Def.Required();
  field.CharCase = Def.CharCase();
  field.Minimum = Utf8ToAnsi(Def.MinValue()).substr(0, 100);
  field.Maximum = Utf8ToAnsi(Def.MaxValue()).substr(0, 100);
  field.Default = Utf8ToAnsi(Def.DefaultValue()).substr(0, 100);
  field.Description = Utf8ToAnsi(Def.Description()).substr(0, 100);
  field.Compression = Def.Compression();
  return field;
}

std::vector<std::string> SplitNames(const std::string& Names) {
  std::vector<std::string> names;
  size_t start = 0;
  // The test is <= because start may equal the length after a closing semicolon. For "A;B;" start
  // runs 0, 2, 4; the last pass yields an empty name, which is dropped, and start 5 ends the loop.
  while (start <= Names.size()) {
    // When no semicolon is left, find returns npos and min turns it into the end of the text, so
    // the last name needs no separator.
    const size_t end = std::min(Names.find(';', start), Names.size());
    std::string name(Trim(std::string_view(Names).substr(start, end - start)));
    if (!name.empty()) names.push_back(std::move(name));
    start = end + 1;
  }
  return names;
}

}  // namespace

// --- Definitions ---

TIndexDefinition TArcaTable::EncodeIndex(const std::string& Name, const std::string& Fields,
                                         TIndexOptions Options, const std::string& DescFields,
                                         TIndexCompression Compression, bool NoKeyStatistics) {
  TIndexDefinition index;
  index.IndexName = Utf8ToAnsi(Name).substr(0, 60);
  index.KeyDescending = (Options & ixDescending) != 0;
  index.KeyCaseInsensitive = (Options & ixCaseInsensitive) != 0;
  index.KeyUnique = (Options & ixUnique) != 0;
  // Two names are not looked up in the field definitions and have fixed numbers at the top of the
  // uint16_t range. Any other name must be in FieldDefs, with its number already assigned, before
  // an index is encoded.
  const auto keyFieldNumber = [this](const std::string& FieldName) {
    return SameText(FieldName, "RecordID")     ? uint16_t(65535)
           : SameText(FieldName, "RecordHash") ? uint16_t(65534)
                                               : uint16_t(FieldDefs().Find(FieldName)->FieldNo());
  };
  std::vector<std::string> names = SplitNames(Fields);
  // Names past the limit are dropped without an error, which keeps the writes to KeyFields and
  // KeyDescendingFields below within kMaxIndexKeyFields entries.
  if (names.size() > kMaxIndexKeyFields) names.resize(kMaxIndexKeyFields);
  std::vector<uint16_t> descending;
  // Descending fields are matched by number, not by position in the list. With A as field 1 and B
  // as field 2, Fields "A;B" and DescFields "B" give the flags false, true. A name that is not
  // among the key fields sets no flag.
  for (const std::string& name : SplitNames(DescFields)) descending.push_back(keyFieldNumber(name));
  for (size_t i = 0; i < names.size(); ++i) {
    const uint16_t number = keyFieldNumber(names[i]);
    index.KeyFields[i] = number;
    index.KeyDescendingFields[i] =
        std::find(descending.begin(), descending.end(), number) != descending.end();
  }
  index.KeyFieldCount = static_cast<uint8_t>(names.size());
  index.KeyCompressionType = Compression;
  index.NoKeyStatistics = NoKeyStatistics;
  return index;
}

void TArcaTable::EncodeDefinitions(std::vector<TFieldDefinition>& Fields,
                                   std::array<TIndexDefinition, kMaxIndexDefinitions>& Indexes,
                                   uint8_t& SecondaryCount, const std::string& TextIndexFields) {
  if (FieldDefs().Count() > kMaxFieldDefinitions)
    DatabaseError("Too many field definitions for a table", this);
  for (int32_t i = 0; i < FieldDefs().Count(); ++i)
    Fields.push_back(EncodeField(*FieldDefs().Items(i)));

  // The primary definition, wherever it stands, goes first; two of them are refused.
  TArcaIndexDefs& defs = IndexDefs();
  // Stays -1 when there is no primary definition. The loop runs through the whole list even after
  // a hit, because a second primary has to be noticed.
  int32_t primary = -1;
  for (int32_t i = 0; i < defs.Count(); ++i) {
    if ((defs.Items(i)->Options() & ixPrimary) == 0) continue;
    if (primary >= 0) DatabaseError("Only one primary index allowed per table", this);
    primary = i;
  }
  // This reorders the table's own IndexDefs, not a copy. Nothing is moved when the primary already
  // stands at 0 or is absent.
  if (primary > 0) defs.Move(primary, 0);
  // Slot 0 belongs to the primary index. Three definitions with a primary fill slots 0 to 2 and
  // count 2 secondary ones; three without fill slots 1 to 3 and count 3, with slot 0 left as the
  // caller initialised it.
  const int32_t first = primary >= 0 ? 0 : 1;
  if (defs.Count() - (primary >= 0 ? 1 : 0) > kMaxSecondaryIndexes)
    DatabaseError("Too many index definitions for a table", this);
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const TArcaIndexDef& def = *defs.Items(i);
    Indexes[size_t(first + i)] =
        EncodeIndex(def.Name(), def.Fields(), def.Options(), def.DescFields(), def.Compression(),
                    def.NoKeyStatistics());
  }
  SecondaryCount = static_cast<uint8_t>(defs.Count() - (primary >= 0 ? 1 : 0));
  // The text index has a fixed slot of its own and is not included in SecondaryCount. An empty
  // field list leaves that slot untouched.
  if (!TextIndexFields.empty())
    Indexes[kTextIndexPos] =
        EncodeIndex("Sys Text", TextIndexFields, 0, {}, icFull, /*NoKeyStatistics=*/true);
}

void TArcaTable::CreateTable(int32_t NewLocaleID, uint16_t NewUserMajorVersion,
                             uint16_t NewUserMinorVersion, bool NewEncrypted,
                             const std::string& NewPassword, const std::string& NewDescription,
                             int32_t NewIndexPageSize, int32_t NewBlobBlockSize,
                             int32_t NewLastAutoIncValue, const std::string& NewTextIndexFields,
                             const TStringList* NewTextIndexStopWords,
                             const std::string& NewTextIndexSpaceChars,
                             const std::string& NewTextIndexIncludeChars) {
  CheckInactive();
  // Without field definitions, the table is described by the dataset's field objects. Only those
  // of kind fkData are taken, as the other kinds have no column in the table.
  if (FieldDefs().Count() == 0) {
    for (TField* field : Fields())
      if (field->FieldKind() == fkData)
        FieldDefs().Add(field->FieldName(), field->DataType(), field->Size(), field->Required(), {},
                        {}, {}, {}, fcNoChange, 0, field->FieldNo());
  }
  HoldDatabase(kTableWorkReason, [&] {
    // Numbers follow the list order from 1 and replace whatever was there before. This has to
    // precede EncodeDefinitions, which writes these numbers into the fields and into the index
    // keys.
    for (int32_t i = 0; i < FieldDefs().Count(); ++i) FieldDefs().Items(i)->SetFieldNo(i + 1);
    std::vector<TFieldDefinition> fields;
    std::array<TIndexDefinition, kMaxIndexDefinitions> indexes{};
    uint8_t secondary = 0;
    EncodeDefinitions(fields, indexes, secondary, NewTextIndexFields);
    // The table does not exist yet, so the cursor is a separate one and is not opened. Encoding
    // comes first, so definitions that are refused raise an error before a cursor is requested.
    TTableCursor cursor = TableCursor(/*Reuse=*/false, /*Exclusive=*/true, /*Open=*/false);
    cursor->SetReadOnly(false);
    // Overwriting is switched off in this call, so replacing a table takes a separate DeleteTable
    // first.
    cursor->CreateTable(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted,
                        Utf8ToAnsi(NewPassword), Utf8ToAnsi(NewDescription), NewIndexPageSize,
                        NewBlobBlockSize, NewLastAutoIncValue, NewTextIndexStopWords,
                        StrToCharSet(Utf8ToAnsi(NewTextIndexSpaceChars)),
                        StrToCharSet(Utf8ToAnsi(NewTextIndexIncludeChars)),
                        /*OverwriteExisting=*/false, fields, secondary, indexes,
                        /*LeaveOpen=*/false);
  });
}

void TArcaTable::AlterTable(int32_t NewLocaleID, uint16_t NewUserMajorVersion,
                            uint16_t NewUserMinorVersion, bool NewEncrypted,
                            const std::string& NewPassword, const std::string& NewDescription,
                            int32_t NewIndexPageSize, int32_t NewBlobBlockSize,
                            int32_t NewLastAutoIncValue, const std::string& NewTextIndexFields,
                            const TStringList* NewTextIndexStopWords,
                            const std::string& NewTextIndexSpaceChars,
                            const std::string& NewTextIndexIncludeChars, bool SuppressBackups) {
  CheckInactive();
  HoldDatabase(kTableWorkReason, [&] {
    // Unlike CreateTable, this keeps the numbers that are already set and only fills in zeros,
    // counting on from the highest. Numbers 1, 3, 0, 0 become 1, 3, 4, 5; the gap at 2 is not
    // reused.
    int32_t highest = 0;
    for (int32_t i = 0; i < FieldDefs().Count(); ++i)
      highest = std::max(highest, FieldDefs().Items(i)->FieldNo());
    for (int32_t i = 0; i < FieldDefs().Count(); ++i)
      if (FieldDefs().Items(i)->FieldNo() == 0) FieldDefs().Items(i)->SetFieldNo(++highest);
    std::vector<TFieldDefinition> fields;
    std::array<TIndexDefinition, kMaxIndexDefinitions> indexes{};
    uint8_t secondary = 0;
    EncodeDefinitions(fields, indexes, secondary, NewTextIndexFields);
    TTableCursor cursor = TableCursor(/*Reuse=*/false, /*Exclusive=*/true, /*Open=*/false);
    // Must come before the engine call, which reports through these callbacks while it works. The
    // two bool arguments of that call tell the engine whether progress and data loss handlers are
    // assigned.
    InstallCallbacks(*cursor, &OnAlterProgress, nullptr, nullptr, /*DataLost=*/true);
    cursor->AlterTable(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted,
                       Utf8ToAnsi(NewPassword), Utf8ToAnsi(NewDescription), NewIndexPageSize,
                       NewBlobBlockSize, NewLastAutoIncValue, NewTextIndexStopWords,
                       StrToCharSet(Utf8ToAnsi(NewTextIndexSpaceChars)),
                       StrToCharSet(Utf8ToAnsi(NewTextIndexIncludeChars)), SuppressBackups,
                       bool(OnAlterProgress), bool(OnDataLost), fields, secondary, indexes);
  });
  // The index definitions no longer count as current once the table has been altered. If the work
  // throws, this line is not reached.
  IndexDefs().SetUpdated(false);
}

// --- Callbacks of the maintenance operations ---

namespace {

// The engine hands back the pointer given at registration. The cast is valid because
// InstallCallbacks registers this as a TArcaTable*; registering a pointer to a base class would
// break it.
TArcaTable* CallbackTable(void* ClientData) {
  return static_cast<TArcaTable*>(ClientData);
}

}  // namespace

// Connects the cursor's callbacks to the table's events. The lambdas capture nothing, so they find
// the table through the client pointer and the events through the three members set here. Each
// call replaces those members, so one set of events is in force at a time.
void TArcaTable::InstallCallbacks(TDataCursor& Cursor, const TProgressEvent* Progress,
                                  const TSteppedProgressEvent* Stepped, const TLogEvent* Log,
                                  bool DataLost) {
  // Addresses are stored, not copies, so the events must outlive the operation. Callers therefore
  // pass the table's own event members or references to them, not temporaries.
  FProgressEvent = Progress;
  FSteppedEvent = Stepped;
  FLogEvent = Log;
  Cursor.SetProgressCallback(this, [](void* Client, uint16_t Percent) {
    TArcaTable* table = CallbackTable(Client);
    // Two cases are skipped: a null pointer, when the operation has no such event, and an event
    // without a handler.
    if (table->FProgressEvent != nullptr && *table->FProgressEvent)
      (*table->FProgressEvent)(table, Percent);
    // The callbacks return true whether or not a handler ran. These handlers receive values only,
    // so a progress or log handler has no result to pass back.
    return true;
  });
  Cursor.SetSteppedProgressCallback(this,
                                    [](void* Client, std::string_view Step, uint16_t Percent) {
                                      TArcaTable* table = CallbackTable(Client);
                                      if (table->FSteppedEvent != nullptr && *table->FSteppedEvent)
                                        (*table->FSteppedEvent)(table, AnsiToUtf8(Step), Percent);
                                      return true;
                                    });
  Cursor.SetLogCallback(this, [](void* Client, std::string_view Line) {
    TArcaTable* table = CallbackTable(Client);
    if (table->FLogEvent != nullptr && *table->FLogEvent)
      (*table->FLogEvent)(table, AnsiToUtf8(Line));
    return true;
  });
  // Requested by AlterTable and AddIndex only. The callback reads OnDataLost from the table
  // itself, so no pointer to that event is stored.
  if (DataLost)
    Cursor.SetDataLostCallback(this, [](void* Client, uint8_t Cause, std::string_view Context,
                                        bool& Continue, bool& StopAsking) {
      TArcaTable* table = CallbackTable(Client);
      // Continue and StopAsking are references, so the handler's answers go straight back to the
      // engine. With no handler they keep the values the engine passed in.
      if (table->OnDataLost)
        table->OnDataLost(table, TDataLossCause(Cause), AnsiToUtf8(Context), Continue, StopAsking);
      return true;
    });
}

// --- Whole-table operations ---

void TArcaTable::DeleteTable() {
  CheckInactive();
  // TableInfo supplies the database hold and an exclusive cursor that is not opened. The returned
  // true only satisfies its need for a value and is discarded.
  TableInfo<bool>([](TDataCursor& Cursor) {
    Cursor.DeleteTable();
    return true;
  });
}

void TArcaTable::RenameTable(const std::string& NewTableName) {
  CheckInactive();
  // The assignment happens after the whole operation has succeeded, so a rename that throws leaves
  // the old name in place.
  FTableName = TableInfo<std::string>([&](TDataCursor& Cursor) {
    Cursor.RenameTable(Utf8ToAnsi(NewTableName));
    // The engine's form of the name: no folder, no data extension, at most 60 characters.
    Cursor.SetTableName(Utf8ToAnsi(NewTableName));
    return AnsiToUtf8(Cursor.TableName());
  });
  DataEvent(dePropertyChange, 0);
}

bool TArcaTable::StepWork(const TSteppedProgressEvent& Progress, const TLogEvent& Log,
                          const std::function<bool(TDataCursor&)>& Work) {
  CheckInactive();
  return TableInfo<bool>([&](TDataCursor& Cursor) {
    // Progress and Log are references to the table's events, which makes it valid to keep their
    // addresses for the length of the work.
    InstallCallbacks(Cursor, nullptr, &Progress, &Log, /*DataLost=*/false);
    return Work(Cursor);
  });
}

bool TArcaTable::VerifyTable() {
  return StepWork(OnVerifyProgress, OnVerifyLog, [this](TDataCursor& Cursor) {
    // The same engine routine serves verifying and repairing; VerifyOnly makes the difference. Its
    // result is passed through StepWork to the caller.
    return Cursor.RepairTable(/*VerifyOnly=*/true, /*FixBlobSignatures=*/false,
                              bool(OnVerifyProgress), bool(OnVerifyLog),
                              /*ForceIndexRebuild=*/false, /*RecoverDeletedRecords=*/false);
  });
}

bool TArcaTable::RepairTable(bool ForceIndexRebuild) {
  return StepWork(OnRepairProgress, OnRepairLog, [this, ForceIndexRebuild](TDataCursor& Cursor) {
    return Cursor.RepairTable(/*VerifyOnly=*/false, /*FixBlobSignatures=*/false,
                              bool(OnRepairProgress), bool(OnRepairLog), ForceIndexRebuild,
                              /*RecoverDeletedRecords=*/false);
  });
}

void TArcaTable::UpgradeTable() {
  // Runs through StepWork for the inactive check and the callbacks. The engine's result is not
  // used: the lambda returns a fixed true, and failure shows only as an exception.
  StepWork(OnUpgradeProgress, OnUpgradeLog, [this](TDataCursor& Cursor) {
    Cursor.UpgradeTable(bool(OnUpgradeProgress), bool(OnUpgradeLog));
    return true;
  });
}

void TArcaTable::OptimizeTable(const std::string& OptimizeIndexName, bool SuppressBackups) {
  CheckInactive();
  // The engine's int32_t result is dropped, as this method returns nothing.
  TableInfo<int32_t>([&](TDataCursor& Cursor) {
    InstallCallbacks(Cursor, &OnOptimizeProgress, nullptr, nullptr, /*DataLost=*/false);
    return Cursor.OptimizeTable(Utf8ToAnsi(OptimizeIndexName), SuppressBackups,
                                bool(OnOptimizeProgress));
  });
}

void TArcaTable::EmptyTable() {
  // The table may be open here, unlike in DeleteTable or OptimizeTable, but then it has to be in
  // browse mode first.
  if (Active()) CheckBrowseMode();
  TableWork(/*Exclusive=*/true, /*Open=*/true, [](TDataCursor& Cursor) { Cursor.EmptyTable(); });
  if (!Active()) return;
  // An open dataset still buffers rows that are gone from the table, so the buffers are emptied
  // before the controls are told to redraw. A closed table has nothing to refresh.
  ClearBuffers();
  DataEvent(deDataSetChange, 0);
}

void TArcaTable::CopyTable(const std::string& NewDatabaseName, const std::string& NewTableName,
                           bool CopyData) {
  // Works with a shared cursor, since the source table is only read. CopyData chooses whether the
  // rows go along; the indexes are copied in either case.
  TableWork(/*Exclusive=*/false, /*Open=*/true, [&](TDataCursor& Cursor) {
    InstallCallbacks(Cursor, &OnCopyProgress, nullptr, nullptr, /*DataLost=*/false);
    Cursor.CopyTable(Utf8ToAnsi(NewDatabaseName), Utf8ToAnsi(NewTableName),
                     /*CopyIndexes=*/true, bool(OnCopyProgress), CopyData);
  });
}

void TArcaTable::ImportTable(const std::string& FileToImport, char Delimiter, bool ReadHeaders,
                             const TStringList* FieldsToImport, const std::string& DateFormat,
                             const std::string& TimeFormat, char DecSeparator) {
  // Importing and loading add rows to the table, so they ask for a resync afterwards. ExportTable
  // leaves the rows as they are and passes false.
  TransferWork(/*Resync=*/true, OnImportProgress, [&](TDataCursor& Cursor) {
    ImportCursorTable(Cursor, FileToImport, Delimiter, ReadHeaders, FieldsToImport, DateFormat,
                      TimeFormat, DecSeparator, bool(OnImportProgress));
  });
}

void TArcaTable::ExportTable(const std::string& ExportToFile, char Delimiter, bool WriteHeaders,
                             const TStringList* FieldsToExport, const std::string& DateFormat,
                             const std::string& TimeFormat, char DecSeparator) {
  TransferWork(/*Resync=*/false, OnExportProgress, [&](TDataCursor& Cursor) {
    ExportCursorTable(Cursor, ExportToFile, Delimiter, WriteHeaders, FieldsToExport, DateFormat,
                      TimeFormat, DecSeparator, bool(OnExportProgress));
  });
}

void TArcaTable::LoadFromStream(TStream& SourceStream) {
  TransferWork(/*Resync=*/true, OnLoadFromStreamProgress, [&](TDataCursor& Cursor) {
    LoadCursorFromStream(Cursor, SourceStream, bool(OnLoadFromStreamProgress));
  });
}

void TArcaTable::SaveToStream(TStream& DestStream) {
  // Goes to TableWork directly instead of through TransferWork, so there is no browse mode check
  // and no RunCursorTransfer around it.
  TableWork(/*Exclusive=*/false, /*Open=*/true, [&](TDataCursor& Cursor) {
    InstallCallbacks(Cursor, &OnSaveToStreamProgress, nullptr, nullptr, /*DataLost=*/false);
    SaveCursorToStream(Cursor, DestStream, bool(OnSaveToStreamProgress));
  });
}

// The open cursor, else a temporary one opened (exclusive or shared), for the duration of Work.
void TArcaTable::TableWork(bool Exclusive, bool Open,
                           const std::function<void(TDataCursor&)>& Work) {
  HoldDatabase(kTableWorkReason, [&] {
    // The cursor lives inside the lambda and is therefore released before the hold on the database
    // ends. Work must not keep the reference it receives.
    TTableCursor cursor = TableCursor(/*Reuse=*/true, Exclusive, Open);
    Work(*cursor);
  });
}

void TArcaTable::TransferWork(bool Resync, const TProgressEvent& Progress,
                              const std::function<void(TDataCursor&)>& Work) {
  if (Active()) CheckBrowseMode();
  // The order of nesting matters: the transfer wrapper is outermost, then the database hold, then
  // the callbacks, and last the work. The cursor is thus released before RunCursorTransfer
  // finishes.
  RunCursorTransfer(Resync, [&] {
    TableWork(/*Exclusive=*/false, /*Open=*/true, [&](TDataCursor& Cursor) {
      InstallCallbacks(Cursor, &Progress, nullptr, nullptr, /*DataLost=*/false);
      Work(Cursor);
    });
  });
}

bool TArcaTable::Exists() {
  // An open table answers without touching the database, and an empty name is never looked up.
  if (Active()) return true;
  if (FTableName.empty()) return false;
  bool exists = false;
  HoldDatabase(kTableWorkReason, [&] {
    // The handle is tested inside the hold, and a missing one counts as "does not exist" rather
    // than as an error.
    exists = DBHandle() != nullptr &&
             DBHandle()->DataTableExists(AnsiTableName(), /*OpenOnly=*/false, /*Temporary=*/false);
  });
  return exists;
}

// --- Indexes ---

void TArcaTable::ChangeIndexes(const std::function<void(TDataCursor&)>& Change,
                               const std::string& DeletedName, bool AllDeleted) {
  // Shared path for adding and deleting indexes. The open state is noted first, because it decides
  // on the checks before the change and on the refresh after it.
  const bool open = Active();
  HoldDatabase(kIndexWorkReason, [&] {
    if (open) {
      CheckBrowseMode();
      CursorPosChanged();
    }
    Change(*TableCursor(/*Reuse=*/true, /*Exclusive=*/true, /*Open=*/true));
  });
  // Applies to a closed table too, since its definitions are just as outdated. An exception from
  // Change skips this and everything after it.
  IndexDefs().SetUpdated(false);
  if (!open) return;
  // If the index in use was deleted, the table falls back to having no index selected. With
  // FFieldsIndex set the table was not ordered by an index name, so a matching name does not
  // count; deleting all indexes resets both members regardless.
  if (AllDeleted || (!FFieldsIndex && !DeletedName.empty() && SameText(FIndexName, DeletedName))) {
    FIndexName.clear();
    FFieldsIndex = false;
  }
  RefreshIndexLayout();
}

void TArcaTable::AddIndex(const std::string& Name, const std::string& Fields, TIndexOptions Options,
                          const std::string& DescFields, TIndexCompression Compression,
                          bool NoKeyStatistics) {
  // EncodeIndex looks the key fields up in FieldDefs, so the definitions have to be current before
  // it runs.
  FieldDefs().Update();
  // The descending option without a list of its own means every key field: Fields "A;B" with
  // ixDescending is encoded as if DescFields were "A;B". A list that is given is used as it
  // stands.
  const std::string descending =
      (Options & ixDescending) != 0 && DescFields.empty() ? Fields : DescFields;
  TIndexDefinition definition =
      EncodeIndex(Name, Fields, Options, descending, Compression, NoKeyStatistics);
  ChangeIndexes(
      [&](TDataCursor& Cursor) {
        InstallCallbacks(Cursor, &OnIndexProgress, nullptr, nullptr, /*DataLost=*/true);
        // Primary and secondary indexes have separate engine calls. No deleted name is passed to
        // ChangeIndexes, so the index currently selected stays selected.
        if ((Options & ixPrimary) != 0)
          Cursor.AddPrimaryIndex(definition, /*SuppressKeyViolation=*/false, bool(OnIndexProgress),
                                 bool(OnDataLost));
        else
          Cursor.AddSecondaryIndex(definition, /*SuppressKeyViolation=*/false,
                                   bool(OnIndexProgress), bool(OnDataLost));
      },
      {}, /*AllDeleted=*/false);
}

void TArcaTable::DeleteIndex(const std::string& Name) {
  // The engine gets the ANSI form of the name, while ChangeIndexes gets the original UTF-8 one to
  // compare with FIndexName.
  ChangeIndexes([&](TDataCursor& Cursor) { Cursor.DeleteIndex(Utf8ToAnsi(Name)); }, Name,
                /*AllDeleted=*/false);
}

void TArcaTable::DeleteAllIndexes() {
  // No name is given; AllDeleted alone makes ChangeIndexes drop the current selection.
  ChangeIndexes([](TDataCursor& Cursor) { Cursor.DeleteAllIndexes(); }, {}, /*AllDeleted=*/true);
}

// --- Table information ---

template <typename Value, typename Read>
Value TArcaTable::TableInfo(Read read) {
  // Runs a reader on a cursor within a database hold and carries its result out of the lambda.
  // Value must be default constructible and own its data, because the cursor is released before
  // the return. As a template defined in this source file, it can be used only here.
  Value value{};
  HoldDatabase(kTableWorkReason, [&] {
    // Reuses the cursor of an open table, otherwise takes an exclusive one without opening it, so
    // the information can be read while the table is closed.
    value = read(*TableCursor(/*Reuse=*/true, /*Exclusive=*/true, /*Open=*/false));
  });
  return value;
}

std::string TArcaTable::VersionNum() {
  // Each of these getters takes its own hold and cursor, so reading several in a row repeats that
  // work every time.
  return TableInfo<std::string>([](TDataCursor& Cursor) { return Cursor.VersionNum(); });
}

uint16_t TArcaTable::UserMajorVersion() {
  return TableInfo<uint16_t>([](TDataCursor& Cursor) { return Cursor.UserMajorVersion(); });
}

uint16_t TArcaTable::UserMinorVersion() {
  return TableInfo<uint16_t>([](TDataCursor& Cursor) { return Cursor.UserMinorVersion(); });
}

int32_t TArcaTable::LocaleID() {
  return TableInfo<int32_t>([](TDataCursor& Cursor) { return Cursor.LocaleID(); });
}

bool TArcaTable::Encrypted() {
  return TableInfo<bool>([](TDataCursor& Cursor) { return Cursor.Encrypted(); });
}

std::string TArcaTable::Password() {
  // The engine keeps its texts in ANSI. They are converted inside the lambda, while the cursor
  // still exists.
  return TableInfo<std::string>([](TDataCursor& Cursor) { return AnsiToUtf8(Cursor.Password()); });
}

std::string TArcaTable::Description() {
  return TableInfo<std::string>(
      [](TDataCursor& Cursor) { return AnsiToUtf8(Cursor.Description()); });
}

double TArcaTable::LastUpdated() {
  return TableInfo<double>([](TDataCursor& Cursor) { return Cursor.LastUpdated(); });
}

int32_t TArcaTable::IndexPageSize() {
  return TableInfo<int32_t>([](TDataCursor& Cursor) { return Cursor.IndexPageSize(); });
}

int32_t TArcaTable::BlobBlockSize() {
  return TableInfo<int32_t>([](TDataCursor& Cursor) { return Cursor.BlobBlockSize(); });
}

int32_t TArcaTable::LastAutoIncValue() {
  // The engine calls this value LastAutoIncID; it is returned unchanged, without adding 1 for the
  // next record.
  return TableInfo<int32_t>([](TDataCursor& Cursor) { return Cursor.LastAutoIncID(); });
}

}  // namespace arca
