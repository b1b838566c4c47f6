/*
 * Builds the text that names each responsible subject once, followed by the equipment in its
 * charge. The hardware rows are first read into memory, then walked in table order; the first row
 * with a new responsible text looks the subject up, and a second scan of the same rows collects
 * its equipment. The number of distinct texts chooses the heading.
 */
#include "documents/merge/keeper_lists.h"

#include <QString>
#include <algorithm>
#include <vector>

#include "dbengine/components/arca_table.h"
#include "documents/merge/merge_records.h"
#include "documents/merge/merge_tables.h"
#include "documents/merge/register_lists.h"
#include "documents/merge/subject_blocks.h"
#include "platform/data/field.h"

namespace tessaro {
namespace {

struct THardware {
  int32_t nPadre;
  std::string cResponsabile;
  std::string cDescrizione;
};

std::string Maiuscolo(const std::string& text) {
  return QString::fromStdString(text).toUpper().toStdString();
}

// Only the first letter of the whole text stays large: "REGGIO EMILIA" gives "Reggio emilia".
std::string Capitalizzato(const std::string& text) {
  const QString lower = QString::fromStdString(text).toLower();
  return lower.isEmpty() ? std::string() : (lower.left(1).toUpper() + lower.mid(1)).toStdString();
}

// Reads the record on which the caller has placed the table. TIPO 2 gets a seat and always the VAT
// number; the others get a residence, and the VAT number only when there is one. Both forms end in
// ", " because the equipment follows on the same line.
std::string Soggetto(const platform::TDataSet& subject) {
  const auto testo = [&](const char* name) { return TestoCampo(subject, name); };
  const std::string name = "- " + Maiuscolo(testo("RAGIONESOCIALE"));
  if (InteroTollerante(testo("TIPO")) == 2)
    return name + ", con sede in " + Capitalizzato(testo("COMUNE")) + " (" + testo("PROVINCIA") +
           "), " + testo("INDIRIZZO") + ", codice fiscale " + testo("CODICEFISCALE") +
           ", partita IVA " + testo("PARTITAIVA") + ", ";
  std::string text = name + ", residente in " + testo("COMUNE") + " (" + testo("PROVINCIA") +
                     "), " + testo("INDIRIZZO") + ", codice fiscale " + testo("CODICEFISCALE") +
                     ", ";
  if (!testo("PARTITAIVA").empty()) text += "partita IVA " + testo("PARTITAIVA") + ", ";
  return text;
}

// Compares the responsible text alone, whatever the row's PADRE. One match gives the singular
// wording, two or more the plural.
std::string Strumenti(const std::vector<THardware>& hardware, const std::string& responsible) {
  std::vector<std::string> items;
  for (const THardware& row : hardware)
    if (row.cResponsabile == responsible) items.push_back(row.cDescrizione);
  std::string text =
      items.size() < 2 ? "per il seguente strumento: " : "per i seguenti strumenti: ";
  for (std::size_t n = 0; n < items.size(); ++n) text += (n > 0 ? ", " : "") + items[n];
  return text;
}

}  // namespace

std::string ElencoResponsabiliHardware(const TTabelleElenchi& pratica, const char* field,
                                       const char* singular, const char* plural) {
  arca::TArcaTable table;
  ApriTabellaStampa(table, pratica.SessionName, pratica.Folder, "HARDWARE");
  std::vector<THardware> hardware;
  for (table.First(); !table.Eof(); table.Next())
    hardware.push_back({InteroTollerante(TestoCampo(table, "PADRE")), TestoCampo(table, field),
                        TestoCampo(table, "DESCRIZIONE")});
  arca::TArcaTable subjects;
  ApriTabellaStampa(subjects, pratica.SessionName, pratica.Folder, "SOGGETTI");
  // Holds texts, not subjects: an empty one, or one without a subject, is entered too and counts
  // for the heading, though it adds nothing to the list.
  std::vector<std::string> met;
  std::string text;
  for (std::size_t n = 0; n < hardware.size(); ++n) {
    const THardware& row = hardware[n];
    if (row.nPadre > 0 && std::find(met.begin(), met.end(), row.cResponsabile) == met.end()) {
      met.push_back(row.cResponsabile);
      const int32_t k = InteroTollerante(row.cResponsabile);
      // Locate leaves the table on the subject found, which Soggetto then reads.
      if (!row.cResponsabile.empty() && subjects.Locate("IDUNICO", platform::TVariant(k), {}))
        text += Soggetto(subjects) + Strumenti(hardware, row.cResponsabile);
    }
    if (n + 1 < hardware.size() && !text.empty()) text += "\r\n\r\n";
  }
  return TogliACapoFinali((met.size() < 2 ? singular : plural) + std::string("\r\n\r\n") +
                          TogliACapoFinali(text));
}

}  // namespace tessaro
