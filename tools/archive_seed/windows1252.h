// UTF-8 to Windows-1252, the engine's code page.
#pragma once

#include <string>
#include <string_view>

namespace archive_seed {

enum class EncodeStatus { Encoded, InvalidUtf8, NotInWindows1252 };

// Puts the Windows-1252 bytes of a UTF-8 text into bytes. Stops at the first sequence that is no
// valid UTF-8, or at a character that Windows-1252 lacks (C1 control characters included).
EncodeStatus Utf8ToWindows1252(std::string_view text, std::string& bytes);

}  // namespace archive_seed
