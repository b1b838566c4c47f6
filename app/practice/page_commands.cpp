/*
 * Routes an editing command from the practice window to the routine of the page shown. The risk
 * tree's tab is settled first, because it shares its page number with the register; otherwise the
 * page picks the case and the code picks the operation. Combinations without an operation fall
 * through silently.
 */
#include "app/practice/page_commands.h"

#include "app/practice/activity_wizard.h"
#include "app/practice/hardware.h"
#include "app/practice/places.h"
#include "app/practice/practice_form.h"
#include "app/practice/register.h"
#include "app/practice/risks.h"
#include "app/practice/software.h"
#include "app/practice/training.h"

namespace tessaro {
namespace {

// The values are the command codes that callers pass as plain integers, so they must not be
// renumbered here alone.
enum TCodice { cdDuplica = 4, cdAppendi = 5, cdInserisci = 6, cdElimina = 7 };

}  // namespace

void ComandoPagina(TTabellePratica& tabelle, int page, int code, bool schedaRischi) {
  if (page == pgBancheDati && schedaRischi) {
    if (code == cdDuplica) DuplicaRischio(tabelle);
    if (code == cdAppendi) AppendiRischio(tabelle);
    if (code == cdInserisci) InserisciRischio(tabelle);
    if (code == cdElimina) EliminaRischio(tabelle);
    // Returns even when no code matched, so a command given on the risk tree can never reach the
    // register.
    return;
  }
  switch (page) {
    case pgTitolare:
    case pgBancheDati:
      if (code == cdAppendi || code == cdInserisci) {
        // Both pages add activities through the same wizard, whose second argument is true for
        // insert and false for append. Duplicate and delete also test the page, so on the
        // controller's page they do nothing.
        EseguiWizardTrattamenti(tabelle, code == cdInserisci);
        tabelle.ArcaTableRISCHI->Refresh();
      } else if (page == pgBancheDati && code == cdDuplica)
        DuplicaBancaDati(tabelle);
      else if (page == pgBancheDati && code == cdElimina)
        EliminaBancaDati(tabelle);
      break;
    case pgFormazione:
      if (code == cdDuplica) DuplicaCorso(tabelle);
      if (code == cdAppendi) AppendiCorso(tabelle);
      if (code == cdInserisci) InserisciCorso(tabelle);
      if (code == cdElimina) EliminaCorso(tabelle);
      break;
    // Deadlines have no insert operation: code 6 is ignored here.
    case pgScadenze:
      if (code == cdDuplica) DuplicaScadenza(tabelle);
      if (code == cdAppendi) AppendiScadenza(tabelle);
      if (code == cdElimina) EliminaScadenza(tabelle);
      break;
    case pgLuoghi:
      if (code == cdDuplica) DuplicaLuogo(tabelle);
      if (code == cdAppendi) AppendiLuogo(tabelle);
      if (code == cdInserisci) InserisciLuogo(tabelle);
      if (code == cdElimina) EliminaLuogo(tabelle);
      break;
    case pgSoftware:
      if (code == cdDuplica) DuplicaSoftware(tabelle);
      // Unlike the other pages, appending and inserting software use differently named routines,
      // so the two are not interchangeable.
      if (code == cdAppendi) AppendiSoftwareDaArchivio(tabelle);
      if (code == cdInserisci) InserisciSoftware(tabelle);
      if (code == cdElimina) EliminaSoftware(tabelle);
      break;
    case pgHardware:
      if (code == cdDuplica) DuplicaHardware(tabelle);
      if (code == cdAppendi) AppendiHardware(tabelle);
      if (code == cdInserisci) InserisciHardware(tabelle);
      if (code == cdElimina) EliminaHardware(tabelle);
      break;
    default:
      break;
  }
}

}  // namespace tessaro
