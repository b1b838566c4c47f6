/*
 * Guides the user through three stacked pages: a welcome, the service's answer with the download,
 * and the finished file. The Avanti button picks its action from the page index, so it runs
 * CheckUpdate, then Scarica, then accepts the window. CheckUpdate leaves the link and version in
 * cLink and cVersioneSito, which Scarica turns into a download and a file name. The outcome
 * travels in cResult: the installer's path, kNoUpdate, kAnnullaOp or an empty text.
 * EseguiAutoAggiornamento hands that text to its caller, and AvviaInstallatore starts a program
 * only when it names an existing file.
 */
#include "online/auto_update_form.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTime>
#include <QVBoxLayout>

#include "online/installer_signature.h"
#include "online/version_compare.h"
#include "platform/rtl/thousands_text.h"
#include "platform/ui/hour_glass.h"
#include "platform/ui/message_boxes.h"
#include "platform/win/shell.h"

namespace tessaro {
namespace {

constexpr const char* kVersione = "2.01p";
constexpr const char* kAnno = "2018";
// The query repeats the values of kVersione and kAnno as literals, so the three constants must
// change together. Otherwise the service is asked about one version while its answer is compared
// with another.
constexpr const char* kRichiesta = "/norvelbin/update.aspx?prodotto=13&versione=2.01p&anno=2018";

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

QLabel* Etichetta(QWidget* parent, QVBoxLayout* layout, const QString& text,
                  const char* name = nullptr) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  if (name != nullptr) label->setObjectName(name);
  layout->addWidget(label);
  return label;
}

// A file name part from the service's version: no separators, no "..".
bool VersioneSicura(const std::string& version) {
  // The version becomes part of a path in Scarica. "2.02a" passes; an empty text, "2/3" and "1..2"
  // are refused.
  return !version.empty() && version.find_first_of("/\\") == std::string::npos &&
         version.find("..") == std::string::npos;
}

}  // namespace

// config is moved into FConfig first, and the client is built from FConfig.Web because the
// parameter no longer holds its contents. This relies on FConfig being declared before FClient in
// the class.
TAutoUpdateForm::TAutoUpdateForm(TConfigAggiornamento config, bool auto_)
    : lAuto(auto_), FConfig(std::move(config)), FClient(FConfig.Web) {
  setObjectName("AutoUpdateForm");
  setWindowTitle("Auto aggiornamento");
  setModal(true);
  resize(520, 320);
  Pagine = new QStackedWidget(this);

  auto* benvenuto = new QWidget;
  auto* layout1 = new QVBoxLayout(benvenuto);
  Etichetta(benvenuto, layout1, "Benvenuti nella funzione di auto aggiornamento")
      ->setFont(QFont("Arial", 12, QFont::Bold));
  Etichetta(benvenuto, layout1,
            "La funzione di auto-aggiornamento utilizzerà la connessione ad internet per "
            "verificare la disponibilità di eventuali service pack.");
  Etichetta(benvenuto, layout1,
            "Premere Avanti per visualizzare gli aggiornamenti disponibili e le relative novità.");
  LabelDISABILITA = Etichetta(benvenuto, layout1,
                              "E' possibile disabilitare questa funzione tramite il menù "
                              "Strumenti | Impostazioni generali ...",
                              "LabelDISABILITA");
  LabelDISABILITA->setVisible(lAuto);
  layout1->addStretch();

  auto* risposta = new QWidget;
  auto* layout2 = new QVBoxLayout(risposta);
  LabelSTATO1 = Etichetta(risposta, layout2, "", "LabelSTATO1");
  LabelSTATO2 = Etichetta(risposta, layout2, "", "LabelSTATO2");
  LabelSUGGERIMENTO1 = Etichetta(
      risposta, layout2, "Premere Avanti per iniziare il download degli aggiornamenti disponibili.",
      "LabelSUGGERIMENTO1");
  LabelSUGGERIMENTO2 =
      Etichetta(risposta, layout2, "Premere Novità per visualizzare le migliorie introdotte.",
                "LabelSUGGERIMENTO2");
  GroupBoxDOWNLOAD = new QGroupBox("Stato download", risposta);
  auto* layoutDownload = new QVBoxLayout(GroupBoxDOWNLOAD);
  ProgressBarDOWNLOAD = new QProgressBar(GroupBoxDOWNLOAD);
  layoutDownload->addWidget(ProgressBarDOWNLOAD);
  LabelDOWNLOAD = Etichetta(GroupBoxDOWNLOAD, layoutDownload, "", "LabelDOWNLOAD");
  GroupBoxDOWNLOAD->hide();
  layout2->addWidget(GroupBoxDOWNLOAD);
  layout2->addStretch();

  auto* fine = new QWidget;
  auto* layout3 = new QVBoxLayout(fine);
  Etichetta(fine, layout3, "Congratulazioni il download dell'aggiornamento è andato a buon fine.");
  Etichetta(fine, layout3,
            "Premere Avanti per installare subito il service pack (il programma verrà chiuso)");
  Etichetta(fine, layout3, "Premere Annulla per installare manualmente il service pack");
  LabelFILE = Etichetta(fine, layout3, "", "LabelFILE");
  layout3->addStretch();

  // The order of these calls gives the pages their indexes 0, 1 and 2, which the click handlers
  // and Scarica use as plain numbers.
  Pagine->addWidget(benvenuto);
  Pagine->addWidget(risposta);
  Pagine->addWidget(fine);

  cxButtonNOVITA = new QPushButton("Novità", this);
  cxButtonNOVITA->setObjectName("cxButtonNOVITA");
  cxButtonNOVITA->hide();
  cxButtonDOWNLOAD = new QPushButton("Avanti >>", this);
  cxButtonDOWNLOAD->setObjectName("cxButtonDOWNLOAD");
  cxButtonANNULLA = new QPushButton("Annulla", this);
  cxButtonANNULLA->setObjectName("cxButtonANNULLA");
  connect(cxButtonNOVITA, &QPushButton::clicked, this, [this] { cxButtonNOVITAClick(); });
  connect(cxButtonDOWNLOAD, &QPushButton::clicked, this, [this] { cxButtonDOWNLOADClick(); });
  connect(cxButtonANNULLA, &QPushButton::clicked, this, [this] { cxButtonANNULLAClick(); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cxButtonNOVITA);
  buttons->addStretch();
  buttons->addWidget(cxButtonDOWNLOAD);
  buttons->addWidget(cxButtonANNULLA);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Pagine);
  layout->addLayout(buttons);
}

// Removes the file of a cancelled download, which Scarica leaves on disk when it returns early.
// After Rifiuta the file is already gone and the removal finds nothing. With an empty cResult the
// file stays, so leaving page 2 with Annulla keeps the installer for a manual start.
TAutoUpdateForm::~TAutoUpdateForm() {
  if (cResult == kAnnullaOp && !cFileName.empty()) QFile::remove(Q(cFileName));
}

void TAutoUpdateForm::cxButtonDOWNLOADClick() {
  switch (Pagine->currentIndex()) {
    case 0:
      // Stays disabled until CheckUpdate finds a free update; the other outcomes leave the button
      // disabled or hidden.
      cxButtonDOWNLOAD->setEnabled(false);
      Pagine->setCurrentIndex(1);
      // Asks for an immediate paint, so that page 1 is not left waiting behind the check for its
      // first drawing.
      repaint();
      CheckUpdate();
      break;
    case 1:
      Scarica();
      break;
    default:
      // Only this path stores a file name as the result, and page 2 is reached only after the
      // signature was accepted.
      cResult = cFileName;
      accept();
  }
}

// Also serves an unusable answer and an installer link that does not respond. The new caption
// "Chiudi" changes the behaviour of cxButtonANNULLAClick too, which then reports kNoUpdate without
// asking.
void TAutoUpdateForm::NessunaConnessione() {
  LabelSTATO1->setText("Connessione non disponibile");
  LabelSTATO2->setText("Impossibile stabilire il collegamento al sito");
  cxButtonANNULLA->setText("Chiudi");
  cxButtonDOWNLOAD->setEnabled(false);
}

void TAutoUpdateForm::CheckUpdate() {
  platform::THourGlass hourGlass;
  LabelSTATO1->setText("Connessione in corso");
  const bool connected = FClient.VerificaConnessione();
  // Emptied before the early returns, so a check that ends before the answer is parsed leaves no
  // link or version behind.
  cLink.clear();
  cVersioneSito.clear();
  if (!connected) return NessunaConnessione();
  LabelSTATO1->setText("Connessione disponibile, collegamento al database in corso");
  const TWebResponse answer = FClient.Get(FClient.Url(kRichiesta));
  QStringList pieces;
  if (answer.Ok && answer.Status == 200)
    pieces = QString::fromUtf8(answer.Body).split("<br>", Qt::SkipEmptyParts);
  // A failed request leaves the list empty, so this one test covers both a bad status and a short
  // answer. Empty parts are not counted: "a<br><br>b" gives two pieces and is refused.
  if (pieces.size() < 3) return NessunaConnessione();
  // The pieces are, in order, year, version and link. A fixed prefix of 5 characters is skipped
  // before the year and one of 9 before the version; "xxxxx2018" would give "2018".
  const std::string anno = pieces[0].mid(5, 99).toStdString();
  cVersioneSito = pieces[1].mid(9, 99).trimmed().toStdString();
  cLink = pieces[2].trimmed().toStdString();
  // This test comes first, so the year matters only for a version that compares as newer. Zero or
  // less counts as nothing new.
  if (ConfrontaVersioni(cVersioneSito, kVersione) <= 0) {
    LabelSTATO1->setText("Nessun aggiornamento attualmente disponibile");
    cxButtonDOWNLOAD->setEnabled(false);
    cxButtonANNULLA->setText("Fine");
  } else if (anno != kAnno) {
    // A newer version with another year, such as 2019 against kAnno 2018, is a paid upgrade. The
    // download button is hidden and the two suggestion labels show the contacts instead.
    LabelSTATO1->setText(Q("E' disponibile un aggiornamento a pagamento alla v. " + cVersioneSito));
    cxButtonDOWNLOAD->hide();
    cxButtonANNULLA->setText("Chiudi");
    const TContattiNorvel& contatti = FConfig.Contatti;
    LabelSUGGERIMENTO1->setText("Contattare Norvel per conoscere le modalità di upgrade");
    LabelSUGGERIMENTO2->setText(Q("Tel. " + contatti.Telefono + " - Fax " + contatti.Fax +
                                  " - e-mail " + contatti.EmailInfo));
  } else {
    // The installer travels only over verified TLS.
    const QUrl link(Q(cLink), QUrl::StrictMode);
    // A link with another scheme is not requested at all. An empty response takes its place, and
    // the next test depends on that default not reading as an Ok 200.
    const TWebResponse head = link.scheme() == "https" ? FClient.Head(link) : TWebResponse{};
    if (!head.Ok || head.Status != 200) return NessunaConnessione();
    LabelSTATO1->setText(
        Q("E' disponibile un aggiornamento gratuito alla versione " + cVersioneSito));
    // A negative length is shown as 0. A length of 5242880 bytes gives 5120 Kb.
    LabelSTATO2->setText(Q("Dimensione del file: " +
                           platform::FormatThousands(std::max<int64_t>(head.Length, 0) / 1024) +
                           " Kb."));
    cxButtonDOWNLOAD->setEnabled(true);
    cxButtonNOVITA->show();
  }
}

// Deletes the file before the message box waits for the user, so the refused installer is not on
// disk meanwhile. cFileName is still empty when the version itself was refused, and then there is
// nothing to delete.
void TAutoUpdateForm::Rifiuta(const std::string& message) {
  if (!cFileName.empty()) QFile::remove(Q(cFileName));
  platform::MostraErrore(message);
  cResult = kAnnullaOp;
  reject();
}

// Fetches the installer, checks its length and signature, and only then moves to page 2. Each
// failure goes through Rifiuta, which closes the window, so a new attempt needs a new form.
void TAutoUpdateForm::Scarica() {
  if (!VersioneSicura(cVersioneSito))
    return Rifiuta("Il nome del file di aggiornamento indicato dal sito non è valido");
  QString versione = Q(cVersioneSito);
  // Version "2.02a" becomes "202a" and the file is named "setup202a.run".
  versione.remove('.');
  QDir().mkpath(Q(FConfig.CartellaDownload));
  // Set on every download, because mkpath leaves the mode of an existing folder as it is. The
  // execute bit is what lets the owner enter the folder.
  QFile::setPermissions(Q(FConfig.CartellaDownload),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  cFileName = FConfig.CartellaDownload + "/setup" + versione.toStdString() + ".run";
  // Avanzamento ignores reports while this flag is false, so it is raised before the transfer and
  // lowered on both ways out of it.
  lDownloadInCorso = true;
  GroupBoxDOWNLOAD->show();
  cxButtonDOWNLOAD->setEnabled(false);
  cxButtonNOVITA->setEnabled(false);
  const QUrl link(Q(cLink), QUrl::StrictMode);
  TWebResponse download;
  {
    QFile file(Q(cFileName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      lDownloadInCorso = false;
      return Rifiuta("Impossibile creare il file " + cFileName);
    }
    // Start of the transfer, from which Avanzamento estimates the time left.
    dTime = QDateTime::currentDateTime();
    download = FClient.Download(link, file, [this](int64_t received, int64_t total) {
      return Avanzamento(received, total);
    });
    // Writes out the buffered bytes; the signature check later opens the file again by its name.
    file.close();
  }
  lDownloadInCorso = false;
  // Annulla has already set the result and rejected the window, so no message is shown and the
  // destructor removes the partial file.
  if (cResult == kAnnullaOp) return;  // cancelled: the window is closing
  // A negative Length means the size is unknown, and then only the status decides. With Length
  // 1000 and Received 900 the file counts as incomplete.
  const bool complete = download.Ok && download.Status == 200 &&
                        (download.Length < 0 || download.Received == download.Length);
  if (!complete) return Rifiuta("Il download dell'aggiornamento non è stato completato");
  // Passing the received count as the total fills the bar even when the size was unknown.
  MostraStatoDownload(download.Received, download.Received, 0);
  const TWebResponse signature = FClient.Get(QUrl(Q(cLink + ".sig"), QUrl::StrictMode));
  // The signature is checked only if it was fetched; a missing one refuses the file just as a
  // wrong one does.
  if (!signature.Ok || signature.Status != 200 ||
      !VerificaFirmaInstallatore(cFileName, signature.Body, FConfig.ChiaveEditore))
    return Rifiuta(
        "Il file scaricato non ha superato la verifica della firma digitale dell'editore ed è "
        "stato eliminato");
  LabelFILE->setText(Q("Il file è stato salvato in: " + cFileName));
  cxButtonDOWNLOAD->setEnabled(true);
  Pagine->setCurrentIndex(2);
}

void TAutoUpdateForm::MostraStatoDownload(int64_t received, int64_t total, int64_t secondsLeft) {
  // Multiplying before the integer division keeps the percentage: 300 of 1200 bytes gives 25. An
  // unknown total shows 0.
  ProgressBarDOWNLOAD->setValue(int(total > 0 ? received * 100 / total : 0));
  // The seconds are added to midnight to format them as a clock, so 3725 seconds read as 01:02:05.
  LabelDOWNLOAD->setText(
      Q("Download in corso (" + platform::FormatThousands(received / 1024) + " Kb. di " +
        platform::FormatThousands(std::max<int64_t>(total, 0) / 1024) + " Kb.) - ") +
      QTime(0, 0).addSecs(int(secondsLeft)).toString("hh:mm:ss") + " al termine");
}

bool TAutoUpdateForm::Avanzamento(int64_t received, int64_t total) {
  if (!lDownloadInCorso) return true;
  ProgressBarDOWNLOAD->setMaximum(100);
  int64_t secondsLeft = 0;
  // Avoids a division by zero at the first report and an estimate from an unknown total; the time
  // left then stays 0.
  if (received > 0 && total > 0) {
    const double elapsed = double(dTime.msecsTo(QDateTime::currentDateTime())) / 1000;
    // Scales the elapsed time to the whole size and subtracts what has passed: 250 of 1000 bytes
    // in 10 seconds gives 40 - 10 = 30.
    secondsLeft = int64_t(double(total) / double(received) * elapsed - elapsed);
  }
  MostraStatoDownload(received, total, secondsLeft);
  // Returns false once Annulla was confirmed, which stops the transfer.
  return cResult != kAnnullaOp;
}

void TAutoUpdateForm::cxButtonNOVITAClick() {
  platform::Shell().Open("https://" + FConfig.Web.Host + "/tessaro/factsheet/tuttelenovita/");
}

void TAutoUpdateForm::cxButtonANNULLAClick() {
  // The caption serves as the state: CheckUpdate and NessunaConnessione change it when there is
  // nothing to download. Renaming the button therefore changes this branch.
  if (cxButtonANNULLA->text() != "Annulla") {
    cResult = kNoUpdate;
    reject();
  } else if (Pagine->currentIndex() == 1) {
    if (platform::ConfermaOkAnnulla("Annullare il download del service pack?",
                                    platform::mbCancel)) {
      // Set before the window closes, because Avanzamento, Scarica and the destructor read it to
      // stop the transfer and delete the file.
      cResult = kAnnullaOp;
      reject();
    }
  } else {
    // On the first and last page cResult stays empty, which is neither a refusal nor a reason to
    // delete the file.
    reject();
  }
}

std::string EseguiAutoAggiornamento(bool lAuto, const TConfigAggiornamento& config) {
  TAutoUpdateForm form(config, lAuto);
  form.exec();
  return form.cResult;
}

bool AvviaInstallatore(const std::string& result) {
  // The two marker words are sorted out before the text is treated as a file name.
  if (result.empty() || result == kNoUpdate || result == kAnnullaOp || !QFile::exists(Q(result)))
    return false;
  // Values above 32 mean success, as with ShellExecute.
  return platform::Shell().StartProgram(result, {}, "") > 32;
}

}  // namespace tessaro
