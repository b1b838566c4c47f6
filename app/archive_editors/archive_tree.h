// What the archive's tree editors share: their tables in cSystemPath, the search of a row by
// IDUNICO, and a tree of the rows by PADRE (0 or a missing parent at the top).
#pragma once

#include <memory>
#include <string>

class QTreeWidget;

namespace arca {
class TArcaTable;
}

namespace tessaro {

std::unique_ptr<arca::TArcaTable> ApriTabellaArchivio(const char* name);
int Intero(const arca::TArcaTable& table, const char* field);
// Makes the row of that IDUNICO current; false when there is none.
bool VaiA(arca::TArcaTable& table, int idUnico);
// Fills the tree with one item per row (the caption field, IDUNICO as the item's data) under its
// parent, and makes the item of current (an IDUNICO) current.
void RiempiAlbero(QTreeWidget& tree, arca::TArcaTable& table, const char* captionField,
                  int current);

}  // namespace tessaro
