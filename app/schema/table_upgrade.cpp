/*
 * Alters tables in place by reading their definitions, changing them if needed and handing them to
 * AlterTable. RistrutturaTabella changes only the user version, while AggiungiCampi appends
 * missing fields.
 */
#include "app/schema/table_upgrade.h"

#include <cstdio>
#include <exception>
#include <map>

#include "platform/rtl/text_utils.h"

namespace tessaro {
namespace {

// The lookup is exact, including case; a name not in the map returns the type passed as previous.
platform::TFieldType TipoCampo(const std::string& name, platform::TFieldType previous) {
  static const std::map<std::string, platform::TFieldType> types = {
      {"ftString", platform::ftString},     {"ftBoolean", platform::ftBoolean},
      {"ftSmallint", platform::ftSmallint}, {"ftInteger", platform::ftInteger},
      {"ftFloat", platform::ftFloat},       {"ftBCD", platform::ftBCD},
      {"ftAutoInc", platform::ftAutoInc},   {"ftDate", platform::ftDate},
      {"ftTime", platform::ftTime},         {"ftDateTime", platform::ftDateTime},
      {"ftBlob", platform::ftBlob},         {"ftMemo", platform::ftMemo},
      {"ftFmtMemo", platform::ftFmtMemo},   {"ftGraphic", platform::ftGraphic}};
  const auto found = types.find(name);
  return found != types.end() ? found->second : previous;
}

// Leading digits are enough: " 12x" gives 12. Empty text, text without a number and a number too
// large for int give 0.
int TolerantInt(const std::string& text) {
  try {
    return std::stoi(std::string(platform::Trim(text)));
  } catch (const std::exception&) {
    return 0;
  }
}

void EliminaBackup(const std::string& folder, const std::string& table) {
  // File names are case-sensitive on Linux, so both spellings are tried. A file that is not there
  // is simply passed over.
  for (const char* extension : {".dbk", ".ibk", ".bbk", ".DBK", ".IBK", ".BBK"})
    std::remove((folder + "/" + table + extension).c_str());
}

}  // namespace

void RistrutturaTabella(arca::TArcaTable& table, int major, int minor) {
  // With major 2 and minor -1, a table at 1.3 becomes 2.3.
  const uint16_t newMajor = major == -1 ? table.UserMajorVersion() : uint16_t(major);
  const uint16_t newMinor = minor == -1 ? table.UserMinorVersion() : uint16_t(minor);
  // Clearing the mark makes Update read the definitions again, so the alteration does not work
  // from an older list.
  table.FieldDefs().SetUpdated(false);
  table.FieldDefs().Update();
  table.IndexDefs().SetUpdated(false);
  table.IndexDefs().Update();
  table.AlterTable(0, newMajor, newMinor, false, "", "", 4096, 512, -1, "", nullptr, "", "", false);
  EliminaBackup(table.DatabaseName(), table.TableName());
}

std::string AggiungiCampi(const std::string& database, const std::string& tableName,
                          const std::vector<std::string>& names,
                          const std::vector<std::string>& types,
                          const std::vector<std::string>& sizes, bool keepBackups,
                          arca::TArcaSession* session) {
  arca::TArcaTable table;
  if (session != nullptr) table.SetSessionName(session->SessionName());
  table.SetDatabaseName(database);
  table.SetTableName(tableName);
  table.Open();  // a missing table raises here
  table.Close();
  if (names.empty()) return "";
  try {
    table.FieldDefs().SetUpdated(false);
    table.FieldDefs().Update();
    // Fields already present do not change it. For the types "ftDate", "ftBoolean", "" with the
    // second field present, the third becomes a date.
    platform::TFieldType type = platform::ftString;  // of the previous added field
    for (size_t i = 0; i < names.size(); ++i) {
      bool present = false;
      // The list includes the fields added in earlier rounds, so a name given twice is added once.
      // Case is ignored.
      for (int32_t f = 0; f < table.FieldDefs().Count(); ++f)
        present = present || platform::SameText(table.FieldDefs().Items(f)->Name(), names[i]);
      if (present) continue;
      type = TipoCampo(i < types.size() ? types[i] : "", type);
      // Numbered by the alteration after the existing fields (dense field numbers).
      table.FieldDefs().Add(names[i], type, i < sizes.size() ? TolerantInt(sizes[i]) : 0);
    }
    table.IndexDefs().SetUpdated(false);
    table.IndexDefs().Update();
    table.AlterTable(0, 1, 0, false, "", "", 4096, 128, -1, "", nullptr, "", "", !keepBackups);
  } catch (const std::exception& error) {
    // From the try onwards errors come back as text, so a caller must look at the result to notice
    // them.
    return error.what();
  }
  return "";
}

}  // namespace tessaro
