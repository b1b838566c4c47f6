// Defaults of full-text indexes: the stop words and the character sets that split a text into
// words. The splitting itself is TDataEngine::BuildWordList (data_engine.h), which offers every
// word to the token-filter hook.
#pragma once

#include <array>
#include <string_view>

#include "dbengine/storage/locale/char_classes.h"

namespace platform {
class TStringList;
}

namespace arca {

// Longest word of a full-text index; further characters of a longer word are dropped.
inline constexpr int kMaxTextIndexWordLength = 60;

// The 22 default stop words, in their order.
inline constexpr std::array<std::string_view, 22> kDefaultTextIndexStopWords = {
    "A",  "AN",   "AND", "BE",   "FOR", "HOW", "IN",   "IS",   "IT",    "OF",  "ON",
    "OR", "THAT", "THE", "THIS", "TO",  "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};

// The characters 1 to 32 and * + , - . / : ; < = > \ and the backquote.
TCharSet GetDefaultTextIndexSpaceChars();

// A-Z, a-z, "_", 0-9 and the codes 128 to 254.
TCharSet GetDefaultTextIndexIncludeChars();

// Appends the default stop words to StopWordsList and sets both character sets to their defaults.
void GetDefaultTextIndexParams(platform::TStringList& StopWordsList, TCharSet& TextSpaceChars,
                               TCharSet& TextIncludeChars);

}  // namespace arca
