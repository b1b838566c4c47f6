/*
 * Keeps each subject paired with the courses and the processing activities through link rows, and
 * translates the bit mask of a subject's duties. Adding or copying a subject creates a link for
 * every existing course and activity, deleting one removes them, and the realignment fills in
 * pairs that are absent. Rows are written through separate tables, so the window's link tables are
 * refreshed afterwards. The subject has to be posted and current before it is linked, since its
 * IDUNICO is read from the current row.
 */
#include "app/practice/subjects.h"

#include <functional>

#include "app/practice/link_routines.h"
#include "app/tables/table_routines.h"
#include "platform/data/field.h"
#include "platform/ui/message_boxes.h"

namespace tessaro {
namespace {

// For every row of the master table (courses or activities): a link row for the subject.
void CollegaSoggetto(TTabellePratica& tabelle, const std::string& master, const std::string& link,
                     const std::string& subject,
                     const std::function<void(arca::TArcaTable&)>& fill) {
  auto rows = TabellaSeparata(tabelle, master);
  auto links = TabellaSeparata(tabelle, link);
  for (rows->First(); !rows->Eof(); rows->Next()) {
    links->Append();
    links->FieldByName("ID")->SetAsInteger(rows->FieldByName("IDUNICO")->AsInteger());
    links->FieldByName("IDSOGGETTO")->SetAsString(subject);
    // fill sets extra fields while the row is still being inserted, so they go in with the same
    // Post. An empty function means there are none.
    if (fill) fill(*links);
    links->Post();
  }
}

// A new subject is marked on every course; a copied one gets the course rows without the mark.
void CollegaCorsiEAttivita(TTabellePratica& tabelle, bool partecipa) {
  const std::string subject = tabelle.ArcaTableSOGGETTI->FieldByName("IDUNICO")->AsString();
  CollegaSoggetto(tabelle, "FORMAZIONE", "IDFORMAZIONE", subject,
                  [partecipa](arca::TArcaTable& links) {
                    if (partecipa) links.FieldByName("SELEZIONATO")->SetAsBoolean(true);
                  });
  CollegaSoggetto(tabelle, "BANCHEDATI", "IDBANCHEDATI", subject, {});
  tabelle.ArcaTableIDFORMAZIONE->Refresh();
  tabelle.ArcaTableIDBANCHEDATI->Refresh();
}

// Deletes every row of the link table whose IDSOGGETTO is the subject's identifier.
void EliminaRighe(TTabellePratica& tabelle, const std::string& link, const std::string& subject) {
  auto links = TabellaSeparata(tabelle, link);
  links->First();
  while (!links->Eof()) {
    // Next runs just when nothing was deleted, because Delete already brings up the following row.
    if (links->FieldByName("IDSOGGETTO")->AsString() == subject)
      links->Delete();
    else
      links->Next();
  }
}

// The link rows a subject lacks: one per row of the master table.
void CompletaCollegamenti(TTabellePratica& tabelle, arca::TArcaTable& subjects,
                          const std::string& master, const std::string& link) {
  auto rows = TabellaSeparata(tabelle, master);
  auto links = TabellaSeparata(tabelle, link);
  for (subjects.First(); !subjects.Eof(); subjects.Next()) {
    const std::string subject = subjects.FieldByName("IDUNICO")->AsString();
    for (rows->First(); !rows->Eof(); rows->Next()) {
      const int32_t id = rows->FieldByName("IDUNICO")->AsInteger();
      // The key is the pair of master row and subject, in that order, which the table's index must
      // match. Existing pairs are left as they are, so a second run adds nothing.
      if (links->FindKey({platform::TVariant(id), platform::TVariant(subject)})) continue;
      links->Append();
      links->FieldByName("ID")->SetAsInteger(id);
      links->FieldByName("IDSOGGETTO")->SetAsString(subject);
      links->Post();
    }
  }
}

}  // namespace

std::string TestoIncarichi(int32_t incarichi) {
  std::string text;
  // Bit 0 is the first name: 5 (binary 101) gives names 0 and 2 joined by "; ". Higher bits are
  // ignored, and a mask without duties gives one space, not an empty text.
  for (int bit = 0; bit < 4; ++bit) {
    if ((incarichi & (1 << bit)) == 0) continue;
    if (!text.empty()) text += "; ";
    text += kIncarichi[bit];
  }
  return text.empty() ? " " : text;
}

bool HaIncarico(int32_t incarichi, const std::string& key) {
  const std::string prefix = "INCARICHI_";
  // The length test admits exactly one character after the prefix, so "INCARICHI_12" is refused.
  if (key.size() != prefix.size() + 1 || key.compare(0, prefix.size(), prefix) != 0) return false;
  const int position = key.back() - '0';
  if (position < 1 || position > 4) return false;
  // The digits count the bits from the high end: "INCARICHI_1" tests 8 and "INCARICHI_4" tests 1,
  // the reverse of the order in TestoIncarichi.
  return (incarichi & (1 << (4 - position))) != 0;
}

void AppendiSoggetto(TTabellePratica& tabelle) {
  arca::TArcaTable& subjects = *tabelle.ArcaTableSOGGETTI;
  subjects.Append();
  subjects.FieldByName("TIPO")->SetAsInteger(1);
  subjects.Post();
  CollegaCorsiEAttivita(tabelle, true);
}

void DuplicaSoggetto(TTabellePratica& tabelle) {
  arca::TArcaTable& subjects = *tabelle.ArcaTableSOGGETTI;
  if (subjects.IsEmpty()) return;
  // The three steps depend on their order: the links are copied while the original is current,
  // then the row is copied, and the copied links are reassigned once the new subject exists.
  DuplicaCollegamenti(tabelle, subjects);
  DuplicaRigaCorrente(subjects);
  RiassegnaCollegamenti(tabelle, subjects);
  tabelle.ArcaTableIDSOGGETTI->Refresh();
  CollegaCorsiEAttivita(tabelle, false);
}

void EliminaSoggetto(TTabellePratica& tabelle) {
  arca::TArcaTable& subjects = *tabelle.ArcaTableSOGGETTI;
  if (subjects.IsEmpty()) return;
  if (!platform::ConfermaSiNo("Eliminare il soggetto selezionato?", platform::mbNo)) return;
  arca::TArcaTable& risks = *tabelle.ArcaTableIDSOGGETTI;
  platform::TField* shown = risks.FindField("IDRISCHIO");
  platform::TFieldGetTextEvent text = shown != nullptr ? shown->OnGetText : nullptr;
  // The display hook of IDRISCHIO is taken off while the rows are deleted, so it is not called for
  // each one, and is put back afterwards.
  if (shown != nullptr) shown->OnGetText = nullptr;
  // The loop deletes whatever the table shows, so it must be limited to the current subject's
  // risks. The subject itself is deleted last, as it is what the links hang on.
  risks.First();
  while (!risks.IsEmpty()) risks.Delete();
  if (shown != nullptr) shown->OnGetText = text;
  const std::string subject = subjects.FieldByName("IDUNICO")->AsString();
  EliminaRighe(tabelle, "IDFORMAZIONE", subject);
  EliminaRighe(tabelle, "IDBANCHEDATI", subject);
  tabelle.ArcaTableIDFORMAZIONE->Refresh();
  tabelle.ArcaTableIDBANCHEDATI->Refresh();
  subjects.Delete();
}

void RiallineaSoggettiFormazioneBancheDati(TTabellePratica& tabelle) {
  // The window's tables are saved first, so that the separate tables opened below read the current
  // data.
  SalvaTabelleForm(tabelle, true);
  auto subjects = TabellaSeparata(tabelle, "SOGGETTI");
  CompletaCollegamenti(tabelle, *subjects, "FORMAZIONE", "IDFORMAZIONE");
  CompletaCollegamenti(tabelle, *subjects, "BANCHEDATI", "IDBANCHEDATI");
  tabelle.ArcaTableIDFORMAZIONE->Refresh();
  tabelle.ArcaTableIDBANCHEDATI->Refresh();
  tabelle.ArcaTableSOGGETTI->Refresh();
}

}  // namespace tessaro
