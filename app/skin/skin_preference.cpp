/*
 * Reads the skin flag through a local table component opened with ApriTabellaDB; the Eof test
 * keeps an empty table's field from being read.
 */
#include "app/skin/skin_preference.h"

#include "app/tables/table_routines.h"
#include "platform/data/field.h"

namespace tessaro {

bool LeggiUseSkin(const std::string& systemPath) {
  arca::TArcaTable table;
  ApriTabellaDB(table, nullptr, systemPath, "IMPOSTAZIONI", "", false, false);
  table.First();
  return !table.Eof() && table.FieldByName("USESKIN")->AsBoolean();
}

}  // namespace tessaro
