// Moving a row of an ordered table (ORDINE, within the same PADRE in trees) one place up or down.
#pragma once

#include "dbengine/components/arca_table.h"

namespace tessaro {

// Swaps the ORDINE of the current row and of its neighbour before (up) or after it in index order
// among the rows of the same parent; the moved row stays current. Nothing for a table without
// ORDINE, or at the first or last row of its parent.
void SpostaRecord(arca::TArcaTable& table, bool up);

}  // namespace tessaro
