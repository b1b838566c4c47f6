/*
 * Compares and case-maps 8-bit text through constant per-locale tables. LocaleCompareStr and
 * CompareLocaleChars look up the locale's entry and fall back to plain bytes when there is none.
 * With an entry, CompareCollated skips the identical start of both texts and then draws collation
 * elements in step from two TElementStream objects. Case folding and the stop at a NUL are
 * template parameters, so one comparison serves terminated and sized text.
 */
#include "dbengine/storage/locale/locale_compare.h"

#include <algorithm>
#include <cstring>

#include "dbengine/storage/locale/locale_tables.h"

namespace arca {

namespace {

// Unsigned, because the bytes index 256-entry tables and a negative char would read before them.
const uint8_t* Bytes(const char* text) {
  return reinterpret_cast<const uint8_t*>(text ? text : "");
}

// Unsigned bytes up to and including the terminator, at most limit of them, optionally through a
// case map (which maps only 0 to 0).
int CompareTerminated(const uint8_t* a, const uint8_t* b, size_t limit, const uint8_t* caseMap) {
  if (!caseMap) {
    const int r =
        std::strncmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b), limit);
    // strncmp promises only the sign of its result, so it is reduced to -1, 0 or 1.
    return (r > 0) - (r < 0);
  }
  for (size_t i = 0; i < limit; ++i) {
    const uint8_t x = caseMap[a[i]], y = caseMap[b[i]];
    if (x != y) return x < y ? -1 : 1;
    // Both texts ended here. If only one had ended, its 0 would have differed from the other byte
    // and returned above.
    if (x == 0) return 0;
  }
  return 0;
}

// The contraction of a byte that may start one (entry is its weight entry) and the next byte.
const TCollationContraction* FindContraction(const TLocaleCollation& collation, uint32_t entry,
                                             uint8_t first, uint8_t second) {
  // The entry points at the first contraction with this First, and the table is sorted by First,
  // so the scan can stop at the first other value.
  const TCollationContraction* k = collation.Contractions + ContractionIndex(entry);
  const TCollationContraction* end = collation.Contractions + collation.ContractionCount;
  for (; k != end && k->First == first; ++k)
    if (k->Second == second) return k;
  return nullptr;
}

// The collation elements of at most `left` bytes from p, read through the case map when FoldCase
// is set; with Terminated a NUL byte ends the text.
template <bool FoldCase, bool Terminated>
class TElementStream {
 public:
  TElementStream(const TLocaleCollation& collation, const uint8_t* caseMap, const uint8_t* p,
                 size_t left)
      : collation_(collation), caseMap_(caseMap), p_(p), left_(left) {}

  // The next element, or 0 at the end.
  uint32_t Next() {
    // The rest of an expansion goes out before another byte is read: for ß = s s the first call
    // returns one s and leaves the second pending.
    if (pending_ != pendingEnd_) return *pending_++;
    while (left_ != 0) {
      if (Terminated && *p_ == 0) break;
      const uint8_t b = Map(*p_++);
      --left_;
      const uint32_t entry = collation_.Weights[b];
      if (entry < CollationSpecial) {
        if (entry) return entry;
        continue;
      }
      const uint32_t* list = collation_.Elements + ElementIndex(entry);
      uint32_t count = ElementCount(entry);
      // No contraction has a NUL second byte, so a terminator never pairs.
      if ((entry & CollationContractionStart) && left_ != 0) {
        // The second byte is mapped too, so with case folded "Ch" and "CH" find the same pair. A
        // limit that cuts between the two bytes leaves left_ at 0, and the first byte then stands
        // alone.
        if (const TCollationContraction* k = FindContraction(collation_, entry, b, Map(*p_))) {
          ++p_;
          --left_;
          list = collation_.Elements + k->ElementIndex;
          count = k->ElementCount;
        }
      }
      // A list may be empty; the byte is then skipped like an ignorable one.
      if (count) {
        pending_ = list + 1;
        pendingEnd_ = list + count;
        return *list;
      }
    }
    left_ = 0;
    return 0;
  }

 private:
  uint8_t Map(uint8_t b) const {
    // Without FoldCase the map is null and must not be read.
    if constexpr (FoldCase) return caseMap_[b];
    return b;
  }

  const TLocaleCollation& collation_;
  const uint8_t* caseMap_;
  const uint8_t* p_;
  size_t left_;
  // Elements of the current expansion or contraction still to be returned; equal pointers mean
  // none.
  const uint32_t* pending_ = nullptr;
  const uint32_t* pendingEnd_ = nullptr;
};

// Compares at most na bytes of a with at most nb bytes of b (both up to a NUL with Terminated).
template <bool FoldCase, bool Terminated>
int CompareCollated(const TLocaleCollation& collation, const uint8_t* caseMap, const uint8_t* a,
                    size_t na, const uint8_t* b, size_t nb) {
  // Identical leading bytes give identical elements; start at the last element boundary before
  // the first difference (a byte that may start a contraction can pair with the differing byte).
  size_t k = 0;
  const size_t n = std::min(na, nb);
  while (k < n && a[k] == b[k]) {
    if (Terminated && a[k] == 0) return 0;
    ++k;
  }
  if (k == na && k == nb) return 0;
  if (collation.ContractionCount) {
    // In the traditional Spanish order "cha" and "cza" first differ at index 1. Starting there
    // would compare h with z; stepping back to the c lets ch be read as one unit, which sorts
    // after c. The loop passes a whole run of such bytes, because in "aaa" the pairing depends on
    // where the run begins.
    while (k > 0) {
      const uint8_t previous = FoldCase ? caseMap[a[k - 1]] : a[k - 1];
      if (!(collation.Weights[previous] & CollationContractionStart)) break;
      --k;
    }
  }
  TElementStream<FoldCase, Terminated> x(collation, caseMap, a + k, na - k);
  TElementStream<FoldCase, Terminated> y(collation, caseMap, b + k, nb - k);
  int tertiary = 0;
  for (;;) {
    const uint32_t ex = x.Next(), ey = y.Next();
    if (ex == ey) {
      if (ex == 0) return tertiary;
      continue;
    }
    // An ended stream yields 0, below every primary rank, so the shorter text sorts first when it
    // is a prefix.
    if ((ex >> 8) != (ey >> 8)) return (ex >> 8) < (ey >> 8) ? -1 : 1;
    // Only the first tertiary difference is kept, and a later primary one overrides it: "Ab"
    // against "ac" notes 1 at the first letter but returns -1 at b against c.
    if (tertiary == 0) tertiary = ex < ey ? -1 : 1;
  }
}

template <bool Terminated>
int CompareWithEntry(const TLocaleTableEntry& entry, const uint8_t* a, size_t na, const uint8_t* b,
                     size_t nb, bool ignoreCase) {
  return ignoreCase
             ? CompareCollated<true, Terminated>(*entry.Collation, entry.UpperCase, a, na, b, nb)
             : CompareCollated<false, Terminated>(*entry.Collation, nullptr, a, na, b, nb);
}

void MapCase(char* text, const uint8_t* map) {
  if (!text) return;
  for (auto* p = reinterpret_cast<uint8_t*>(text); *p; ++p) *p = map[*p];
}

void MapCase(std::string& text, const uint8_t* map) {
  // Runs over the whole size, so an embedded NUL does not stop it as it does in the pointer
  // version.
  for (char& c : text) c = char(map[uint8_t(c)]);
}

const uint8_t* UpperCaseMap(int32_t localeID) {
  const TLocaleTableEntry* entry = localeID ? FindLocaleTableEntry(localeID) : nullptr;
  return entry ? entry->UpperCase : DefaultUpperCase;
}

const uint8_t* LowerCaseMap(int32_t localeID) {
  const TLocaleTableEntry* entry = localeID ? FindLocaleTableEntry(localeID) : nullptr;
  return entry ? entry->LowerCase : DefaultLowerCase;
}

}  // namespace

const TLocaleTableEntry* FindLocaleTableEntry(int32_t localeID) {
  // Linear probing that wraps from slot 255 to 0. An unknown id ends the loop only at a zero slot,
  // so the table must keep at least one.
  for (uint32_t slot = LocaleSlot(localeID);; slot = (slot + 1) % LocaleSlotCount) {
    const uint8_t index = LocaleTableSlots[slot];
    if (index == 0) return nullptr;
    if (LocaleTable[index - 1].LocaleID == localeID) return &LocaleTable[index - 1];
  }
}

int LocaleCompareStr(int32_t localeID, const char* first, const char* second, int32_t maxChars,
                     bool ignoreCase) {
  const uint8_t* a = Bytes(first);
  const uint8_t* b = Bytes(second);
  // Zero or a negative count means no limit; the terminator then ends each text.
  const size_t limit = maxChars > 0 ? size_t(maxChars) : SIZE_MAX;
  const TLocaleTableEntry* entry = localeID ? FindLocaleTableEntry(localeID) : nullptr;
  if (!entry) return CompareTerminated(a, b, limit, ignoreCase ? DefaultUpperCase : nullptr);
  return CompareWithEntry<true>(*entry, a, limit, b, limit, ignoreCase);
}

int CompareLocaleChars(int32_t localeID, char first, char second) {
  const uint8_t a = uint8_t(first), b = uint8_t(second);
  const TLocaleTableEntry* entry = localeID ? FindLocaleTableEntry(localeID) : nullptr;
  if (!entry) return a == b ? 0 : a < b ? -1 : 1;
  // With a length of one no contraction can form, and two ignorable characters compare equal.
  return CompareWithEntry<true>(*entry, &a, 1, &b, 1, false);
}

int CompareTextInsensitive(std::string_view first, std::string_view second) {
  static_assert(UserDefaultLocaleID != 0);
  // Used without a null test, so the tables must contain this locale.
  const TLocaleTableEntry& entry = *FindLocaleTableEntry(UserDefaultLocaleID);
  const auto* a = reinterpret_cast<const uint8_t*>(first.data());
  const auto* b = reinterpret_cast<const uint8_t*>(second.data());
  const int result = CompareWithEntry<false>(entry, a, first.size(), b, second.size(), true);
  if (result != 0) return result;
  // The collation found no difference, so upper-cased bytes decide: "Citta" precedes "Città"
  // because A is 0x41 and À is 0xC0. If one is a prefix of the other, the length decides.
  const size_t n = std::min(first.size(), second.size());
  for (size_t i = 0; i < n; ++i) {
    const uint8_t x = entry.UpperCase[a[i]], y = entry.UpperCase[b[i]];
    if (x != y) return x < y ? -1 : 1;
  }
  return first.size() == second.size() ? 0 : first.size() < second.size() ? -1 : 1;
}

void LocaleUpperCase(int32_t localeID, char* text) {
  MapCase(text, UpperCaseMap(localeID));
}
void LocaleLowerCase(int32_t localeID, char* text) {
  MapCase(text, LowerCaseMap(localeID));
}
void LocaleUpperCase(int32_t localeID, std::string& text) {
  MapCase(text, UpperCaseMap(localeID));
}
void LocaleLowerCase(int32_t localeID, std::string& text) {
  MapCase(text, LowerCaseMap(localeID));
}

int32_t MakeLocaleID(uint16_t langID, uint16_t sortID) {
  // Widened before the shift, since a sort id of 0x8000 or more would overflow a signed int. Sort
  // 1 with language 0x0407 gives 0x00010407.
  return int32_t(uint32_t(sortID) << 16 | langID);
}

uint32_t MakeLangID(uint32_t primaryLanguage, uint32_t subLanguage) {
  // Primary 0x10 with sub-language 1 gives 0x0410, which PrimaryLangID and SubLangID split back
  // into 0x10 and 1.
  return ((subLanguage << 10) | (primaryLanguage & 0xFF)) & 0x3FFFF;
}

uint32_t PrimaryLangID(uint32_t langID) {
  return langID & 0x3FF;
}
uint32_t SubLangID(uint32_t langID) {
  return (langID >> 10) & 0x3F;
}

bool IsLocaleInstalled(int32_t localeID) {
  return localeID != 0 && FindLocaleTableEntry(localeID) != nullptr;
}

}  // namespace arca
