// The engine's headers come before Qt's, whose "slots" macro they would meet.
#include "dbengine/components/arca_table.h"

#include "app/support/update_command.h"

#include "app/settings/settings_globals.h"
#include "online/update_settings.h"
#include "platform/data/field.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/message_boxes.h"

namespace tessaro {

void RegistraControlloAggiornamento() {
  arca::TArcaTable table;
  table.SetDatabaseName(cSystemPath);
  table.SetTableName("AUTOUPDATE");
  table.Open();
  // Both branches leave a row open for writing, which the field assignment below needs: a new one
  // in an empty table, otherwise the current one. Post then stores it.
  table.IsEmpty() ? table.Append() : table.Edit();
  table.FieldByName("LASTUPDATE")->SetAsDateTime(platform::Date());
  table.Post();
}

bool RicercaAggiornamenti(platform::IRegistry& registry, bool documentiAperti) {
  // Tested before anything else, so a refused check leaves LASTUPDATE as it was.
  if (documentiAperti) {
    platform::MostraInformazione(
        "Per eseguire la funzione di AutoUpdate è necessario chiudere tutti i documenti attivi");
    return false;
  }
  const std::string result = EseguiAutoAggiornamento(
      false, LeggiConfigAggiornamento(registry, cHostSito, cTempPath + "/aggiornamenti"));
  // An empty result leaves the old date in place. The date is stored before the installer starts,
  // because the program is expected to end after a successful start.
  if (!result.empty()) RegistraControlloAggiornamento();
  return AvviaInstallatore(result);
}

}  // namespace tessaro
