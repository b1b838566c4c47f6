// TAutoUpdateForm: "Auto aggiornamento", three pages. It asks the maker's web service whether a
// newer version exists, shows the answer, downloads a free update into the private download
// folder and accepts it only with a valid detached signature ("<link>.sig") of the publisher.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <string>

#include "online/maker_contacts.h"
#include "online/web_client.h"

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace tessaro {

struct TConfigAggiornamento {
  TWebConfig Web;
  std::string CartellaDownload;  // private folder of the user (created 0700)
  std::string ChiaveEditore;     // the publisher's public key (PEM file)
  TContattiNorvel Contatti;
};

inline constexpr const char* kNoUpdate = "NOUPDATE";
inline constexpr const char* kAnnullaOp = "ANNULLAOP";

class TAutoUpdateForm : public QDialog {
 public:
  explicit TAutoUpdateForm(TConfigAggiornamento config, bool lAuto = false);
  ~TAutoUpdateForm() override;

  bool lAuto = false;
  std::string cResult;
  std::string cLink;
  std::string cVersioneSito;
  std::string cFileName;
  bool lDownloadInCorso = false;
  QDateTime dTime;

  QStackedWidget* Pagine = nullptr;
  QLabel* LabelSTATO1 = nullptr;
  QLabel* LabelSTATO2 = nullptr;
  QLabel* LabelSUGGERIMENTO1 = nullptr;
  QLabel* LabelSUGGERIMENTO2 = nullptr;
  QGroupBox* GroupBoxDOWNLOAD = nullptr;
  QProgressBar* ProgressBarDOWNLOAD = nullptr;
  QLabel* LabelDOWNLOAD = nullptr;
  QLabel* LabelFILE = nullptr;
  QLabel* LabelDISABILITA = nullptr;
  QPushButton* cxButtonNOVITA = nullptr;
  QPushButton* cxButtonDOWNLOAD = nullptr;
  QPushButton* cxButtonANNULLA = nullptr;

  void cxButtonDOWNLOADClick();
  void cxButtonANNULLAClick();
  void cxButtonNOVITAClick();
  // Asks the service for the latest version and shows the answer on page 2.
  void CheckUpdate();

 private:
  void NessunaConnessione();
  void Scarica();
  // Download progress: position, status text, and the abort of a cancelled download.
  bool Avanzamento(int64_t received, int64_t total);
  void MostraStatoDownload(int64_t received, int64_t total, int64_t secondsLeft);
  // Refuses the download (deleting the file) with the message; the window closes with ANNULLAOP.
  void Rifiuta(const std::string& message);

  TConfigAggiornamento FConfig;
  TWebClient FClient;
};

// Shows the window modally and returns its result: the verified installer's full name,
// NOUPDATE, ANNULLAOP or an empty text.
std::string EseguiAutoAggiornamento(bool lAuto, const TConfigAggiornamento& config);

// Starts the installer when the result names an existing file (through the shell's program
// start); true when it was started and the program should end.
bool AvviaInstallatore(const std::string& result);

}  // namespace tessaro
