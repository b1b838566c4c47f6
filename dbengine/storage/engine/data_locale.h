// Locales of the engine: the entries of the engine's locale list (TDataLocale: ID, display name,
// abbreviation, character map) and the locale settings record through which a caller switches the
// process-wide number and date formats (platform::FormatSettings) to a table's locale.
//
// The list lives on the engine object (TDataEngine::LocaleList), built by Initialize from the
// engine-owned locale tables (locale_tables.h), never from the machine's locales: "ANSI Standard"
// (ID 0, byte order, fixed English formats) first, then every locale of the tables with sort ID 0
// and "German (German Phone Book)" (ID 66567), sorted by name. A locale's display name is its
// locale constant: the data-access layer and the SQL engine show and accept these names, tables
// store the ID. The list operations are members of TDataEngine (data_engine.h).
//
// Switching the formats to a table's locale, under the engine's locale lock:
//   {
//     TLocaleSettingsScope scope(*engine, localeID);  // lock, save, set the locale's defaults
//     ...                                              // work with the locale's formats
//   }                                                  // restore and unlock, also on failure
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace arca {

class TDataEngine;

inline constexpr int32_t kAnsiStandardLocaleID = 0;
inline constexpr std::string_view kAnsiStandardLocaleName = "ANSI Standard";
inline constexpr std::string_view kAnsiStandardLocaleShortName = "ANSI";
// German (Germany) in the phone-book order: language ID 0x0407 with sort ID 1.
inline constexpr int32_t kGermanPhoneBookLocaleID = 0x10407;
inline constexpr std::string_view kGermanPhoneBookLocaleName = "German (German Phone Book)";
inline constexpr std::string_view kGermanPhoneBookLocaleShortName = "DEP";

// Entries 0 to 31 hold 0 to 31; entries 32 to 255 hold the characters 32 to 255 in the locale's
// sort order (entry 32 the lowest).
using TLocaleCharMap = std::array<uint8_t, 256>;
using pLocaleCharMap = const TLocaleCharMap*;

// The number and date formats of a locale, field for field those of platform::TFormatSettings.
// Texts are Windows-1252.
struct TLocaleSettings {
  std::string CurrencyString;
  int32_t CurrencyFormat = 0;
  int32_t NegCurrFormat = 0;
  char ThousandSeparator = 0;
  char DecimalSeparator = 0;
  int32_t CurrencyDecimals = 0;
  char DateSeparator = 0;
  std::string ShortDateFormat;
  std::string LongDateFormat;
  char TimeSeparator = 0;
  std::string TimeAMString;
  std::string TimePMString;
  std::string ShortTimeFormat;
  std::string LongTimeFormat;
  std::array<std::string, 12> ShortMonthNames;  // January first
  std::array<std::string, 12> LongMonthNames;
  std::array<std::string, 7> ShortDayNames;  // Sunday first
  std::array<std::string, 7> LongDayNames;

  bool operator==(const TLocaleSettings&) const = default;
};

// One entry of the engine's locale list.
class TDataLocale {
 public:
  TDataLocale(TDataEngine* DataEngine, int32_t ID, std::string Name, std::string ShortName);
  TDataLocale(const TDataLocale&) = delete;
  TDataLocale& operator=(const TDataLocale&) = delete;

  TDataEngine* DataEngine() const { return FDataEngine; }
  // The Windows form: language ID in the low 16 bits, sort ID above.
  int32_t ID() const { return FID; }
  // The display name, the locale constant.
  const std::string& Name() const { return FName; }
  // The three-letter abbreviation.
  const std::string& ShortName() const { return FShortName; }

  // The character map, built on first use: with ID 0 the byte order, otherwise the characters 32
  // to 255 sorted by the locale's single-character comparison (CompareLocaleChars), characters
  // that compare equal in byte order. Safe to call from several threads.
  pLocaleCharMap GetCharMap();

 private:
  TDataEngine* FDataEngine;
  int32_t FID;
  std::string FName;
  std::string FShortName;
  TLocaleCharMap FCharMap{};
  std::once_flag FCharMapBuilt;
};

// The calling pattern of a switch to a locale's formats: the constructor locks the engine's locale
// settings, saves the process-wide formats and sets the locale's default settings; the destructor
// restores the saved formats and unlocks. A failure in the constructor changes no format and
// unlocks before it propagates.
class TLocaleSettingsScope {
 public:
  TLocaleSettingsScope(TDataEngine& DataEngine, int32_t LocaleID);
  ~TLocaleSettingsScope();
  TLocaleSettingsScope(const TLocaleSettingsScope&) = delete;
  TLocaleSettingsScope& operator=(const TLocaleSettingsScope&) = delete;

 private:
  TDataEngine& FDataEngine;
  TLocaleSettings FSaved;
};

}  // namespace arca
