/*
 * Edits the training courses with their participant rows, and the deadline registers with their
 * entries, starting from the current record of the practice's tables. A course row is posted
 * before its IDFORMAZIONE rows, because they carry its IDUNICO in ID; deletion goes the other way
 * round. A deadline entry hangs from its register by PADRE, and the commands that copy, delete or
 * execute one act only where TIPO is 0. Loops over subjects and hardware run on tables got from
 * TabellaSeparata instead of the practice's own.
 */
#include "app/practice/training.h"

#include <algorithm>
#include <vector>

#include "app/practice/link_routines.h"
#include "app/practice/ordered_rows.h"
#include "app/practice/subjects.h"
#include "app/practice/suspended_controls.h"
#include "app/shared/date_routines.h"
#include "platform/data/field.h"
#include "platform/ui/message_boxes.h"

namespace tessaro {
namespace {

int32_t Intero(platform::TDataSet& table, const char* field) {
  return table.FieldByName(field)->AsInteger();
}

// Every subject takes part in the course.
void AggiungiPartecipanti(TTabellePratica& tabelle, int32_t course) {
  auto subjects = TabellaSeparata(tabelle, "SOGGETTI");
  auto links = TabellaSeparata(tabelle, "IDFORMAZIONE");
  for (subjects->First(); !subjects->Eof(); subjects->Next()) {
    links->Append();
    links->FieldByName("ID")->SetAsInteger(course);
    links->FieldByName("IDSOGGETTO")->SetAsString(subjects->FieldByName("IDUNICO")->AsString());
    links->FieldByName("SELEZIONATO")->SetAsBoolean(true);
    links->Post();
  }
  // The rows were posted through another table object, so the practice's own one has to read them
  // again.
  tabelle.ArcaTableIDFORMAZIONE->Refresh();
}

// An order above 0 is stored as given. With 0 the course gets its own IDUNICO as ORDINE, which
// takes a second post: a course that receives key 12 ends with ORDINE 12.
void NuovoCorso(TTabellePratica& tabelle, int32_t order) {
  arca::TArcaTable& courses = *tabelle.ArcaTableFORMAZIONE;
  courses.Append();
  courses.FieldByName("PADRE")->SetAsInteger(0);
  if (order > 0) courses.FieldByName("ORDINE")->SetAsInteger(order);
  courses.Post();
  const int32_t course = Intero(courses, "IDUNICO");
  if (order == 0) {
    courses.Edit();
    courses.FieldByName("ORDINE")->SetAsInteger(course);
    courses.Post();
  }
  AggiungiPartecipanti(tabelle, course);
}

// False for an empty table as well as for a register row, so callers need no separate check before
// reading the entry.
bool Voce(arca::TArcaTable& deadlines) {
  return !deadlines.IsEmpty() && Intero(deadlines, "TIPO") == 0;
}

}  // namespace

void AppendiCorso(TTabellePratica& tabelle) {
  TControlliSospesi sospesi(*tabelle.ArcaTableFORMAZIONE);
  NuovoCorso(tabelle, 0);
}

void InserisciCorso(TTabellePratica& tabelle) {
  arca::TArcaTable& courses = *tabelle.ArcaTableFORMAZIONE;
  // An empty list has no current ORDINE to insert at.
  if (courses.IsEmpty()) {
    AppendiCorso(tabelle);
    return;
  }
  TControlliSospesi sospesi(courses);
  // The position is read before the rows shift. With the current course at ORDINE 3, room is made
  // at 3 and the new course takes that number.
  const int32_t n = Intero(courses, "ORDINE");
  FaiPostoInOrdine(tabelle, "FORMAZIONE", -1, n);
  courses.Refresh();
  NuovoCorso(tabelle, n);
}

void DuplicaCorso(TTabellePratica& tabelle) {
  arca::TArcaTable& courses = *tabelle.ArcaTableFORMAZIONE;
  if (courses.IsEmpty()) return;
  TControlliSospesi sospesi(courses);
  DuplicaConCollegamenti(tabelle, courses);
  tabelle.ArcaTableIDFORMAZIONE->Refresh();
}

void EliminaCorso(TTabellePratica& tabelle) {
  arca::TArcaTable& courses = *tabelle.ArcaTableFORMAZIONE;
  if (courses.IsEmpty()) return;
  if (!platform::ConfermaSiNo("Eliminare il record selezionato?", platform::mbNo)) return;
  TControlliSospesi sospesi(courses);
  // The links go first, while the course is still the current record and its IDUNICO can be read.
  EliminaCollegamenti(tabelle, "IDFORMAZIONE", Intero(courses, "IDUNICO"));
  courses.Delete();
  tabelle.ArcaTableIDFORMAZIONE->Refresh();
}

void AppendiScadenza(TTabellePratica& tabelle) {
  arca::TArcaTable& deadlines = *tabelle.ArcaTableSCADENZARIO;
  if (deadlines.IsEmpty()) return;
  TControlliSospesi sospesi(deadlines);
  // Found before Append makes the new row current. On an entry with PADRE 2, or on the register
  // whose IDUNICO is 2, the new entry gets PADRE 2 either way.
  const int32_t registro =
      Voce(deadlines) ? Intero(deadlines, "PADRE") : Intero(deadlines, "IDUNICO");
  deadlines.Append();
  deadlines.FieldByName("PADRE")->SetAsInteger(registro);
  deadlines.FieldByName("TIPO")->SetAsInteger(0);
  deadlines.Post();
}

void DuplicaScadenza(TTabellePratica& tabelle) {
  arca::TArcaTable& deadlines = *tabelle.ArcaTableSCADENZARIO;
  if (!Voce(deadlines)) return;
  TControlliSospesi sospesi(deadlines);
  DuplicaRigaCorrente(deadlines);
}

void EliminaScadenza(TTabellePratica& tabelle) {
  arca::TArcaTable& deadlines = *tabelle.ArcaTableSCADENZARIO;
  if (!Voce(deadlines)) return;
  if (!platform::ConfermaSiNo("Eliminare la scadenza selezionata?", platform::mbNo)) return;
  TControlliSospesi sospesi(deadlines);
  deadlines.Delete();
}

int32_t PeriodoRegistro(TTabellePratica& tabelle, int32_t registro) {
  auto deadlines = TabellaSeparata(tabelle, "SCADENZARIO");
  // Only a root of TIPO 2 has a period; an unknown key or another TIPO gives 0.
  if (!deadlines->Locate("IDUNICO", platform::TVariant(registro), 0) ||
      Intero(*deadlines, "TIPO") != 2)
    return 0;
  auto hardware = TabellaSeparata(tabelle, "HARDWARE");
  platform::TField* period = hardware->FindField("FREQUENZAUPDATEPW");
  if (period == nullptr) return 0;
  // Zero stands for "none found yet", and codes outside 1 to 8 are skipped: items with 0, 5, 3 and
  // 9 give 3.
  int32_t shortest = 0;
  for (hardware->First(); !hardware->Eof(); hardware->Next()) {
    const int32_t code = period->AsInteger();
    if (code >= 1 && code <= 8 && (shortest == 0 || code < shortest)) shortest = code;
  }
  return shortest;
}

int32_t ResponsabileBackup(TTabellePratica& tabelle) {
  auto subjects = TabellaSeparata(tabelle, "SOGGETTI");
  // Position 4 is the lowest base-2 digit, since keys count from the highest: INCARICHI 9 (1001)
  // qualifies, 8 (1000) does not.
  for (subjects->First(); !subjects->Eof(); subjects->Next())
    if (HaIncarico(Intero(*subjects, "INCARICHI"), "INCARICHI_4"))
      return Intero(*subjects, "IDUNICO");
  return 0;
}

void EseguiScadenza(TTabellePratica& tabelle, const TEsecuzioneScadenza& esecuzione) {
  arca::TArcaTable& deadlines = *tabelle.ArcaTableSCADENZARIO;
  if (!Voce(deadlines)) return;
  // A row already being edited or inserted keeps its state, so its pending changes are posted
  // together with the execution.
  if (deadlines.State() != platform::dsEdit && deadlines.State() != platform::dsInsert)
    deadlines.Edit();
  deadlines.FieldByName("DATAESECUZIONE")->SetAsDateTime(esecuzione.Data);
  // Zero leaves the stored value as it is rather than clearing it; the subject below works alike.
  if (esecuzione.BancaDati != 0)
    deadlines.FieldByName("BANCADATI")->SetAsInteger(esecuzione.BancaDati);
  if (esecuzione.Soggetto != 0)
    deadlines.FieldByName("SOGGETTO")->SetAsInteger(esecuzione.Soggetto);
  deadlines.Post();
  if (!esecuzione.Successiva) return;
  // Both values are taken now because Append makes the new, still blank row current.
  const int32_t registro = Intero(deadlines, "PADRE");
  const std::string description = deadlines.FieldByName("DESCRIZIONE")->AsString();
  deadlines.Append();
  deadlines.FieldByName("PADRE")->SetAsInteger(registro);
  deadlines.FieldByName("TIPO")->SetAsInteger(0);
  deadlines.FieldByName("DESCRIZIONE")->SetAsString(description);
  // The next due date counts from the execution date, not from the old due date.
  if (esecuzione.Periodo != 0)
    deadlines.FieldByName("DATASCADENZA")
        ->SetAsDateTime(AvanzaData(esecuzione.Periodo, esecuzione.Data));
  deadlines.Post();
}

}  // namespace tessaro
