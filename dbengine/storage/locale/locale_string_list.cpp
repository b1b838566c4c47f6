/*
 * Keeps a string list ordered by LocaleCompareStr with case ignored, and searches it by the same
 * rule. The find methods differ only in the item comparison they hand to Search.
 */
#include "dbengine/storage/locale/locale_string_list.h"

#include "dbengine/storage/locale/locale_compare.h"

namespace arca {

TLocaleStringList::TLocaleStringList() {
  SetSorted(true);
  SetDuplicates(platform::dupIgnore);
}

void TLocaleStringList::SetLocaleID(int32_t value) {
  if (FLocaleID == value) return;
  FLocaleID = value;
  // The items still stand in the old locale's order, where a binary search could miss them.
  Resort();
}

template <typename Compare>
bool TLocaleStringList::Search(int32_t& index, Compare compare) {
  bool found = false;
  int32_t lo = index, hi = Count() - 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const int c = compare(Strings(mid));
    if (c < 0) {
      lo = mid + 1;
    } else {
      // A match also lowers hi, so the search goes on to the first one: in a, b, b, c a search for
      // b hits index 1, then ends with lo at 1.
      hi = mid - 1;
      if (c == 0) found = true;
    }
  }
  index = lo;
  return found;
}

bool TLocaleStringList::Find(const std::string& s, int32_t& index) {
  index = 0;
  return Search(index, [&](const std::string& item) {
    return LocaleCompareStr(FLocaleID, item.c_str(), s.c_str(), 0, true);
  });
}

void TLocaleStringList::Sort() {
  CustomSort(CompareItems);
}

int TLocaleStringList::CompareItems(platform::TStringList& list, int32_t index1, int32_t index2) {
  const auto& self = static_cast<TLocaleStringList&>(list);
  return LocaleCompareStr(self.FLocaleID, list.Strings(index1).c_str(),
                          list.Strings(index2).c_str(), 0, true);
}

bool TLocaleStringList::FindUsingPartials(const std::string& s, int32_t& index) {
  index = 0;
  return Search(index, [&](const std::string& item) {
    if (item.empty() || item.back() != '*')
      return LocaleCompareStr(FLocaleID, item.c_str(), s.c_str(), 0, true);
    const int32_t prefix = int32_t(item.size()) - 1;
    if (prefix == 0) return 0;  // "*" alone: the empty prefix begins every text
    // The limit leaves the "*" out: "SYS*" compares three characters.
    return LocaleCompareStr(FLocaleID, item.c_str(), s.c_str(), prefix, true);
  });
}

bool TLocaleStringList::FindPartial(const std::string& s, int32_t& index, int32_t partialLength) {
  // A negative start would make mid an invalid index.
  if (index < 0) index = 0;
  return Search(index, [&](const std::string& item) {
    return LocaleCompareStr(FLocaleID, item.c_str(), s.c_str(), partialLength, true);
  });
}

}  // namespace arca
