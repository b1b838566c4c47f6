// The query's scanner of SQL texts: splits a script into statements at ";" and turns every named
// parameter (":" and a name) into the engine's positional marker "?", collecting the names in
// text order. Quoted texts, bracketed names and comments are copied unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dbengine/components/arca_params.h"

namespace arca {

// Where the next statement of a script starts: a byte offset and its line and column (from 1).
struct TSQLPosition {
  size_t Offset = 0;
  int32_t Line = 1;
  int32_t Column = 1;
};

// The statement at Position: its text with "?" in place of each parameter (the ";" that ends it
// left out, the blanks and comments after it kept), Position moved to the next statement. With
// Params, the collection is cleared and receives one ftUnknown parameter per ":" in text order;
// ":" without a name still gets a parameter (with an empty name), so each later "?" keeps its own
// value.
std::string ParseSQLStatement(std::string_view SQL, TSQLPosition& Position, TArcaParams* Params);

}  // namespace arca
