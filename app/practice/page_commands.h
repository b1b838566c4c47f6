// The editing commands (4 duplicate, 5 append, 6 insert, 7 delete) of the register on the
// controller's page and its own page (or of its risk tree), of the places, software and hardware
// pages, of the training page and of the deadlines page.
#pragma once

#include "app/practice/practice_tables.h"

namespace tessaro {

// Runs the page's operation for the code; nothing for a page or code without one here. On the
// register page with the risk tree's tab shown (schedaRischi) the operations are the risks'.
void ComandoPagina(TTabellePratica& tabelle, int page, int code, bool schedaRischi);

}  // namespace tessaro
