/*
 * Keeps the engine's list of locales and switches the platform's format settings to those of a
 * chosen locale. PopulateLocales builds the list from the locale tables, and the lookups by name
 * or ID search it linearly and hand out pointers that it owns, so they last only until the list is
 * replaced or cleared. Each locale builds its character map on first request. TLocaleSettingsScope
 * holds the engine's settings lock while it saves the current format settings, installs a locale's
 * defaults and finally puts the saved ones back.
 */
#include "dbengine/storage/engine/data_locale.h"

#include <algorithm>
#include <utility>

#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/locale/locale_tables.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/string_list.h"

namespace arca {

namespace {

// Maps each byte to itself. The counter is an int because a uint8_t would wrap from 255 to 0 and
// never end the loop.
constexpr TLocaleCharMap ByteOrderCharMap() {
  TLocaleCharMap map{};
  for (int i = 0; i < 256; ++i) map[i] = uint8_t(i);
  return map;
}

// The map of locale ID 0, also given for a lookup while the list is empty.
constexpr TLocaleCharMap kByteOrderCharMap = ByteOrderCharMap();

constexpr const char* kEnglishShortMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kEnglishLongMonthNames[12] = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
// Sunday is index 0, so day names from the locale tables must start with Sunday too.
constexpr const char* kEnglishShortDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kEnglishLongDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                 "Thursday", "Friday", "Saturday"};

// A locale item, or the fallback when the locale has none (or no tables at all).
const char* Item(const char* value, const char* fallback) {
  return value != nullptr && *value != 0 ? value : fallback;
}

char FirstChar(const char* value, char fallback) {
  return value != nullptr && *value != 0 ? *value : fallback;
}

// Each name falls back on its own, so one empty item does not discard the others. N ties the
// target to the fallbacks at compile time, but items is a bare pointer: when not null, it must
// have N entries.
template <size_t N>
void FillNames(std::array<std::string, N>& names, const char* const* items,
               const char* const (&fallbacks)[N]) {
  for (size_t i = 0; i < N; ++i) names[i] = Item(items ? items[i] : nullptr, fallbacks[i]);
}

}  // namespace

// --- TDataLocale ---

TDataLocale::TDataLocale(TDataEngine* DataEngine, int32_t ID, std::string Name,
                         std::string ShortName)
    : FDataEngine(DataEngine), FID(ID), FName(std::move(Name)), FShortName(std::move(ShortName)) {}

// The result lists characters in sort order: entry i is the byte at position i, not the position
// of byte i. It points into this object, so it must not outlive the locale.
pLocaleCharMap TDataLocale::GetCharMap() {
  // Concurrent first callers wait for one build. If the build throws, the flag stays unset and the
  // next call starts over from byte order.
  std::call_once(FCharMapBuilt, [this] {
    FCharMap = kByteOrderCharMap;
    if (FID != 0) {
      const int32_t id = FID;
      // Entries 0 to 31 stay in byte order and only the 224 from 32 up are sorted. The sort is
      // stable, so characters the locale treats as equal keep their byte order.
      std::stable_sort(FCharMap.begin() + 32, FCharMap.end(), [id](uint8_t a, uint8_t b) {
        return CompareLocaleChars(id, char(a), char(b)) < 0;
      });
    }
  });
  return &FCharMap;
}

// --- TLocaleSettingsScope ---

TLocaleSettingsScope::TLocaleSettingsScope(TDataEngine& DataEngine, int32_t LocaleID)
    : FDataEngine(DataEngine) {
  // Locked before saving, since otherwise the settings another scope has temporarily installed
  // could be saved as the ones to restore.
  FDataEngine.LockLocaleSettings();
  try {
    TDataEngine::GetLocaleSettings(FSaved);
    TLocaleSettings settings;
    TDataEngine::GetDefaultLocaleSettings(LocaleID, settings);
    // Moved in: from here nothing can fail.
    TDataEngine::SetLocaleSettings(std::move(settings));
  } catch (...) {
    // A constructor that throws never gets its destructor run, so the lock has to be released
    // here.
    FDataEngine.UnlockLocaleSettings();
    throw;
  }
}

TLocaleSettingsScope::~TLocaleSettingsScope() {
  // Restored while the lock is still held, so the next scope to get it saves the original
  // settings.
  TDataEngine::SetLocaleSettings(std::move(FSaved));
  FDataEngine.UnlockLocaleSettings();
}

// --- The engine's locale list ---

void TDataEngine::PopulateLocales() {
  std::vector<std::unique_ptr<TDataLocale>> locales;
  locales.reserve(size_t(LocaleTableCount) + 1);
  for (int32_t i = 0; i < LocaleTableCount; ++i) {
    const TLocaleTableEntry& entry = LocaleTable[i];
    const uint32_t id = uint32_t(entry.LocaleID);
    // For example, 0x0407 has nothing above bit 15 and is kept, while 0x10407 shifts down to 1 and
    // is skipped.
    if ((id >> 16) != 0) continue;  // sort orders other than the language's own come below
    locales.push_back(
        std::make_unique<TDataLocale>(this, entry.LocaleID, entry.Name, entry.ShortName));
    // German with sublanguage 1, ID 0x0407, brings in the phone book order as a second locale with
    // its own ID and name.
    if (PrimaryLangID(id) == 7 && SubLangID(id) == 1)
      locales.push_back(std::make_unique<TDataLocale>(
          this, kGermanPhoneBookLocaleID, std::string(kGermanPhoneBookLocaleName),
          std::string(kGermanPhoneBookLocaleShortName)));
  }
  std::stable_sort(locales.begin(), locales.end(), [](const auto& a, const auto& b) {
    return LocaleCompareStr(UserDefaultLocaleID, a->Name().c_str(), b->Name().c_str(), 0, false) <
           0;
  });
  // Inserted after the sort so that it is first whatever its name; GetLocaleCharMap falls back to
  // the front entry.
  locales.insert(locales.begin(),
                 std::make_unique<TDataLocale>(this, kAnsiStandardLocaleID,
                                               std::string(kAnsiStandardLocaleName),
                                               std::string(kAnsiStandardLocaleShortName)));
  // The list is replaced only once the new one is complete, so an exception above leaves the old
  // one in place.
  FLocaleList = std::move(locales);
}

void TDataEngine::FreeLocales() {
  FLocaleList.clear();
}

// Asks about installed locales, not FLocaleList, so the answer does not depend on PopulateLocales.
bool TDataEngine::IsValidLocale(int32_t LocaleID) {
  return LocaleID == 0 || IsLocaleInstalled(LocaleID);
}

const TDataLocale* TDataEngine::FindLocaleByName(std::string_view LocaleConstant) const {
  for (const auto& locale : FLocaleList)
    if (CompareTextInsensitive(locale->Name(), LocaleConstant) == 0) return locale.get();
  return nullptr;
}

TDataLocale* TDataEngine::FindLocaleByID(int32_t LocaleID) const {
  for (const auto& locale : FLocaleList)
    if (locale->ID() == LocaleID) return locale.get();
  return nullptr;
}

bool TDataEngine::IsValidLocaleConstant(std::string_view LocaleConstant) const {
  return FindLocaleByName(LocaleConstant) != nullptr;
}

// An unknown name gives 0, which is also a valid locale ID; IsValidLocaleConstant tells whether
// the name was found.
int32_t TDataEngine::ConvertLocaleConstantToID(std::string_view LocaleConstant) const {
  const TDataLocale* locale = FindLocaleByName(LocaleConstant);
  return locale ? locale->ID() : 0;
}

std::string TDataEngine::ConvertIDToLocaleConstant(int32_t LocaleID) const {
  const TDataLocale* locale = FindLocaleByID(LocaleID);
  return locale ? locale->Name() : std::string();
}

// Never returns null: an unknown ID gets the map of the first locale in the list.
pLocaleCharMap TDataEngine::GetLocaleCharMap(int32_t LocaleID) const {
  if (TDataLocale* locale = FindLocaleByID(LocaleID)) return locale->GetCharMap();
  if (!FLocaleList.empty()) return FLocaleList.front()->GetCharMap();
  return &kByteOrderCharMap;
}

// The object slot carries the ID itself, not an address, so readers must cast it back through
// intptr_t and never dereference or free it.
void TDataEngine::GetLocaleNames(platform::TStringList& List) const {
  List.Clear();
  for (const auto& locale : FLocaleList)
    List.AddObject(locale->Name(), reinterpret_cast<void*>(static_cast<intptr_t>(locale->ID())));
}

// --- Locale settings ---

void TDataEngine::LockLocaleSettings() {
  LockCriticalSection(FLocaleSection);
}

void TDataEngine::UnlockLocaleSettings() {
  UnlockCriticalSection(FLocaleSection);
}

// Fills every field from fixed values for ID 0, otherwise from the locale's table, without
// touching the active settings.
void TDataEngine::GetDefaultLocaleSettings(int32_t LocaleID, TLocaleSettings& LocaleSettings) {
  TLocaleSettings& s = LocaleSettings;
  if (LocaleID == 0) {
    s.CurrencyString.clear();
    s.CurrencyFormat = 0;
    s.NegCurrFormat = 0;
    s.ThousandSeparator = ',';
    s.DecimalSeparator = '.';
    s.CurrencyDecimals = 2;
    s.DateSeparator = '-';
    s.ShortDateFormat = "yyyy-mm-dd";
    s.LongDateFormat = "dddd, mmmm dd, yyyy";
    s.TimeSeparator = ':';
    s.TimeAMString = "AM";
    s.TimePMString = "PM";
    s.ShortTimeFormat = "hh:mm";
    s.LongTimeFormat = "hh:mm:ss";
    FillNames(s.ShortMonthNames, nullptr, kEnglishShortMonthNames);
    FillNames(s.LongMonthNames, nullptr, kEnglishLongMonthNames);
    FillNames(s.ShortDayNames, nullptr, kEnglishShortDayNames);
    FillNames(s.LongDayNames, nullptr, kEnglishLongDayNames);
    return;
  }

  // A locale without tables gets every fallback.
  const TLocaleTableEntry* entry = FindLocaleTableEntry(LocaleID);
  const TLocaleFormats* f = entry ? entry->Formats : nullptr;
  s.CurrencyString = Item(f ? f->CurrencyString : nullptr, "$");
  // Numbers have no "missing" value, so a 0 in the table is taken as it is; the fallback applies
  // only without a table.
  s.CurrencyFormat = f ? f->CurrencyFormat : 0;
  s.NegCurrFormat = f ? f->NegCurrFormat : 0;
  // Separators are single characters: only the first one of the table's string is used.
  s.ThousandSeparator = FirstChar(f ? f->ThousandSeparator : nullptr, ',');
  s.DecimalSeparator = FirstChar(f ? f->DecimalSeparator : nullptr, '.');
  s.CurrencyDecimals = f ? f->CurrencyDecimals : 0;
  s.DateSeparator = FirstChar(f ? f->DateSeparator : nullptr, '/');
  s.ShortDateFormat = Item(f ? f->ShortDateFormat : nullptr, "M/d/yyyy");
  s.LongDateFormat = Item(f ? f->LongDateFormat : nullptr, "dddd, MMMM dd, yyyy");
  s.TimeSeparator = FirstChar(f ? f->TimeSeparator : nullptr, ':');
  s.TimeAMString = Item(f ? f->TimeAMString : nullptr, "AM");
  s.TimePMString = Item(f ? f->TimePMString : nullptr, "PM");
  // With a leading zero and a 24-hour clock the formats are "hh:mm" and "hh:mm:ss"; without tables
  // they are "h:mm AMPM" and "h:mm:ss AMPM".
  const std::string hour = f && f->TimeLeadingZero ? "hh" : "h";
  const std::string suffix = f && f->TimeTwentyFourHour ? "" : " AMPM";
  s.ShortTimeFormat = hour + ":mm" + suffix;
  s.LongTimeFormat = hour + ":mm:ss" + suffix;
  FillNames(s.ShortMonthNames, f ? f->ShortMonthNames : nullptr, kEnglishShortMonthNames);
  FillNames(s.LongMonthNames, f ? f->LongMonthNames : nullptr, kEnglishLongMonthNames);
  FillNames(s.ShortDayNames, f ? f->ShortDayNames : nullptr, kEnglishShortDayNames);
  FillNames(s.LongDayNames, f ? f->LongDayNames : nullptr, kEnglishLongDayNames);
}

// Copies every field, so the result is unaffected by later changes to the active settings. This
// list must match the one in SetLocaleSettings, or a scope would not restore the field left out.
// Neither function takes the lock itself.
void TDataEngine::GetLocaleSettings(TLocaleSettings& LocaleSettings) {
  const platform::TFormatSettings& f = platform::FormatSettings();
  TLocaleSettings& s = LocaleSettings;
  s.CurrencyString = f.CurrencyString;
  s.CurrencyFormat = f.CurrencyFormat;
  s.NegCurrFormat = f.NegCurrFormat;
  s.ThousandSeparator = f.ThousandSeparator;
  s.DecimalSeparator = f.DecimalSeparator;
  s.CurrencyDecimals = f.CurrencyDecimals;
  s.DateSeparator = f.DateSeparator;
  s.ShortDateFormat = f.ShortDateFormat;
  s.LongDateFormat = f.LongDateFormat;
  s.TimeSeparator = f.TimeSeparator;
  s.TimeAMString = f.TimeAMString;
  s.TimePMString = f.TimePMString;
  s.ShortTimeFormat = f.ShortTimeFormat;
  s.LongTimeFormat = f.LongTimeFormat;
  s.ShortMonthNames = f.ShortMonthNames;
  s.LongMonthNames = f.LongMonthNames;
  s.ShortDayNames = f.ShortDayNames;
  s.LongDayNames = f.LongDayNames;
}

// Taken by value so that any copying is done before the first active field changes; the strings
// and name arrays are then moved across.
void TDataEngine::SetLocaleSettings(TLocaleSettings NewLocaleSettings) {
  platform::TFormatSettings& f = platform::FormatSettings();
  TLocaleSettings& s = NewLocaleSettings;
  f.CurrencyString = std::move(s.CurrencyString);
  f.CurrencyFormat = s.CurrencyFormat;
  f.NegCurrFormat = s.NegCurrFormat;
  f.ThousandSeparator = s.ThousandSeparator;
  f.DecimalSeparator = s.DecimalSeparator;
  f.CurrencyDecimals = s.CurrencyDecimals;
  f.DateSeparator = s.DateSeparator;
  f.ShortDateFormat = std::move(s.ShortDateFormat);
  f.LongDateFormat = std::move(s.LongDateFormat);
  f.TimeSeparator = s.TimeSeparator;
  f.TimeAMString = std::move(s.TimeAMString);
  f.TimePMString = std::move(s.TimePMString);
  f.ShortTimeFormat = std::move(s.ShortTimeFormat);
  f.LongTimeFormat = std::move(s.LongTimeFormat);
  f.ShortMonthNames = std::move(s.ShortMonthNames);
  f.LongMonthNames = std::move(s.LongMonthNames);
  f.ShortDayNames = std::move(s.ShortDayNames);
  f.LongDayNames = std::move(s.LongDayNames);
}

}  // namespace arca
