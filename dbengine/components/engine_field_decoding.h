// An engine field definition (TFieldDefinition of a table header) in the data framework's terms:
// framework field type by engine type and subtype, size, required flag and the texts the engine
// keeps per field, names converted to UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "dbengine/storage/values/field_definition.h"
#include "platform/data/db_types.h"

namespace arca {

enum TFieldCharCase : uint8_t { fcNoChange, fcLowerCase, fcUpperCase };

struct TDecodedFieldDef {
  int32_t FieldNo = 0;
  std::string Name;
  platform::TFieldType DataType = platform::ftUnknown;
  // Length of string, bytes and variable bytes; decimals of a decimal; 0 otherwise.
  int32_t Size = 0;
  bool Required = false;
  std::string DefaultValue;
  std::string MinValue;
  std::string MaxValue;
  std::string Description;
  TFieldCharCase CharCase = fcNoChange;
  uint8_t Compression = 0;
};

// Engine type and subtype of a framework field type; type 0 for one the engine cannot store.
std::pair<uint8_t, uint8_t> EngineDataType(platform::TFieldType Type);
// ftUnknown for a type that has no framework type.
platform::TFieldType EngineFieldType(uint8_t DataType, uint8_t SubType);
TDecodedFieldDef DecodeFieldDefinition(const TFieldDefinition& Definition);

}  // namespace arca
