// Provider support of the datasets: the operations through which a dataset provider reads,
// updates and re-queries a table or query.
#include <cctype>

#include "dbengine/components/arca_database.h"
#include "dbengine/components/arca_query.h"
#include "dbengine/components/arca_session.h"
#include "dbengine/components/arca_table.h"
#include "dbengine/components/arca_update_object.h"
#include "dbengine/components/engine_error.h"
#include "dbengine/components/engine_instance.h"
#include "dbengine/components/sql_order_by.h"
#include "dbengine/components/sql_param_parser.h"
#include "platform/data/database_error.h"
#include "platform/data/field.h"
#include "platform/data/index_defs.h"

namespace arca {

using namespace platform;

namespace {

// Lets a dataset provider work with tables and queries: it runs statements and transactions,
// writes changed records back, and reports keys, sort orders and parameters. A changed record goes
// first to the OnUpdateRecord handler and, if that doesn't apply it, to the update object's SQL,
// which runs through a temporary query on the dataset's database. PSStartTransaction sets the
// kProviderReason flag and PSEndTransaction clears it; a statement run in between leaves it set.
// Index definitions and parameters are handed out as copies that the caller owns.
std::vector<std::string> FieldList(const std::string& Fields) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= Fields.size()) {
    // A missing separator gives npos, which is cut to the end of the text. For "A;;B" the ends are
    // 1, 2 and 4; the empty middle part is skipped, leaving A and B.
    const size_t end = std::min(Fields.find(';', start), Fields.size());
    if (end > start) names.push_back(Fields.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

bool StartsWithIgnoringCase(const std::string& Text, std::string_view Prefix) {
  if (Text.size() < Prefix.size()) return false;
  // The text alone is converted to upper case, so Prefix must be given in upper case to match.
  for (size_t i = 0; i < Prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(Text[i])) != Prefix[i]) return false;
  return true;
}

// A copy of one index definition in a collection of its own.
void CopyIndexDef(const TIndexDef& Source, TIndexDefs& Target) {
  TIndexDef* copy = Target.Add(Source.Name(), Source.Fields(), Source.Options());
  copy->SetDescFields(Source.DescFields());
  copy->SetCaseInsFields(Source.CaseInsFields());
}

}  // namespace

// --- Update objects ---

TArcaDataSetUpdateObject::~TArcaDataSetUpdateObject() {
  // Goes through the dataset's setter, which clears both sides of the link, so the dataset keeps
  // no pointer to the destroyed object.
  if (FDataSet != nullptr) FDataSet->SetUpdateObject(nullptr);
}

void TArcaDataSet::SetUpdateObject(TArcaDataSetUpdateObject* Value) {
  if (Value == FUpdateObject) return;
  // The old object is unlinked only if it still points here; it may already belong to another
  // dataset.
  if (FUpdateObject != nullptr && FUpdateObject->DataSet() == this)
    FUpdateObject->SetDataSet(nullptr);
  FUpdateObject = Value;
  if (Value == nullptr) return;
  // An update object serves one dataset at a time, so its former owner lets go of it before this
  // dataset takes it.
  if (Value->DataSet() != nullptr && Value->DataSet() != this)
    Value->DataSet()->SetUpdateObject(nullptr);
  Value->SetDataSet(this);
}

// --- Dataset level ---

EUpdateError TArcaDataSet::PSGetUpdateException(const std::exception& E, const EUpdateError* Prev) {
  // The previous error's code is carried along so that a chain of update errors stays connected; 0
  // means there was none.
  const int32_t previous = Prev != nullptr ? Prev->ErrorCode : 0;
  // Engine errors keep their own code, while other exceptions are reported with code 0.
  if (const auto* engine = dynamic_cast<const EArcaEngineError*>(&E))
    return EUpdateError(engine->what(), engine->ErrorCode(), previous);
  return EUpdateError(E.what(), 0, previous);
}

void TArcaDataSet::PSReset() {
  if (FHandle != nullptr) FHandle->Refresh();
}

bool TArcaDataSet::PSUpdateRecord(TUpdateKind UpdateKind, TDataSet& Delta) {
  if (!OnUpdateRecord) return false;
  // Starts as a failure, so a handler that doesn't set the action leaves the record unapplied and
  // PSUpdateRecord returns false.
  TUpdateAction action = uaFail;
  OnUpdateRecord(Delta, UpdateKind, action);
  return action == uaApplied;
}

// --- Database-bound level ---

bool TArcaDBDataSet::PSInTransaction() const {
  // Looks the session and database up by name instead of using FDatabase, so the question can be
  // answered without a connected dataset; an unknown name means no transaction.
  TArcaSession* session = GetEngineInstance()->FindSession(FSessionName);
  if (session == nullptr) return false;
  TArcaDatabase* database = session->FindDatabase(FDatabaseName);
  return database != nullptr && database->InTransaction();
}

void TArcaDBDataSet::PSStartTransaction() {
  // Set before FDatabase is used and kept after success, until PSEndTransaction. A failed start
  // clears it at once, because no matching end will follow.
  SetDBFlag(kProviderReason, true);
  try {
    FDatabase->StartTransaction(nullptr);
  } catch (...) {
    SetDBFlag(kProviderReason, false);
    throw;
  }
}

void TArcaDBDataSet::PSEndTransaction(bool Commit) {
  try {
    if (FDatabase == nullptr)
      DatabaseError("Database '" + FDatabaseName + "' has no active transaction", this);
    if (Commit)
      FDatabase->Commit(true);
    else
      FDatabase->Rollback();
  } catch (...) {
    // The flag is cleared on failure too, so a commit or rollback that throws doesn't keep the
    // database held for the provider.
    SetDBFlag(kProviderReason, false);
    throw;
  }
  SetDBFlag(kProviderReason, false);
}

int32_t TArcaDBDataSet::PSExecuteStatement(const std::string& SQL, const TParams* Params) {
  // Receives the query that ran the statement and destroys it on return; this overload reports the
  // row count alone.
  std::unique_ptr<TArcaQuery> query;
  const int32_t rows = PSExecuteStatement(SQL, Params, query);
  return rows;
}

int32_t TArcaDBDataSet::PSExecuteStatement(const std::string& SQL, const TParams* Params,
                                           std::unique_ptr<TArcaQuery>& ResultSet) {
  // The result tells whether the flag was already set, for instance by PSStartTransaction. In that
  // case release leaves it alone, and the transaction keeps its hold on the database.
  const bool held = SetDBFlag(kProviderReason, true);
  auto release = [&] {
    if (!held) SetDBFlag(kProviderReason, false);
  };
  int32_t rows = 0;
  try {
    auto query = std::make_unique<TArcaQuery>();
    query->SetSessionName(FDatabase->SessionName());
    query->SetDatabaseName(FDatabase->DatabaseName());
    query->SetSQL(SQL);
    for (int32_t i = 0; Params != nullptr && i < Params->Count(); ++i) {
      const TParam& source = *Params->Items(i);
      // Parameters are matched by name, not position; source parameters that the statement doesn't
      // use are ignored.
      if (TArcaParam* target = query->Params().FindParam(source.Name())) {
        target->SetDataType(source.DataType());
        if (!source.IsNull()) target->SetValue(source.Value());
      }
    }
    query->ExecSQL();
    rows = query->RowsAffected();
    // The caller's pointer is replaced only after the statement has succeeded; on an exception it
    // keeps what it had.
    ResultSet = std::move(query);
  } catch (...) {
    release();
    throw;
  }
  release();
  return rows;
}

bool TArcaDBDataSet::PSUpdateRecord(TUpdateKind UpdateKind, TDataSet& Delta) {
  if (TArcaDataSet::PSUpdateRecord(UpdateKind, Delta)) return true;
  if (UpdateObject() == nullptr) return false;
  const std::string sql = UpdateObject()->GetSQL(UpdateKind);
  // No SQL for this kind of update returns false, which tells the caller that the record was not
  // handled here.
  if (sql.empty()) return false;
  TArcaParams names;
  TSQLPosition position;
  // Parsed here just to collect the parameter names; PSExecuteStatement gets the original text.
  ParseSQLStatement(sql, position, &names);
  TParams params;
  for (int32_t i = 0; i < names.Count(); ++i) {
    const std::string& name = names.Items(i).Name();
    // A name used several times in the statement gets one parameter, and unnamed ones are skipped.
    if (name.empty() || params.FindParam(name) != nullptr) continue;
    // OLD_ asks for the value before the change: OLD_ID reads field ID, the name from its fifth
    // character on, and takes OldValue. Plain ID takes NewValue, or OldValue if no new value was
    // assigned.
    const bool old = StartsWithIgnoringCase(name, "OLD_");
    TField* field = Delta.FindField(old ? name.substr(4) : name);
    if (field == nullptr) continue;
    TVariant value = field->OldValue();
    if (!old && !field->NewValue().IsEmpty()) value = field->NewValue();
    TParam* param = params.CreateParam(field->DataType(), name);
    if (!value.IsClear()) param->SetValue(value);
  }
  // The statement is expected to find its record by the old values, so zero affected rows means
  // the record is gone or has been changed, and this is raised as an error.
  if (PSExecuteStatement(sql, &params) == 0)
    DatabaseError("Record not found or changed by another user", this);
  return true;
}

// --- Table ---

std::unique_ptr<TIndexDefs> TArcaTable::PSGetDefaultOrder() {
  // An index is usable for the order only if it names at least one field and the dataset has them
  // all.
  auto datasetFields = [this](const std::string& Fields) {
    const std::vector<std::string> names = FieldList(Fields);
    if (names.empty()) return false;
    for (const std::string& name : names)
      if (FindField(name) == nullptr) return false;
    return true;
  };
  const TIndexDef* found = nullptr;
  try {
    UpdateIndexDefs();
    if (!IndexName().empty())
      found = IndexDefs().Find(IndexName());
    else if (!IndexFieldNames().empty())
      found = IndexDefs().FindIndexForFields(IndexFieldNames());
    // The active index is preferred, but dropped when the dataset lacks one of its fields; the
    // search below then chooses another.
    if (found != nullptr && !datasetFields(found->Fields())) found = nullptr;
  } catch (const std::exception&) {
    found = nullptr;
  }
  // The primary index is tried first and unique ones after it. Both loops stop searching once
  // found is set, so an index chosen above is left alone.
  for (const TIndexOptions wanted : {TIndexOptions(ixPrimary), TIndexOptions(ixUnique)}) {
    for (int32_t i = 0; found == nullptr && i < IndexDefs().Count(); ++i) {
      const TIndexDef& index = *IndexDefs().Items(i);
      if ((index.Options() & wanted) != 0 && datasetFields(index.Fields())) found = &index;
    }
  }
  if (found == nullptr) return nullptr;
  auto order = std::make_unique<TIndexDefs>(nullptr);
  // found points into this table's own definitions, so the caller gets a copy in a separate
  // collection.
  CopyIndexDef(*found, *order);
  return order;
}

std::unique_ptr<TIndexDefs> TArcaTable::PSGetIndexDefs(TIndexOptions IndexTypes) {
  UpdateIndexDefs();
  auto copy = std::make_unique<TIndexDefs>(nullptr);
  for (int32_t i = 0; i < IndexDefs().Count(); ++i) {
    const TIndexDef& index = *IndexDefs().Items(i);
    // An empty set of types asks for all indexes; otherwise one shared option is enough.
    if (IndexTypes == 0 || (index.Options() & IndexTypes) != 0) CopyIndexDef(index, *copy);
  }
  return copy;
}

void TArcaTable::PSSetCommandText(const std::string& CommandText) {
  if (!CommandText.empty()) SetTableName(CommandText);
}

void TArcaTable::PSSetParams(const TParams* Params) {
  if (Params != nullptr && Params->Count() > 0) {
    Open();
    auto fill = [&] {
      for (int32_t i = 0; i < Params->Count(); ++i) {
        const TParam& param = *Params->Items(i);
        // A parameter without a name is assigned by position to the index field with the same
        // number.
        TField* field = param.Name().empty() ? IndexFields(i) : FieldByName(param.Name());
        field->SetValue(param.Value());
      }
    };
    // Both ends of the range get the same values, which limits the table to records whose key
    // equals the parameters. Each end must be filled right after its SetRange call, before the
    // next one starts.
    SetRangeStart();
    fill();
    SetRangeEnd();
    fill();
    ApplyRange();
  } else if (Active()) {
    // Without parameters, an open table shows its full contents again.
    CancelRange();
  }
  PSReset();
}

std::string TArcaTable::PSGetKeyFields() {
  if (!Exists()) return {};
  UpdateIndexDefs();
  for (int32_t i = 0; i < IndexDefs().Count(); ++i) {
    const TIndexDef& index = *IndexDefs().Items(i);
    if ((index.Options() & (ixUnique | ixPrimary)) == 0) continue;
    bool all = true;
    // With no fields created yet there is nothing to check against, so the first unique or primary
    // index is accepted as it is.
    if (FieldCount() > 0)
      for (const std::string& name : FieldList(index.Fields())) all = all && FindField(name);
    if (all) return index.Fields();
  }
  return {};
}

// --- Query ---

std::unique_ptr<TIndexDefs> TArcaQuery::PSGetDefaultOrder() {
  TOrderByColumns columns;
  if (!ParseOrderByColumns(FText, columns)) return nullptr;
  std::string fields, descFields;
  auto add = [](std::string& List, const std::string& Name) {
    if (!List.empty()) List += ';';
    List += Name;
  };
  for (const TOrderByColumn& column : columns.Columns) {
    std::string name = column.Name;
    if (column.Number != 0) {
      // ORDER BY numbers count from 1, hence the -1 below. A number beyond the field list has no
      // field to name, so no order is reported.
      if (column.Number > FieldCount()) return nullptr;
      name = Fields()[column.Number - 1]->FieldName();
    }
    add(fields, name);
    // Descending columns appear in both lists: Name followed by City descending gives the fields
    // "Name;City" and the descending fields "City".
    if (column.Descending) add(descFields, name);
  }
  TIndexOptions options = 0;
  if (!descFields.empty()) options |= ixDescending;
  if (columns.CaseInsensitive) options |= ixCaseInsensitive;
  auto order = std::make_unique<TIndexDefs>(nullptr);
  order->Add({}, fields, options)->SetDescFields(descFields);
  return order;
}

std::unique_ptr<TParams> TArcaQuery::PSGetParams() const {
  auto copy = std::make_unique<TParams>();
  for (int32_t i = 0; i < FParams.Count(); ++i) {
    const TArcaParam& param = FParams.Items(i);
    TParam* target = copy->CreateParam(param.DataType(), param.Name());
    if (!param.IsNull()) target->SetValue(param.Value());
    target->SetBound(param.Bound());
  }
  return copy;
}

void TArcaQuery::PSSetParams(const TParams* Params) {
  if (Params == nullptr || Params->Count() == 0) return;
  for (int32_t i = 0; i < Params->Count(); ++i) {
    const TParam& source = *Params->Items(i);
    // Values go to the query's parameters of the same name; names that the query doesn't have are
    // ignored.
    if (TArcaParam* target = FParams.FindParam(source.Name())) {
      target->SetDataType(source.DataType());
      if (!source.IsNull()) target->SetValue(source.Value());
      target->SetBound(source.Bound());
    }
  }
  // Closed so that the next opening runs the query with the new values.
  Close();
}

std::string TArcaQuery::PSGetTableName() const {
  // The word after the first FROM, INTO or UPDATE outside quotes.
  std::vector<std::string> words;
  std::string word;
  char quote = 0;
  for (const char c : FSQL) {
    if (quote != 0) {
      // The closing quote ends the word, so a quoted name may contain spaces: FROM "Order Lines"
      // gives the words FROM and Order Lines.
      if (c == quote) {
        words.push_back(word);
        word.clear();
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '"' || c == '[') {
      quote = c == '[' ? ']' : '"';
    } else if (std::isspace(static_cast<unsigned char>(c)) || c == ',' || c == '(' || c == ';') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  // Stops one word before the end, since a keyword in last place has no name after it.
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    std::string keyword = words[i];
    for (char& c : keyword) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (keyword == "FROM" || keyword == "INTO" || keyword == "UPDATE") return words[i + 1];
  }
  return {};
}

void TArcaQuery::PSSetCommandText(const std::string& CommandText) {
  if (!CommandText.empty()) SetSQL(CommandText);
}

}  // namespace arca
