// Writes small tables in the older formats (versions 0 to 5): data, index and BLOB files, plain
// or encrypted with the older byte scrambler, for the upgrade tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/storage/format/legacy_table_layout.h"

namespace arca::test_support {

struct TLegacyField {
  std::string Name;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  uint8_t Length = 0;  // strings
  uint8_t Decimals = 0;
  std::string Default;
};

// One field value: Null, or Number (integers, booleans; currency in ten-thousandths for decimal
// fields), Real (floats, dates and timestamps as TDateTime), Text (strings, BLOB contents).
struct TLegacyValue {
  bool Null = true;
  int64_t Number = 0;
  double Real = 0;
  std::string Text;
};

struct TLegacyRecord {
  int32_t ID = 0;
  bool Deleted = false;
  std::vector<TLegacyValue> Values;  // one per field
};

struct TLegacyTable {
  uint8_t Version = 0;
  std::vector<TLegacyField> Fields;
  std::vector<TLegacyRecord> Records;
  // Index entry 0 is the primary index; none writes no index file.
  std::vector<TLegacyIndexEntry> Indexes;
  bool DefaultPrimaryIndex = false;  // versions 3 to 5
  int32_t BlobBlockSize = 64;
  std::string Description = "legacy table";
  bool Encrypted = false;
  std::string Password;
  uint16_t LanguageID = 0;
  uint16_t SortID = 0;
};

// Writes Folder + Name + the three extensions; returns the number of BLOB blocks written.
int32_t WriteLegacyTable(const TLegacyTable& Table, const std::string& Folder,
                         const std::string& Name, const std::string& DataExtension,
                         const std::string& IndexExtension, const std::string& BlobExtension);

}  // namespace arca::test_support
