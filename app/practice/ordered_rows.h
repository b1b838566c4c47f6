// The row operations that the practice pages share on their ordered tables
// (ORDINE, within the same PADRE in trees) and on the link tables of their rows.
#pragma once

#include <cstdint>
#include <string>

#include "app/practice/practice_tables.h"

namespace tessaro {

// Makes room at n: adds 1 to the ORDINE of every row of the table whose ORDINE is n or more, among
// the rows whose PADRE is padre (every row for padre -1), from the last one backwards.
void FaiPostoInOrdine(TTabellePratica& tabelle, const std::string& table, int32_t padre, int32_t n);
// Gives the table's current, posted row its own IDUNICO as ORDINE and posts it.
void OrdineDaIdUnico(arca::TArcaTable& table);
// Copies the current row with its link rows: the copy, its ORDINE its own IDUNICO, is current
// afterwards and owns the copied links.
void DuplicaConCollegamenti(TTabellePratica& tabelle, arca::TArcaTable& table);
// Deletes every row of the link table whose ID is the id.
void EliminaCollegamenti(TTabellePratica& tabelle, const std::string& link, int32_t id);

}  // namespace tessaro
