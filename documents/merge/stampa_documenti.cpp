/*
 * Keeps the variables of a copy and starts a merge, either directly or through the installed
 * dialog. EseguiStampaDocumenti packs its arguments into one state object on which GeneraDocumento
 * or the dialog then works.
 */
#include "documents/merge/stampa_documenti.h"

#include <algorithm>

#include "platform/ui/message_boxes.h"

namespace tessaro {
namespace {

TDialogoStampa& DialogoStampa() {
  static TDialogoStampa dialogo;
  return dialogo;
}

}  // namespace

void TVariabiliStampa::Clear() {
  sVariabili.clear();
  sValori.clear();
}

// Name and value are pushed together, so equal positions in the two vectors belong together, and
// Valore relies on that. A pointer it returned is good until the next Aggiungi or Clear.
void TVariabiliStampa::Aggiungi(const std::string& name, const std::string& value) {
  sVariabili.push_back(name);
  sValori.push_back(value);
}

const std::string* TVariabiliStampa::Valore(const std::string& name) const {
  const auto it = std::find(sVariabili.begin(), sVariabili.end(), name);
  return it == sVariabili.end() ? nullptr : &sValori[std::size_t(it - sVariabili.begin())];
}

void ImpostaDialogoStampa(TDialogoStampa dialogo) {
  DialogoStampa() = std::move(dialogo);
}

std::string EseguiStampaDocumenti(const TPraticaStampa& pratica, const std::string& cTestoBase,
                                  const std::string& cCampoId, arca::TArcaTable& ArcaTableTEMP,
                                  bool lStampaPadreZero, bool lFormShow) {
  TStampaDocumenti stampa;
  stampa.fPraticaForm = pratica;
  stampa.cTestoBase = cTestoBase;
  stampa.cCampoId = cCampoId;
  stampa.lFormShow = lFormShow;
  stampa.lStampaPadreZero = lStampaPadreZero;
  stampa.ArcaTableTEMP = &ArcaTableTEMP;
  if (!lFormShow) return GeneraDocumento(stampa);
  // Calling an empty std::function throws, so it is tested first.
  if (!DialogoStampa()) {
    platform::MostraInformazione("La scelta dei soggetti per questo documento non è disponibile");
    return {};
  }
  // The state is a local of this call, so the dialog must be done with it when it returns.
  DialogoStampa()(stampa);
  return stampa.cDocumento;
}

}  // namespace tessaro
