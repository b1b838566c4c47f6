// Values as a seed source writes them, by field type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/archive_seed/seed_table.h"

namespace archive_seed {

// The value that text gives the field: text and memo as written, integers in decimal, flags
// "true" or "false", dates "YYYY-MM-DD", floats with a "." before the decimals, and for integer
// and text fields a reference "{TABLE: title}". Throws SeedError naming file and line.
Value ParseFieldValue(const FieldLayout& field, std::string_view text, const std::string& file,
                      int32_t line);

// Throws SeedError when a text value is longer than its field in Windows-1252 bytes.
void CheckTextSize(const FieldLayout& field, std::string_view text, const std::string& file,
                   int32_t line);

// Throws SeedError when an integer lies outside the range of its field's type.
void CheckIntegerRange(const FieldLayout& field, int64_t value, const std::string& file,
                       int32_t line);

}  // namespace archive_seed
