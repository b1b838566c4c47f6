// Preparation of CREATE TABLE, CREATE INDEX and ALTER TABLE: the engine's field and index
// definitions from the statement's column and index clauses, for the table statements'
// execution (table_execution.cpp).
#include <algorithm>
#include <string>

#include "dbengine/expr/expression_verifier.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/locale/locale_compare.h"

namespace arca {

namespace {

// Names that MatchKeyField accepts as key columns although no field definition carries them.
constexpr std::string_view kRecordIDName = "RecordID";
constexpr std::string_view kRecordHashName = "RecordHash";

bool SameName(std::string_view a, std::string_view b) {
  return CompareTextInsensitive(a, b) == 0;
}

}  // namespace

// Runs at the start of each preparation, so preparing again does not append to earlier
// definitions. FStructureAltered is not reset here: parsing may have set it for LAST AUTOINC.
void TDataQuery::ClearTableDefinitions() {
  FFieldDefinitions.clear();
  FIndexDefinitions = {};
  FIndexCount = 0;
}

bool TDataQuery::TargetTableExists() const {
  return FResultDataDirectory->DataTableExists(FResultTable->TableName(), false, false);
}

// Opens the target exclusively for the length of Read and closes it again, so the execution later
// starts from a closed cursor. Read must copy what it needs, as nothing may depend on the cursor
// once it is closed.
void TDataQuery::ReadTargetDefinitions(const std::function<void(TDataCursor&)>& Read) {
  TDataCursor& table = *FResultTable;
  table.SetExclusive(true);
  // Marks the open as a system one; both the normal and the failing path switch the mark off after
  // closing.
  table.SetSystemOpen(true);
  try {
    table.OpenCursor(false, false);
    Read(table);
  } catch (...) {
    try {
      table.CloseCursor(false);
    } catch (...) {
      // The failure of the read is the one reported.
    }
    table.SetSystemOpen(false);
    throw;
  }
  table.CloseCursor(false);
  table.SetSystemOpen(false);
}

// Copies a clause into the engine's form without checking it. The caller chooses FieldNum:
// PrepareCreateTable counts from 1, AlterFields continues after the highest number it found.
TFieldDefinition TDataQuery::NewFieldDefinition(const TCreateField& Field,
                                                uint16_t FieldNum) const {
  TFieldDefinition definition;
  definition.FieldNum = static_cast<int16_t>(FieldNum);
  definition.FieldName = Field.FFieldName;
  definition.Description = Field.FDescription;
  definition.DataType = Field.FDataType;
  definition.SubType = Field.FSubType;
  definition.Length = Field.FLength;
  definition.Decimals = Field.FDecimals;
  definition.Required = Field.FRequired;
  definition.CharCase = Field.FCharCase;
  definition.Default = Field.FDefaultValue;
  definition.Minimum = Field.FMinimumValue;
  definition.Maximum = Field.FMaximumValue;
  definition.Compression = Field.FCompression;
  return definition;
}

// Changes only what the clause gave and keeps the rest of the definition, including FieldNum, so
// key columns that refer to the number still match after a rename.
void TDataQuery::RedefineField(const TCreateField& Field, TFieldDefinition& Definition) {
  // Any given value marks the structure as altered, even one equal to the old value.
  auto change = [&](auto& target, const auto& value) {
    target = value;
    FStructureAltered = true;
  };
  // The type, subtype, length and decimals are replaced together: keeping the old length beside a
  // new type would mix two declarations.
  if (Field.FDataType != 0) {
    change(Definition.DataType, Field.FDataType);
    change(Definition.SubType, Field.FSubType);
    change(Definition.Length, Field.FLength);
    change(Definition.Decimals, Field.FDecimals);
  }
  if (!Field.FNewFieldName.empty()) change(Definition.FieldName, Field.FNewFieldName);
  if (Field.FDescriptionSet) change(Definition.Description, Field.FDescription);
  if (Field.FCharCaseSet) change(Definition.CharCase, Field.FCharCase);
  if (Field.FRequiredSet) change(Definition.Required, Field.FRequired);
  if (Field.FDefaultValueSet) change(Definition.Default, Field.FDefaultValue);
  if (Field.FMinimumValueSet) change(Definition.Minimum, Field.FMinimumValue);
  if (Field.FMaximumValueSet) change(Definition.Maximum, Field.FMaximumValue);
  if (Field.FCompressionSet) change(Definition.Compression, Field.FCompression);
}

// Returns the place in FFieldDefinitions, counted from 0, or -1. This is not the field number:
// after a move or a drop the two differ by any amount. Letter case is ignored.
int32_t TDataQuery::FindFieldDefinition(std::string_view Name) const {
  for (size_t i = 0; i < FFieldDefinitions.size(); ++i)
    if (SameName(FFieldDefinitions[i].FieldName, Name)) return static_cast<int32_t>(i);
  return -1;
}

// Gives the number by which a key refers to a column. A defined column is tried first, so one
// named RecordID wins over the built-in name. FFieldDefinitions must be filled before; a name
// found nowhere is reported at its own token.
uint16_t TDataQuery::MatchKeyField(const TCreateIndexField& Column) const {
  const int32_t position = FindFieldDefinition(Column.FFieldName);
  if (position >= 0) return static_cast<uint16_t>(FFieldDefinitions[position].FieldNum);
  if (SameName(Column.FFieldName, kRecordIDName)) return kRecordIDKeyField;
  if (SameName(Column.FFieldName, kRecordHashName)) return kRecordHashKeyField;
  Verifier().ExpectedTokenTypesError(*Column.FExpressionTokens, {etFIELD});
}

void TDataQuery::FillIndexDefinition(const TCreateIndex& Index,
                                     TIndexDefinition& Definition) const {
  // Starts from an empty definition, because the slot may hold a previous index, as in ALTER
  // TABLE.
  Definition = TIndexDefinition{};
  Definition.IndexName = Index.FIndexName;
  Definition.KeyUnique = Index.FUnique;
  Definition.KeyCaseInsensitive = Index.FCaseInsensitive;
  Definition.KeyCompressionType = static_cast<TIndexCompression>(Index.FCompressionLevel);
  Definition.NoKeyStatistics = Index.FNoKeyStats;
  for (const auto& column : Index.FFieldsList) {
    // Tested before the column is stored, so exactly kMaxIndexKeyFields columns pass and the next
    // one is reported at its own token instead of being written past the array.
    if (Definition.KeyFieldCount == kMaxIndexKeyFields)
      Verifier().GeneralError(
          *column->FExpressionTokens,
          "Maximum number of index columns (" + std::to_string(kMaxIndexKeyFields) + ") exceeded");
    const uint8_t key = Definition.KeyFieldCount++;
    Definition.KeyFields[key] = MatchKeyField(*column);
    // One descending column marks the whole key as descending, while the array tells which columns
    // are meant.
    if (column->FDescending) {
      Definition.KeyDescendingFields[key] = true;
      Definition.KeyDescending = true;
    }
  }
}

// Takes only the columns from the clause. The name and all other settings are fixed and overwrite
// what FillIndexDefinition set, so a DESC in the column list has no effect.
void TDataQuery::FillTextIndexDefinition(const TCreateIndex& Index) {
  TIndexDefinition& text = FIndexDefinitions[kTextIndexPos];
  FillIndexDefinition(Index, text);
  text.IndexName = kTextIndexName;
  text.KeyUnique = false;
  text.KeyDescending = false;
  text.KeyDescendingFields = {};
  text.KeyCaseInsensitive = false;
  text.KeyCompressionType = icFull;
  text.NoKeyStatistics = true;
}

// The primary-key clause (a column's PRIMARY KEY or the table's constraint, both without a name)
// takes slot 0 wherever it stands; without one the first index clause does. Every other clause
// takes the next secondary slot.
void TDataQuery::FillTableIndexes() {
  const TCreateIndex* primary = nullptr;
  // An empty name marks a primary-key clause; the first one found is taken.
  for (const auto& index : FCreateIndexes)
    if (index->FIndexName.empty()) {
      primary = index.get();
      break;
    }
  // Example: with only A UNIQUE and B UNIQUE declared, the index on A goes to slot 0 and the one
  // on B to slot 1.
  if (primary == nullptr && !FCreateIndexes.empty()) primary = FCreateIndexes.front().get();
  if (primary == nullptr)
    FIndexDefinitions[kPrimaryIndexPos] = AutoPrimaryIndexDefinition();
  else
    FillIndexDefinition(*primary, FIndexDefinitions[kPrimaryIndexPos]);
  for (const auto& index : FCreateIndexes) {
    if (index.get() == primary) continue;
    if (FIndexCount == kMaxSecondaryIndexes)
      Verifier().GeneralError(index->FLine, index->FColumn,
                              "Maximum number of secondary indexes (" +
                                  std::to_string(kMaxSecondaryIndexes) + ") exceeded");
    // Incremented before use, so the first secondary index lands in slot 1 and FIndexCount ends as
    // the number of secondary indexes.
    FillIndexDefinition(*index, FIndexDefinitions[++FIndexCount]);
  }
  if (FCreateTextIndex != nullptr) FillTextIndexDefinition(*FCreateTextIndex);
}

// The fields come before the indexes, because FillTableIndexes turns column names into field
// numbers through FFieldDefinitions.
void TDataQuery::PrepareCreateTable() {
  ClearTableDefinitions();
  CreateResultCursor();
  uint16_t number = 0;
  for (const auto& field : FCreateFields)
    FFieldDefinitions.push_back(NewFieldDefinition(*field, ++number));
  FillTableIndexes();
}

// Reads the table's fields only to resolve the index columns. The existing indexes are not loaded:
// slot 1 holds the new one alone, and ExecuteCreateIndex adds it to the table.
void TDataQuery::PrepareCreateIndex() {
  ClearTableDefinitions();
  CreateResultCursor();
  ReadTargetDefinitions([&](TDataCursor& table) {
    for (uint16_t position = 1; position <= table.PhysicalFieldCount(); ++position)
      FFieldDefinitions.push_back(*table.GetPhysicalFieldDefinitionByPos(position));
    FIndexCount = 1;
    FillIndexDefinition(*FCreateIndexes.front(), FIndexDefinitions[1]);
  });
}

// Fills in from the table each option the statement left out, since AlterTable is passed the full
// set. The Set flags stay false for these, so another preparation reads them afresh.
void TDataQuery::AlterTableOptions(TDataCursor& Table) {
  const bool textSettings = FStopWordsSet || FSpaceCharsSet || FIncludeCharsSet;
  const bool given = FEncryptedSet || FLocaleIDSet || FIndexPageSizeSet || FBlobBlockSizeSet ||
                     FDescriptionSet || FUserMajorVersionSet || FUserMinorVersionSet;
  if (given || textSettings) FStructureAltered = true;
  if (!FEncryptedSet) {
    // The password goes with the encryption flag; both come from the statement or both from the
    // table.
    FEncrypted = Table.Encrypted();
    FEncryptionPassword = Table.Password();
  }
  if (!FLocaleIDSet) FLocaleID = Table.LocaleID();
  if (!FIndexPageSizeSet) FIndexPageSize = Table.IndexPageSize();
  if (!FBlobBlockSizeSet) FBlobBlockSize = Table.BlobBlockSize();
  if (!FDescriptionSet) FDescription = Table.Description();
  if (!FUserMajorVersionSet) FUserMajorVersion = Table.UserMajorVersion();
  if (!FUserMinorVersionSet) FUserMinorVersion = Table.UserMinorVersion();
}

void TDataQuery::AlterFields(TDataCursor& Table) {
  // Tracks the highest field number before any clause is applied, so a column added after a DROP
  // does not take over the dropped one's number. With fields 1, 2 and 5 the first added column
  // gets 6.
  int16_t highest = 0;
  for (uint16_t position = 1; position <= Table.PhysicalFieldCount(); ++position) {
    const TFieldDefinition& field = *Table.GetPhysicalFieldDefinitionByPos(position);
    highest = std::max(highest, field.FieldNum);
    // Hidden fields (only result tables have them) stand after all others and are dropped.
    if (field.Hidden) break;
    FFieldDefinitions.push_back(field);
  }
  for (const auto& entry : FCreateFields) {
    // Each clause works on the result of those before it: DROP A followed by ADD A is allowed, and
    // a column renamed earlier is found only by its new name.
    const TCreateField& field = *entry;
    const int32_t found = FindFieldDefinition(field.FFieldName);
    const size_t count = FFieldDefinitions.size();
    if (field.FAddField) {
      if (found >= 0) {
        if (field.FOnlyIfNotExists) continue;
        Verifier().GeneralError(*field.FExpressionTokens,
                                "Duplicate " + field.FFieldName + " column not allowed");
      }
      TFieldDefinition added = NewFieldDefinition(field, static_cast<uint16_t>(++highest));
      // AT counts from 1. With three columns, AT 2 inserts at index 1, while AT 9 or no AT
      // appends.
      const bool within = field.FAtPos >= 1 && field.FAtPos <= count;
      FFieldDefinitions.insert(FFieldDefinitions.begin() + (within ? field.FAtPos - 1 : count),
                               std::move(added));
      FStructureAltered = true;
      continue;
    }
    if (found < 0) {
      if (field.FOnlyIfExists) continue;
      Verifier().ExpectedTokenTypesError(*field.FExpressionTokens, {etFIELD});
    }
    if (field.FDropField) {
      FFieldDefinitions.erase(FFieldDefinitions.begin() + found);
      FStructureAltered = true;
      continue;
    }
    size_t position = static_cast<size_t>(found);
    if (field.FAtPos != 0) {
      // A position past the end means the last place: with three columns AT 9 gives index 2.
      const size_t target = std::min<size_t>(field.FAtPos, count) - 1;
      if (target != position) {
        TFieldDefinition moved = std::move(FFieldDefinitions[position]);
        // The target is the final place, counted after the removal. Moving A to 3 in A, B, C
        // leaves B, C and then inserts at index 2, giving B, C, A.
        FFieldDefinitions.erase(FFieldDefinitions.begin() + position);
        FFieldDefinitions.insert(FFieldDefinitions.begin() + target, std::move(moved));
        position = target;
        FStructureAltered = true;
      }
    }
    // Runs after the move, with the position updated, so the changes reach the moved definition.
    RedefineField(field, FFieldDefinitions[position]);
  }
}

void TDataQuery::AlterIndexes(TDataCursor& Table) {
  FIndexCount = Table.IndexCount();
  // The limit is included because slot 0 is the primary index and does not count: two secondary
  // indexes fill slots 0 to 2. The text index has its own slot and is copied separately.
  for (uint8_t position = 0; position <= FIndexCount; ++position)
    FIndexDefinitions[position] = Table.GetIndexDefinition(position);
  FIndexDefinitions[kTextIndexPos] = Table.GetIndexDefinition(kTextIndexPos);
  bool primaryDropped = false;
  for (const auto& entry : FCreateIndexes) {
    const TCreateIndex& index = *entry;
    FStructureAltered = true;
    if (index.FDropIndex) {
      FIndexDefinitions[kPrimaryIndexPos] = AutoPrimaryIndexDefinition();
      // Allows DROP PRIMARY KEY followed by ADD PRIMARY KEY in one statement, although the open
      // table still has its old key.
      primaryDropped = true;
      continue;
    }
    // ADD is accepted when the table has only the automatic primary index or an earlier clause
    // dropped the key. REDEFINE does not pass through this test and replaces either kind.
    if (index.FAddIndex && !primaryDropped && !Table.AutoPrimaryIndex())
      Verifier().GeneralError(index.FLine, index.FColumn,
                              "Cannot REDEFINE an existing primary index using the ADD keyword");
    FillIndexDefinition(index, FIndexDefinitions[kPrimaryIndexPos]);
  }
  if (FCreateTextIndex != nullptr) {
    FillTextIndexDefinition(*FCreateTextIndex);
    FStructureAltered = true;
  }
}

// A missing table under IF EXISTS leaves the definitions empty, and ExecuteAlterTable makes the
// same test again before using them. AlterFields must run before AlterIndexes, so a new key can
// name a column added or renamed in the same statement.
void TDataQuery::PrepareAlterTable() {
  ClearTableDefinitions();
  CreateResultCursor();
  if (FOnlyIfExists && !TargetTableExists()) return;
  ReadTargetDefinitions([&](TDataCursor& table) {
    AlterTableOptions(table);
    AlterFields(table);
    AlterIndexes(table);
  });
}

}  // namespace arca
