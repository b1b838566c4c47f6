/*
 * Splits, compares and copies string lists through the list's public methods.
 */
#include "dbengine/storage/locale/string_list_utils.h"

#include <string>

#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/util/engine_strings.h"

namespace arca {

void DelimitedStrToList(std::string_view text, char delimiter, platform::TStringList& list) {
  // The list is cleared before the text is copied, so the text must not view a string the list
  // holds.
  list.Clear();
  std::string rest(text);
  while (!rest.empty()) list.Add(SplitFirst(rest, delimiter));
}

bool StringListsEqual(int32_t localeID, const platform::TStringList* first,
                      const platform::TStringList* second) {
  // With at least one pointer null, they are equal only if both are.
  if (first == nullptr || second == nullptr) return first == second;
  if (first->Count() != second->Count()) return false;
  for (int32_t i = 0; i < first->Count(); ++i) {
    if (LocaleCompareStr(localeID, first->Strings(i).c_str(), second->Strings(i).c_str(), 0,
                         true) != 0)
      return false;
  }
  return true;
}

void CopyListItems(const platform::TStringList& source, platform::TStringList& target) {
  // Clearing the target would otherwise destroy the items about to be copied.
  if (&source == &target) return;
  target.Clear();
  target.SetCapacity(source.Capacity());
  for (int32_t i = 0; i < source.Count(); ++i)
    target.AddObject(source.Strings(i), source.Objects(i));
}

}  // namespace arca
