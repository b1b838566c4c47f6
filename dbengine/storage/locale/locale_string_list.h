// A sorted string list whose order and searches follow a locale id, case-insensitively
// (LocaleCompareStr with case ignored; locale id 0 is byte order after upper-casing). Word lists
// (text-index stop words, reserved words, function names) and name lists live in it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/string_list.h"

namespace arca {

class TLocaleStringList : public platform::TStringList {
 public:
  // Sorted, duplicates ignored: adding an item equal to one in the list adds nothing.
  TLocaleStringList();

  int32_t GetLocaleID() const { return FLocaleID; }
  // A sorted list is sorted again in the new locale's order.
  void SetLocaleID(int32_t value);

  // Whole-text binary search (see FindPartial for the search rule).
  bool Find(const std::string& s, int32_t& index) override;
  // Sorts an unsorted list by the list's comparison.
  void Sort() override;

  // Binary search in which an item ending in "*" is a prefix pattern: only its characters before
  // the "*" are compared with the start of the text (SYS* finds every text that begins with sys).
  virtual bool FindUsingPartials(const std::string& s, int32_t& index);
  // Binary search from the given index (the low bound) comparing at most the first partialLength
  // characters of item and text; true with index at the first item that starts like the text,
  // otherwise false with index where the text would be inserted.
  virtual bool FindPartial(const std::string& s, int32_t& index, int32_t partialLength);

 protected:
  int32_t FLocaleID = 0;

 private:
  static int CompareItems(platform::TStringList& list, int32_t index1, int32_t index2);
  // The binary search of every find: lo starts at index; compare(item, text) orders an item
  // against the text. Index ends at the first item at or above the text, so a prefix search that
  // several items match gives the first of them.
  template <typename Compare>
  bool Search(int32_t& index, Compare compare);
};

}  // namespace arca
