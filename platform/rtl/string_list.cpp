/*
 * Keeps strings with their object pointers in one vector and, when sorted, in the order given by
 * CompareStrings. Sorted lookups and additions go through Find, whose binary search is right only
 * while the items are in that order, so calls that could break it are refused and a change of the
 * rule sorts the list again. Changes of the items are bracketed by Changing and Changed, which
 * stay silent inside an update block. Sorting works only while the sorted flag is off, so the code
 * that turns it on sorts first.
 */
#include "platform/rtl/string_list.h"

#include <algorithm>
#include <utility>

namespace platform {

namespace {

// Folding goes to upper case, so '_' (95) sorts after the letters (65 to 90). Unsigned bytes put
// values above 127 after ASCII.
unsigned char FoldAscii(unsigned char c) {
  return c >= 'a' && c <= 'z' ? c - 32 : c;
}

}  // namespace

int TStringList::CompareItems(TStringList& list, int32_t index1, int32_t index2) {
  return list.CompareStrings(list.items_[index1].String, list.items_[index2].String);
}

int32_t TStringList::Add(const std::string& s) {
  return AddObject(s, nullptr);
}

int32_t TStringList::AddObject(const std::string& s, void* object) {
  int32_t index = Count();
  // Count is the place for an unsorted list, where duplicates are not looked for. On a sorted list
  // Find replaces it with the insertion place, even when it returns false.
  if (sorted_ && Find(s, index)) {
    if (duplicates_ == dupIgnore) return index;
    if (duplicates_ == dupError) throw EStringListError("String list does not allow duplicates");
  }
  InsertItem(index, s, object);
  return index;
}

void TStringList::Insert(int32_t index, const std::string& s) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  // The limit is Count + 1 because inserting at Count, behind the last item, is allowed.
  CheckIndex(index, Count() + 1);
  InsertItem(index, s, nullptr);
}

void TStringList::Delete(int32_t index) {
  // The index is checked before Changing, so a refused call fires no event.
  CheckIndex(index, Count());
  Changing();
  items_.erase(items_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  if (items_.empty()) return;
  Changing();
  items_.clear();
  Changed();
}

int32_t TStringList::IndexOf(const std::string& s) {
  if (sorted_) {
    int32_t index;
    return Find(s, index) ? index : -1;
  }
  for (int32_t i = 0; i < Count(); ++i)
    if (CompareStrings(items_[i].String, s) == 0) return i;
  return -1;
}

// Narrows lo and hi until lo is the first item not below s. For "B" in A, C, D the middle C is
// above it, then A is below it, and index ends at 1.
bool TStringList::Find(const std::string& s, int32_t& index) {
  bool found = false;
  int32_t lo = 0, hi = Count() - 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const int c = CompareStrings(items_[mid].String, s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Setting lo above hi ends the loop at this match. With dupAccept the search goes on to
        // the left instead, so index ends at the first of the equal items.
        if (duplicates_ != dupAccept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

void TStringList::Sort() {
  CustomSort(CompareItems);
}

void TStringList::CustomSort(TStringListSortCompare compare) {
  // A sorted list must keep the order Find relies on, so another comparison is not applied to it.
  if (sorted_ || Count() <= 1) return;
  Changing();
  QuickSort(0, Count() - 1, compare);
  Changed();
}

const std::string& TStringList::Strings(int32_t index) const {
  CheckIndex(index, Count());
  return items_[index].String;
}

void TStringList::SetStrings(int32_t index, const std::string& s) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(index, Count());
  Changing();
  items_[index].String = s;
  Changed();
}

void* TStringList::Objects(int32_t index) const {
  CheckIndex(index, Count());
  return items_[index].Object;
}

void TStringList::SetObjects(int32_t index, void* object) {
  CheckIndex(index, Count());
  Changing();
  items_[index].Object = object;
  Changed();
}

void TStringList::SetSorted(bool value) {
  if (sorted_ == value) return;
  // Sort must run before the flag is set, because CustomSort does nothing on a sorted list. Equal
  // strings already in the list stay.
  if (value) Sort();
  sorted_ = value;
}

void TStringList::SetCaseSensitive(bool value) {
  if (caseSensitive_ == value) return;
  caseSensitive_ = value;
  Resort();
}

void TStringList::SetCapacity(int32_t value) {
  if (value < Count()) throw EStringListError(Format("List capacity out of bounds (%d)", value));
  items_.reserve(size_t(value));
}

int TStringList::CompareStrings(const std::string& s1, const std::string& s2) const {
  if (caseSensitive_) {
    const int c = s1.compare(s2);
    return (c > 0) - (c < 0);
  }
  const size_t n = std::min(s1.size(), s2.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = FoldAscii(s1[i]), y = FoldAscii(s2[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // When the common part is equal the shorter string comes first: "ab" sorts before "ABC" when
  // case is ignored.
  return s1.size() == s2.size() ? 0 : s1.size() < s2.size() ? -1 : 1;
}

void TStringList::Resort() {
  if (!sorted_) return;
  // With the flag still on, SetSorted would return at once and the items would keep their old
  // order.
  sorted_ = false;
  SetSorted(true);
}

void TStringList::CheckIndex(int32_t index, int32_t limit) const {
  if (index < 0 || index >= limit)
    throw EStringListError(Format("List index out of bounds (%d)", index));
}

void TStringList::InsertItem(int32_t index, const std::string& s, void* object) {
  Changing();
  items_.insert(items_.begin() + index, TItem{s, object});
  Changed();
}

void TStringList::BeginUpdate() {
  // Changing is silent once the count is above 0, so it has to run before the count goes up.
  // Nested blocks fire nothing.
  if (updateCount_ == 0) Changing();
  ++updateCount_;
}

void TStringList::EndUpdate() {
  // The count drops before Changed for the same reason. A call without a matching BeginUpdate does
  // nothing.
  if (updateCount_ > 0 && --updateCount_ == 0) Changed();
}

void TStringList::Changing() {
  if (updateCount_ > 0 || !OnChanging) return;
  // The handler is called through a copy, so it can replace or clear the event while it runs.
  const TNotifyEvent handler = OnChanging;
  handler(this);
}

void TStringList::Changed() {
  if (updateCount_ > 0 || !OnChange) return;
  const TNotifyEvent handler = OnChange;
  handler(this);
}

// Hoare partitioning around the middle item, comparing by index as the callback expects. The
// scans are bounded, so a comparison that is not a consistent order cannot run past the range.
void TStringList::QuickSort(int32_t lo, int32_t hi, TStringListSortCompare compare) {
  while (lo < hi) {
    // The pivot is kept as an index, so it has to follow its item when a swap moves it. For 3, 1,
    // 2 the pivot is index 1; swapping items 0 and 1 gives 1, 3, 2 and the pivot becomes index 0.
    int32_t i = lo, j = hi, pivot = (lo + hi) / 2;
    do {
      while (i < hi && compare(*this, i, pivot) < 0) ++i;
      while (j > lo && compare(*this, j, pivot) > 0) --j;
      if (i <= j) {
        if (i != j) std::swap(items_[i], items_[j]);
        if (pivot == i)
          pivot = j;
        else if (pivot == j)
          pivot = i;
        ++i;
        --j;
      }
    } while (i <= j);
    // Recurse into the smaller part and loop over the larger one.
    if (j - lo < hi - i) {
      // Recursing only into the smaller part keeps the recursion depth logarithmic, even for badly
      // split ranges.
      if (lo < j) QuickSort(lo, j, compare);
      lo = i;
    } else {
      if (i < hi) QuickSort(i, hi, compare);
      hi = j;
    }
  }
}

}  // namespace platform
