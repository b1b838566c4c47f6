// The text functions on one value (do the searched words all occur in it, and how often) and
// the records that the full-text index finds for a search.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/key_compare.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/locale/locale_string_list.h"

namespace arca {

namespace {

// The occurrences of the value word at Index (the list's object in occurrence mode).
int32_t Occurrences(const TLocaleStringList& Words, int32_t Index) {
  return int32_t(reinterpret_cast<intptr_t>(Words.Objects(Index)));
}

// A searched word that ends in "*" (and has characters before it) is a prefix.
bool IsPrefix(const std::string& Word) {
  return Word.size() > 1 && Word.back() == '*';
}

bool StartsLike(const TLocaleStringList& Words, int32_t Index, const std::string& Prefix) {
  return LocaleCompareStr(Words.GetLocaleID(), Words.Strings(Index).c_str(), Prefix.c_str(),
                          int32_t(Prefix.size()), true) == 0;
}

// The first value word that starts like Prefix.
bool FindFirstStartingLike(TLocaleStringList& Words, const std::string& Prefix, int32_t& Index) {
  Index = 0;
  return Words.FindPartial(Prefix, Index, int32_t(Prefix.size()));
}

}  // namespace

void TDataCursor::SplitTextSearch(std::string_view FieldName, std::string_view SearchText,
                                  std::string_view ValueText, bool Occurrences,
                                  TLocaleStringList& SearchWords, TLocaleStringList& ValueWords) {
  BuildTextWordList(FieldName, true, false, SearchWords, SearchText);
  std::string filtered;
  const std::string_view value =
      DataEngine().TextIndexFilter(FTableName, FieldName, ValueText, filtered);
  BuildTextWordList(FieldName, false, Occurrences, ValueWords, value);
  // Stop words have no keys: a prefix never finds one, through the index or here.
  for (int32_t i = ValueWords.Count() - 1; i >= 0; --i) {
    int32_t at = 0;
    if (FTextStopWords.Find(ValueWords.Strings(i), at)) ValueWords.Delete(i);
  }
}

bool TDataCursor::TextSearch(std::string_view FieldName, std::string_view SearchText,
                             std::string_view ValueText) {
  TLocaleStringList search;
  TLocaleStringList value;
  SplitTextSearch(FieldName, SearchText, ValueText, false, search, value);
  for (int32_t i = 0; i < search.Count(); ++i) {
    std::string word = search.Strings(i);
    int32_t at = 0;
    if (IsPrefix(word)) {
      word.pop_back();
      if (!FindFirstStartingLike(value, word, at)) return false;
    } else if (!FTextStopWords.Find(word, at) && !value.Find(word, at)) {
      return false;
    }
  }
  return true;
}

int32_t TDataCursor::TextOccurs(std::string_view FieldName, std::string_view SearchText,
                                std::string_view ValueText) {
  TLocaleStringList search;
  TLocaleStringList value;
  SplitTextSearch(FieldName, SearchText, ValueText, true, search, value);
  int64_t count = 0;
  for (int32_t i = 0; i < search.Count(); ++i) {
    std::string word = search.Strings(i);
    int32_t at = 0;
    if (IsPrefix(word)) {
      word.pop_back();
      // The words that start alike stand together in the sorted list.
      if (FindFirstStartingLike(value, word, at))
        for (; at < value.Count() && StartsLike(value, at, word); ++at)
          count += Occurrences(value, at);
    } else if (!FTextStopWords.Find(word, at) && value.Find(word, at)) {
      count += Occurrences(value, at);
    }
  }
  return int32_t(std::min<int64_t>(count, INT32_MAX));
}

bool TDataCursor::BuildTextSearchBitmap(TDataBitmap& Bitmap, uint16_t FieldNum,
                                        std::string_view FieldName, std::string_view SearchText) {
  TLocaleStringList search;
  BuildTextWordList(FieldName, true, false, search, SearchText);
  Bitmap.ClearBits();
  TDataBitmap word;
  word.SetBitCount(Bitmap.BitCount());
  bool first = true;
  for (int32_t i = 0; i < search.Count(); ++i) {
    std::string text = search.Strings(i);
    int32_t at = 0;
    const bool prefix = IsPrefix(text);
    if (prefix)
      text.pop_back();
    else if (FTextStopWords.Find(text, at))
      continue;
    LocaleUpperCase(FLocaleID, text);
    // The zero-padded word is the lowest key that starts with it; the highest fills the rest of
    // the word room with the locale's highest character (a whole word only its RecordID).
    TKeyBuffer low{};
    MakeWordKey(low.data(), FieldNum, text, 0);
    std::memset(low.data() + kTextIndexRecordIDOffset, 0,
                kTextIndexKeySize - kTextIndexRecordIDOffset);
    TKeyBuffer high = low;
    FillHighKeyFrom(high.data(), prefix ? int32_t(text.size()) + 1 : kTextIndexRecordIDOffset);
    BuildIndexRangeBitmap(low.data(), high.data(), first ? Bitmap : word);
    if (!first) Bitmap.AndBits(word);
    first = false;
  }
  return !first;
}

}  // namespace arca
