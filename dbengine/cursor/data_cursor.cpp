/*
 * Opens and closes a cursor on a shared table and decides when its remembered view of that table
 * is out of date. OpenCursor obtains the table from the folder, copies its definitions and stamps,
 * creates the private buffers and selects an index; CloseCursor undoes this and hands the table
 * back. Between the two, read operations run inside a scope that starts with BeginRead and ends
 * with ReadUnlockTable. The stamps copied into the cursor link the parts: a difference between
 * them and the table's makes a refreshing read rebuild range, filters and position. Header values
 * are forwarded to the shared table, and a few can also be answered while closed.
 */
#include "dbengine/cursor/data_cursor.h"

#include <exception>
#include <stdexcept>

#include "dbengine/storage/data_table.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/io/path_names.h"
#include "dbengine/storage/tablefiles/index_page.h"
#include "dbengine/storage/util/callback_object.h"
#include "dbengine/storage/values/data_types.h"

namespace arca {

namespace {

// Origin texts of a field keep at most this many characters.
constexpr size_t kMaxFieldOriginLength = 100;

// The bare table name of Value: its file-name part without the data extension, cut to 60.
std::string BareTableName(const TDataEngine& Engine, std::string_view Value) {
  std::string name = ExtractFileNameNoExt(Value, Engine.DataExtension());
  if (name.size() > kMaxDataTableNameLength) name.resize(kMaxDataTableNameLength);
  return name;
}

}  // namespace

// --- Life cycle ---

TDataCursor::TDataCursor(TDataDirectory& Owner, bool /*NoRemoteCall*/) : FDataDirectory(&Owner) {
  // Registration lets the folder find and free this cursor if it goes first, so the destructor has
  // to undo it.
  FDataDirectory->AddDataCursor(this);
}

TDataCursor::~TDataCursor() {
  // Unregistering comes before the close, so the folder no longer lists a cursor that is being
  // torn down.
  FDataDirectory->RemoveDataCursor(this);
  try {
    Reset();
  } catch (...) {
    // A destructor cannot raise; the close released everything before raising.
  }
}

void TDataCursor::Reset() {
  CloseCursor(true);
}

void TDataCursor::SetDataTable(TDataTable* Value) {
  CheckNotOpen();
  // OpenCursor reads this pointer with InitializeOnly; without it the pointer is overwritten by
  // the table the folder opens.
  FDataTable = Value;
}

void TDataCursor::OpenCursor(bool /*NoRemoteCall*/, bool InitializeOnly) {
  // Opening an open cursor changes nothing, so new mode flags or a new InitializeOnly take effect
  // only after a close.
  if (FIsOpen) return;
  FFieldDefinitions.clear();
  FIndexPos = kNoIndexPos;
  FIndexKeys.Clear();
  FIndexPages.reset();
  if (!InitializeOnly) {
    // Cleared first so that a failing OpenDataTable leaves no pointer from an earlier SetDataTable
    // behind.
    FDataTable = nullptr;
    FDataTable = FDataDirectory->OpenDataTable(FTableName, FErrorTableName, FExclusive, FTemporary,
                                               FResultSet, FSourceTable, FSystemOpen,
                                               !(FRepairing || FAlteringStructure), FRepairing);
  } else if (FDataTable == nullptr) {
    throw std::logic_error("OpenCursor: no shared table to initialise from");
  }
  // Set before the remaining steps because CloseCursor returns at once on a closed cursor: without
  // it, a failure below would not give the shared table back.
  FIsOpen = true;
  try {
    // The flag is only raised here, never lowered, so a cursor the caller asked to be read-only
    // stays so on a writable table.
    if (FDataTable->ReadOnly()) FReadOnly = true;
    FMarkedReadOnly = FDataTable->MarkedReadOnly();
    if (FMarkedReadOnly) FReadOnly = true;

    FLocaleID = FDataTable->LocaleID();
    FCharMap = DataEngine().GetLocaleCharMap(FLocaleID);
    FFieldCount = FDataTable->FieldCount();
    FRecordSize = static_cast<uint16_t>(FDataTable->RecordSize());
    // These stamps are the baseline for change detection; later differences from them count as
    // changes made since the open.
    SynchLastUpdateStamps();
    LoadFieldDefinitions();

    FCurrentRecord = FDataTable->CreateRecord();
    FLastRecord = FDataTable->CreateRecord();
    FScratchRecord = FDataTable->CreateRecord();
    FHashRecord = FDataTable->CreateRecord();
    FCurrentPage = FDataTable->CreatePage(FIndexPos);
    FCurrentPageClearedFor = -1;

    FCurKeyCounter = 1;
    FSequenceNumber = 1;
    FBeginSequenceNumber = 1;
    // Without a range the bounds span the whole table: 250 records give 1 to 250, and an empty
    // table gives 1 to 0, a span of no records.
    FEndSequenceNumber = FDataTable->RecordCount();
    FRangeInEffect = false;
    FBeginBuffer.fill(0);
    FEndBuffer.fill(0);
    FFiltersInEffect = false;
    FFilterRecordCount = 0;
    FFilterKeyPos = 0;
    FBOF = false;
    FEOF = false;

    // A recreated index file gets its primary index back from the records, once per shared
    // table.
    if (FDataTable->MissingIndex()) {
      // A root page number of 0 means the primary index has no tree yet. The flag is cleared after
      // the rebuild, so a rebuild that raises leaves it set for the next open.
      if (FDataTable->GetRootPageNumber(kPrimaryIndexPos) == 0) RebuildPrimaryIndex();
      FDataTable->ClearMissingIndex();
    }

    // A repairing cursor skips the selection of an index, so the repair must not count on the
    // usual primary order after the open.
    if (FRepairing) return;
    SelectIndex(FSourceTable ? kPhysicalIndexPos : kPrimaryIndexPos);
  } catch (...) {
    CloseAfterFailedOpen();
    throw;
  }
}

// Called inside the handler of the failed open. Swallowing the close's own exception here lets the
// caller's bare rethrow pass on the original one.
void TDataCursor::CloseAfterFailedOpen() noexcept {
  try {
    CloseCursor(true);
  } catch (...) {
    // The open's failure is the one reported; the close released everything before raising.
  }
}

// Failures are held in an exception_ptr instead of leaving at once, so one failing step cannot
// keep the later ones from releasing what they hold. The order matters: steps that use the table
// or the field definitions run before those are dropped.
void TDataCursor::CloseCursor(bool FreeIfTemporary) {
  if (!FIsOpen) return;
  std::exception_ptr failure;

  try {
    FreeCachedUpdates();
  } catch (...) {
    failure = std::current_exception();
  }
  // The open BLOBs go before the field definitions they point to.
  FreeAllBlobs(true);

  DropAllFilters();
  FFiltersInEffect = false;
  FFilterBitmapAllPending = false;
  FFilterBitmap.SetBitCount(0);
  FRangeBitmap.SetBitCount(0);
  FRangeInEffect = false;
  FBeginBuffer.fill(0);
  FEndBuffer.fill(0);

  FCurrentRecord.reset();
  FLastRecord.reset();
  FScratchRecord.reset();
  FHashRecord.reset();
  FCurrentPage.reset();
  FCurrentPageClearedFor = -1;
  // The last write's journal storage holds records of this table's files.
  FSpareJournalStorage.reset();
  FCurKeyCounter = 0;
  FSequenceNumber = 0;
  FBeginSequenceNumber = 0;
  FEndSequenceNumber = 0;
  FFilterRecordCount = 0;
  FCurRecordNumber = 0;
  FBOF = false;
  FEOF = false;
  FPositionPending = false;

  // The parameters are written while the cursor still has its table, which is given back further
  // down.
  if (FDataTable != nullptr) {
    try {
      WriteTextIndexParams();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // The parameters belong to this table: a reopen reads those of the table it opens.
  ClearTextIndexParams();

  delete FCallbackRecordObject;
  FCallbackRecordObject = nullptr;
  delete FCacheCallbackRecordObject;
  FCacheCallbackRecordObject = nullptr;

  FIndexPages.reset();
  FIndexKeys.Clear();
  FIndexPos = kNoIndexPos;
  if (FDataTable != nullptr) {
    TDataTable* table = FDataTable;
    // The member is cleared before the call, so the cursor keeps no pointer to a table it has
    // given back, even when CloseDataTable raises.
    FDataTable = nullptr;
    try {
      FDataDirectory->CloseDataTable(table, FreeIfTemporary, FResultSet, FSourceTable, FSystemOpen);
    } catch (...) {
      // An exception kept from an earlier step takes precedence over this one.
      if (!failure) failure = std::current_exception();
    }
  }

  FLocaleID = 0;
  FCharMap = nullptr;
  FFieldDefinitions.clear();
  FFieldCount = 0;
  FRecordSize = 0;
  FHasValidityChecks = false;
  FHasDefaultValues = false;
  FHasExpressionFields = false;
  FFieldCalculator = nullptr;
  FHasAutoIncFields = false;
  FAutoIncPositions.clear();
  FSteppedProgressClientData = nullptr;
  FSteppedProgressCallback = nullptr;
  FLogClientData = nullptr;
  FLogCallback = nullptr;
  FProgressClientData = nullptr;
  FProgressCallback = nullptr;
  FDataLostClientData = nullptr;
  FDataLostCallback = nullptr;

  // Marked closed before the rethrow: the caller that catches the failure holds a closed cursor,
  // and a second close does nothing.
  FIsOpen = false;
  if (failure) std::rethrow_exception(failure);
}

// Builds the cursor's field list from scratch, so the flags are reset first and then raised by the
// first field that needs them. The table's positions count from 1, while the vector holds position
// 1 at index 0.
void TDataCursor::LoadFieldDefinitions() {
  FHasValidityChecks = false;
  FHasDefaultValues = false;
  FHasExpressionFields = false;
  FHasAutoIncFields = false;
  FAutoIncPositions.clear();
  const uint16_t count = FDataTable->FieldCount();
  FFieldDefinitions.clear();
  FFieldDefinitions.reserve(count);
  for (uint16_t position = 1; position <= count; ++position) {
    const TFieldDefinition* physical =
        FDataTable->GetFieldDefinitionByPos(static_cast<int16_t>(position));
    // A copy for this cursor: the origins set below, and later changes to the logical definition,
    // leave the shared table's definition alone.
    auto field = std::make_unique<TFieldDefinition>(*physical);
    if (field->DataType == dtInteger && field->SubType == stAutoInc) {
      FHasAutoIncFields = true;
      FAutoIncPositions.push_back(position);
    }
    // One field with a required flag or a limit is enough to raise the flag for the whole record.
    if (field->Required || !field->Minimum.empty() || !field->Maximum.empty())
      FHasValidityChecks = true;
    if (!field->Default.empty()) FHasDefaultValues = true;
    if (!FResultSet) {
      field->FieldOrigin = FTableName + "." + field->FieldName;
      // A 60-character table name, the dot and a 45-character field name make 106 characters, of
      // which the first 100 stay.
      if (field->FieldOrigin.size() > kMaxFieldOriginLength)
        field->FieldOrigin.resize(kMaxFieldOriginLength);
      field->OriginFieldNum = static_cast<uint16_t>(field->FieldNum);
      field->FieldDatabaseOrigin = FDataDirectory->Directory();
      if (field->FieldDatabaseOrigin.size() > kMaxFieldOriginLength)
        field->FieldDatabaseOrigin.resize(kMaxFieldOriginLength);
    } else if (!FSourceTable) {
      // A result set keeps the origin texts copied from the table and takes just its own field
      // number as origin. A result set opened as a source table keeps the copied number too.
      field->OriginFieldNum = static_cast<uint16_t>(field->FieldNum);
    }
    FFieldDefinitions.push_back(std::move(field));
  }
}

// Client data is replaced only where a callback is set, so unused slots keep what they had.
void TDataCursor::CheckCallbacks(void* NewClientData) {
  if (FSteppedProgressCallback != nullptr) FSteppedProgressClientData = NewClientData;
  if (FLogCallback != nullptr) FLogClientData = NewClientData;
  if (FProgressCallback != nullptr) FProgressClientData = NewClientData;
  if (FDataLostCallback != nullptr) FDataLostClientData = NewClientData;
}

// --- Names ---

void TDataCursor::SetTableName(std::string_view Value) {
  CheckNotOpen();
  // The comparison is with the stored bare name; a value with a path or extension goes through the
  // normalisation.
  if (Value == FTableName) return;
  FTableName = BareTableName(DataEngine(), Value);
}

void TDataCursor::SetErrorTableName(std::string_view Value) {
  FErrorTableName = BareTableName(DataEngine(), Value);
}

std::string TDataCursor::ProperDataDirectoryName() const {
  return FDataDirectory->ProperDataDirectoryName();
}

// --- Errors ---

void TDataCursor::RaiseError(TEngineErrorCode ErrorCode, std::string_view FieldName,
                             std::string_view IndexName) const {
  DataEngine().RaiseError(ErrorCode, {}, {}, ProperDataDirectoryName(), ProperTableName(),
                          FieldName, IndexName);
}

void TDataCursor::RaiseFieldError(std::string_view FieldName, std::string_view IndexName) const {
  DataEngine().RaiseError(ARCA_OUTOFRANGE, {}, {}, ProperDataDirectoryName(), FTableName, FieldName,
                          IndexName);
}

void TDataCursor::ThrowNotOpen() {
  throw std::logic_error("the cursor is not open");
}

// --- Change detection and read locks ---

bool TDataCursor::PerformChangeDetection() {
  // Such cursors take no part in change detection, so their stamps are not compared at all.
  if (FExclusive || FMarkedReadOnly) return false;
  // The test is for inequality, not for a greater stamp, so a stamp that moved either way counts
  // as a change.
  return FDataTable->LastDataUpdateStamp() != FLastDataUpdateStamp ||
         FDataTable->LastIndexUpdateStamp() != FLastIndexUpdateStamp ||
         FDataTable->LastBlobUpdateStamp() != FLastBlobUpdateStamp;
}

void TDataCursor::SynchLastUpdateStamps() {
  FLastDataUpdateStamp = FDataTable->LastDataUpdateStamp();
  FLastIndexUpdateStamp = FDataTable->LastIndexUpdateStamp();
  FLastBlobUpdateStamp = FDataTable->LastBlobUpdateStamp();
}

// This just adopts the new stamps. Bringing range, filters and position up to date is left to
// TRefreshingRead, which notices that the stamps moved.
void TDataCursor::CheckForChanges() {
  if (FNoCursorChangeDetection) return;
  if (PerformChangeDetection()) SynchLastUpdateStamps();
}

void TDataCursor::BeginRead() {
  if (FDataTable->StrictChangeDetection())
    ReadLockTable();
  else
    CheckForChanges();
}

// Here rather than with the read lock: the read scopes' ends inline it.
void TDataCursor::ReadUnlockTable() {
  // The null test covers a scope that ends after the cursor was closed inside it.
  if (FExclusive || FMarkedReadOnly || FDataTable == nullptr) return;
  FCallbackAnswersDue = false;
  FDataTable->ReadUnlockTable();
}

// A destructor does not run for an object whose constructor raised, so the handler has to release
// the lock itself.
TDataCursor::TReadScope::TReadScope(TDataCursor& Cursor) : FCursor(Cursor) {
  try {
    FCursor.BeginRead();
  } catch (...) {
    // A read lock taken before the failure is given back.
    FCursor.ReadUnlockTable();
    throw;
  }
}

TDataCursor::TReadScope::~TReadScope() {
  try {
    FCursor.ReadUnlockTable();
  } catch (...) {
    // An unlock failure cannot be raised from here; the lock entry reports it on its next use.
  }
}

// The member order carries the logic: the three stamps are declared before FRead, so they are
// copied before the read scope can replace the cursor's own. If the data stamp was 7 and the scope
// adopts 8, the comparison in the body sees 7 against 8 and refreshes. An exception in the body
// still releases the lock, since FRead is already complete.
TDataCursor::TRefreshingRead::TRefreshingRead(TDataCursor& Cursor, bool KeepPendingCrack)
    : FDataStamp(Cursor.FLastDataUpdateStamp),
      FIndexStamp(Cursor.FLastIndexUpdateStamp),
      FBlobStamp(Cursor.FLastBlobUpdateStamp),
      FRead(Cursor) {
  if (Cursor.FLastDataUpdateStamp != FDataStamp || Cursor.FLastIndexUpdateStamp != FIndexStamp ||
      Cursor.FLastBlobUpdateStamp != FBlobStamp || Cursor.FCallbackAnswersDue) {
    Cursor.FCallbackAnswersDue = false;
    // The reposition that follows also settles a pending one.
    Cursor.FPositionPending = false;
    // Range and filters come first because the reposition looks for a visible record, and they
    // define which records are visible.
    Cursor.RefreshRangeAndFilters();
    Cursor.RepositionCurrentRecord();
  }
  // With KeepPendingCrack a cursor standing before the first or after the last record leaves its
  // pending reposition waiting.
  if (KeepPendingCrack && (Cursor.FBOF || Cursor.FEOF)) return;
  if (Cursor.FPositionPending) Cursor.RepositionCurrentRecord();
}

// --- Header properties ---

int32_t TDataCursor::LastRecordID() const {
  // The check turns use of a closed cursor into a std::logic_error instead of a null table pointer
  // being followed.
  RequireOpen();
  return FDataTable->GetLastRecordID();
}

void TDataCursor::SetLastRecordID(int32_t Value) {
  RequireOpen();
  FDataTable->SetLastRecordID(Value);
}

int32_t TDataCursor::NextRecordID() {
  RequireOpen();
  return FDataTable->GetNextRecordID();
}

int32_t TDataCursor::LastAutoIncID() const {
  RequireOpen();
  return FDataTable->GetLastAutoIncID();
}

void TDataCursor::SetLastAutoIncID(int32_t Value) {
  RequireOpen();
  FDataTable->SetLastAutoIncID(Value);
}

int32_t TDataCursor::LastBlobSignature() const {
  RequireOpen();
  return FDataTable->GetLastBlobSignature();
}

void TDataCursor::SetLastBlobSignature(int32_t Value) {
  RequireOpen();
  FDataTable->SetLastBlobSignature(Value);
}

int32_t TDataCursor::NextBlobSignature() {
  RequireOpen();
  return FDataTable->GetNextBlobSignature();
}

int32_t TDataCursor::NextFreeRecordNumber() const {
  RequireOpen();
  return FDataTable->GetNextFreeRecordNumber();
}

void TDataCursor::SetNextFreeRecordNumber(int32_t Value) {
  RequireOpen();
  FDataTable->SetNextFreeRecordNumber(Value);
}

int32_t TDataCursor::BlobBlockSize() const {
  RequireOpen();
  return FDataTable->BlobBlockSize();
}

int32_t TDataCursor::IndexPageSize() const {
  // A closed cursor has no table to ask, so the value comes from the data header read from the
  // file.
  if (!FIsOpen) return ClosedDataHeader().IndexPageSize;
  return FDataTable->IndexPageSize();
}

int32_t TDataCursor::LocaleID() const {
  if (!FIsOpen) return ClosedDataHeader().LocaleID;
  // The open cursor answers from the copy taken at open, the one its character map was chosen by.
  return FLocaleID;
}

uint16_t TDataCursor::UserMajorVersion() const {
  if (!FIsOpen) return ClosedDataHeader().UserMajorVersion;
  return FDataTable->UserMajorVersion();
}

uint16_t TDataCursor::UserMinorVersion() const {
  if (!FIsOpen) return ClosedDataHeader().UserMinorVersion;
  return FDataTable->UserMinorVersion();
}

std::string TDataCursor::VersionNum() const {
  if (!FIsOpen) return TDataEngine::VersionToStr(ClosedDataHeader().VersionNum);
  return TDataEngine::VersionToStr(FDataTable->VersionNum());
}

}  // namespace arca
