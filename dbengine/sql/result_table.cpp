// The result table of a SELECT: the live-result rule, the table's fields (the result columns and
// the hidden helper columns of AVG, STDDEV and INTERSECT) and indexes, and saving a result into a
// table of the caller's choice.
#include <algorithm>
#include <array>
#include <vector>

#include "dbengine/cursor/table_definition_checks.h"
#include "dbengine/expr/expression_verifier.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/sql/statement_model.h"
#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/values/data_types.h"

namespace arca {

namespace {

constexpr size_t kMaxResultNameLength = 60;
constexpr size_t kMaxOriginLength = 100;
// Key fields of one index: the ORDER BY and GROUP BY keys of the primary index leave room for the
// RecordID that makes them unique.
constexpr size_t kMaxResultKeyFields = kMaxIndexKeyFields - 1;

// True for a column that shows a stored field unchanged. The range test on the number also makes
// sure that ColumnField can look up and copy the field's definition.
bool IsPlainColumn(const TResultField& column) {
  return !column.FIsExpression && column.FCalculationType == rcNone &&
         column.FSourceTable != nullptr && column.FFieldNum >= 1 &&
         column.FFieldNum <= column.FSourceTable->FieldCount();
}

// The field number is part of the name, so two AVG columns get different helper names, such as
// Sys__Avg__Count4 and Sys__Avg__Count6.
TFieldDefinition HelperField(uint16_t number, const std::string& name, uint8_t type) {
  TFieldDefinition field;
  field.FieldNum = static_cast<int16_t>(number);
  field.FieldName = name + std::to_string(number);
  field.DataType = type;
  field.Hidden = true;
  return field;
}

// A plain column starts from a copy of its source definition, any other from its computed type.
// Properties that belong to the source table, such as its defaults, limits and computed
// expression, are then removed, since result rows take their values as the query delivers them.
TFieldDefinition ColumnField(const TResultField& column) {
  TFieldDefinition field = IsPlainColumn(column)
                               ? *column.FSourceTable->FieldDefinition(column.FFieldNum)
                               : column.ResultTypeField();
  // The result holds values copied from the source, so the field becomes an ordinary integer and
  // does not number rows itself.
  if (field.DataType == dtInteger && field.SubType == stAutoInc) field.SubType = 0;
  field.FieldNum = static_cast<int16_t>(column.FResultNum);
  field.FieldName = column.FResultName.substr(0, kMaxResultNameLength);
  field.ExpressionField = false;
  field.ExpressionTokens = nullptr;
  field.CharCase = 0;
  field.Required = false;
  field.Default.clear();
  field.Minimum.clear();
  field.Maximum.clear();
  field.Compression = 0;
  field.Hidden = column.FIsHidden;
  field.FieldOrigin.clear();
  field.FieldDatabaseOrigin.clear();
  // Aggregates keep their origin too, because only expressions are left out: SUM(Qty) still names
  // the table and field it reads.
  if (!column.FIsExpression && column.FSourceTable != nullptr) {
    field.FieldOrigin =
        (column.FSourceTable->FTableName + "." + column.FFieldName).substr(0, kMaxOriginLength);
    if (column.FSourceTable->FDataDirectory != nullptr)
      field.FieldDatabaseOrigin =
          column.FSourceTable->FDataDirectory->Directory().substr(0, kMaxOriginLength);
  }
  return field;
}

// The descending flag has to be written first, because the second line moves KeyFieldCount on to
// the next slot.
void AddKeyField(TIndexDefinition& index, uint16_t number, bool descending) {
  index.KeyDescendingFields[index.KeyFieldCount] = descending;
  index.KeyFields[index.KeyFieldCount++] = number;
}

// The copy's progress goes to the statement.
bool RelayProgress(void* ClientData, uint16_t PercentDone) {
  static_cast<const TQueryStatement*>(ClientData)->DoProgress(PercentDone);
  return true;
}

}  // namespace

// Builds the field list, then the indexes that refer to it by number, and creates the table last.
// Index keys use the FFieldNum values that CheckItemColumns resolved, so those checks must come
// first.
void TDataQuery::CreateResultTable() {
  // Uses the largest BLOB block size among the query's own setting and its open source tables.
  int32_t blockSize = FBlobBlockSize;
  for (const auto& table : FSourceTables)
    if (table->FDataCursor != nullptr && table->FDataCursor->IsOpen())
      blockSize = std::max(blockSize, table->FDataCursor->BlobBlockSize());

  std::vector<TFieldDefinition> fields;
  std::array<TIndexDefinition, kMaxIndexDefinitions> indexes{};
  uint8_t secondary = 0;
  // An identity-only result has one integer field, no result columns and no index keys.
  if (FIdentityOnly) {
    TFieldDefinition identity;
    identity.FieldNum = 1;
    identity.FieldName = "Identity";
    identity.DataType = dtInteger;
    fields.push_back(identity);
  } else {
    // Result columns go in first, so each one's field number equals its FResultNum. Helper fields
    // added in between would shift the numbers that the index keys use.
    for (const auto& column : FResultFields) fields.push_back(ColumnField(*column));
    for (auto& column : FResultFields) {
      // Recomputed for each column, as earlier ones may have added helpers. With three columns of
      // which two are integer averages, the first gets 4 for its count and 5 for its sum, the
      // second 6 and 7.
      const auto next = static_cast<uint16_t>(fields.size() + 1);
      if (column->FCalculationType == rcAvg) {
        column->FCountNum = next;
        fields.push_back(HelperField(next, "Sys__Avg__Count", dtInteger));
        const uint8_t type = column->FResultDataType;
        // For these types the sum gets a float field of its own, which keeps fractions an integer
        // would lose. Averages of other types add only the count.
        if (type == dtDate || type == dtTime || type == dtInteger) {
          column->FSumNum = static_cast<uint16_t>(next + 1);
          fields.push_back(HelperField(column->FSumNum, "Sys__Avg__Sum", dtFloat));
        }
      } else if (column->FCalculationType == rcStdDev) {
        column->FCountNum = next;
        fields.push_back(HelperField(next, "Sys__StdDev__Count", dtInteger));
        column->FSumNum = static_cast<uint16_t>(next + 1);
        fields.push_back(HelperField(column->FSumNum, "Sys__StdDev__Sum", dtFloat));
      }
    }
    // One mark field is enough, however many INTERSECT queries are merged.
    const bool intersect = std::any_of(FMergeQueries.begin(), FMergeQueries.end(), [](auto& m) {
      return m->FMergeType == mtIntersect || m->FMergeType == mtIntersectAll;
    });
    if (intersect)
      fields.push_back(
          HelperField(static_cast<uint16_t>(fields.size() + 1), "Sys__Intersect__Mark", dtBoolean));

    // A single-row result has no groups to tell apart, so it gets no group keys or index.
    const bool severalGroups = FGroupedResult && !FSingleRowResult;
    TIndexDefinition& primary = indexes[kPrimaryIndexPos];
    if (!FOrderByFields.empty()) {
      if (FOrderByFields.size() > kMaxResultKeyFields)
        Verifier().GeneralError(*FOrderByFields[kMaxResultKeyFields]->FExpressionTokens,
                                "Maximum number of ORDER BY columns in a result (" +
                                    std::to_string(kMaxResultKeyFields) + ") exceeded");
      // The index as a whole counts as descending only if every ORDER BY item does; mixed
      // directions live in the flags of the single keys. The RecordID added after them is
      // ascending in either case.
      bool allDescending = true;
      for (const auto& entry : FOrderByFields) {
        AddKeyField(primary, entry->FFieldNum, entry->FDescending);
        allDescending = allDescending && entry->FDescending;
      }
      primary.KeyCaseInsensitive = FOrderByCaseInsensitive;
      primary.KeyDescending = allDescending;
      AddKeyField(primary, kRecordIDKeyField, false);
    } else if (severalGroups) {
      primary.IndexName = "GroupBy";
      for (const auto& entry : FGroupByFields) AddKeyField(primary, entry->FFieldNum, false);
      AddKeyField(primary, kRecordIDKeyField, false);
    } else if (!FSourceTables.empty()) {
      // The result keeps the order of the driver table's primary index.
      const TIndexDefinition& driver = FSourceTables.front()->FDataCursor->GetIndexDefinition(0);
      // Takes the driver's key fields in key order and adds the result columns that show them
      // unchanged. A key field that was not selected is skipped, so with driver key A, B and only
      // B selected, the key is B and RecordID. The count test keeps one slot free for the
      // RecordID.
      for (uint8_t k = 0; k < driver.KeyFieldCount; ++k)
        for (const auto& column : FResultFields)
          if (IsPlainColumn(*column) && column->FSourceTable == FSourceTables.front().get() &&
              column->FFieldNum == driver.KeyFields[k] && column->FResultDataType != dtBlob &&
              primary.KeyFieldCount < kMaxResultKeyFields)
            AddKeyField(primary, column->FResultNum, driver.KeyDescendingFields[k]);
      if (primary.KeyFieldCount > 0) AddKeyField(primary, kRecordIDKeyField, false);
    }
    // Without key fields the primary index keeps its default settings.
    if (primary.KeyFieldCount > 0) {
      primary.KeyUnique = true;
      primary.KeyCompressionType = icFull;
    }
    // The group index holds the grouping columns alone, without the RecordID that the primary
    // index appends. It takes precedence over DISTINCT, so a result with several groups gets no
    // Distinct index.
    if (severalGroups) {
      if (FGroupByFields.size() > kMaxResultKeyFields)
        Verifier().GeneralError(*FGroupByFields[kMaxResultKeyFields]->FExpressionTokens,
                                "Maximum number of GROUP BY columns in a result (" +
                                    std::to_string(kMaxResultKeyFields) + ") exceeded");
      TIndexDefinition& group = indexes[1];
      group.IndexName = "GroupBy";
      for (const auto& entry : FGroupByFields) AddKeyField(group, entry->FFieldNum, false);
      group.KeyCompressionType = icFull;
      secondary = 1;
    } else if (FDistinctResult) {
      TIndexDefinition& distinct = indexes[1];
      distinct.IndexName = "Distinct";
      // Keying on the record hash takes one key field no matter how many columns the result has.
      AddKeyField(distinct, kRecordHashKeyField, false);
      distinct.KeyCompressionType = icDuplicateByte;
      secondary = 1;
    }
  }

  TDataCursor& result = *FResultTable;
  result.SetExclusive(true);
  // Only a result that was given a table name outlives its use as a temporary table.
  result.SetTemporary(FResultTableName.empty());
  result.SetResultSet(true);
  result.SetSuppressTriggers(true);
  // The configured page size is a lower bound; it is raised when GetMaxPageSize asks for more for
  // these fields and indexes.
  const int32_t pageSize = std::max(FIndexPageSize, GetMaxPageSize(fields, secondary, indexes));
  const TCharSet none{};
  // The session opens the new encrypted table only with its password: one it does not know is
  // lent to it for the creation.
  TDataSession& session = result.DataDirectory().DataSession();
  // Only a password the session did not have is added, so the removal afterwards cannot take away
  // one it already held.
  const bool lendPassword = FEncrypted && !session.CheckForPassword(FEncryptionPassword);
  if (lendPassword) session.AddPassword(FEncryptionPassword);
  try {
    result.CreateTable(FLocaleID, FUserMajorVersion, FUserMinorVersion, FEncrypted,
                       FEncryptionPassword, FDescription, pageSize, blockSize, -1, nullptr, none,
                       none, true, fields, secondary, indexes, true);
  } catch (...) {
    // A failed creation must also return the password, or the session would keep it.
    if (lendPassword) session.DeletePassword(FEncryptionPassword);
    throw;
  }
  if (lendPassword) session.DeletePassword(FEncryptionPassword);
}

// Copies the result into another table. An in-place result is the first source table itself, so
// that cursor is copied; otherwise the separate result table is.
void TDataQuery::SaveResultToTable(std::string_view NewDataDirectoryName,
                                   std::string_view NewTableName, bool SendProgress) {
  TDataCursor* source = FInPlaceResult && !FSourceTables.empty()
                            ? FSourceTables.front()->FDataCursor.get()
                            : FResultTable.get();
  if (source == nullptr || !source->IsOpen()) ExecuteError("The statement has no result");
  // The callback holds a pointer to the statement, so it is cleared after success and failure
  // alike; the cursor would otherwise keep reporting to the statement during later work.
  source->SetProgressCallback(FQueryStatement, &RelayProgress);
  try {
    source->CopyTable(NewDataDirectoryName, NewTableName, true, SendProgress, true);
  } catch (...) {
    source->SetProgressCallback(nullptr, nullptr);
    throw;
  }
  source->SetProgressCallback(nullptr, nullptr);
}

}  // namespace arca
