// Full-text index defaults and the splitting of a text into words.
#include "dbengine/storage/engine/text_index_words.h"

#include <cstdint>
#include <string>

#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/locale/locale_string_list.h"

namespace arca {

// Character 0 is left out. It is in neither default set, so BuildWordList skips it without ending
// the word.
TCharSet GetDefaultTextIndexSpaceChars() {
  TCharSet set;
  for (int c = 1; c <= 32; ++c) set.Include(static_cast<char>(c));
  for (int c = 1; c <= 255; ++c)
    if (IsSeparatorSymbolChar(static_cast<char>(c))) set.Include(static_cast<char>(c));
  return set;
}

// Starts at 33 because the codes up to 32 are already separators.
TCharSet GetDefaultTextIndexIncludeChars() {
  TCharSet set;
  for (int c = 33; c <= 255; ++c)
    if (IsIdentChar(static_cast<char>(c))) set.Include(static_cast<char>(c));
  return set;
}

void GetDefaultTextIndexParams(platform::TStringList& StopWordsList, TCharSet& TextSpaceChars,
                               TCharSet& TextIncludeChars) {
  // Counts the words already in the list, since the defaults are appended: 3 existing words need
  // room for 25.
  const int32_t needed = StopWordsList.Count() + int32_t(kDefaultTextIndexStopWords.size());
  if (StopWordsList.Capacity() < needed) StopWordsList.SetCapacity(needed);
  for (std::string_view word : kDefaultTextIndexStopWords) StopWordsList.Add(std::string(word));
  TextSpaceChars = GetDefaultTextIndexSpaceChars();
  TextIncludeChars = GetDefaultTextIndexIncludeChars();
}

// Scans once: a separator ends the current word, an included character extends it, and any other
// character is dropped without splitting. With the default sets "don't" becomes "dont".
void TDataEngine::BuildWordList(std::string_view TableName, std::string_view FieldName,
                                const char* WordBuffer, int32_t WordBufferSize,
                                TLocaleStringList& WordList, const TCharSet& SpaceChars,
                                const TCharSet& IncludeChars, bool Occurrences, bool PartialWords) {
  WordList.Clear();
  std::string word;
  word.reserve(kMaxTextIndexWordLength);
  int32_t wordStart = -1;

  auto endWord = [&] {
    if (word.empty()) return;
    if (TextIndexTokenFilter(TableName, FieldName, word)) {
      if (Occurrences) {
        const int32_t index = WordList.AddObject(word, nullptr);
        // The object slot holds a number, not an address: the word's count, which stops at 65535.
        const auto count = reinterpret_cast<uintptr_t>(WordList.Objects(index));
        if (count < 65535) WordList.SetObjects(index, reinterpret_cast<void*>(count + 1));
      } else {
        // Here the slot holds the zero-based offset of the word's first kept character, so it must
        // never be followed or freed.
        WordList.AddObject(word, reinterpret_cast<void*>(static_cast<intptr_t>(wordStart)));
      }
    }
    word.clear();
    wordStart = -1;
  };

  for (int32_t i = 0; i < WordBufferSize; ++i) {
    const char c = WordBuffer[i];
    // Lets "*" stay in a word although it is a default separator: "AB* CD" gives "AB*" and "CD".
    const bool partialStar = PartialWords && c == '*';
    if (SpaceChars.Contains(c) && !partialStar) {
      endWord();
    } else if ((partialStar || IncludeChars.Contains(c)) &&
               word.size() < size_t(kMaxTextIndexWordLength)) {
      if (word.empty()) wordStart = i;
      word.push_back(c);
    }
  }
  // Stores a last word that no separator follows.
  endWord();
}

}  // namespace arca
