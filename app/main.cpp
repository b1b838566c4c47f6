// The program "tessaro": starts the practice workspace.
#include "app/documents_dialog/dialogo_stampa_programma.h"
#include "app/main/practice_services.h"
#include "app/main/program.h"
#include "app/practice/practice_form.h"
#include "app/practice_copy/copia_dati_form.h"

// Both functions must be assigned before servizi is moved into EseguiProgramma, which then has
// them for the whole run.
int main(int argc, char** argv) {
  tessaro::TServiziPratica servizi = tessaro::ServiziPratica();
  servizi.CreaPraticaForm = [](tessaro::TMainForm& mainForm) {
    return new tessaro::TPraticaForm(mainForm);
  };
  servizi.CopiaDatiDaPratica = [](tessaro::TPraticaFormBase& pratica, const std::string& folder) {
    // The cast to a reference throws std::bad_cast if the form is not a TPraticaForm, so the copy
    // never works on another type.
    tessaro::CopiaDatiDaPratica(dynamic_cast<tessaro::TPraticaForm&>(pratica), folder);
  };
  tessaro::InstallaDialogoStampaProgramma();
  return tessaro::EseguiProgramma(argc, argv, std::move(servizi));
}
