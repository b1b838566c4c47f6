/*
 * Turns the text of one field into a typed value, with the parser chosen by the field's type. The
 * number and date parsers check the written form before they convert with std::from_chars, which
 * alone would stop quietly at the first character it cannot use. Integers and text are then held
 * against the field's limits, by functions that also check the keys put in place of references. A
 * reference is only split into its parts here, not looked up.
 */
#include "tools/archive_seed/seed_values.h"

#include <charconv>
#include <limits>

#include "tools/archive_seed/seed_error.h"
#include "tools/archive_seed/windows1252.h"

namespace archive_seed {
namespace {

bool IsDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

int64_t ParseInteger(std::string_view text, const std::string& file, int32_t line) {
  const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
  int64_t value = 0;
  // Twelve digits always fit int64_t, so 40000 for a small integer field gets as far as the range
  // check and its clearer message. A leading "+" is refused.
  if (!IsDigits(digits) || digits.size() > 12 ||
      std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc())
    throw SeedError(file, line, "\"" + std::string(text) + "\" is no integer");
  return value;
}

double ParseFloat(std::string_view text, const std::string& file, int32_t line) {
  const std::string_view number = text.starts_with('-') ? text.substr(1) : text;
  const size_t point = number.find('.');
  // "0.25" and "-3" pass; ".5", "5." and "1e3" do not, because each side of a point needs digits
  // and nothing else. This also keeps out "inf" and "nan", which from_chars would read.
  const bool wellFormed = point == std::string_view::npos ? IsDigits(number)
                                                          : IsDigits(number.substr(0, point)) &&
                                                                IsDigits(number.substr(point + 1));
  double value = 0;
  if (!wellFormed ||
      std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc())
    throw SeedError(file, line, "\"" + std::string(text) + "\" is no number");
  return value;
}

Date ParseDate(std::string_view text, const std::string& file, int32_t line) {
  const auto fail = [&] {
    return SeedError(file, line, "\"" + std::string(text) + "\" is no date (YYYY-MM-DD)");
  };
  // The length is tested first, so that the positions after it exist.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !IsDigits(text.substr(0, 4)) ||
      !IsDigits(text.substr(5, 2)) || !IsDigits(text.substr(8, 2)))
    throw fail();
  Date date;
  std::from_chars(text.data(), text.data() + 4, date.Year);
  std::from_chars(text.data() + 5, text.data() + 7, date.Month);
  std::from_chars(text.data() + 8, text.data() + 10, date.Day);
  // 2000 is a leap year and 1900 is not, so 1900-02-29 is refused.
  const bool leap = (date.Year % 4 == 0 && date.Year % 100 != 0) || date.Year % 400 == 0;
  constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be known to lie in 1 to 12 before it indexes kDays.
  if (date.Year < 1 || date.Month < 1 || date.Month > 12 || date.Day < 1 ||
      date.Day > kDays[date.Month - 1] + (date.Month == 2 && leap ? 1 : 0))
    throw fail();
  return date;
}

// The text must have both braces, as ParseFieldValue checks. The first ": " splits it, so "{T: a:
// b}" has the title "a: b"; without one both parts stay empty and the text is refused.
Reference ParseReference(std::string_view text, const std::string& file, int32_t line) {
  const std::string_view inner = text.substr(1, text.size() - 2);
  const size_t colon = inner.find(": ");
  Reference reference;
  if (colon != std::string_view::npos) {
    reference.Table = std::string(inner.substr(0, colon));
    reference.Title = std::string(inner.substr(colon + 2));
  }
  if (reference.Table.empty() || reference.Title.empty() ||
      reference.Table.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") !=
          std::string::npos)
    throw SeedError(file, line, "a reference is written {TABLE: title}");
  return reference;
}

}  // namespace

void CheckTextSize(const FieldLayout& field, std::string_view text, const std::string& file,
                   int32_t line) {
  std::string bytes;
  Utf8ToWindows1252(text, bytes);
  // Only text fields have a limit, so a memo passes at any length. An "é" counts once here, though
  // it takes two bytes in UTF-8.
  if (field.Type == FieldType::Text && bytes.size() > field.Size)
    throw SeedError(file, line,
                    field.Name + " holds " + std::to_string(field.Size) +
                        " characters, the text has " + std::to_string(bytes.size()) +
                        " in Windows-1252");
}

void CheckIntegerRange(const FieldLayout& field, int64_t value, const std::string& file,
                       int32_t line) {
  const bool small = field.Type == FieldType::SmallInteger;
  const int64_t low =
      small ? std::numeric_limits<int16_t>::min() : std::numeric_limits<int32_t>::min();
  const int64_t high =
      small ? std::numeric_limits<int16_t>::max() : std::numeric_limits<int32_t>::max();
  // The value is still 64 bits wide, so nothing is cut off before the comparison. The limits
  // themselves are allowed: 32767 fits a small integer, 32768 does not.
  if (value < low || value > high)
    throw SeedError(file, line, std::to_string(value) + " is out of range for " + field.Name);
}

Value ParseFieldValue(const FieldLayout& field, std::string_view text, const std::string& file,
                      int32_t line) {
  // The size test comes first because front() of an empty view is undefined.
  const bool isReference = text.size() >= 2 && text.front() == '{' && text.back() == '}';
  switch (field.Type) {
    case FieldType::Text:
    case FieldType::Memo:
      // In a memo, text in braces stays plain text.
      if (isReference && field.Type == FieldType::Text) return ParseReference(text, file, line);
      CheckTextSize(field, text, file, line);
      return std::string(text);
    case FieldType::SmallInteger:
    case FieldType::Integer:
    case FieldType::AutoIncrement: {
      // An auto-increment field takes no reference: braces go on to ParseInteger, which refuses
      // them.
      if (isReference && field.Type != FieldType::AutoIncrement)
        return ParseReference(text, file, line);
      const int64_t value = ParseInteger(text, file, line);
      CheckIntegerRange(field, value, file, line);
      return static_cast<int32_t>(value);
    }
    case FieldType::Flag:
      if (text == "true") return true;
      if (text == "false") return false;
      throw SeedError(file, line, "a flag is true or false");
    case FieldType::Date:
      return ParseDate(text, file, line);
    case FieldType::Float:
      return ParseFloat(text, file, line);
    case FieldType::Graphic:
      break;
  }
  throw SeedError(file, line, field.Name + " is a graphic field: the sources give it no value");
}

}  // namespace archive_seed
