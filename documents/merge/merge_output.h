// The merged document's way out: the red marking of missing data, the output name in the
// documents folder and the opening of the saved document.
#pragma once

#include <string>

namespace platform {
class TTextControl;
}

namespace tessaro {

struct TImpostazioniStampa;

constexpr const char* kDatiMancanti = "#DATI-MANCANTI#";

// Colours every "#DATI-MANCANTI#" red (the Corbeno edition).
void EvidenziaDatiMancanti(platform::TTextControl& tx);

// The extension of the output format nTipoWP: 0 "DOC", 1 "NRV", 2 "RTF", 3 "HTML".
std::string EstensioneDocumento(int nTipoWP);

// The document's path without extension: the documents folder, the controller's name, " - " and
// the template's file name without its extension; in the Velmaro edition the appointment of a
// person in charge is named an authorisation.
std::string BaseNomeDocumento(const TImpostazioniStampa& impostazioni,
                              const std::string& ragioneSociale, const std::string& cTestoBase);

// Opens the saved document: with the word processor for its own format, else with the desktop's
// handler.
void ApriDocumentoStampato(const TImpostazioniStampa& impostazioni, const std::string& path);

}  // namespace tessaro
