/*
 * Decides at start-up whether the update window is due, using one table row for the last date and
 * the interval, and passes on its answer only when that names an existing file.
 */
#include "app/settings/update_check.h"

#include "app/shared/file_routines.h"
#include "app/tables/table_routines.h"
#include "platform/data/field.h"
#include "platform/rtl/date_time.h"

namespace tessaro {

std::string ControlloPeriodicoAggiornamenti(const std::string& systemPath,
                                            const TEseguiAutoAggiornamento& aggiorna) {
  arca::TArcaTable table;
  ApriTabellaDB(table, nullptr, systemPath, "AUTOUPDATE", "", false, false);
  table.First();
  platform::TField& ultimo = *table.FieldByName("LASTUPDATE");
  platform::TField& frequenza = *table.FieldByName("FREQUENZA");
  const platform::TDateTime oggi = platform::Date();
  // A first run therefore counts zero days against 30 and does not ask.
  if (ultimo.IsNull() || ultimo.AsDateTime() == 0) {
    table.Edit();
    ultimo.SetAsDateTime(oggi);
    frequenza.SetAsInteger(30);
    table.Post();
  }
  std::string risultato;
  // With FREQUENZA 7 and LASTUPDATE on the 1st, the window runs from the 8th on; 0 switches the
  // check off.
  if (aggiorna && frequenza.AsInteger() > 0 &&
      oggi - ultimo.AsDateTime() >= frequenza.AsInteger()) {
    risultato = aggiorna(true);
    if (!risultato.empty()) {
      table.Edit();
      ultimo.SetAsDateTime(oggi);
      table.Post();
    }
  }
  return EsisteFile(risultato) ? risultato : std::string();
}

}  // namespace tessaro
