// TAssistenzaForm: "Creazione ticket di assistenza tecnica", the wizard that identifies the
// customer on the maker's web service (by the installation's customer code, or by the customer's
// login), takes the problem and optional attachments and, after the user's consent, posts the
// ticket with the attachments packed into one ZIP archive. Attachments of the same name are all
// sent, renamed "name (2).ext" and so on inside the archive. The login password travels only in
// the verified TLS request and is cleared from its field afterwards.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "online/web_client.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace tessaro {

// The customer's data of the letterhead (INTESTAZIONE) that the ticket names.
struct TDatiCliente {
  std::string ISEDELEG, NCIVICOSEDELEG, LSEDELEG, PSEDELEG, NUMTEL, EMAIL;
};

struct TConfigTicket {
  TWebConfig Web;
  std::string cCodiceCliente;
  std::string cNomeCliente;
  std::string cTempPath;        // where the ticket archive is made
  std::string EmailAssistenza;  // the maker's support address for the fallback mail
  TDatiCliente Cliente;
  std::function<std::string()> TestoSistema;  // TestoInfoSistema(false): CR LF lines
  std::function<bool()> Consenso;             // RichiediConsenso(false)
};

inline constexpr int64_t kDimensioneMassimaTicket = 16777216;

class TAssistenzaForm : public QDialog {
 public:
  explicit TAssistenzaForm(TConfigTicket config);
  ~TAssistenzaForm() override;

  enum TPagina { pgConnessione, pgLogin, pgTesto, pgFile };

  int nCodiceSormello = 0;
  std::string cEmail;

  QStackedWidget* dxWizardControl1 = nullptr;
  QLabel* LabelSTATO = nullptr;
  QLineEdit* cxTextEditEMAIL = nullptr;
  QLineEdit* cxTextEditPASSWORD = nullptr;
  QPlainTextEdit* cxMemoPROBLEMA = nullptr;
  QLineEdit* cxTextEditEMAILCONTATTO = nullptr;
  QListWidget* cxGridFILE = nullptr;
  QLabel* LabelTRASCINA = nullptr;
  QProgressBar* ProgressBarTICKET = nullptr;
  QPushButton* btnIndietro = nullptr;
  QPushButton* btnAvanti = nullptr;
  QPushButton* btnAnnulla = nullptr;
  QPushButton* btnInvia = nullptr;

  void CercaCliente();
  void btnAvantiClick();
  void btnIndietroClick();
  void btnInviaClick();
  // Adds attachments: the file dialog's choice, or dropped paths.
  void AggiungiFile();
  void AggiungiFiles(const QStringList& paths);
  void EliminaFile();
  // Builds the archive and posts the ticket; true when the service created it.
  bool InviaTicket();
  // The problem text as the ticket carries it.
  std::string TestoProblema() const;
  // The archive's name: cTempPath + "/TICKET_" + yyyymmdd + "_" + hh.mm.ss + ".ZIP".
  std::string NomeArchivio() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void Mostra(TPagina page);
  void AggiornaFile();
  void EseguiLogin();
  // Packs the attachments; the archive's size, or -1 on failure (shown).
  int64_t CreaArchivio(const std::string& archive);
  void OffriEmail();

  TConfigTicket FConfig;
  TWebClient FClient;
  bool FCercato = false;
};

// Shows the wizard modally and frees it.
void ApriTicketAssistenza(const TConfigTicket& config);

}  // namespace tessaro
