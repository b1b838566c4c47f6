// The editing commands (4 duplicate, 5 append, 6 insert, 7 delete) of the register on the
// controller's page and its own page, of the places, software and hardware pages, of the training
// page and of the deadlines page.
#pragma once

#include "app/practice/practice_tables.h"

namespace tessaro {

// Runs the page's operation for the code; nothing for a page or code without one here.
void ComandoPagina(TTabellePratica& tabelle, int page, int code);

}  // namespace tessaro
