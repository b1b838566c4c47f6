// Small routines over string lists: splitting a delimited text into a list, comparing two lists
// item by item and copying one list into another.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/rtl/string_list.h"

namespace arca {

// Clears the list, then adds every part of the text between delimiters in order. An empty text
// adds nothing and a trailing delimiter adds no empty last part; empty parts elsewhere are added.
void DelimitedStrToList(std::string_view text, char delimiter, platform::TStringList& list);

// True when both lists are absent, or both are given with the same count and every item equals
// the item at the same index by the locale's comparison with case ignored.
bool StringListsEqual(int32_t localeID, const platform::TStringList* first,
                      const platform::TStringList* second);

// Clears the target, gives it the source's capacity and adds the source's items (strings with
// their object pointers) in order; a sorted target places them by its own order and duplicates
// rule.
void CopyListItems(const platform::TStringList& source, platform::TStringList& target);

}  // namespace arca
