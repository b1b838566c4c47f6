#include "app/practice/page_commands.h"

#include "app/practice/activity_wizard.h"
#include "app/practice/practice_form.h"
#include "app/practice/register.h"
#include "app/practice/training.h"

namespace tessaro {
namespace {

enum TCodice { cdDuplica = 4, cdAppendi = 5, cdInserisci = 6, cdElimina = 7 };

}  // namespace

void ComandoPagina(TTabellePratica& tabelle, int page, int code) {
  switch (page) {
    case pgTitolare:
    case pgBancheDati:
      if (code == cdAppendi || code == cdInserisci)
        EseguiWizardTrattamenti(tabelle, code == cdInserisci);
      else if (page == pgBancheDati && code == cdDuplica)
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
    case pgScadenze:
      if (code == cdDuplica) DuplicaScadenza(tabelle);
      if (code == cdAppendi) AppendiScadenza(tabelle);
      if (code == cdElimina) EliminaScadenza(tabelle);
      break;
    default:
      break;
  }
}

}  // namespace tessaro
