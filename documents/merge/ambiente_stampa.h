// What the mail merge needs of the practice workspace: the settings it reads, the hidden text
// control in which documents are built with the window that owns it, and the workspace's file and
// date routines. The workspace implements it and installs it at start-up; tests install their own.
#pragma once

#include <string>

class QWidget;

namespace platform {
class TTextControl;
}

namespace tessaro {

struct TImpostazioniStampa {
  std::string cStampePath;   // generated documents
  std::string cTempPath;     // temporary files
  std::string cSystemPath;   // archive database (letterhead)
  std::string cBinPath;      // working folder after a merge
  std::string cPenndraPath;  // the word processor ("" = the desktop's handler)
  int nTipoWP = 0;           // output format: 0 DOC, 1 the word processor's, 2 RTF, 3 HTML
  bool lEdizioneCorbeno = false;
  bool lEdizioneVelmaro = false;
};

class IAmbienteStampa {
 public:
  virtual ~IAmbienteStampa() = default;
  virtual TImpostazioniStampa Impostazioni() const = 0;
  // The main window's hidden control "TX" and the main window.
  virtual platform::TTextControl& TX() = 0;
  virtual QWidget* MainForm() = 0;
  // The name of a generated document (an existing one of that name is deleted).
  virtual std::string NomeFileDocumento(const std::string& base, const std::string& extension) = 0;
  // A text of the practice made fit to be one part of a file name.
  virtual std::string ParteNomeFile(const std::string& text) = 0;
  // The Italian month name in lower case (1 = "gennaio").
  virtual std::string NomeMese(int month) = 0;
};

// The installed workspace; raises Exception when none is installed.
IAmbienteStampa& AmbienteStampa();
// Installs the workspace (null removes it); returns the previous one.
IAmbienteStampa* ImpostaAmbienteStampa(IAmbienteStampa* ambiente);

}  // namespace tessaro
