// TArcaTable: naming, opening, field and index definitions, index selection, table locks.
#include "dbengine/components/arca_table.h"

#include <cstring>

#include "dbengine/components/arca_database.h"
#include "dbengine/components/engine_error.h"
#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/io/path_names.h"
#include "platform/data/database_error.h"
#include "platform/data/field.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/sysutils.h"

namespace arca {

using namespace platform;

namespace {

// Connects one stored table's settings to an engine cursor. Opening creates the cursor, publishes
// it in FHandle and only then resolves the chosen index, because reading the index definitions
// borrows that same cursor. Definitions are cached in FieldDefs and IndexDefs until a property
// change marks them stale; a closed table is read through a temporary cursor while HoldDatabase
// keeps the database. FIndexName and FFieldsIndex carry the index choice through every switch, and
// each switch resets the key ranges before a master range is applied again.
constexpr uint16_t kRecordIDField = 65535;
constexpr uint16_t kRecordHashField = 65534;

// Field numbers start at 1. The two special numbers are tested first because the range check would
// otherwise turn them into an empty name. An empty result means the number has no field.
std::string KeyFieldName(TDataCursor& Cursor, uint16_t Number) {
  if (Number == kRecordIDField) return "RecordID";
  if (Number == kRecordHashField) return "RecordHash";
  if (Number == 0 || Number > Cursor.FieldCount()) return {};
  return AnsiToUtf8(Cursor.GetFieldDefinition(Number)->FieldName);
}

// The names of the key fields (only the descending ones when Descending) joined by ";".
std::string KeyFieldNames(TDataCursor& Cursor, const TIndexDefinition& Definition,
                          bool Descending) {
  // With key fields A, B and C of which B and C descend, the full list is "A;B;C" and the
  // descending one "B;C". A key field without a name is left out, so the list can be shorter than
  // KeyFieldCount.
  std::string names;
  for (int32_t i = 0; i < Definition.KeyFieldCount; ++i) {
    if (Descending && !Definition.KeyDescendingFields[size_t(i)]) continue;
    const std::string name = KeyFieldName(Cursor, Definition.KeyFields[size_t(i)]);
    if (name.empty()) continue;
    if (!names.empty()) names += ';';
    names += name;
  }
  return names;
}

}  // namespace

TArcaTable::TArcaTable(TComponent* AOwner) : TArcaDBDataSet(AOwner), FMasterLink(this) {
  FMasterLink.OnMasterChange = [this] { MasterChanged(); };
  FMasterLink.OnMasterDisable = [this] { MasterDisabled(); };
}

TArcaTable::~TArcaTable() {
  // Closing here, not in the base destructor, lets the overrides of this class still take part in
  // the shutdown; a base destructor would no longer reach them.
  Close();
  FMasterLink.SetDataSource(nullptr);
}

std::unique_ptr<TFieldDefs> TArcaTable::CreateFieldDefs() {
  return std::make_unique<TArcaFieldDefs>(this);
}

std::unique_ptr<TIndexDefs> TArcaTable::CreateIndexDefs() {
  return std::make_unique<TArcaIndexDefs>(this);
}

TArcaFieldDefs& TArcaTable::FieldDefs() {
  // The cast holds because CreateFieldDefs makes a TArcaFieldDefs; changing the type made there
  // breaks it. IndexDefs relies on CreateIndexDefs in the same way.
  return static_cast<TArcaFieldDefs&>(TArcaDBDataSet::FieldDefs());
}

TArcaIndexDefs& TArcaTable::IndexDefs() {
  return static_cast<TArcaIndexDefs&>(TArcaDBDataSet::IndexDefs());
}

// --- Naming ---

void TArcaTable::SetTableName(const std::string& Value) {
  std::string name = NormalizePathDelimiters(Value);
  // FTableName is stored without its folder, so a value with a folder does not match it and goes
  // on to CheckInactive, even when it names the same table.
  if (name == FTableName) return;
  CheckInactive();
  if (ContainsPath(name)) {
    const size_t split = name.find_last_of("/:");
    // The delimiter stays with the folder: "data/T1" gives the database name "data/" and the table
    // name "T1".
    SetDatabaseName(name.substr(0, split + 1));
    name = name.substr(split + 1);
  }
  FTableName = name;
  DataEvent(dePropertyChange, 0);
}

void TArcaTable::SetExclusive(bool Value) {
  if (Value == FExclusive) return;
  CheckInactive();
  FExclusive = Value;
}

void TArcaTable::SetReadOnly(bool Value) {
  if (Value == FReadOnly) return;
  CheckInactive();
  FReadOnly = Value;
}

std::string TArcaTable::AnsiTableName() const {
  return Utf8ToAnsi(FTableName);
}

void TArcaTable::DataEvent(TDataEvent Event, intptr_t Info) {
  // Marks both definition lists stale before the base class passes the event on, so whoever reacts
  // to it and updates them reads the table again.
  if (Event == dePropertyChange) {
    FieldDefs().SetUpdated(false);
    IndexDefs().SetUpdated(false);
  }
  TArcaDBDataSet::DataEvent(Event, Info);
}

bool TArcaTable::GetCanModify() const {
  return TArcaDBDataSet::GetCanModify() && !FReadOnly;
}

// --- Cursors ---

void TArcaTable::TCursorRelease::operator()(TDataCursor* Cursor) const {
  // A borrowed open cursor passes through the same smart pointer as a temporary one; this test
  // keeps it from being closed and deleted under the dataset.
  if (Cursor == Table->FHandle) return;
  // This runs inside a unique_ptr destructor, where an escaping exception would end the program.
  try {
    Cursor->CloseCursor(true);
  } catch (...) {
    // The close released the table before raising; nothing more to give back.
  }
  delete Cursor;
}

TArcaTable::TTableCursor TArcaTable::TableCursor(bool Reuse, bool Exclusive, bool Open) {
  // A reused cursor keeps the mode it was opened with: Exclusive and Open matter only for a
  // temporary one.
  if (Reuse && FHandle != nullptr) return TTableCursor(FHandle, TCursorRelease{this});
  if (DBHandle() == nullptr) DatabaseError("Error creating table handle", this);
  TTableCursor cursor(new TDataCursor(*DBHandle()), TCursorRelease{this});
  cursor->SetTableName(AnsiTableName());
  cursor->SetExclusive(Exclusive);
  cursor->SetReadOnly(FReadOnly);
  if (Open) cursor->OpenCursor(false, false);
  return cursor;
}

void TArcaTable::HoldDatabase(uint8_t Reason, const std::function<void()>& Work) {
  // A true result is taken to mean that an outer caller already holds the database for this
  // reason; the flag is then left set for that caller to clear.
  const bool held = SetDBFlag(Reason, true);
  try {
    Work();
  } catch (...) {
    FProgressEvent = nullptr;
    if (!held) SetDBFlag(Reason, false);
    throw;
  }
  // The pointer refers to an event of the running operation, so it is cleared on success and on
  // failure alike.
  FProgressEvent = nullptr;
  if (!held) SetDBFlag(Reason, false);
}

TDataCursor* TArcaTable::CreateCursorHandle() {
  if (FTableName.empty()) DatabaseError("Missing table name", this);
  IndexDefs().SetUpdated(false);
  auto cursor = std::make_unique<TDataCursor>(*DBHandle());
  cursor->SetTableName(AnsiTableName());
  cursor->SetExclusive(FExclusive);
  cursor->SetReadOnly(FReadOnly);
  cursor->OpenCursor(false, false);
  // Takes over the state the cursor really got, which GetCanModify then goes by.
  FReadOnly = cursor->ReadOnly();
  // Must precede ResolveIndexName: updating the index definitions asks TableCursor for FHandle,
  // and while that is null a second cursor would be opened on the table.
  FHandle = cursor.get();
  try {
    const std::string index = ResolveIndexName();
    if (!index.empty()) FHandle->SetIndexName(Utf8ToAnsi(index));
  } catch (...) {
    // Cleared before the local owner deletes the cursor, so that FHandle never points to a freed
    // object.
    FHandle = nullptr;
    try {
      cursor->CloseCursor(true);
    } catch (...) {
      // The open failed already; that error is the one to report.
    }
    throw;
  }
  return cursor.release();
}

void TArcaTable::AfterCursorOpened() {
  ResolveIndexName();
  if (FillMasterRange()) ApplyRangeToCursor();
}

// --- Definitions ---

void TArcaTable::AddEngineFieldDef(const TDecodedFieldDef& Definition) {
  // Fields of unknown type get no definition. An autoincrement field is never marked required,
  // whatever the engine definition says.
  if (Definition.DataType == ftUnknown) return;
  FieldDefs().Add(Definition.Name, Definition.DataType, Definition.Size,
                  Definition.Required && Definition.DataType != ftAutoInc, Definition.DefaultValue,
                  Definition.MinValue, Definition.MaxValue, Definition.Description,
                  Definition.CharCase, Definition.Compression, Definition.FieldNo);
}

void TArcaTable::InitFieldDefs() {
  if (FTableName.empty()) DatabaseError("Missing table name", this);
  // The cursor is local to the work, so a temporary one is closed before the database is let go.
  // The list is marked updated only after success; a failed read is tried again next time.
  HoldDatabase(kFieldDefsReason, [&] {
    TTableCursor cursor = TableCursor(true, false, true);
    ReadFieldDefinitions(*cursor);
  });
  FieldDefs().SetUpdated(true);
}

void TArcaTable::UpdateIndexDefs() {
  if (IndexDefs().Updated()) return;
  HoldDatabase(kIndexWorkReason, [&] {
    // Done before the cursor is taken, so on a closed table the temporary cursor for the fields is
    // gone before the one for the indexes opens.
    FieldDefs().Update();
    TTableCursor cursor = TableCursor(true, false, true);
    TArcaIndexDefs& defs = IndexDefs();
    defs.BeginUpdate();
    try {
      defs.Clear();
      // IndexCount leaves out the primary index, which sits at position 0, hence "<=": an
      // IndexCount of 2 gives three definitions, at positions 0, 1 and 2.
      for (int32_t position = 0; position <= cursor->IndexCount(); ++position) {
        const TIndexDefinition& definition = cursor->GetIndexDefinition(uint8_t(position));
        auto* def = static_cast<TArcaIndexDef*>(defs.AddIndexDef());
        def->SetName(AnsiToUtf8(definition.IndexName));
        def->SetFields(KeyFieldNames(*cursor, definition, false));
        def->SetDescFields(KeyFieldNames(*cursor, definition, true));
        TIndexOptions options = position == 0 ? ixPrimary : 0;
        if (definition.KeyDescending) options |= ixDescending;
        if (definition.KeyCaseInsensitive) options |= ixCaseInsensitive;
        if (definition.KeyUnique) options |= ixUnique;
        def->SetOptions(options);
        def->SetCompression(definition.KeyCompressionType);
        def->SetNoKeyStatistics(definition.NoKeyStatistics);
      }
    } catch (...) {
      // Pairs with BeginUpdate on the failing path. The list stays marked stale, so a partly
      // filled one is read again.
      defs.EndUpdate();
      throw;
    }
    defs.EndUpdate();
    defs.SetUpdated(true);
  });
}

void TArcaTable::GetIndexNames(TStringList& List) {
  IndexDefs().Update();
  List.BeginUpdate();
  List.Clear();
  for (int32_t i = 0; i < IndexDefs().Count(); ++i) List.Add(IndexDefs().Items(i)->Name());
  List.EndUpdate();
}

// --- Index selection ---

std::string TArcaTable::IndexName() const {
  return FFieldsIndex ? std::string() : FIndexName;
}

std::string TArcaTable::IndexFieldNames() const {
  return FFieldsIndex ? FIndexName : std::string();
}

void TArcaTable::SetIndexName(const std::string& Value) {
  ChangeIndex(Value, false);
}

void TArcaTable::SetIndexFieldNames(const std::string& Value) {
  // An empty value counts as a choice by name, so clearing either property leads to one state, the
  // primary index.
  ChangeIndex(Value, !Value.empty());
}

// An empty result stands for the primary index. A choice by name is returned without a lookup; a
// choice by fields is looked up in freshly updated definitions.
std::string TArcaTable::ResolveIndexName() {
  if (FIndexName.empty()) return {};
  IndexDefs().Update();
  if (!FFieldsIndex) return FIndexName;
  return IndexDefs().FindIndexForFields(FIndexName)->Name();
}

void TArcaTable::ChangeIndex(const std::string& Value, bool FieldsIndex) {
  // Comes before the comparison, so pending edits on an open table are settled even when the value
  // is unchanged.
  if (Active()) CheckBrowseMode();
  if (Value == FIndexName && FieldsIndex == FFieldsIndex) return;
  // On a closed table the choice is only stored; it is resolved when the table opens.
  if (!Active()) {
    FIndexName = Value;
    FFieldsIndex = FieldsIndex;
    return;
  }
  const std::string previousName = FIndexName;
  const bool previousFields = FFieldsIndex;
  // Set before the switch because ResolveIndexName reads these two fields; if the switch raises,
  // both get their previous values back.
  FIndexName = Value;
  FFieldsIndex = FieldsIndex;
  try {
    SwitchIndex(ResolveIndexName());
  } catch (...) {
    FIndexName = previousName;
    FFieldsIndex = previousFields;
    throw;
  }
  Resync(0);
}

void TArcaTable::SwitchIndex(const std::string& Name) {
  SwitchToIndex(Name);
  // The range keys were built for the fields of the previous index, so they are reset before the
  // master values are filled in for the new one.
  InitRangeBuffers();
  if (FillMasterRange()) ApplyRangeToCursor();
}

void TArcaTable::RefreshIndexLayout() {
  // The buffers' bookmarks belong to the old layout: none of them may position the cursor.
  ClearBuffers();
  // Without this, ResolveIndexName would choose from the index list as it was before the change.
  IndexDefs().SetUpdated(false);
  std::string name;
  try {
    name = ResolveIndexName();
  } catch (const EDatabaseError&) {
    // The index chosen by fields is gone.
    FIndexName.clear();
    FFieldsIndex = false;
  }
  SwitchIndex(name);
  InternalFirst();
  Resync(0);
}

// --- The open table ---

bool TArcaTable::Ranged() const {
  return FHandle != nullptr && FHandle->RangeInEffect();
}

TField* TArcaTable::IndexFields(int32_t Position) const {
  if (Position < 0 || Position >= IndexFieldCount())
    DatabaseError("Field index out of range", this);
  const uint16_t number = FIndexInfo.FieldMap[size_t(Position)];
  // Both special numbers lie at or above 65534 and have no field object; for 65535 the error names
  // "RecordID".
  TField* field = number < kRecordHashField ? FieldByNumber(number) : nullptr;
  if (field == nullptr) {
    std::string name = KeyFieldName(*FHandle, number);
    DatabaseError(Format("Cannot access index field '%s'", name.c_str()), this);
  }
  return field;
}

void TArcaTable::SetIndexFields(int32_t Position, TField* Value) {
  IndexFields(Position)->SetAsVariant(Value->AsVariant());
}

int32_t TArcaTable::KeyFieldCount() const {
  if (State() != dsSetKey) DatabaseError("Dataset is not in edit or insert mode", this);
  int32_t count = 0;
  // The count lies in bytes 4 to 7 of a char buffer; memcpy reads it without assuming alignment.
  std::memcpy(&count, FKeyBuffer + 4, sizeof count);
  return count;
}

void TArcaTable::SetKeyFieldCount(int32_t Value) {
  if (State() != dsSetKey) DatabaseError("Dataset is not in edit or insert mode", this);
  std::memcpy(FKeyBuffer + 4, &Value, sizeof Value);
}

std::string TArcaTable::FullTableName() const {
  CheckActive();
  return AddTrailingPathDelimiter(Database()->Directory()) + FTableName;
}

int64_t TArcaTable::TableSize() const {
  CheckActive();
  return FHandle->TableSize();
}

int32_t TArcaTable::PhysicalRecordCount() const {
  CheckActive();
  // Without a cursor the count is 0. The lock methods below likewise do nothing or return false,
  // so false from LockSemaphore can also mean that there was no cursor.
  return FHandle != nullptr ? FHandle->TotalRecordCount() : 0;
}

void TArcaTable::LockTable() {
  CheckActive();
  if (FHandle != nullptr) FHandle->LockTable();
}

void TArcaTable::UnlockTable() {
  CheckActive();
  if (FHandle != nullptr) FHandle->UnlockTable();
}

bool TArcaTable::TableIsLocked() {
  CheckActive();
  return FHandle != nullptr && FHandle->TableIsLocked();
}

bool TArcaTable::RecordIsLocked() {
  CheckActive();
  if (FHandle == nullptr) return false;
  // The cursor may stand on another buffered record than the current one; it is moved first so
  // that the answer concerns the current record.
  UpdateCursorPos();
  return FHandle->RecordIsLocked();
}

bool TArcaTable::LockSemaphore(int32_t Value) {
  CheckActive();
  return FHandle != nullptr && FHandle->LockSemaphore(Value);
}

bool TArcaTable::UnlockSemaphore(int32_t Value) {
  CheckActive();
  return FHandle != nullptr && FHandle->UnlockSemaphore(Value);
}

}  // namespace arca
