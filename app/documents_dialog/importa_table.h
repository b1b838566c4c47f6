// IMPORTA: the in-memory table of the subjects chosen in the document dialog, which drives the
// merge (one copy per row), ordered by name.
#pragma once

#include "dbengine/components/arca_table.h"

namespace tessaro {

// Closes the component, creates IMPORTA in the in-memory database "MEMORY" (replacing a table of
// that name) and opens it empty.
void CreaTabellaIMPORTA(arca::TArcaTable& ArcaTableIMPORTA);

// Closes the component and deletes IMPORTA when it exists.
void EliminaTabellaIMPORTA(arca::TArcaTable& ArcaTableIMPORTA);

}  // namespace tessaro
