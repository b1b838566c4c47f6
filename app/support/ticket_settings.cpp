// The engine's headers come before Qt's, whose "slots" macro they would meet.
#include "dbengine/components/arca_table.h"

#include "app/support/ticket_settings.h"

#include "app/settings/settings_globals.h"
#include "online/consent_form.h"
#include "online/maker_contacts.h"
#include "online/system_info.h"
#include "platform/data/field.h"

namespace tessaro {

// The record is assigned in one step after all the fields are read, so a standard exception on the
// way leaves it wholly empty, never half filled.
TDatiCliente LeggiDatiCliente() {
  TDatiCliente dati;
  try {
    arca::TArcaTable table;
    table.SetDatabaseName(cSystemPath);
    table.SetTableName("INTESTAZIONE");
    table.SetReadOnly(true);
    table.Open();
    // A column the table lacks gives an empty text, and the other fields are still read.
    const auto field = [&table](const char* name) {
      const platform::TField* found = table.FindField(name);
      return found != nullptr ? found->AsString() : std::string();
    };
    // The values go in by position, so their order must follow TDatiCliente; as all six are texts,
    // the compiler would not notice a swap.
    dati = {field("ISEDELEG"), field("NCIVICOSEDELEG"), field("LSEDELEG"),
            field("PSEDELEG"), field("NUMTEL"),         field("EMAIL")};
  } catch (const std::exception&) {
    // No archive letterhead: the ticket names the customer by code and name only.
  }
  return dati;
}

TConfigTicket ConfigTicket(platform::IRegistry& registry) {
  TConfigTicket config;
  config.Web.Host = cHostSito;
  config.cCodiceCliente = cCodiceCliente;
  config.cNomeCliente = cNomeCliente;
  config.cTempPath = cTempPath;
  config.EmailAssistenza = LeggiContatti(registry).EmailAssistenza;
  config.Cliente = LeggiDatiCliente();
  // This and the consent below are callbacks: the system text is gathered and the consent asked
  // for when they are called, not while the settings are built.
  config.TestoSistema = [] { return TestoInfoSistema(false); };
  config.Consenso = [] { return RichiediConsenso(false, cHostSito); };
  return config;
}

}  // namespace tessaro
