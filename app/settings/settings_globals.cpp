/*
 * Defines the storage behind the shared settings, each with a start value that holds until another
 * module writes it.
 */
#include "app/settings/settings_globals.h"

namespace tessaro {

std::string cBinPath;
std::string cTempPath;
std::string cTestiPath;
std::string cSystemPath;
std::string cDataPath;
std::string cStampePath;
std::string cCommonPath;
std::string cDocumentiPath;
std::string cPenndraPath;
int nTipoWP = 0;
bool lUseSkin = false;
bool lVirgolaDecimale = false;
bool lWin9x = false;
bool lAmministratore = false;
double nFattoreDPI = 1.0;
bool lEdizioneZentra = false;
bool lEdizioneVelmaro = false;
bool lEdizioneCorbeno = false;
std::string cCodiceCliente;
std::string cNomeCliente;
std::string cHostSito;
std::string cHostGarante;

// The loop takes the address of each text, so a string setting added above must be added to this
// list too. Numbers and flags keep their last values.
void CancellaImpostazioni() {
  for (std::string* text :
       {&cBinPath, &cTempPath, &cTestiPath, &cSystemPath, &cDataPath, &cStampePath, &cCommonPath,
        &cDocumentiPath, &cPenndraPath, &cCodiceCliente, &cNomeCliente, &cHostSito, &cHostGarante})
    text->clear();
}

}  // namespace tessaro
