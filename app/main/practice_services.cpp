#include "app/main/practice_services.h"

#include <utility>

#include "app/schema/practice_schema.h"
#include "app/settings/settings_globals.h"
#include "app/skin/skin_preference.h"
#include "platform/win/shell.h"

namespace tessaro {

TServiziPratica ServiziPratica(TEseguiAutoAggiornamento eseguiAutoAggiornamento,
                               TAzioniTestiBase azioniTestiBase) {
  TServiziPratica servizi;
  servizi.CreaDatabasePratica = [](const std::string& folder) { CreaDatabasePratica(folder); };
  servizi.LeggiUseSkin = LeggiUseSkin;
  servizi.AggiornaArchivi = [azioni = std::move(azioniTestiBase)] {
    AggiornaArchivi(cSystemPath, CartellaBaseTesti(), azioni);
  };
  servizi.ControlloPeriodicoAggiornamenti = [aggiorna = std::move(eseguiAutoAggiornamento)] {
    const std::string installer = ControlloPeriodicoAggiornamenti(cSystemPath, aggiorna);
    if (installer.empty()) return false;
    platform::Shell().Open(installer);
    return true;
  };
  return servizi;
}

}  // namespace tessaro
