// The engine component's text routines: SQL literals, locales and full-text word lists.
#include "dbengine/components/arca_engine.h"
#include "dbengine/storage/engine/text_index_words.h"
#include "dbengine/storage/locale/char_classes.h"
#include "dbengine/storage/values/value_text.h"
#include "platform/rtl/ansi_text.h"

namespace arca {

using platform::AnsiToUtf8;
using platform::TDateTime;
using platform::Utf8ToAnsi;

// Static, so it needs no engine instance; the other locale methods go through the instance's
// handle.
bool TArcaEngine::IsValidLocale(int32_t LocaleID) {
  return TDataEngine::IsValidLocale(LocaleID);
}

bool TArcaEngine::IsValidLocaleConstant(const std::string& LocaleConstant) const {
  return Instance().Handle()->IsValidLocaleConstant(Utf8ToAnsi(LocaleConstant));
}

int32_t TArcaEngine::ConvertLocaleConstantToID(const std::string& LocaleConstant) const {
  return Instance().Handle()->ConvertLocaleConstantToID(Utf8ToAnsi(LocaleConstant));
}

std::string TArcaEngine::ConvertIDToLocaleConstant(int32_t LocaleID) const {
  return AnsiToUtf8(Instance().Handle()->ConvertIDToLocaleConstant(LocaleID));
}

void TArcaEngine::GetLocaleNames(platform::TStringList& List) const {
  // The names are collected in a local list first, so List keeps its old contents if the engine
  // raises. Each name is then converted to UTF-8 on the way into the caller's list.
  platform::TStringList names;
  Instance().Handle()->GetLocaleNames(names);
  List.BeginUpdate();
  List.Clear();
  for (int32_t i = 0; i < names.Count(); ++i) List.Add(AnsiToUtf8(names.Strings(i)));
  List.EndUpdate();
}

// Builds the literal in one pass, with inQuotes telling whether a quoted run is open. "It's"
// becomes 'It''s', and an empty text gives ''. A text that starts with a control character starts
// with an empty run: code 13 followed by "b" gives ''+#13+'b'. After a trailing control character
// no closing quote is added.
std::string TArcaEngine::QuotedSQLStr(const std::string& Value) {
  const std::string text = Utf8ToAnsi(Value);
  std::string quoted = "'";
  bool inQuotes = true;
  for (const char c : text) {
    // The cast matters where char is signed: bytes from 128 up would be negative, pass the test
    // and be written as negative codes.
    if (static_cast<unsigned char>(c) < 32) {
      if (inQuotes) quoted += '\'';
      inQuotes = false;
      quoted += "+#" + std::to_string(static_cast<int>(c));
      continue;
    }
    if (!inQuotes) quoted += "+'";
    inQuotes = true;
    quoted += c;
    if (c == '\'') quoted += c;
  }
  if (inQuotes) quoted += '\'';
  return AnsiToUtf8(quoted);
}

std::string TArcaEngine::DateToAnsiStr(TDateTime Value) {
  // The arca:: prefix selects the free function. Without it the name would resolve to this member,
  // which would call itself without end; the same holds for the wrappers below.
  return arca::DateToAnsiStr(Value);
}

std::string TArcaEngine::TimeToAnsiStr(TDateTime Value, bool MilitaryTime) {
  return arca::TimeToAnsiStr(Value, MilitaryTime);
}

std::string TArcaEngine::DateTimeToAnsiStr(TDateTime Value, bool MilitaryTime) {
  return arca::DateTimeToAnsiStr(Value, MilitaryTime);
}

TDateTime TArcaEngine::AnsiStrToDate(const std::string& Value) {
  // The parsers take ANSI text, so the UTF-8 argument is converted before it is read.
  return arca::AnsiStrToDate(Utf8ToAnsi(Value));
}

TDateTime TArcaEngine::AnsiStrToTime(const std::string& Value) {
  return arca::AnsiStrToTime(Utf8ToAnsi(Value));
}

TDateTime TArcaEngine::AnsiStrToDateTime(const std::string& Value) {
  return arca::AnsiStrToDateTime(Utf8ToAnsi(Value));
}

std::string TArcaEngine::BooleanToAnsiStr(bool Value) {
  return arca::BooleanToAnsiStr(Value);
}

bool TArcaEngine::AnsiStrToBoolean(const std::string& Value) {
  return arca::AnsiStrToBoolean(Utf8ToAnsi(Value));
}

std::string TArcaEngine::FloatToAnsiStr(double Value) {
  return arca::FloatToAnsiStr(Value);
}

double TArcaEngine::AnsiStrToFloat(const std::string& Value) {
  return arca::AnsiStrToFloat(Utf8ToAnsi(Value));
}

std::string TArcaEngine::CurrToAnsiStr(int64_t Value) {
  return arca::CurrToAnsiStr(Value);
}

int64_t TArcaEngine::AnsiStrToCurr(const std::string& Value) {
  return arca::AnsiStrToCurr(Utf8ToAnsi(Value));
}

void TArcaEngine::BuildWordList(const std::string& TableName, const std::string& FieldName,
                                const std::string& WordBuffer, TArcaStringList& WordList,
                                const std::string& SpaceChars, const std::string& IncludeChars,
                                bool Occurrences, bool PartialWords) const {
  const std::string text = Utf8ToAnsi(WordBuffer);
  TArcaStringList words;
  // The working list takes the caller's locale, so that its words are ordered by the same locale
  // as the list they end up in.
  words.SetLocaleID(WordList.GetLocaleID());
  Instance().Handle()->BuildWordList(
      Utf8ToAnsi(TableName), Utf8ToAnsi(FieldName), text.data(), static_cast<int32_t>(text.size()),
      words, StrToCharSet(Utf8ToAnsi(SpaceChars)), StrToCharSet(Utf8ToAnsi(IncludeChars)),
      Occurrences, PartialWords);
  // WordList is touched only once the engine has finished, so a failure there leaves it as it was.
  // The objects are copied with the words because they carry the occurrence counts.
  WordList.BeginUpdate();
  WordList.Clear();
  for (int32_t i = 0; i < words.Count(); ++i)
    WordList.AddObject(AnsiToUtf8(words.Strings(i)), words.Objects(i));
  WordList.EndUpdate();
}

void TArcaEngine::GetDefaultTextIndexParams(platform::TStringList& StopWordsList,
                                            std::string& TextSpaceChars,
                                            std::string& TextIncludeChars) {
  TCharSet space, include;
  arca::GetDefaultTextIndexParams(StopWordsList, space, include);
  // Each set becomes ANSI text and then UTF-8, the reverse of what BuildWordList does with its
  // character arguments, so both strings can be passed to it as they are.
  TextSpaceChars = AnsiToUtf8(CharSetToStr(space));
  TextIncludeChars = AnsiToUtf8(CharSetToStr(include));
}

}  // namespace arca
