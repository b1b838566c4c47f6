// The program-wide settings, written at start-up by the main window and afterwards only by the
// settings window; every other module reads them.
#pragma once

#include <string>

namespace tessaro {

extern std::string cBinPath;        // program folder
extern std::string cTempPath;       // work folders, sessions' private folder, temporary files
extern std::string cTestiPath;      // templates, no trailing separator; edition suffix appended
extern std::string cSystemPath;     // archive database
extern std::string cDataPath;       // practice files
extern std::string cStampePath;     // generated documents
extern std::string cCommonPath;     // the maker's common folder
extern std::string cDocumentiPath;  // the user's documents folder
extern std::string cPenndraPath;    // the word processor's program ("" = the desktop's handler)
extern int nTipoWP;                 // output format: 0 DOC, 1 the word processor's, 2 RTF, 3 HTML
extern bool lUseSkin;
extern bool lVirgolaDecimale;
extern bool lWin9x;
extern bool lAmministratore;
extern double nFattoreDPI;
extern bool lEdizioneZentra;
extern bool lEdizioneVelmaro;
extern bool lEdizioneCorbeno;
extern std::string cCodiceCliente;
extern std::string cNomeCliente;
// The web hosts of the installation: the maker's site and the supervisory authority's.
extern std::string cHostSito;
extern std::string cHostGarante;

// Clears every text at process end.
void CancellaImpostazioni();

}  // namespace tessaro
