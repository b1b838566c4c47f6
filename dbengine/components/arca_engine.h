// TArcaEngine: the component face of the process-wide engine instance; every engine component of
// the process reads and writes the same instance. The first one made creates the instance, the
// last one freed frees it.
//
// The module's explicit initialisation and finalisation make the process-wide GlobalEngine and
// the session named "Default" (DefaultSession); tests and the program call the same pair.
#pragma once

#include <cstdint>
#include <string>

#include "dbengine/components/engine_instance.h"
#include "dbengine/storage/locale/locale_string_list.h"
#include "platform/rtl/component.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/string_list.h"

namespace arca {

class TArcaSession;

// The engine's locale-aware sorted list, which receives word lists.
class TArcaStringList : public TLocaleStringList {};

class TArcaEngine : public platform::TComponent {
 public:
  explicit TArcaEngine(platform::TComponent* AOwner);
  ~TArcaEngine() override;

  // The instance, for its settings and events.
  TArcaEngineInstance& Instance() const { return *GetEngineInstance(); }
  bool Active() const { return Instance().Active(); }
  void SetActive(bool Value) { Instance().SetActive(Value); }

  int32_t SessionCount() const { return Instance().SessionCount(); }
  TArcaSession* Sessions(int32_t Index) const { return Instance().GetSession(Index); }
  TArcaSession* FindSession(const std::string& SessionName) const {
    return Instance().FindSession(SessionName);
  }
  TArcaSession* GetSessionByName(const std::string& SessionName) const {
    return Instance().GetSessionByName(SessionName);
  }
  void GetSessionNames(platform::TStringList& List) const { Instance().GetSessionNames(List); }
  TArcaSession* OpenSession(const std::string& SessionName) {
    return Instance().OpenSession(SessionName);
  }
  std::string EngineVersion() const { return Instance().EngineVersion(); }

  // --- Locales (the engine object's list) ---
  static bool IsValidLocale(int32_t LocaleID);
  bool IsValidLocaleConstant(const std::string& LocaleConstant) const;
  int32_t ConvertLocaleConstantToID(const std::string& LocaleConstant) const;
  std::string ConvertIDToLocaleConstant(int32_t LocaleID) const;
  void GetLocaleNames(platform::TStringList& List) const;

  // --- SQL literals (arca_engine_text.cpp) ---
  // The only way application data enters SQL text. The text between single quotes, each quote
  // doubled; a character below code 32 stands outside the quotes as "#" and its code, joined to
  // its neighbours by "+" ('a'+#13+#10+'b').
  static std::string QuotedSQLStr(const std::string& Value);
  // The engine's literal forms (value_text.h); the parsers raise platform::EConvertError.
  static std::string DateToAnsiStr(platform::TDateTime Value);
  static std::string TimeToAnsiStr(platform::TDateTime Value, bool MilitaryTime);
  static std::string DateTimeToAnsiStr(platform::TDateTime Value, bool MilitaryTime);
  static platform::TDateTime AnsiStrToDate(const std::string& Value);
  static platform::TDateTime AnsiStrToTime(const std::string& Value);
  static platform::TDateTime AnsiStrToDateTime(const std::string& Value);
  static std::string BooleanToAnsiStr(bool Value);
  static bool AnsiStrToBoolean(const std::string& Value);
  static std::string FloatToAnsiStr(double Value);
  static double AnsiStrToFloat(const std::string& Value);
  // Currencies are int64 counts of ten-thousandths.
  static std::string CurrToAnsiStr(int64_t Value);
  static int64_t AnsiStrToCurr(const std::string& Value);

  // --- Full-text words ---
  // Splits WordBuffer at the SpaceChars (each character of the text a member), keeping the
  // IncludeChars (and "*" with PartialWords), offers each word with the table and field names to
  // OnTextIndexTokenFilter and fills WordList with the words kept; with Occurrences each entry's
  // object counts its word's occurrences.
  void BuildWordList(const std::string& TableName, const std::string& FieldName,
                     const std::string& WordBuffer, TArcaStringList& WordList,
                     const std::string& SpaceChars, const std::string& IncludeChars,
                     bool Occurrences, bool PartialWords) const;
  // The default stop words and the default space and include characters (their members in code
  // order).
  static void GetDefaultTextIndexParams(platform::TStringList& StopWordsList,
                                        std::string& TextSpaceChars, std::string& TextIncludeChars);
};

// The engine component and the default session made at initialisation; null outside it.
TArcaEngine* GlobalEngine();
TArcaSession* DefaultSession();

// The first call makes GlobalEngine (and with it the instance) and DefaultSession named
// "Default"; later calls only count.
void InitializeEngineInstance();
// Undoes one InitializeEngineInstance; the last one deactivates the engine and frees
// GlobalEngine, which frees the instance and every session still registered. Everything is
// freed and cleared also when deactivation raises, which is then raised.
void FinalizeEngineInstance();

}  // namespace arca
