/*
 * Reads the practice's tables into plain rows and has them drawn as PDF files. Tabella opens a
 * component for each table, PerRadice walks the rows under one root and Nome turns an id into a
 * shown name, so the drawing functions receive values and never touch a table. The Esegui
 * functions choose the path through AmbienteStampa, write the file and pass the result to Scritto,
 * whose empty string tells the caller that there is no file.
 */
#include "documents/reports/stampa_elenchi.h"

#include <memory>

#include "dbengine/components/arca_table.h"
#include "documents/merge/ambiente_stampa.h"
#include "platform/data/field.h"
#include "platform/ui/hour_glass.h"
#include "platform/ui/message_boxes.h"

namespace tessaro {
namespace {

// Each call opens its own component, owned by the returned pointer, so a Locate or a range in one
// leaves the others where they are.
std::unique_ptr<arca::TArcaTable> Tabella(const TPraticaStampa& pratica, const char* name) {
  auto table = std::make_unique<arca::TArcaTable>();
  table->SetSessionName(pratica.SessionName);
  table->SetDatabaseName(pratica.cArchivioPath);
  table->SetTableName(name);
  table->Open();
  return table;
}

std::string Testo(platform::TDataSet& table, const char* field) {
  return table.FieldByName(field)->AsString();
}

int32_t Intero(platform::TDataSet& table, const char* field) {
  return table.FieldByName(field)->AsInteger();
}

// The shown field of the row whose IDUNICO the id is; empty for 0 or no such row.
std::string Nome(arca::TArcaTable& rows, int32_t id, const char* field) {
  // Ids below 0 are not searched either. A hit moves rows to the found record, from which the
  // field is then read.
  if (id <= 0 || !rows.Locate("IDUNICO", platform::TVariant(id), 0)) return {};
  return Testo(rows, field);
}

// The rows of the tree table below the root: a range of its primary index PADRE;ORDINE;IDUNICO.
template <typename TPasso>
void PerRadice(arca::TArcaTable& table, int32_t root, const TPasso& each) {
  // The range fixes PADRE alone, so it takes the rows directly under the root, in the order of
  // ORDINE and then IDUNICO; the callback must read the current row without moving the table. The
  // range is cancelled afterwards, which leaves the table whole for the next root.
  table.SetRange({platform::TVariant(root)}, {platform::TVariant(root)});
  for (table.First(); !table.Eof(); table.Next()) each();
  table.CancelRange();
}

// The file written and the user told when it could not be.
std::string Scritto(bool ok, const std::string& path) {
  if (ok) return path;
  platform::MostraErrore("Impossibile creare il file " + path);
  return {};
}

}  // namespace

std::vector<TVoceSoftware> LeggiElencoSoftware(const TPraticaStampa& pratica) {
  const auto software = Tabella(pratica, "SOFTWARE");
  std::vector<TVoceSoftware> items;
  for (int32_t category = 1; category <= 3; ++category)
    PerRadice(*software, category, [&] {
      // The category number becomes Tipo, by which StampaElencoSoftware groups the rows again.
      items.push_back({category, Testo(*software, "DESCRIZIONE"), Testo(*software, "VERSIONE"),
                       Testo(*software, "PRODUTTORE")});
    });
  return items;
}

std::vector<TVoceHardware> LeggiElencoHardware(const TPraticaStampa& pratica) {
  const auto hardware = Tabella(pratica, "HARDWARE");
  const auto places = Tabella(pratica, "LUOGHI");
  const auto subjects = Tabella(pratica, "SOGGETTI");
  // Reads the id from the hardware row that is current at the moment of the call, so it belongs
  // inside the walk below.
  const auto subject = [&](const char* field) {
    return Nome(*subjects, Intero(*hardware, field), "RAGIONESOCIALE");
  };
  std::vector<TVoceHardware> items;
  for (int32_t root = 1; root <= 2; ++root)
    PerRadice(*hardware, root, [&] {
      TVoceHardware item;
      item.Tipo = root;
      item.Descrizione = Testo(*hardware, "DESCRIZIONE");
      item.Ubicazione = Nome(*places, Intero(*hardware, "LUOGO"), "DESCRIZIONE");
      item.RespManutenzione = subject("RESPONSABILEMANUTENZIONE");
      item.RespCredenziali = subject("RESPONSABILECREDENZIALI");
      item.Utilizzatore = subject("UTILIZZATORE");
      item.Produttore = Testo(*hardware, "PRODUTTORE");
      item.Modello = Testo(*hardware, "MODELLO");
      item.Attivita = Testo(*hardware, "ATTIVITA");
      item.Caratteristiche = Testo(*hardware, "CARATTERISTICHE");
      item.Password = hardware->FieldByName("PASSWORD")->AsBoolean();
      item.FrequenzaPassword = Intero(*hardware, "FREQUENZAUPDATEPW");
      item.Antivirus = hardware->FieldByName("ANTIVIRUS")->AsBoolean();
      item.FrequenzaAntivirus = Intero(*hardware, "FREQUENZAUPDATEAV");
      items.push_back(std::move(item));
    });
  return items;
}

std::string EseguiStampaElenchi(const TPraticaStampa& pratica, int tipo) {
  const platform::THourGlass hourGlass;
  IAmbienteStampa& ambiente = AmbienteStampa();
  const auto owner = Tabella(pratica, "DATI");
  // An empty DATI has no row to read, so the name is left empty.
  const std::string name = owner->IsEmpty() ? std::string() : Testo(*owner, "RAGIONESOCIALE");
  const std::string path = ambiente.NomeFileDocumento(
      ambiente.Impostazioni().cStampePath + "/" + ambiente.ParteNomeFile(name) + " - Elenco " +
          (tipo == 1 ? "software" : "hardware"),
      "PDF");
  // A tipo other than 1 means hardware, here as in the file name above; the two tests must agree.
  const bool ok = tipo == 1 ? StampaElencoSoftware(LeggiElencoSoftware(pratica), path)
                            : StampaElencoHardware(LeggiElencoHardware(pratica), path);
  return Scritto(ok, path);
}

std::string EseguiStampaOrganigramma(const TOrganigramma& chart) {
  const platform::THourGlass hourGlass;
  IAmbienteStampa& ambiente = AmbienteStampa();
  const std::string path =
      ambiente.NomeFileDocumento(ambiente.Impostazioni().cStampePath + "/Organigramma", "PDF");
  return Scritto(StampaOrganigramma(chart, path), path);
}

}  // namespace tessaro
