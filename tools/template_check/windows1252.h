// Which texts the templates may hold: the merge works on 8-bit Windows-1252 text, so every
// character of a template source must have a Windows-1252 byte.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace template_check {

struct EncodingProblem {
  std::size_t offset;   // byte offset of the offending sequence in the UTF-8 text
  char32_t code_point;  // 0 when the bytes are not valid UTF-8
};

// The first place where `utf8` is not valid UTF-8 or holds a character without a Windows-1252
// byte; nothing when the whole text encodes.
std::optional<EncodingProblem> FindUnencodable(std::string_view utf8);

}  // namespace template_check
