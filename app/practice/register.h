// The register of processing activities (BANCHEDATI): the creation of an activity with its
// access-rights rows (IDBANCHEDATI, one per subject) and its private risk tree (RISCHI rows whose
// ID is the activity), the duplicate and the deletion of an activity with all its rows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/practice/practice_tables.h"

namespace tessaro {

// What the processing-activity wizard collected. A code of 0 is an empty choice.
struct TNuovoTrattamento {
  std::string Descrizione;
  int32_t NaturaDati = 0;  // 1 common, 2 special categories, 3 criminal convictions
  int32_t Supporto = 0;
  int32_t Cifratura = 0;
  int32_t TipoTabella = 0;  // IDUNICO of the ticked data type of TABELLE, 0 = none
  std::vector<std::string> Finalita, CatDati, Interessati, Destinatari;
  bool AnalisiRischi = false;
  // The nine answers in the order ACCILLFONTI, ACCILLIMPATTO, ACCILLPROBABILITA, MODIND...,
  // CANCDATI...; 0 = not answered.
  std::array<int32_t, 9> Risposte{};
};

// The fields of the nine risk answers, in the order of TNuovoTrattamento::Risposte.
extern const std::array<const char*, 9> kCampiRisposte;

// Joins the texts with "; ".
std::string UnisciLista(const std::vector<std::string>& texts);

// Writes a new activity: with inserisci before the current one (the activities from it on move
// down by one), else at the end; one access-rights row per subject without rights; with the risk
// analysis a copy of the archive's RISCHI (cSystemPath) whose rows belong to the new activity.
// The new activity becomes current.
void SalvaTrattamento(TTabellePratica& tabelle, const TNuovoTrattamento& trattamento,
                      bool inserisci);

// Appends to target a copy of every row of source (auto-increment fields excepted) with ID :=
// activity, and points each copied row whose PADRE is a copied row at that row's copy; a PADRE
// that no copied row had becomes 0. source is read from its current filter or range.
void CopiaAlberoRischi(arca::TArcaTable& source, arca::TArcaTable& target, int32_t activity);

// Copies the current activity with its access-rights rows and its risk tree; the copy becomes
// current and the window's RISCHI shows its risks.
void DuplicaBancaDati(TTabellePratica& tabelle);

// After "Eliminare il trattamento selezionato?", deletes the current activity with its
// access-rights rows and its risks in one transaction: a failure leaves them all. The window's
// RISCHI keeps its filter.
void EliminaBancaDati(TTabellePratica& tabelle);

// Filters the window's RISCHI to the activity's rows.
void FiltraRischi(TTabellePratica& tabelle, int32_t activity);

// The range on PADRE of the archive list that fills the current activity's list field: 0 for
// DESTINATARI; else 1 for common data (and in the Zentra edition), the data type when it is a
// number above 1, otherwise 2.
int32_t PadreListaArchivio(arca::TArcaTable& activities, const std::string& field);
// The pick list of the archive table named like the field (FINALITA, INTERESSATI, CATDATI,
// DESTINATARI) on the current activity's text, typed words kept; on OK the field receives the
// list and is posted. True after OK.
bool PrelevaListaDaTabella(TTabellePratica& tabelle, const std::string& field);
// The data-type chooser on the current activity's TIPOTABELLA ("2" when empty); on OK the chosen
// key is stored and posted. True after OK.
bool ScegliTipoTabella(TTabellePratica& tabelle);

}  // namespace tessaro
