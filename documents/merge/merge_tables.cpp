/*
 * Puts a reusable table component on the wanted table, clearing any filter first and setting the
 * index last.
 */
#include "documents/merge/merge_tables.h"

#include "dbengine/components/arca_table.h"

namespace tessaro {

void ApriTabellaStampa(arca::TArcaTable& table, const std::string& sessionName,
                       const std::string& folder, const std::string& tableName,
                       const std::string& indexName) {
  if (table.Filtered()) table.SetFiltered(false);
  if (!table.Filter().empty()) table.SetFilter({});
  // Only the table name is compared, not session or folder; the names are set while the table is
  // closed.
  if (!table.Active() || table.TableName() != tableName) {
    table.Close();
    table.SetIndexName({});
    table.SetSessionName(sessionName);
    table.SetDatabaseName(folder);
    table.SetTableName(tableName);
    table.Open();
  }
  if (table.IndexName() != indexName) table.SetIndexName(indexName);
}

}  // namespace tessaro
