// The table that owns an index file in the index tests: a test table owner (1024-byte index
// pages) whose field definitions are looked up by number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/tablefiles/index_file.h"
#include "dbengine/storage/values/data_types.h"
#include "tests/dbengine/support/test_table_owner.h"

namespace arca::test_support {

class TTestIndexTable : public TTestTableOwner<TIndexFileOwner> {
 public:
  explicit TTestIndexTable(TDataEngine& Engine)
      : TTestTableOwner(Engine, "Keys", "Keys", "TestDB") {
    PageSize = 1024;
  }

  // Adds a field numbered by its position (from 1).
  void AddField(const std::string& Name, uint8_t DataType) {
    TFieldDefinition field;
    field.FieldNum = int16_t(FFields.size() + 1);
    field.FieldName = Name;
    field.DataType = DataType;
    FFields.push_back(field);
  }

  const TFieldDefinition* GetFieldDefinitionByNumber(int16_t FieldNum) override {
    if (FieldNum >= 1 && size_t(FieldNum) <= FFields.size()) return &FFields[size_t(FieldNum) - 1];
    return nullptr;
  }

 private:
  std::vector<TFieldDefinition> FFields;
};

// A secondary index definition over the given fields.
inline TIndexDefinition MakeIndexDefinition(const std::string& Name, uint16_t KeySize,
                                            std::initializer_list<uint16_t> Fields,
                                            bool Unique = false,
                                            TIndexCompression Compression = icNone) {
  TIndexDefinition definition;
  definition.IndexName = Name;
  definition.KeySize = KeySize;
  definition.KeyUnique = Unique;
  definition.KeyCompressionType = Compression;
  for (uint16_t field : Fields) definition.KeyFields[definition.KeyFieldCount++] = field;
  return definition;
}

}  // namespace arca::test_support
