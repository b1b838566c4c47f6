#include "app/practice/risks.h"

#include <memory>

#include "app/practice/link_routines.h"
#include "app/practice/record_filters.h"
#include "platform/data/field.h"
#include "platform/ui/message_boxes.h"

namespace tessaro {
namespace {

struct TCategoria {
  int32_t Id = 0;
  std::string Tabella;  // the entity table T
};

int32_t Intero(platform::TDataSet& table, const char* field) {
  return table.FieldByName(field)->AsInteger();
}

bool RigaRischio(arca::TArcaTable& risks) {
  return !risks.IsEmpty() && Intero(risks, "TIPO") == 0;
}

// The category of the current row; Id 0 when its row is not found.
TCategoria Categoria(TTabellePratica& tabelle) {
  arca::TArcaTable& risks = *tabelle.ArcaTableRISCHI;
  if (risks.IsEmpty()) return {};
  const int32_t id = Intero(risks, "TIPO") != 0 ? Intero(risks, "IDUNICO") : Intero(risks, "PADRE");
  auto rows = TabellaSeparata(tabelle, "RISCHI");
  if (!rows->Locate("IDUNICO", platform::TVariant(id), 0)) return {};
  return {id, rows->FieldByName("TITOLO")->AsString()};
}

const std::vector<std::string>& TabelleEntita() {
  static const std::vector<std::string> tables = {"LUOGHI", "SOGGETTI", "SOFTWARE", "HARDWARE"};
  return tables;
}

bool TabellaEntita(const std::string& table) {
  for (const std::string& name : TabelleEntita())
    if (name == table) return true;
  return false;
}

// The window's component on "ID" + T, when it has one.
arca::TArcaTable* CollegamentiFinestra(TTabellePratica& tabelle, const std::string& table) {
  for (arca::TArcaTable* links : tabelle.TabelleCollegamenti())
    if (links->TableName() == "ID" + table) return links;
  return nullptr;
}

// Links the risk, selected, to every row of T (only rows below a root when T is a tree).
void CollegaRischio(TTabellePratica& tabelle, const TCategoria& category, int32_t risk) {
  if (!TabellaEntita(category.Tabella)) return;
  auto rows = TabellaSeparata(tabelle, category.Tabella);
  auto links = TabellaSeparata(tabelle, "ID" + category.Tabella);
  const bool tree = rows->FindField("PADRE") != nullptr;
  for (rows->First(); !rows->Eof(); rows->Next()) {
    if (tree && Intero(*rows, "PADRE") <= 0) continue;
    links->Append();
    links->FieldByName("ID")->SetAsInteger(Intero(*rows, "IDUNICO"));
    links->FieldByName("IDRISCHIO")->SetAsString(std::to_string(risk));
    links->FieldByName("SELEZIONATO")->SetAsBoolean(true);
    links->Post();
  }
}

void Aggiorna(TTabellePratica& tabelle, const TCategoria& category) {
  if (arca::TArcaTable* links = CollegamentiFinestra(tabelle, category.Tabella)) links->Refresh();
  tabelle.ArcaTableRISCHI->Refresh();
}

// The highest ORDINE among the category's rows, 0 for none.
int32_t UltimoOrdine(TTabellePratica& tabelle, int32_t category) {
  auto rows = TabellaSeparata(tabelle, "RISCHI");
  rows->SetRange({platform::TVariant(category)}, {platform::TVariant(category)});
  int32_t last = 0;
  for (rows->First(); !rows->Eof(); rows->Next()) last = std::max(last, Intero(*rows, "ORDINE"));
  return last;
}

void NuovoRischio(TTabellePratica& tabelle, const TCategoria& category, int32_t order) {
  arca::TArcaTable& risks = *tabelle.ArcaTableRISCHI;
  risks.Append();
  risks.FieldByName("ID")->SetAsInteger(Intero(*tabelle.ArcaTableBANCHEDATI, "IDUNICO"));
  risks.FieldByName("ORDINE")->SetAsInteger(order);
  risks.FieldByName("PADRE")->SetAsInteger(category.Id);
  risks.FieldByName("TIPO")->SetAsInteger(0);
  risks.Post();
  CollegaRischio(tabelle, category, Intero(risks, "IDUNICO"));
  const int32_t risk = Intero(risks, "IDUNICO");
  Aggiorna(tabelle, category);
  risks.Locate("IDUNICO", platform::TVariant(risk), 0);
}

}  // namespace

std::string TestoValutazioneRischio(int32_t value) {
  switch (value) {
    case 1:
      return "Molto basso (1)";
    case 2:
    case 3:
      return "Basso (" + std::to_string(value) + ")";
    case 4:
    case 6:
    case 8:
      return "Medio (" + std::to_string(value) + ")";
    case 9:
    case 12:
      return "Alto (" + std::to_string(value) + ")";
    case 16:
      return "Altissimo (16)";
    default:
      return {};
  }
}

void TestoCampoValutazioneRischio(platform::TField* sender, std::string& text, bool) {
  text = sender->IsNull() ? std::string() : TestoValutazioneRischio(sender->AsInteger());
}

void AppendiRischio(TTabellePratica& tabelle) {
  const TCategoria category = Categoria(tabelle);
  if (category.Id == 0) return;
  NuovoRischio(tabelle, category, UltimoOrdine(tabelle, category.Id) + 1);
}

void InserisciRischio(TTabellePratica& tabelle) {
  arca::TArcaTable& risks = *tabelle.ArcaTableRISCHI;
  if (!RigaRischio(risks)) {
    AppendiRischio(tabelle);
    return;
  }
  const TCategoria category = Categoria(tabelle);
  if (category.Id == 0) return;
  const int32_t n = Intero(risks, "ORDINE");
  auto rows = TabellaSeparata(tabelle, "RISCHI");
  rows->SetRange({platform::TVariant(category.Id)}, {platform::TVariant(category.Id)});
  for (rows->Last(); !rows->Bof();) {
    if (Intero(*rows, "ORDINE") < n) break;
    rows->Edit();
    rows->FieldByName("ORDINE")->SetAsInteger(Intero(*rows, "ORDINE") + 1);
    rows->Post();
    rows->Prior();
  }
  NuovoRischio(tabelle, category, n);
}

void DuplicaRischio(TTabellePratica& tabelle) {
  arca::TArcaTable& risks = *tabelle.ArcaTableRISCHI;
  if (!RigaRischio(risks)) return;
  const TCategoria category = Categoria(tabelle);
  DuplicaRigaCorrente(risks);
  const int32_t copy = Intero(risks, "IDUNICO");
  risks.Edit();
  risks.FieldByName("ORDINE")->SetAsInteger(copy);
  risks.Post();
  CollegaRischio(tabelle, category, copy);
  Aggiorna(tabelle, category);
  risks.Locate("IDUNICO", platform::TVariant(copy), 0);
}

void EliminaRischio(TTabellePratica& tabelle) {
  arca::TArcaTable& risks = *tabelle.ArcaTableRISCHI;
  if (!RigaRischio(risks)) return;
  if (!platform::ConfermaSiNo("Eliminare il rischio selezionato?", platform::mbNo)) return;
  const TCategoria category = Categoria(tabelle);
  const std::string risk = risks.FieldByName("IDUNICO")->AsString();
  if (TabellaEntita(category.Tabella)) {
    auto links = TabellaSeparata(tabelle, "ID" + category.Tabella);
    FiltraCampo(*links, "IDRISCHIO", risk);
    links->First();
    while (!links->IsEmpty()) links->Delete();
  }
  risks.Delete();
  Aggiorna(tabelle, category);
}

}  // namespace tessaro
