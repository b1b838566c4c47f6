// The program's entry and the explicit start and end of its process-wide modules.
#pragma once

#include <string>
#include <vector>

#include "app/main/practice_services.h"

namespace tessaro {

// Module initialisation, in module order: the skin, the data-access layer's engine, the date
// editors' completion hook, and the handler that shows the exceptions the framework catches
// (MostraEccezione). FinalizzaModuli undoes them in reverse.
void InizializzaModuli();
void FinalizzaModuli();

// The number and date formats of the user's locale into the run-time library's settings.
void ImpostaFormatiLocali();

// The whole run: installation, modules, main window, message loop, and the end in reverse.
int EseguiProgramma(int argc, char** argv, TServiziPratica servizi);

}  // namespace tessaro
