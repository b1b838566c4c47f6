// A list of strings, each with an optional object pointer, that can keep itself sorted.
//
// Unsorted, strings stay where they are added or inserted. Sorted, Add places each string at its
// place in the order (found by Find's binary search) and the Duplicates policy decides what
// happens to a string equal to one in the list. The base order compares bytes, or bytes with
// ASCII letters folded when the list is not case-sensitive (the default); descendants give other
// orders by overriding CompareStrings, Find and Sort.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/component.h"
#include "platform/rtl/sysutils.h"

namespace platform {

// A list index or capacity out of range, a refused duplicate, a change not allowed on a sorted
// list.
class EStringListError : public Exception {
 public:
  using Exception::Exception;
};

enum TDuplicates {
  dupIgnore,  // adding a string equal to one in the list adds nothing
  dupAccept,  // the equal string is added
  dupError,   // adding it raises EStringListError
};

class TStringList;

// Compares the items at two indexes: below 0, 0 or above 0.
using TStringListSortCompare = int (*)(TStringList& list, int32_t index1, int32_t index2);

class TStringList : public TObject {
 public:
  TStringList() = default;
  ~TStringList() override = default;

  // Appends the string (unsorted) or inserts it at its place (sorted); returns its index, or for
  // an ignored duplicate the index of the equal item.
  int32_t Add(const std::string& s);
  int32_t AddObject(const std::string& s, void* object);
  // Inserts at index (0 to Count); refused on a sorted list.
  void Insert(int32_t index, const std::string& s);
  void Delete(int32_t index);
  void Clear();

  // The index of the first item equal to s, or -1 (a binary search when sorted).
  int32_t IndexOf(const std::string& s);
  // Binary search of a sorted list: true when an item equals s; index is that item (the first of
  // equal ones unless duplicates are accepted) or the place where s would be inserted.
  virtual bool Find(const std::string& s, int32_t& index);
  // Sorts an unsorted list by CompareStrings; does nothing for a sorted list, which is in order.
  virtual void Sort();
  // Sorts an unsorted list with the comparison (not stable); does nothing for a sorted list.
  void CustomSort(TStringListSortCompare compare);

  int32_t Count() const { return int32_t(items_.size()); }
  const std::string& Strings(int32_t index) const;
  // Replaces the string at index; refused on a sorted list.
  void SetStrings(int32_t index, const std::string& s);
  void* Objects(int32_t index) const;
  void SetObjects(int32_t index, void* object);

  bool Sorted() const { return sorted_; }
  // Turning sorting on sorts the list.
  void SetSorted(bool value);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates value) { duplicates_ = value; }
  bool CaseSensitive() const { return caseSensitive_; }
  // A sorted list is sorted again by the new rule.
  void SetCaseSensitive(bool value);
  // Changes between BeginUpdate and the matching EndUpdate fire OnChanging once at the start and
  // OnChange once at the end.
  void BeginUpdate();
  void EndUpdate();
  // Fired before and after every change of the strings, their objects or their order.
  TNotifyEvent OnChanging;
  TNotifyEvent OnChange;

  int32_t Capacity() const { return int32_t(items_.capacity()); }
  // Reserves room for at least value items; below Count raises EStringListError.
  void SetCapacity(int32_t value);

 protected:
  virtual int CompareStrings(const std::string& s1, const std::string& s2) const;
  // Sorts a sorted list again (after its order changed).
  void Resort();

 private:
  struct TItem {
    std::string String;
    void* Object = nullptr;
  };

  static int CompareItems(TStringList& list, int32_t index1, int32_t index2);
  void CheckIndex(int32_t index, int32_t limit) const;
  void InsertItem(int32_t index, const std::string& s, void* object);
  void QuickSort(int32_t lo, int32_t hi, TStringListSortCompare compare);
  void Changing();
  void Changed();

  std::vector<TItem> items_;
  bool sorted_ = false;
  TDuplicates duplicates_ = dupIgnore;
  bool caseSensitive_ = false;
  int32_t updateCount_ = 0;
};

}  // namespace platform
