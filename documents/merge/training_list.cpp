/*
 * Turns the practice's training tables into one text: courses are walked in table order, a range
 * on the participants picks those of the current course, and the subjects table supplies the
 * names. A course's heading is written by Corso only when its first selected participant turns up,
 * so courses with none stay out and take no number. The tables are opened afresh on each call and
 * are local to it.
 */
#include "documents/merge/training_list.h"

#include "dbengine/components/arca_table.h"
#include "documents/merge/merge_records.h"
#include "documents/merge/merge_tables.h"
#include "documents/merge/register_lists.h"
#include "platform/data/field.h"

namespace tessaro {
namespace {

constexpr const char* kCrLf = "\r\n";

// The date's text; empty when it is null or 0.
std::string Data(const platform::TDataSet& course, const char* name) {
  const platform::TField* field = course.FindField(name);
  return field == nullptr || field->IsNull() || field->AsFloat() == 0 ? std::string()
                                                                      : field->Text();
}

std::string Corso(const platform::TDataSet& course, int n) {
  const auto testo = [&](const char* name) { return TestoCampo(course, name); };
  const int32_t ore = InteroTollerante(testo("ORETOTALI"));
  std::string text = "<UNDERLINE>" + std::to_string(n) + ") " + testo("DESCRIZIONE") +
                     "</UNDERLINE>" + kCrLf + kCrLf;
  text += "Data di inizio prevista: " + Data(course, "DATAPREVISTA") + "\t\t";
  // Hours below 1 leave the value blank after the label instead of printing 0.
  text += "Ore totali previste: " + (ore < 1 ? std::string() : std::to_string(ore)) + kCrLf;
  text += "Data di inizio effettiva: " + Data(course, "DATAINIZIO") + "\t\t";
  text += "Data di conclusione: " + Data(course, "DATAFINE") + kCrLf + kCrLf;
  if (!testo("DESCRIZIONEESTESA").empty())
    text += "Descrizione completa: " + testo("DESCRIZIONEESTESA") + kCrLf + kCrLf;
  if (!testo("MOTIVAZIONE").empty()) text += "Finalità: " + testo("MOTIVAZIONE") + kCrLf + kCrLf;
  return text + "Elenco dei partecipanti:" + kCrLf;
}

}  // namespace

std::string ElencoFormazione(const TTabelleElenchi& pratica) {
  arca::TArcaTable courses;
  arca::TArcaTable participants;
  arca::TArcaTable subjects;
  ApriTabellaStampa(courses, pratica.SessionName, pratica.Folder, "FORMAZIONE");
  ApriTabellaStampa(participants, pratica.SessionName, pratica.Folder, "IDFORMAZIONE");
  ApriTabellaStampa(subjects, pratica.SessionName, pratica.Folder, "SOGGETTI");
  std::string text;
  int n = 1;
  int32_t last = 0;
  bool listed = false;
  bool located = false;
  for (courses.First(); !courses.Eof(); courses.Next()) {
    const int32_t id = InteroTollerante(TestoCampo(courses, "IDUNICO"));
    participants.SetRange({platform::TVariant(id)}, {platform::TVariant(id)});
    for (participants.First(); !participants.Eof(); participants.Next()) {
      if (!CampoVero(participants, "SELEZIONATO")) continue;
      // The line break goes before an entry, so the text ends without one: two people of one
      // course give "- A", CR LF, "- B".
      if (!text.empty()) text += kCrLf;
      const std::string subject = TestoCampo(participants, "IDSOGGETTO");
      // A converted 0 counts as an id only when the field holds exactly "0"; for other texts that
      // convert to 0, Locate is not called.
      if (int32_t k = InteroTollerante(subject);
          (k != 0 || subject == "0") && subjects.Locate("IDUNICO", platform::TVariant(k), {}))
        located = true;
      if (!listed || id != last) {
        // Together with the break above, this leaves an empty line between two courses.
        if (listed) text += kCrLf;
        text += Corso(courses, n++);
        last = id;
        listed = true;
      }
      text += "- " + (located ? TestoCampo(subjects, "RAGIONESOCIALE") : std::string());
    }
  }
  return text;
}

}  // namespace tessaro
