/*
 * Checks the conversion of UTF-8 text to Windows-1252 and the status it returns, using one table
 * of texts that must give exact bytes and one of texts that must be refused.
 */
#include "tools/archive_seed/windows1252.h"

#include <gtest/gtest.h>

namespace archive_seed {
namespace {

// From A0 upwards the byte equals the code point, as with à, U+00E0. Bytes 80 to 9F need a lookup:
// the euro sign, U+20AC, becomes 80.
TEST(Windows1252, EncodesLatinAndTheHighControlBlock) {
  const struct {
    const char* Utf8;
    const char* Bytes;
  } cases[] = {
      {"Finalità", "Finalit\xE0"}, {"\xE2\x82\xAC", "\x80"},  // euro sign
      {"\xE2\x80\x99", "\x92"},                               // right single quotation mark
      {"\xC5\xB8", "\x9F"},                                   // Y with diaeresis
      {"\xE2\x80\xA6", "\x85"},                               // ellipsis
      {"\xC3\xBF", "\xFF"},        {"", ""},
  };
  for (const auto& c : cases) {
    std::string bytes;
    EXPECT_EQ(Utf8ToWindows1252(c.Utf8, bytes), EncodeStatus::Encoded) << c.Utf8;
    EXPECT_EQ(bytes, c.Bytes) << c.Utf8;
  }
}

// Malformed input and well-formed characters without a byte must give different statuses. The
// emoji is a valid four-byte sequence and so counts as missing, not as bad UTF-8.
TEST(Windows1252, RefusesBadUtf8AndMissingCharacters) {
  const struct {
    const char* Utf8;
    EncodeStatus Status;
  } cases[] = {
      {"a\x80", EncodeStatus::InvalidUtf8},         // lone continuation byte
      {"\xC0\xAF", EncodeStatus::InvalidUtf8},      // overlong "/"
      {"\xC3", EncodeStatus::InvalidUtf8},          // cut short
      {"\xED\xA0\x80", EncodeStatus::InvalidUtf8},  // surrogate
      {"\xF8\x88\x80\x80", EncodeStatus::InvalidUtf8},
      {"\xE2\x89\xA5", EncodeStatus::NotInWindows1252},      // greater-than or equal
      {"\xC2\x81", EncodeStatus::NotInWindows1252},          // C1 control
      {"\xF0\x9F\x98\x80", EncodeStatus::NotInWindows1252},  // emoji
  };
  for (const auto& c : cases) {
    std::string bytes;
    EXPECT_EQ(Utf8ToWindows1252(c.Utf8, bytes), c.Status) << c.Utf8;
  }
}

}  // namespace
}  // namespace archive_seed
