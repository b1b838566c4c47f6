/*
 * Binds the start-up steps to the real data functions, as closures that read the folder variables
 * when they run, so the set can be built before those are filled in.
 */
#include "app/main/practice_services.h"

#include <utility>

#include "app/schema/practice_schema.h"
#include "app/settings/settings_globals.h"
#include "app/skin/skin_preference.h"

namespace tessaro {

TServiziPratica ServiziPratica(TAzioniTestiBase azioniTestiBase) {
  TServiziPratica servizi;
  servizi.CreaDatabasePratica = [](const std::string& folder) { CreaDatabasePratica(folder); };
  servizi.LeggiUseSkin = LeggiUseSkin;
  // The closure takes over the template actions and keeps them alive.
  servizi.AggiornaArchivi = [azioni = std::move(azioniTestiBase)] {
    AggiornaArchivi(cSystemPath, CartellaBaseTesti(), azioni);
  };
  servizi.ControlloPeriodicoAggiornamenti = [](const TEseguiAutoAggiornamento& aggiorna) {
    return ControlloPeriodicoAggiornamenti(cSystemPath, aggiorna);
  };
  return servizi;
}

}  // namespace tessaro
