/*
 * Formats text in two passes, first measuring and then writing, so the result has no fixed length
 * limit. Format and RaiseConvertError both go through FormatV.
 */
#include "platform/rtl/sysutils.h"

#include <cstdio>

namespace platform {

std::string FormatV(const char* format, va_list args) {
  va_list copy;
  // Measuring uses up an argument list, so it works on a copy and leaves args for the second pass.
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A formatting error (below 0) also gives an empty string.
  if (needed <= 0) return std::string();
  std::string text(static_cast<size_t>(needed), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  return text;
}

void RaiseConvertError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  throw EConvertError(std::move(text));
}

}  // namespace platform
