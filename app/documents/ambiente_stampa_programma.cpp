/*
 * Answers the mail merge's questions about the program by passing on the settings globals and the
 * shared file and date routines. Impostazioni copies the globals at each call, so a later change
 * shows only in a new copy.
 */
#include "app/documents/ambiente_stampa_programma.h"

#include "app/settings/settings_globals.h"
#include "app/shared/date_routines.h"
#include "app/shared/file_routines.h"

namespace tessaro {

TImpostazioniStampa TAmbienteStampaProgramma::Impostazioni() const {
  TImpostazioniStampa settings;
  settings.cStampePath = cStampePath;
  settings.cTempPath = cTempPath;
  settings.cSystemPath = cSystemPath;
  settings.cBinPath = cBinPath;
  settings.cPenndraPath = cPenndraPath;
  settings.nTipoWP = nTipoWP;
  settings.lEdizioneCorbeno = lEdizioneCorbeno;
  settings.lEdizioneVelmaro = lEdizioneVelmaro;
  return settings;
}

std::string TAmbienteStampaProgramma::NomeFileDocumento(const std::string& base,
                                                        const std::string& extension) {
  // The namespace prefix is needed: the bare name would find this member and call it without end.
  return tessaro::NomeFileDocumento(base, extension);
}

std::string TAmbienteStampaProgramma::ParteNomeFile(const std::string& text) {
  return tessaro::ParteNomeFile(text);
}

std::string TAmbienteStampaProgramma::NomeMese(int month) {
  std::string name;
  // The shared routine hands back the name through its second argument.
  tessaro::NomeMese(month, name);
  return name;
}

}  // namespace tessaro
