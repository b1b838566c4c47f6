// Source tables: their names and folders, opening, record buffers, the list of their joins and the
// table functions the evaluator asks of them.
#include <algorithm>
#include <cstring>

#include "dbengine/expr/exp_tree_helpers.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/statement_model.h"
#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/io/path_names.h"

namespace arca {

// Splits a name into folder and table. For C:\data\orders the cut falls on the last backslash, the
// folder becomes C:\data and the table orders.
void TSourceTable::SetTableName(std::string_view Name) {
  std::string name(Name);
  for (char& c : name)
    if (c == '/') c = AltPathDelimiter();
  const std::string_view extension = GetDataEngine()->DataExtension();
  const std::string tableName = ExtractFileNameNoExt(name, extension);
  const TDataDirectory& own = FDataQuery->QueryStatement()->DataDirectory();
  if (ContainsPath(name)) {
    const size_t cut = name.find_last_of(":\\");
    const std::string folder = StripTrailingPathDelimiters(name.substr(0, cut + 1));
    // Memory folders are stored under one fixed name, which Open recognises.
    FDirectoryName = IsMemoryDatabaseName(folder) ? std::string("Memory") : folder;
  } else {
    // An empty directory name stands for the statement's own directory, and Open resolves it that
    // way.
    FDirectoryName = own.InMemory() ? std::string("Memory") : std::string();
  }
  // Must be decided before FTableName changes. An alias equal to the old table name is only the
  // default and follows the new name: a with alias a, renamed to b, gets alias b, while alias x
  // stays.
  const bool aliased = !FAliasName.empty() && FAliasName != FTableName;
  FTableName = tableName;
  if (!aliased) FAliasName = FTableName;
}

// Picks the directory from FDirectoryName: empty for the statement's own, then memory, then a
// folder. It creates a new cursor each time, so a record buffer made earlier has to be initialised
// again.
void TSourceTable::Open(bool WantLive) {
  TDataDirectory& own = FDataQuery->QueryStatement()->DataDirectory();
  TDataSession& session = own.DataSession();
  if (FDirectoryName.empty())
    FDataDirectory =
        OpenDataDirectory(session, own.Name(), own.Directory(), own.KeepTablesOpen(), false, true);
  else if (IsMemoryDatabaseName(FDirectoryName))
    FDataDirectory = OpenDataDirectory(session, "Memory", {}, own.KeepTablesOpen(), false, true);
  else
    FDataDirectory = OpenDataDirectory(session, FDirectoryName, FDirectoryName,
                                       own.KeepTablesOpen(), false, false);
  FDataCursor = std::make_unique<TDataCursor>(*FDataDirectory);
  // All settings go in before OpenCursor, and the record size is read only after it.
  FDataCursor->SetTableName(FTableName);
  FDataCursor->SetReadOnly(!WantLive);
  FDataCursor->SetExclusive(FExclusive);
  FDataCursor->SetSourceTable(true);
  FDataCursor->OpenCursor(false, false);
  FRecordSize = FDataCursor->RecordSize();
}

void TSourceTable::FreeRecordBuffer() {
  FCurRecordBuffer.reset();
}

// Needs an open cursor. The size is read again each time, and the zero fill gives the buffer
// defined contents before the first record is read.
void TSourceTable::InitializeCurRecordBuffer() {
  FreeRecordBuffer();
  FRecordSize = FDataCursor->RecordSize();
  FCurRecordBuffer = std::make_unique<uint8_t[]>(FRecordSize);
  std::memset(FCurRecordBuffer.get(), 0, FRecordSize);
}

// Takes ownership of NextJoinToken. A condition for a target already joined with the same type is
// added to that join; a join still of type jtNone also accepts it and takes on the new type. A
// different type leads to a second join for the same target.
void TSourceTable::AddJoin(TJoinType NewJoinType, TExpToken* NextJoinToken,
                           TSourceTable* NewTargetTable) {
  TExpTokenTreePtr condition(NextJoinToken);
  for (auto& join : FJoins) {
    if (join->FTargetTable != NewTargetTable) continue;
    if (join->FJoinType != NewJoinType && join->FJoinType != jtNone) continue;
    join->AddJoinTokens(NewJoinType, condition.release());
    if (join->FJoinType == jtNone) join->FJoinType = NewJoinType;
    return;
  }
  FJoins.push_back(std::make_unique<TJoin>(this, NewTargetTable, condition.release(), NewJoinType));
}

// Pushes every table reachable through typed joins one step behind its source: 1 gives its target
// 2, and that one's target 3. It relies on the typed joins forming no ring, since the recursion
// has no other end.
void TSourceTable::BumpJoinOrders() {
  for (auto& join : FJoins) {
    if (join->FJoinType == jtNone) continue;
    join->FTargetTable->FJoinOrder = static_cast<uint16_t>(FJoinOrder + 1);
    join->FTargetTable->BumpJoinOrders();
  }
}

void TSourceTable::ReduceJoins() {
  for (auto& join : FJoins)
    if (join->FJoinTokens != nullptr) join->ReduceJoinExpression();
}

void TSourceTable::VerifyJoins(bool AllowUnknownTypes) {
  for (auto& join : FJoins)
    if (join->FJoinTokens != nullptr)
      FDataQuery->VerifyJoinCondition(join->FJoinTokens, AllowUnknownTypes);
}

// The place just after the last join whose target ExistingJoin depends upon, or 0 when it depends
// on none. Dependence on the targets at indexes 0 and 2 gives 3.
size_t TSourceTable::GetJoinPosition(const TJoin& ExistingJoin) const {
  size_t position = 0;
  for (size_t i = 0; i < FJoins.size(); ++i)
    if (ExistingJoin.DependsUpon(FJoins[i]->FTargetTable)) position = i + 1;
  return position;
}

void TSourceTable::AddJoinScanTokens(TExpToken* Condition) {
  AddAndCondition(FJoinScanTokens, Condition);
}

bool TSourceTable::IsJoinedTo(TJoinType JoinType, const TSourceTable* Target) const {
  for (const auto& join : FJoins)
    if (join->FJoinType == JoinType && join->FTargetTable == Target) return true;
  return false;
}

namespace {

// The view ends at the first zero byte or at DataSize, whichever comes first, so a value that
// fills its field needs no terminator. A null value gives an empty text and a negative size counts
// as 0.
std::string_view FieldText(const TExpToken& Field) {
  if (Field.IsNull || Field.Value() == nullptr) return {};
  return {Field.Value(),
          strnlen(Field.Value(), static_cast<size_t>(std::max(Field.DataSize(), 0)))};
}

}  // namespace

// The token carries both the field number and the current text; the number is turned into the name
// that the cursor's search takes. An unknown field is no match, and CountTextOccurrences likewise
// answers 0.
bool TSourceTable::SearchText(const TExpToken& Field, const char* SearchText) {
  const TFieldDefinition* field = FieldDefinition(Field.FieldNumber);
  if (field == nullptr) return false;
  return FDataCursor->TextSearch(field->FieldName, SearchText, FieldText(Field));
}

int32_t TSourceTable::CountTextOccurrences(const TExpToken& Field, const char* SearchText) {
  const TFieldDefinition* field = FieldDefinition(Field.FieldNumber);
  if (field == nullptr) return 0;
  return FDataCursor->TextOccurs(field->FieldName, SearchText, FieldText(Field));
}

int32_t TSourceTable::LastAutoIncID() {
  if (FDataCursor == nullptr || !FDataCursor->IsOpen())
    FDataQuery->ExecuteError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
  return FDataCursor->LastAutoIncID();
}

}  // namespace arca
