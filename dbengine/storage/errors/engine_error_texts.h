// The engine's error texts and constant names, one row per engine error code.
//
// A text's placeholders ("%s" for a name, "%u" for a number) are filled, in order, from the
// last-error fields that the row names. A code without a text gives kUnknownErrorText.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dbengine/storage/errors/engine_error_codes.h"

namespace arca {

inline constexpr const char* kUnknownErrorText = "An unknown error occurred";

// Longest error text: longer texts are cut to their first kMaxErrorTextLength characters.
inline constexpr size_t kMaxErrorTextLength = 254;

// The last-error values a text can show.
struct TErrorTextContext {
  std::string_view RemoteName;
  std::string_view UserName;
  std::string_view DatabaseName;
  std::string_view TableName;
  std::string_view FieldName;
  std::string_view IndexName;
  std::string_view Message;
  std::string_view ProcedureName;
  std::string_view EventName;
  int32_t Line = 0;
  int32_t Column = 0;
  int32_t OSErrorNumber = 0;
  int32_t SessionID = 0;
};

// The code's text with its placeholders filled from the context, at most kMaxErrorTextLength
// characters.
std::string FormatEngineErrorText(TEngineErrorCode ErrorCode, const TErrorTextContext& Context);

// The code's constant name ("ARCA_NONE" for 0); empty for a code without one.
std::string_view EngineErrorConstantName(TEngineErrorCode ErrorCode);

}  // namespace arca
