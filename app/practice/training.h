// Training courses (FORMAZIONE, a flat list under PADRE 0 in ORDINE order) with their participants
// (IDFORMAZIONE: one row per subject, SELEZIONATO = takes part), and the deadline registers
// (SCADENZARIO: the roots "REGISTRO BACKUP DEI DATI" and "REGISTRO AGGIORNAMENTI PASSWORD", their
// entries of TIPO 0 ordered by due date).
#pragma once

#include <cstdint>

#include "app/practice/practice_tables.h"
#include "platform/rtl/date_time.h"

namespace tessaro {

// Appends a course at the end; every subject takes part.
void AppendiCorso(TTabellePratica& tabelle);
// Inserts a course before the current one (the courses from it on move down by one).
void InserisciCorso(TTabellePratica& tabelle);
// Copies the current course with its participants.
void DuplicaCorso(TTabellePratica& tabelle);
// After "Eliminare il record selezionato?", deletes the current course with its participants.
void EliminaCorso(TTabellePratica& tabelle);

// Appends an entry to the current register (the current row's, for an entry).
void AppendiScadenza(TTabellePratica& tabelle);
// Copies the current entry (entries only).
void DuplicaScadenza(TTabellePratica& tabelle);
// After "Eliminare la scadenza selezionata?", deletes the current entry (entries only).
void EliminaScadenza(TTabellePratica& tabelle);

// The register's period code (1 to 8 as AvanzaData takes them) of the next deadline, 0 = none:
// for the password register the shortest password-change period of the hardware items that
// have one; the backup register has none of its own.
int32_t PeriodoRegistro(TTabellePratica& tabelle, int32_t registro);
// The subject holding the appointment "Backup dei dati" (the first in the subjects' order), 0
// when nobody does.
int32_t ResponsabileBackup(TTabellePratica& tabelle);

// What the deadline detail records for the current entry.
struct TEsecuzioneScadenza {
  platform::TDateTime Data = 0;
  int32_t BancaDati = 0;  // IDUNICO of the processing activity, 0 = none
  int32_t Soggetto = 0;   // IDUNICO of the subject who carried it out, 0 = none
  bool Successiva = false;
  int32_t Periodo = 0;  // period code of the next deadline
};

// Stores the execution in the current entry and posts it; with Successiva appends the register's
// next entry with the same description, due Periodo after the execution date (no due date
// without a period).
void EseguiScadenza(TTabellePratica& tabelle, const TEsecuzioneScadenza& esecuzione);

}  // namespace tessaro
