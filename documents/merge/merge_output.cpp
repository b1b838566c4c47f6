/*
 * Holds the last steps of a merge: marking missing data in red, composing the output name and
 * opening the saved file. The format number nTipoWP decides both the extension and the program
 * that opens the document.
 */
#include "documents/merge/merge_output.h"

#include <QFileInfo>

#include "documents/merge/ambiente_stampa.h"
#include "documents/text/penndra.h"
#include "platform/text/text_control.h"
#include "platform/win/shell.h"

namespace tessaro {
namespace {

constexpr uint32_t kRosso = 255;
// Differs from kDatiMancanti by a middle dot in place of the hyphen, so a search for one does not
// find the other.
constexpr const char* kDatiMancantiMarcati = "#DATI\xC2\xB7MANCANTI#";
constexpr const char* kAffidamento = "Affidamento di incarico al trattamento dei dati personali";
constexpr const char* kAutorizzazione = "Autorizzazione al trattamento dei dati personali";
constexpr int kTipoPenndra = 1;

// Replaces every occurrence from the start on, each one coloured red first when asked.
void SostituisciOvunque(platform::TTextControl& tx, const std::string& search,
                        const std::string& replacement, bool red) {
  // Counts on Find leaving the match selected. The replacement must not contain the search text,
  // or the loop would not end.
  for (int32_t at; (at = tx.Find(search, 0)) >= 0;) {
    if (red) tx.SetForeColor(kRosso);
    tx.SetSelText(replacement);
  }
}

}  // namespace

void EvidenziaDatiMancanti(platform::TTextControl& tx) {
  // Two passes are needed: replacing the mark by itself would find it again for ever, so it is
  // coloured under another spelling and then spelled back.
  SostituisciOvunque(tx, kDatiMancanti, kDatiMancantiMarcati, true);
  SostituisciOvunque(tx, kDatiMancantiMarcati, kDatiMancanti, false);
}

std::string EstensioneDocumento(int nTipoWP) {
  switch (nTipoWP) {
    case 1:
      return "NRV";
    case 2:
      return "RTF";
    case 3:
      return "HTML";
    default:
      return "DOC";
  }
}

std::string BaseNomeDocumento(const TImpostazioniStampa& impostazioni,
                              const std::string& ragioneSociale, const std::string& cTestoBase) {
  const QString fileName = QFileInfo(QString::fromStdString(cTestoBase)).fileName();
  // Expects a dot and three letters: "Lettera.nrv" gives "Lettera".
  std::string name = fileName.left(fileName.size() - 4).toStdString();
  if (impostazioni.lEdizioneVelmaro) {
    const std::size_t at = name.find(kAffidamento);
    if (at != std::string::npos)
      name.replace(at, std::string(kAffidamento).size(), kAutorizzazione);
  }
  return impostazioni.cStampePath + "/" + AmbienteStampa().ParteNomeFile(ragioneSociale) + " - " +
         name;
}

void ApriDocumentoStampato(const TImpostazioniStampa& impostazioni, const std::string& path) {
  if (impostazioni.nTipoWP == kTipoPenndra)
    AvviaPenndra(impostazioni.cPenndraPath, "\"" + path + "\"", " ", {});
  else
    platform::Shell().Open(path);
}

}  // namespace tessaro
