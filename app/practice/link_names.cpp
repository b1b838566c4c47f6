/*
 * Turns an identifier stored in a link field into the name of the row it points to. CampiCollegati
 * pairs field names with the table, column and fallback text to use, and TestoIdCollegato takes
 * one such entry and does the lookup through a temporary table.
 */
#include "app/practice/link_names.h"

#include <cstdint>
#include <cstdlib>

#include "app/shared/date_routines.h"
#include "dbengine/components/arca_table.h"

namespace tessaro {

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<std::pair<std::string, TRigaCollegata>>& CampiCollegati() {
  static const std::vector<std::pair<std::string, TRigaCollegata>> campi = {
      {"IDSOGGETTO", {"SOGGETTI", "RAGIONESOCIALE", "ERRORE: Soggetto non trovato"}},
      {"IDSOFTWARE", {"SOFTWARE", "DESCRIZIONE", "ERRORE: Software non trovato"}},
      {"IDRISCHIO", {"RISCHI", "TITOLO", "ERRORE: Rischio non trovato"}}};
  return campi;
}

std::string TestoIdCollegato(arca::TArcaSession& session, const platform::TField& field,
                             const TRigaCollegata& lookup) {
  const std::string id = field.AsString();
  const auto* owner = dynamic_cast<const arca::TArcaTable*>(field.DataSet());
  // The folder to search comes from the field's own table, so a field of another kind of dataset
  // gets the missing text.
  if (owner == nullptr || !IsNumero(id, false)) return lookup.Mancante;
  char* end = nullptr;
  const long long number = std::strtoll(id.c_str(), &end, 10);
  // IDUNICO is looked up as a 32-bit integer, so larger numbers are refused rather than cut down:
  // "99999999999" gives the missing text.
  if (*end != '\0' || number < INT32_MIN || number > INT32_MAX) return lookup.Mancante;
  arca::TArcaTable table(nullptr);
  table.SetSessionName(session.SessionName());
  table.SetDatabaseName(owner->DatabaseName());
  table.SetTableName(lookup.Tabella);
  table.Open();
  if (!table.Locate("IDUNICO", platform::TVariant(int32_t(number)), 0)) return lookup.Mancante;
  return table.FieldByName(lookup.Campo)->AsString();
}

}  // namespace tessaro
