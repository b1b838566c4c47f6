/*
 * Checks the engine's locale support on a running engine: the sorted locale list, lookups by name
 * and ID, character sort maps, default formats and the guarded switch of the process-wide formats.
 * The fixture copies platform::FormatSettings() before each test body and puts the copy back
 * afterwards, so a test may change the formats freely. List checks compare the engine's entries
 * with LocaleTable, while the format checks use literal text in Windows-1252 bytes. The list
 * exists while the instance is active, so an index or reference taken from it holds for one
 * activation.
 */
#include "dbengine/storage/engine/data_locale.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/locale/locale_tables.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/date_time_text.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/string_list.h"
#include "tests/dbengine/support/engine_fixture.h"

namespace arca {
namespace {

// Windows language identifiers: the low 10 bits are the primary language and the bits above them
// the sublanguage, so 0x0410 is language 0x10 with sublanguage 1. A special sort order sits from
// bit 16 up and is zero in these constants.
constexpr int32_t kItalian = 0x0410;
constexpr int32_t kGerman = 0x0407;
constexpr int32_t kEnglishUS = 0x0409;
// Shares primary language 0x0A with 0x040A, which the tests below write as a bare number; the two
// differ in the sort named in their entries.
constexpr int32_t kSpanishModern = 0x0C0A;
constexpr int32_t kRussian = 0x0419;  // a Windows locale the engine has no tables for

// Keeps the process-wide formats of the other tests out of these tests and these tests' changes
// out of the others.
class DataLocaleTest : public test_support::ArcaEngineTest {
 protected:
  void SetUp() override {
    ArcaEngineTest::SetUp();
    // Copied after the base set-up, so it holds whatever formats that step leaves in place.
    FSaved = platform::FormatSettings();
  }
  void TearDown() override {
    // Runs even when an ASSERT ended the test body, because GoogleTest still calls TearDown. It
    // comes before the base tear-down so that this sees the saved formats.
    platform::FormatSettings() = FSaved;
    ArcaEngineTest::TearDown();
  }

  // Linear search for the position of an ID, with -1 for one that is not listed. A caller that
  // indexes with the result must rule out -1 first.
  int32_t IndexOfID(int32_t id) const {
    const auto& list = Engine().LocaleList();
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i]->ID() == id) return int32_t(i);
    return -1;
  }

  // Whether another thread can take the locale lock now.
  bool LocaleLockIsFree() const {
    TCriticalSection* section = Engine().LocaleSection();
    bool taken = false;
    // The probe needs a second thread: on the thread that already holds the lock, a recursive
    // mutex would grant try_lock again and a plain one would make the call undefined.
    std::thread other([&] {
      taken = section->Mutex->try_lock();
      // Given back at once by the thread that took it; otherwise the lock would stay held after
      // that thread ended and the next locale switch would block.
      if (taken) section->Mutex->unlock();
    });
    // The lambda writes to a local by reference, so the thread has to finish before the value is
    // read.
    other.join();
    return taken;
  }

 private:
  platform::TFormatSettings FSaved;
};

TEST_F(DataLocaleTest, ListIsAnsiStandardThenEveryTableLocaleSortedByName) {
  const auto& list = Engine().LocaleList();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0]->ID(), 0);
  EXPECT_EQ(list[0]->Name(), "ANSI Standard");
  EXPECT_EQ(list[0]->ShortName(), "ANSI");
  EXPECT_EQ(list[0]->DataEngine(), &Engine());

  // Every locale of the tables in its own sort order, with the tables' name and abbreviation,
  // plus the phone-book order and ANSI Standard.
  int32_t expected = 2;
  for (int32_t i = 0; i < LocaleTableCount; ++i) {
    const TLocaleTableEntry& entry = LocaleTable[i];
    // Entries with a sort order in the upper 16 bits are skipped. The phone-book ID 66567 is
    // 0x10407, which shifts to 1, and it is already in the starting count of 2.
    if (uint32_t(entry.LocaleID) >> 16) continue;
    ++expected;
    const int32_t index = IndexOfID(entry.LocaleID);
    // Above 0 rules out both -1 and the slot of ANSI Standard, and the ASSERT stops the test
    // before a bad index is used.
    ASSERT_GT(index, 0) << entry.Name;
    EXPECT_EQ(list[index]->Name(), entry.Name);
    EXPECT_EQ(list[index]->ShortName(), entry.ShortName);
  }
  EXPECT_EQ(int32_t(list.size()), expected);

  std::set<int32_t> ids;
  for (size_t i = 0; i < list.size(); ++i) {
    // insert reports false in second for a repeated value, so this fails on the first ID listed
    // twice.
    EXPECT_TRUE(ids.insert(list[i]->ID()).second) << list[i]->Name();
    // ANSI Standard is fixed at position 0 outside the sorted part, so the first pair compared is
    // 1 and 2. Strictly less also rules out two neighbours with equal names.
    if (i >= 2) {
      EXPECT_LT(LocaleCompareStr(UserDefaultLocaleID, list[i - 1]->Name().c_str(),
                                 list[i]->Name().c_str(), 0, false),
                0)
          << list[i - 1]->Name() << " / " << list[i]->Name();
    }
  }
  EXPECT_EQ(list[IndexOfID(kItalian)]->Name(), "Italian (Italy)");
  EXPECT_EQ(list[IndexOfID(kItalian)]->ShortName(), "ITA");
  EXPECT_EQ(list[IndexOfID(kEnglishUS)]->Name(), "English (United States)");
  EXPECT_EQ(list[IndexOfID(kEnglishUS)]->ShortName(), "ENU");
  EXPECT_EQ(list[IndexOfID(kGerman)]->ShortName(), "DEU");
}

TEST_F(DataLocaleTest, GermanPhoneBookSortsBetweenAustriaAndGermany) {
  const auto& list = Engine().LocaleList();
  // 0x10407: the German ID 0x0407 with sort order 1 above bit 16, hence an entry of its own beside
  // kGerman.
  const int32_t index = IndexOfID(66567);
  // The two bounds make index - 1 and index + 1 valid, and also keep ANSI Standard from being the
  // neighbour before.
  ASSERT_GT(index, 1);
  ASSERT_LT(index + 1, int32_t(list.size()));
  EXPECT_EQ(list[index]->Name(), "German (German Phone Book)");
  EXPECT_EQ(list[index]->ShortName(), "DEP");
  EXPECT_EQ(list[index - 1]->Name(), "German (Austria)");
  EXPECT_EQ(list[index + 1]->Name(), "German (Germany)");
  EXPECT_EQ(list[index + 1]->ID(), kGerman);
}

TEST_F(DataLocaleTest, LocaleConstantsAndIDs) {
  struct TCase {
    const char* Constant;
    bool Valid;
    int32_t ID;
  };
  // Matching ignores case but needs the whole name, so "Italian" alone is refused. An unknown name
  // converts to 0, which is also the ID of ANSI Standard; only IsValidLocaleConstant tells the two
  // apart.
  const TCase cases[] = {
      {"ANSI Standard", true, 0},
      {"ansi STANDARD", true, 0},
      {"Italian (Italy)", true, kItalian},
      {"ITALIAN (italy)", true, kItalian},
      {"german (german phone book)", true, 66567},
      {"NORWEGIAN BOKM\xC5L (NORWAY)", true, 0x0414},  // upper case beyond ASCII
      {"Spanish (Spain, Traditional Sort)", true, 0x040A},
      {"Spanish (Spain, International Sort)", true, kSpanishModern},
      {"Klingon", false, 0},
      {"Italian", false, 0},
      {"", false, 0},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Engine().IsValidLocaleConstant(c.Constant), c.Valid) << c.Constant;
    EXPECT_EQ(Engine().ConvertLocaleConstantToID(c.Constant), c.ID) << c.Constant;
  }

  EXPECT_EQ(Engine().ConvertIDToLocaleConstant(0), "ANSI Standard");
  EXPECT_EQ(Engine().ConvertIDToLocaleConstant(kItalian), "Italian (Italy)");
  EXPECT_EQ(Engine().ConvertIDToLocaleConstant(66567), "German (German Phone Book)");
  // An ID that is not listed gives an empty name rather than an exception.
  EXPECT_EQ(Engine().ConvertIDToLocaleConstant(kRussian), "");
  // Every entry's name leads back to its ID.
  for (const auto& locale : Engine().LocaleList())
    EXPECT_EQ(Engine().ConvertLocaleConstantToID(locale->Name()), locale->ID()) << locale->Name();

  EXPECT_TRUE(TDataEngine::IsValidLocale(0));
  EXPECT_TRUE(TDataEngine::IsValidLocale(kItalian));
  EXPECT_TRUE(TDataEngine::IsValidLocale(66567));
  EXPECT_FALSE(TDataEngine::IsValidLocale(kRussian));
  // German with sort order 2. The language alone is not enough: order 1 of the same language was
  // accepted just above.
  EXPECT_FALSE(TDataEngine::IsValidLocale(0x20407));
}

TEST_F(DataLocaleTest, GetLocaleNamesListsEveryEntryWithItsID) {
  platform::TStringList names;
  // If GetLocaleNames appended to the caller's list instead of replacing its content, the count
  // below would be one too high.
  names.Add("left over");
  Engine().GetLocaleNames(names);
  const auto& list = Engine().LocaleList();
  ASSERT_EQ(names.Count(), int32_t(list.size()));
  EXPECT_EQ(names.Strings(0), "ANSI Standard");
  EXPECT_EQ(names.Objects(0), nullptr);
  for (int32_t i = 0; i < names.Count(); ++i) {
    EXPECT_EQ(names.Strings(i), list[i]->Name());
    // The object slot carries the ID itself cast to a pointer, not an object to dereference. That
    // is why ANSI Standard, with ID 0, shows a null pointer.
    EXPECT_EQ(reinterpret_cast<intptr_t>(names.Objects(i)), list[i]->ID());
  }
}

TEST_F(DataLocaleTest, ResetFreesTheListAndInitializeBuildsItOnce) {
  const size_t count = Engine().LocaleList().size();
  Instance().SetActive(false);
  EXPECT_TRUE(Engine().LocaleList().empty());
  // With no entries to search, the lookup gives the same 0 as for an unknown name.
  EXPECT_EQ(Engine().ConvertLocaleConstantToID("Italian (Italy)"), 0);
  // Without a list every map is the byte order.
  const TLocaleCharMap& map = *Engine().GetLocaleCharMap(kItalian);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(map[i], i);
  Instance().SetActive(true);
  // Equal to the first count: entries added to a surviving list would have raised it.
  EXPECT_EQ(Engine().LocaleList().size(), count);
  EXPECT_EQ(Engine().ConvertLocaleConstantToID("Italian (Italy)"), kItalian);
}

TEST_F(DataLocaleTest, CharMapOfAnsiStandardAndOfUnknownIDsIsByteOrder) {
  pLocaleCharMap ansi = Engine().GetLocaleCharMap(0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ((*ansi)[i], i);
  // Pointer equality: an ID without a list entry shares the map object of ANSI Standard instead of
  // getting a copy.
  EXPECT_EQ(Engine().GetLocaleCharMap(kRussian), ansi);
  EXPECT_EQ(Engine().LocaleList()[0]->GetCharMap(), ansi);
}

TEST_F(DataLocaleTest, CharMapIsTheLocaleSortOrderOfTheCharacters) {
  for (int32_t id : {kItalian, kGerman, 66567, 0x040A, 0x0406, 0x041D}) {
    SCOPED_TRACE(id);
    // The map goes from sort position to character: element i is the byte that sorts at position
    // i.
    pLocaleCharMap map = Engine().GetLocaleCharMap(id);
    EXPECT_EQ(Engine().GetLocaleCharMap(id), map);  // built once
    // The 32 control codes keep their places in front and take no part in the locale order.
    for (int i = 0; i < 32; ++i) EXPECT_EQ((*map)[i], i);
    // The other 224 positions must hold each byte from 32 to 255 once. 224 distinct values with
    // minimum 32 and maximum 255 prove that nothing is lost or doubled.
    std::set<int> seen((*map).begin() + 32, (*map).end());
    EXPECT_EQ(seen.size(), 224u);
    EXPECT_EQ(*seen.begin(), 32);
    EXPECT_EQ(*seen.rbegin(), 255);
    // Starts at 33 because each step looks back one place and 32 is the first sorted position.
    for (int i = 33; i < 256; ++i) {
      const char a = char((*map)[i - 1]), b = char((*map)[i]);
      const int order = CompareLocaleChars(id, a, b);
      EXPECT_LE(order, 0) << i;
      if (order == 0) {
        EXPECT_LT(uint8_t(a), uint8_t(b)) << i;  // equal ones in byte order
      }
    }
  }
  // Positions in the Italian order: digits before letters, a before A before b, à with a.
  const TLocaleCharMap& map = *Engine().GetLocaleCharMap(kItalian);
  // The inverse lookup, from a character to its sort position.
  auto at = [&](uint8_t c) { return std::find(map.begin(), map.end(), c) - map.begin(); };
  EXPECT_LT(at('9'), at('a'));
  EXPECT_LT(at('a'), at('A'));
  EXPECT_LT(at('A'), at('b'));
  EXPECT_LT(at(0xE0), at('b'));
  EXPECT_GT(at(0xE0), at('9'));
}

TEST_F(DataLocaleTest, DefaultSettingsOfAnsiStandard) {
  TLocaleSettings s;
  // Fills the caller's record and needs no engine object; the process-wide formats are not its
  // target.
  TDataEngine::GetDefaultLocaleSettings(0, s);
  EXPECT_EQ(s.CurrencyString, "");
  EXPECT_EQ(s.CurrencyFormat, 0);
  EXPECT_EQ(s.NegCurrFormat, 0);
  EXPECT_EQ(s.ThousandSeparator, ',');
  EXPECT_EQ(s.DecimalSeparator, '.');
  EXPECT_EQ(s.CurrencyDecimals, 2);
  EXPECT_EQ(s.DateSeparator, '-');
  EXPECT_EQ(s.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(s.LongDateFormat, "dddd, mmmm dd, yyyy");
  EXPECT_EQ(s.TimeSeparator, ':');
  EXPECT_EQ(s.TimeAMString, "AM");
  EXPECT_EQ(s.TimePMString, "PM");
  EXPECT_EQ(s.ShortTimeFormat, "hh:mm");
  EXPECT_EQ(s.LongTimeFormat, "hh:mm:ss");
  // Month arrays start with January and day arrays with Sunday, both at index 0, so index 11 is
  // December and day 6 is Saturday.
  EXPECT_EQ(s.ShortMonthNames[0], "Jan");
  EXPECT_EQ(s.ShortMonthNames[11], "Dec");
  EXPECT_EQ(s.LongMonthNames[8], "September");
  EXPECT_EQ(s.ShortDayNames[0], "Sun");
  EXPECT_EQ(s.LongDayNames[6], "Saturday");
}

TEST_F(DataLocaleTest, DefaultSettingsOfItalian) {
  TLocaleSettings s;
  TDataEngine::GetDefaultLocaleSettings(kItalian, s);
  EXPECT_EQ(s.DecimalSeparator, ',');
  EXPECT_EQ(s.ThousandSeparator, '.');
  EXPECT_EQ(s.DateSeparator, '/');
  EXPECT_EQ(s.ShortDateFormat, "dd/MM/yyyy");
  EXPECT_EQ(s.LongDateFormat, "dddd d MMMM yyyy");
  EXPECT_EQ(s.CurrencyString, "\x80");  // the euro sign in Windows-1252
  EXPECT_EQ(s.CurrencyFormat, 3);       // "1 $"
  EXPECT_EQ(s.CurrencyDecimals, 2);
  EXPECT_EQ(s.TimeSeparator, ':');
  EXPECT_EQ(s.ShortTimeFormat, "hh:mm");  // 24-hour clock with leading zero
  EXPECT_EQ(s.LongTimeFormat, "hh:mm:ss");
  EXPECT_EQ(s.LongMonthNames[0], "gennaio");
  EXPECT_EQ(s.ShortMonthNames[11], "dic");
  EXPECT_EQ(s.LongDayNames[0], "domenica");
  // 0xEC is i with a grave accent in Windows-1252: names are single-byte text, not UTF-8.
  EXPECT_EQ(s.LongDayNames[1], "luned\xEC");
  EXPECT_EQ(s.ShortDayNames[6], "sab");
}

TEST_F(DataLocaleTest, DefaultSettingsOfOtherLocales) {
  TLocaleSettings s;
  TDataEngine::GetDefaultLocaleSettings(kEnglishUS, s);
  EXPECT_EQ(s.ShortDateFormat, "M/d/yyyy");
  EXPECT_EQ(s.LongDateFormat, "dddd, MMMM d, yyyy");
  EXPECT_EQ(s.ShortTimeFormat, "h:mm AMPM");  // 12-hour clock without leading zero
  EXPECT_EQ(s.LongTimeFormat, "h:mm:ss AMPM");
  EXPECT_EQ(s.CurrencyString, "$");
  EXPECT_EQ(s.CurrencyFormat, 0);
  EXPECT_EQ(s.DecimalSeparator, '.');
  EXPECT_EQ(s.ThousandSeparator, ',');
  EXPECT_EQ(s.LongDayNames[0], "Sunday");

  TDataEngine::GetDefaultLocaleSettings(kGerman, s);
  EXPECT_EQ(s.ShortDateFormat, "dd.MM.yyyy");
  EXPECT_EQ(s.DateSeparator, '.');
  EXPECT_EQ(s.DecimalSeparator, ',');
  EXPECT_EQ(s.LongMonthNames[2], "M\xE4rz");
  TLocaleSettings phoneBook;
  TDataEngine::GetDefaultLocaleSettings(66567, phoneBook);
  // s held the US formats before the German call. Equality with a freshly filled record therefore
  // shows two things: the phone-book order shares the German formats, and no US value was left
  // behind.
  EXPECT_EQ(phoneBook, s);

  // Every listed locale has its own formats.
  for (const auto& locale : Engine().LocaleList()) {
    // ANSI Standard is left out because its formats do not come from a table entry.
    if (locale->ID() == 0) continue;
    EXPECT_NE(FindLocaleTableEntry(locale->ID()), nullptr) << locale->Name();
    TDataEngine::GetDefaultLocaleSettings(locale->ID(), s);
    EXPECT_NE(s.DecimalSeparator, 0) << locale->Name();
    // GetDefaultLocaleSettings reports no error for an ID without tables, so the fallback text is
    // the sign of a missing entry. US English differs from it in "d" against "dd".
    EXPECT_NE(s.LongDateFormat, "dddd, MMMM dd, yyyy") << locale->Name();  // not the fallback
  }
}

TEST_F(DataLocaleTest, DefaultSettingsOfALocaleWithoutTablesAreTheFallbacks) {
  TLocaleSettings s;
  // The fallbacks resemble US English but are not the same: the long date has "dd", and the
  // currency has 0 decimals.
  TDataEngine::GetDefaultLocaleSettings(kRussian, s);
  EXPECT_EQ(s.CurrencyString, "$");
  EXPECT_EQ(s.CurrencyFormat, 0);
  EXPECT_EQ(s.NegCurrFormat, 0);
  EXPECT_EQ(s.ThousandSeparator, ',');
  EXPECT_EQ(s.DecimalSeparator, '.');
  EXPECT_EQ(s.CurrencyDecimals, 0);
  EXPECT_EQ(s.DateSeparator, '/');
  EXPECT_EQ(s.ShortDateFormat, "M/d/yyyy");
  EXPECT_EQ(s.LongDateFormat, "dddd, MMMM dd, yyyy");
  EXPECT_EQ(s.TimeAMString, "AM");
  EXPECT_EQ(s.ShortTimeFormat, "h:mm AMPM");
  EXPECT_EQ(s.LongTimeFormat, "h:mm:ss AMPM");
  EXPECT_EQ(s.LongMonthNames[11], "December");
  EXPECT_EQ(s.ShortDayNames[1], "Mon");
}

TEST_F(DataLocaleTest, SetAndGetCopyEveryFieldOfTheProcessFormats) {
  TLocaleSettings current;
  TDataEngine::GetLocaleSettings(current);
  EXPECT_EQ(current.DecimalSeparator, platform::FormatSettings().DecimalSeparator);
  EXPECT_EQ(current.LongMonthNames[0], platform::FormatSettings().LongMonthNames[0]);

  // A record in which every field differs from the current formats.
  TLocaleSettings changed = current;
  // Appending a byte changes even an empty string, and 0xE8 also shows that non-ASCII text
  // survives the copy.
  auto other = [](std::string& text) { text += "\xE8"; };
  other(changed.CurrencyString);
  ++changed.CurrencyFormat;
  ++changed.NegCurrFormat;
  // Adding one to a separator gives the next character, for instance ',' becomes '-' and '.'
  // becomes '/'.
  ++changed.ThousandSeparator;
  ++changed.DecimalSeparator;
  ++changed.CurrencyDecimals;
  ++changed.DateSeparator;
  other(changed.ShortDateFormat);
  other(changed.LongDateFormat);
  ++changed.TimeSeparator;
  other(changed.TimeAMString);
  other(changed.TimePMString);
  other(changed.ShortTimeFormat);
  other(changed.LongTimeFormat);
  for (auto& name : changed.ShortMonthNames) other(name);
  for (auto& name : changed.LongMonthNames) other(name);
  for (auto& name : changed.ShortDayNames) other(name);
  for (auto& name : changed.LongDayNames) other(name);

  TDataEngine::SetLocaleSettings(changed);
  const platform::TFormatSettings& f = platform::FormatSettings();
  EXPECT_EQ(f.DecimalSeparator, changed.DecimalSeparator);
  EXPECT_EQ(f.LongDayNames[6], changed.LongDayNames[6]);
  TLocaleSettings back;
  TDataEngine::GetLocaleSettings(back);
  // A field that either direction left out would come back with its old or initial value instead
  // of the altered one.
  EXPECT_EQ(back, changed);
}

TEST_F(DataLocaleTest, ScopeSwitchesToTheLocaleAndRestoresEvenOnFailure) {
  TLocaleSettings before;
  TDataEngine::GetLocaleSettings(before);
  EXPECT_THROW(
      {
        TLocaleSettingsScope scope(Engine(), kGerman);
        EXPECT_EQ(platform::FormatSettings().DecimalSeparator, ',');
        EXPECT_FALSE(LocaleLockIsFree());
        // The formatter reads the switched formats.
        EXPECT_EQ(platform::FormatDateTime(platform::FormatSettings().LongDateFormat,
                                           platform::EncodeDate(2024, 3, 5)),
                  "Dienstag, 5. M\xE4rz 2024");
        EXPECT_EQ(platform::FormatDateTime("", platform::EncodeDate(2024, 3, 5)), "05.03.2024");
        throw std::runtime_error("work failed");
      },
      std::runtime_error);
  // The exception has unwound the scope by now, so its destructor must have restored the formats
  // and released the lock.
  TLocaleSettings after;
  TDataEngine::GetLocaleSettings(after);
  EXPECT_EQ(after, before);
  EXPECT_TRUE(LocaleLockIsFree());

  {
    // A second scope on the same thread covers the normal exit and shows that the lock can be
    // taken again after the failure.
    TLocaleSettingsScope scope(Engine(), kSpanishModern);
    EXPECT_EQ(platform::FormatDateTime(platform::FormatSettings().LongDateFormat,
                                       platform::EncodeDate(2024, 3, 5)),
              "martes, 5 de marzo de 2024");
  }
  TDataEngine::GetLocaleSettings(after);
  EXPECT_EQ(after, before);
  EXPECT_TRUE(LocaleLockIsFree());
}

TEST_F(DataLocaleTest, LockLocaleSettingsHoldsTheLocaleSection) {
  // Takes the lock without switching formats. The calls come in pairs on one thread, as a mutex
  // has to be released by its owner.
  Engine().LockLocaleSettings();
  EXPECT_FALSE(LocaleLockIsFree());
  Engine().UnlockLocaleSettings();
  EXPECT_TRUE(LocaleLockIsFree());
}

}  // namespace
}  // namespace arca
