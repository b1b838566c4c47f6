/*
 * Turns the practice's risk rows into texts for the merge. LeggiRischi copies the table into a
 * vector and the other functions work on that copy, picking rows with Figli by parent and, where
 * it matters, by activity, so the lists follow the table's row order. Rischio formats one risk for
 * AnalisiRischi.
 */
#include "documents/merge/risk_lists.h"

#include <array>

#include "dbengine/components/arca_table.h"
#include "documents/merge/merge_records.h"
#include "documents/merge/risk_texts.h"
#include "documents/merge/subject_blocks.h"

namespace tessaro {
namespace {

constexpr const char* kCrLf = "\r\n";

int32_t Intero(const arca::TArcaTable& table, const char* name) {
  return InteroTollerante(TestoCampo(table, name));
}

// The pointers lead into rischi and hold as long as the caller's vector is neither changed nor
// freed. With anyId the id is ignored, so risks of the practice and of its activities come back
// together.
std::vector<const TRischio*> Figli(const std::vector<TRischio>& rischi, int32_t id, int32_t padre,
                                   bool anyId) {
  std::vector<const TRischio*> rows;
  for (const TRischio& rischio : rischi)
    if (rischio.nPadre == padre && (anyId || rischio.nId == id)) rows.push_back(&rischio);
  return rows;
}

std::string Rischio(const TRischio& rischio) {
  std::string text;
  const std::string descrizione = TogliACapoFinali(rischio.cDescrizione);
  if (!descrizione.empty()) text += "Descrizione del rischio: " + descrizione + kCrLf + kCrLf;
  text += "Probabilità del rischio: " + TestoProbabilita(rischio.nProbabilita) + kCrLf;
  text += "Entità del rischio: " + TestoImpatto(rischio.nEntita) + kCrLf;
  text += "Valutazione globale del rischio: " + TestoValutazione(rischio.nValutazione);
  const std::string misure = TogliACapoFinali(rischio.cMisure);
  // The measures bring their own two line breaks and end without one, because the caller puts the
  // closing tag right after this text.
  if (!misure.empty())
    text += std::string(kCrLf) + kCrLf + "Misure preventive e correttive: " + misure;
  return text;
}

}  // namespace

std::vector<TRischio> LeggiRischi(arca::TArcaTable& rischi) {
  std::vector<TRischio> rows;
  // The values stand in the order in which TRischio declares its fields. Several neighbours are
  // plain integers, so a swap would still compile and mix up, for example, activity and parent.
  for (rischi.First(); !rischi.Eof(); rischi.Next())
    rows.push_back({Intero(rischi, "ID"), Intero(rischi, "PADRE"), Intero(rischi, "IDUNICO"),
                    TestoCampo(rischi, "TITOLO"), TestoCampo(rischi, "DESCRIZIONE"),
                    TestoCampo(rischi, "MISURE"), Intero(rischi, "PROBABILITARISCHIO"),
                    Intero(rischi, "ENTITADANNORISCHIO"), Intero(rischi, "VALUTAZIONERISCHIO")});
  return rows;
}

std::string AnalisiRischi(const std::vector<TRischio>& rischi, int32_t a) {
  static constexpr std::array<const char*, 4> kCategorie = {"all'accesso ai locali", "ai soggetti",
                                                            "alla strumentazione software",
                                                            "alla strumentazione hardware"};
  std::string text;
  // There are two levels: a head has PADRE 0, and its risks carry the head's IDUNICO as their
  // PADRE. For activity 3, a head with IDUNICO 7 collects the rows with ID 3 and PADRE 7.
  const std::vector<const TRischio*> heads = Figli(rischi, a, 0, false);
  for (std::size_t i = 0; i < heads.size(); ++i) {
    const std::vector<const TRischio*> rows = Figli(rischi, a, heads[i]->nIdUnico, false);
    // A head without risks prints nothing but still uses up its position, so the next category
    // keeps its own wording. The position, not the head's title, picks the text from kCategorie.
    if (rows.empty()) continue;
    text += std::string("<UNDERLINE>") +
            "Analisi dei rischi e misure preventive e correttive relative " +
            (i < kCategorie.size() ? kCategorie[i] : "") + kCrLf + kCrLf + "</UNDERLINE>";
    for (std::size_t d = 0; d < rows.size(); ++d) {
      text += "<ITALIC>" + std::to_string(d + 1) + ") " + rows[d]->cTitolo + "</ITALIC>" +
              "<SMALL>" + kCrLf + kCrLf + Rischio(*rows[d]) + "</SMALL>" + kCrLf;
      if (d + 1 < rows.size()) text += kCrLf;
    }
    if (i <= 2) text += kCrLf;
  }
  return TogliACapoFinali(text);
}

std::string PrevenzioniRischi(const std::vector<TRischio>& rischi) {
  static constexpr std::array<const char*, 4> kTitoli = {
      "Misure preventive e correttive - rischi relativi all'accesso ai locali",
      "Misure preventive e correttive - rischi relativi ai soggetti",
      "Misure preventive e correttive - rischi relativi alla strumentazione software",
      "Misure preventive e correttive - rischi relativi alla strumentazione hardware"};
  std::string text;
  for (int32_t p = 1; p <= 4; ++p) {
    const std::vector<const TRischio*> rows = Figli(rischi, 0, p, true);
    if (!rows.empty())
      text += std::string("<UNDERLINE>") + kTitoli[p - 1] + kCrLf + kCrLf + "</UNDERLINE>";
    for (std::size_t n = 0; n < rows.size(); ++n) {
      // The measures are trimmed here because the final trim stops at a closing tag and cannot
      // reach the line breaks in front of it.
      text += "<ITALIC>" + std::to_string(n + 1) + ") " + rows[n]->cTitolo + "</ITALIC>" +
              "<SMALL>" + kCrLf + kCrLf + TogliACapoFinali(rows[n]->cMisure) + "</SMALL>" + kCrLf;
      if (n + 1 < rows.size()) text += kCrLf;
    }
    if (p < 4) text += kCrLf;
  }
  // The first three categories add a CR LF even without rows; when there are no risks at all,
  // those three are removed here and the result is empty.
  return TogliACapoFinali(text);
}

std::string ElencoRischiCategoria(const std::vector<TRischio>& rischi, int32_t p) {
  std::string text;
  // The 0 is ignored because anyId is true: the risks under p are listed whichever activity they
  // belong to.
  for (const TRischio* rischio : Figli(rischi, 0, p, true)) {
    if (!text.empty()) text += kCrLf;
    text += "- " + rischio->cTitolo + ". " + rischio->cDescrizione;
  }
  return text;
}

}  // namespace tessaro
