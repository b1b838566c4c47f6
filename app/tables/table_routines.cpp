/*
 * Opens, saves and copies tables and prepares queries for callers that own the components, keeping
 * no state between calls. ApriTabellaDB either reuses an open component or closes it and binds it
 * anew. Pending edits are then posted by SalvaTabella, singly or for a whole owner through
 * SalvaTabelleForm, while CopiaCampi posts only on request.
 */
#include "app/tables/table_routines.h"

#include "app/tables/field_hooks.h"
#include "platform/data/field.h"

namespace tessaro {

void ApriTabellaDB(arca::TArcaTable& table, arca::TArcaSession* session,
                   const std::string& databaseName, const std::string& tableName,
                   const std::string& indexName, bool exclusive, bool upgrade) {
  if (table.Filtered())
    table.SetFiltered(false);  // (switching it off again moves to the first row)
  table.SetFilter("");
  table.SetIndexName("");
  // On this path the session, exclusive and upgrade arguments have no effect either.
  if (table.Active() && table.TableName() == tableName) {
    // The index name was cleared above, so a requested index has to be set again here even if it
    // was the one in use.
    if (table.IndexName() != indexName) table.SetIndexName(indexName);
    return;
  }
  table.Close();
  if (session != nullptr) table.SetSessionName(session->SessionName());
  table.SetDatabaseName(databaseName);
  table.SetTableName(tableName);
  table.SetExclusive(exclusive);
  // Runs after the names are set, since they say which table to upgrade, and before the table is
  // opened.
  if (upgrade) table.UpgradeTable();
  table.Open();
  table.SetIndexName(indexName);
  // The early return above skips this loop, so the handlers are attached only when the table is
  // opened here.
  for (platform::TField* field : table.Fields())
    if (field->DataType() == platform::ftBCD) field->OnGetText = TestoCampoNumerico;
}

void ImpostaQueryDB(arca::TArcaQuery& query, arca::TArcaSession* session,
                    const std::string& databaseName, bool readOnly) {
  query.SetDatabaseName(databaseName);
  if (session != nullptr) query.SetSessionName(session->SessionName());
  query.SetReadOnly(readOnly);
}

void SalvaTabella(platform::TDataSet& dataSet) {
  if (dataSet.Active() &&
      (dataSet.State() == platform::dsEdit || dataSet.State() == platform::dsInsert))
    dataSet.Post();
}

void SalvaTabelleForm(const platform::TComponent& owner, bool flush) {
  for (int32_t i = 0; i < owner.ComponentCount(); ++i) {
    // Components of other kinds, queries included, give null here and are passed over.
    auto* table = dynamic_cast<arca::TArcaTable*>(owner.Components(i));
    if (table == nullptr || !table->Active()) continue;
    SalvaTabella(*table);
    // Comes after the post, so that the row just posted is among the buffers written.
    if (flush) table->FlushBuffers();
  }
}

void CopiaCampi(platform::TDataSet& source, platform::TDataSet& target, bool append, bool post) {
  if (append)
    target.Append();
  else
    target.Edit();
  // The target's fields drive the copy: extra source fields are ignored, and target fields without
  // a counterpart are not assigned.
  for (platform::TField* field : target.Fields()) {
    // Skipped so that the target row keeps its own number instead of taking the source's.
    if (field->DataType() == platform::ftAutoInc) continue;
    if (const platform::TField* from = source.FindField(field->FieldName()))
      field->AssignField(*from);
  }
  if (post) target.Post();
}

void EliminaTabellaMemoria(const std::string& tableName) {
  // The component is never opened; its database and table names are enough for the test and the
  // deletion.
  arca::TArcaTable table;
  table.SetDatabaseName("MEMORY");
  table.SetTableName(tableName);
  if (table.Exists()) table.DeleteTable();
}

}  // namespace tessaro
