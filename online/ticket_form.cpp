/*
 * Drives a four-page wizard that ends in a multipart post to the ticket service. The customer is
 * identified first, by CercaCliente from the configured code or by EseguiLogin from typed
 * credentials; both store cEmail and nCodiceSormello, which InviaTicket sends later. One button
 * connects, logs in or advances, because btnAvantiClick decides by the page on show. Network calls
 * return only when finished, yet the window keeps handling events meanwhile. When the post fails,
 * the user is offered an e-mail instead.
 */
#include "online/ticket_form.h"

#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHttpMultiPart>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/rtl/thousands_text.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/hour_glass.h"
#include "platform/ui/message_boxes.h"
#include "platform/win/shell.h"
#include "platform/zip/zip_archive.h"

namespace tessaro {
namespace {

// Ends in "mode=", so each request appends its mode first and any further parameters after it with
// '&'.
const std::string kServizio = "/norvelbin/insertticket.aspx?mode=";
constexpr const char* kTitolo = "Tessaro v. 2.01p";

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// Encodes everything except letters, digits and "-._~", as UTF-8: "a&b=c" becomes "a%26b%3Dc", so
// a value cannot end its own parameter or start another one.
std::string Codifica(const QString& value) {
  return QUrl::toPercentEncoding(value).toStdString();
}
std::string Codifica(const std::string& value) {
  return Codifica(Q(value));
}

// A page with its title and description above its contents.
QWidget* NuovaPagina(QStackedWidget* wizard, const QString& title, const QString& description,
                     QVBoxLayout*& layout) {
  // Created without a parent; addWidget on the stack below takes ownership. The new layout goes
  // back through the reference parameter so that the caller can append its own fields under the
  // description.
  auto* page = new QWidget;
  layout = new QVBoxLayout(page);
  auto* heading = new QLabel(title, page);
  heading->setFont(QFont("Arial", 12, QFont::Bold));
  auto* text = new QLabel(description, page);
  text->setWordWrap(true);
  layout->addWidget(heading);
  layout->addWidget(text);
  wizard->addWidget(page);
  return page;
}

// name, name (2), name (3) ... before the extension, the first not yet taken.
QString NomeLibero(const QString& fileName, QSet<QString>& taken) {
  // The split is at the last dot: "a.tar.gz" gives "a.tar" and ".gz", so its second copy becomes
  // "a.tar (2).gz".
  const QFileInfo info(fileName);
  const QString base = info.completeBaseName();
  const QString suffix = info.suffix().isEmpty() ? "" : "." + info.suffix();
  QString name = info.fileName();
  // Names are compared in lower case, so "A.txt" and "a.txt" count as the same name and do not
  // overwrite each other when unpacked on a file system that ignores case. The name keeps its own
  // capitals; only the set holds the lower-case form.
  for (int k = 2; taken.contains(name.toLower()); ++k)
    name = base + " (" + QString::number(k) + ")" + suffix;
  taken.insert(name.toLower());
  return name;
}

// The value travels as the part's body and needs no escaping. The name is put between quotes in a
// header as it stands, so it must be a plain literal without quotes.
void ParteTesto(QHttpMultiPart& form, const QByteArray& name, const QByteArray& value) {
  QHttpPart part;
  part.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"" + name + "\"");
  part.setBody(value);
  form.append(part);
}

}  // namespace

// FClient is built from FConfig.Web, so FConfig must stay declared before FClient in the class:
// members are initialised in declaration order, and the other way round the client would read a
// config not yet constructed.
TAssistenzaForm::TAssistenzaForm(TConfigTicket config)
    : FConfig(std::move(config)), FClient(FConfig.Web) {
  setObjectName("AssistenzaForm");
  setWindowTitle("Creazione ticket di assistenza tecnica");
  setModal(true);
  setAcceptDrops(true);
  resize(620, 440);
  dxWizardControl1 = new QStackedWidget(this);
  QVBoxLayout* layout = nullptr;

  // The four NuovaPagina calls must follow the order of TPagina, because Mostra and the page
  // checks use the enum values as stack indexes: pgFile is 3, the fourth page added.
  NuovaPagina(dxWizardControl1, "Connessione",
              "Connessione al sito in corso. In caso di mancata connessione premere il pulsante "
              "Connetti",
              layout);
  // Controls made without a parent receive one when they are added to the page's layout, which is
  // already installed on the page.
  LabelSTATO = new QLabel("Connessione in corso...");
  LabelSTATO->setObjectName("LabelSTATO");
  layout->addWidget(LabelSTATO);
  layout->addStretch();

  NuovaPagina(
      dxWizardControl1, "Accesso al sito",
      Q("Inserire i dati di accesso al sito " + FConfig.Web.Host + " e premere il pulsante Login"),
      layout);
  cxTextEditEMAIL = new QLineEdit;
  cxTextEditEMAIL->setObjectName("cxTextEditEMAIL");
  cxTextEditPASSWORD = new QLineEdit;
  cxTextEditPASSWORD->setObjectName("cxTextEditPASSWORD");
  cxTextEditPASSWORD->setEchoMode(QLineEdit::Password);
  layout->addWidget(new QLabel("Email:"));
  layout->addWidget(cxTextEditEMAIL);
  layout->addWidget(new QLabel("Password:"));
  layout->addWidget(cxTextEditPASSWORD);
  layout->addStretch();

  NuovaPagina(dxWizardControl1, "Descrizione assistenza",
              "Descrivere in maniera dettagliata il problema riscontrato", layout);
  cxMemoPROBLEMA = new QPlainTextEdit;
  cxMemoPROBLEMA->setObjectName("cxMemoPROBLEMA");
  cxTextEditEMAILCONTATTO = new QLineEdit;
  cxTextEditEMAILCONTATTO->setObjectName("cxTextEditEMAILCONTATTO");
  layout->addWidget(cxMemoPROBLEMA);
  layout->addWidget(new QLabel("e-mail di contatto:"));
  layout->addWidget(cxTextEditEMAILCONTATTO);

  NuovaPagina(dxWizardControl1, "Allega file",
              "Qualora lo si ritenga necessario, allegare uno o più file che possano essere "
              "d'aiuto per la risoluzione del problema",
              layout);
  cxGridFILE = new QListWidget;
  cxGridFILE->setObjectName("cxGridFILE");
  cxGridFILE->setSelectionMode(QAbstractItemView::ExtendedSelection);
  LabelTRASCINA = new QLabel(
      "Trascinare i file qui per allegarli al ticket. E' anche possibile aggiungere file usando "
      "la funzione Aggiungi (Ctrl+Ins) associata al tasto destro del mouse, oppure il relativo "
      "pulsante della toolbar");
  LabelTRASCINA->setObjectName("LabelTRASCINA");
  LabelTRASCINA->setWordWrap(true);
  auto* fileButtons = new QHBoxLayout;
  auto* aggiungi = new QPushButton("Aggiungi");
  auto* elimina = new QPushButton("Elimina");
  fileButtons->addWidget(aggiungi);
  fileButtons->addWidget(elimina);
  fileButtons->addStretch();
  ProgressBarTICKET = new QProgressBar;
  ProgressBarTICKET->setFormat("Creazione ticket in corso: %p%");
  ProgressBarTICKET->hide();
  layout->addLayout(fileButtons);
  layout->addWidget(LabelTRASCINA);
  layout->addWidget(cxGridFILE);
  layout->addWidget(ProgressBarTICKET);
  connect(aggiungi, &QPushButton::clicked, this, [this] { AggiungiFile(); });
  connect(elimina, &QPushButton::clicked, this, [this] { EliminaFile(); });
  // With this policy the list shows its own actions as the right-click menu, so the two actions
  // added below need no separate menu object.
  cxGridFILE->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* azioneAggiungi = new QAction("Aggiungi", cxGridFILE);
  azioneAggiungi->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert));
  auto* azioneElimina = new QAction("Elimina", cxGridFILE);
  azioneElimina->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
  cxGridFILE->addAction(azioneAggiungi);
  cxGridFILE->addAction(azioneElimina);
  connect(azioneAggiungi, &QAction::triggered, this, [this] { AggiungiFile(); });
  connect(azioneElimina, &QAction::triggered, this, [this] { EliminaFile(); });

  btnIndietro = new QPushButton("&Indietro", this);
  btnAvanti = new QPushButton("&Connetti", this);
  btnAnnulla = new QPushButton("&Annulla", this);
  btnInvia = new QPushButton("&Invia", this);
  connect(btnIndietro, &QPushButton::clicked, this, [this] { btnIndietroClick(); });
  connect(btnAvanti, &QPushButton::clicked, this, [this] { btnAvantiClick(); });
  connect(btnAnnulla, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnInvia, &QPushButton::clicked, this, [this] { btnInviaClick(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* button : {btnIndietro, btnAvanti, btnInvia, btnAnnulla})
    buttons->addWidget(button);
  auto* main = new QVBoxLayout(this);
  main->addWidget(dxWizardControl1);
  main->addLayout(buttons);

  // Older ticket archives go.
  const QDir temp(Q(FConfig.cTempPath));
  // The pattern must keep matching the names NomeArchivio makes. An archive stays on disk after a
  // failed post, and this sweep removes it when the next wizard is built.
  for (const QString& name : temp.entryList({"TICKET*.ZIP"}, QDir::Files))
    QFile::remove(temp.filePath(name));
  // Both stay off until the first lookup has ended; each way out of CercaCliente switches
  // btnAvanti on again.
  btnAvanti->setEnabled(false);
  btnIndietro->setEnabled(false);
  Mostra(pgConnessione);
  AggiornaFile();
}

TAssistenzaForm::~TAssistenzaForm() = default;

void TAssistenzaForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A dialog gets a show event each time it is shown again, so the flag limits the automatic
  // lookup to the first. The half-second delay lets the window appear before the lookup occupies
  // it, and the timer is tied to this object, so it does not fire after the form is destroyed.
  if (!FCercato) {
    FCercato = true;
    QTimer::singleShot(500, this, [this] { CercaCliente(); });
  }
}

// Sets the page together with the state of btnInvia and btnAvanti, which follow from it. The
// caption of btnAvanti and the state of btnIndietro depend on how the page was reached and are
// left to the caller.
void TAssistenzaForm::Mostra(TPagina page) {
  dxWizardControl1->setCurrentIndex(page);
  btnInvia->setEnabled(page == pgFile);
  btnAvanti->setVisible(page != pgFile);
}

void TAssistenzaForm::CercaCliente() {
  // Without a customer code there is nothing to look up, so no request is made and the user goes
  // straight to the login.
  if (FConfig.cCodiceCliente.empty()) {
    Mostra(pgLogin);
    btnAvanti->setText("&Login");
    btnAvanti->setEnabled(true);
    btnIndietro->setEnabled(false);
    return;
  }
  platform::THourGlass hourGlass;
  const TWebResponse answer =
      FClient.Get(FClient.Url(kServizio + "licenza&licenza=" + Codifica(FConfig.cCodiceCliente)));
  // The page does not change here and btnAvanti becomes usable, so pressing it runs this lookup
  // again through btnAvantiClick.
  if (!answer.Ok || answer.Status != 200) {
    btnAvanti->setEnabled(true);
    LabelSTATO->setText("Connessione non disponibile");
    return;
  }
  const QString text = QString::fromUtf8(answer.Body).trimmed();
  // These two answers do not identify a customer, so the login page takes over.
  if (text == "PIULICENZE" || text == "NOLICENZA") {
    Mostra(pgLogin);
    btnAvanti->setText("&Login");
    btnAvanti->setEnabled(true);
    btnIndietro->setEnabled(false);
    return;
  }
  // The answer is a number and an e-mail address separated by '|'. value() yields an empty string
  // for a piece that is not there and toInt yields 0 for a non-number, so a short answer leads to
  // 0 and an empty address, not to an out-of-range access.
  const QStringList pieces = text.split('|');
  nCodiceSormello = pieces.value(0).toInt();
  cEmail = pieces.value(1).toStdString();
  // Only a suggestion the user may change: the edited address goes into the problem text, while
  // cEmail is still what the post sends in its "email" field.
  cxTextEditEMAILCONTATTO->setText(Q(cEmail));
  btnAvanti->setText("A&vanti");
  btnAvanti->setEnabled(true);
  Mostra(pgTesto);
  btnIndietro->setEnabled(false);
}

void TAssistenzaForm::EseguiLogin() {
  platform::THourGlass hourGlass;
  const QString email = cxTextEditEMAIL->text();
  // The password is sent once, inside the verified TLS request, and kept nowhere.
  const std::string target = kServizio + "login&email=" + Codifica(email) +
                             "&password=" + Codifica(cxTextEditPASSWORD->text());
  // Emptied as soon as the request text is built and before the wait, so after a failed login the
  // password has to be typed again.
  cxTextEditPASSWORD->clear();
  const TWebResponse answer = FClient.Get(FClient.Url(target));
  if (!answer.Ok) {
    platform::MostraInformazione("Connessione non disponibile");
    return;
  }
  if (answer.Status != 200) return;
  const QString text = QString::fromUtf8(answer.Body).trimmed();
  if (text == "NOLOGIN") {
    platform::MostraInformazione("Indirizzo email o password non validi");
    return;
  }
  cEmail = email.toStdString();
  nCodiceSormello = text.toInt();  // 0 for a non-number
  btnAvanti->setText("A&vanti");
  btnIndietro->setEnabled(false);
  Mostra(pgTesto);
}

void TAssistenzaForm::btnAvantiClick() {
  switch (dxWizardControl1->currentIndex()) {
    case pgConnessione:
      CercaCliente();
      break;
    case pgLogin:
      EseguiLogin();
      break;
    case pgTesto:
      // A description of blanks or line breaks alone counts as empty and keeps the user on this
      // page.
      if (cxMemoPROBLEMA->toPlainText().trimmed().isEmpty()) {
        platform::MostraInformazione("Descrivere in maniera dettagliata il problema riscontrato");
        return;
      }
      btnIndietro->setEnabled(true);
      Mostra(pgFile);
      break;
    default:
      break;
  }
}

void TAssistenzaForm::btnIndietroClick() {
  // The only way back is from the attachments to the description. The identification pages cannot
  // be reached again, so the customer established there stays fixed for the ticket.
  if (dxWizardControl1->currentIndex() == pgFile) Mostra(pgTesto);
  btnIndietro->setEnabled(false);
}

void TAssistenzaForm::AggiungiFile() {
  platform::TFileDialogOptions options;
  options.Filter = "Tutti i file(*.*)|*.*";
  // No choice in the dialog adds nothing, and a name that is not an existing file is ignored.
  if (const auto name = platform::Dialogs().OpenFileName(options))
    if (QFileInfo(Q(*name)).isFile()) AggiungiFiles({Q(*name)});
}

void TAssistenzaForm::AggiungiFiles(const QStringList& paths) {
  QFileIconProvider icons;
  for (const QString& path : paths) {
    if (path.isEmpty()) continue;
    // Building the item with the list as its parent appends it and gives the list ownership.
    auto* item = new QListWidgetItem(icons.icon(QFileInfo(path)), path, cxGridFILE);
    // CreaArchivio reads the path from this role, not from the visible text. The same path may be
    // listed twice; NomeLibero then gives the second entry its own name in the archive.
    item->setData(Qt::UserRole, path);
  }
  AggiornaFile();
}

void TAssistenzaForm::EliminaFile() {
  QListWidgetItem* focused = cxGridFILE->currentItem();
  if (focused == nullptr) return;
  if (!platform::ConfermaSiNo("Eliminare il file " + focused->text().toStdString() + "?",
                              platform::mbNo))
    return;
  // The whole selection is removed, or just the focused row when nothing is selected.
  // selectedItems returns a separate list of pointers, so deleting the items, which also takes
  // them out of the widget, does not disturb the loop.
  const QList<QListWidgetItem*> selected = cxGridFILE->selectedItems();
  for (QListWidgetItem* item : selected.isEmpty() ? QList<QListWidgetItem*>{focused} : selected)
    delete item;
  AggiornaFile();
}

void TAssistenzaForm::AggiornaFile() {
  // The hint and the list take turns: exactly one of them is meant to show, depending on whether
  // there are attachments.
  const bool empty = cxGridFILE->count() == 0;
  LabelTRASCINA->setVisible(empty);
  cxGridFILE->setVisible(!empty);
}

void TAssistenzaForm::dragEnterEvent(QDragEnterEvent* event) {
  // Qt delivers a drop only after the drag was accepted, so this check also keeps dropEvent from
  // running on the other pages, and dropEvent does not test the page itself.
  if (dxWizardControl1->currentIndex() == pgFile &&
      (event->mimeData()->hasUrls() || event->mimeData()->hasText()))
    event->acceptProposedAction();
}

void TAssistenzaForm::dropEvent(QDropEvent* event) {
  QStringList paths;
  // URLs take precedence, and those that are not local files are skipped. Otherwise the dropped
  // text is read as one path per CR LF line, with empty lines left out.
  if (event->mimeData()->hasUrls()) {
    for (const QUrl& url : event->mimeData()->urls())
      if (url.isLocalFile()) paths << url.toLocalFile();
  } else {
    paths = event->mimeData()->text().split("\r\n", Qt::SkipEmptyParts);
  }
  AggiungiFiles(paths);
  event->acceptProposedAction();
}

std::string TAssistenzaForm::TestoProblema() const {
  const TDatiCliente& c = FConfig.Cliente;
  // Trimming the joined street and number removes the stray blank when either of them is empty.
  const std::string cliente =
      "DATI LICENZA\r\n" + FConfig.cCodiceCliente + "\r\n" + FConfig.cNomeCliente + "\r\n" +
      Q(c.ISEDELEG + " " + c.NCIVICOSEDELEG).trimmed().toStdString() + "\r\n" + c.LSEDELEG + " (" +
      c.PSEDELEG + ")\r\nTelefono: " + c.NUMTEL + "\r\nemail: " + c.EMAIL;
  // The editor gives its text with bare "\n" line ends; they become CR LF to match the rest of the
  // message.
  const std::string memo = cxMemoPROBLEMA->toPlainText().replace("\n", "\r\n").toStdString();
  // The callback is tested first because calling an empty std::function throws; without it the
  // section is simply blank.
  return std::string(kTitolo) + "\r\n\r\n" + memo + "\r\n\r\n" +
         (FConfig.TestoSistema ? FConfig.TestoSistema() : "") + "\r\n\r\n" + cliente +
         "\r\n\r\nemail di contatto: " + cxTextEditEMAILCONTATTO->text().toStdString();
}

std::string TAssistenzaForm::NomeArchivio() const {
  // The clock is read once, so date and time belong to the same instant even around midnight. At
  // 14:07:09 the name ends in "_14.07.09.ZIP", with dots because Windows file names cannot contain
  // colons.
  const QDateTime now = QDateTime::currentDateTime();
  return FConfig.cTempPath + "/TICKET_" + now.toString("yyyyMMdd").toStdString() + "_" +
         now.toString("hh.mm.ss").toStdString() + ".ZIP";
}

int64_t TAssistenzaForm::CreaArchivio(const std::string& archive) {
  try {
    platform::TZipWriter zip(archive);
    QSet<QString> taken;
    for (int i = 0; i < cxGridFILE->count(); ++i) {
      const QString path = cxGridFILE->item(i)->data(Qt::UserRole).toString();
      zip.AddFile(NomeLibero(path, taken).toStdString(), path.toStdString());
    }
    // Closed inside the try, so an error in finishing the archive is treated like one in adding a
    // file.
    zip.Close();
  } catch (const std::exception& error) {
    // Unwinding has already destroyed the writer when this handler runs, so the partial archive is
    // removed after the writer is gone. The caller gets -1, which no real size can equal.
    QFile::remove(Q(archive));
    platform::MostraErrore(error.what());
    return -1;
  }
  return QFileInfo(Q(archive)).size();
}

bool TAssistenzaForm::InviaTicket() {
  platform::THourGlass hourGlass;
  // Kept in a variable because NomeArchivio contains the current time: a second call could name a
  // different file.
  const std::string archive = NomeArchivio();
  const bool attachments = cxGridFILE->count() > 0;
  if (attachments) {
    const int64_t size = CreaArchivio(archive);
    if (size < 0) return false;
    // The limit applies to the finished ZIP, not to the sum of the files. Exactly 16777216 bytes
    // (16 x 1048576) still passes; one byte more is refused and the archive deleted.
    if (size > kDimensioneMassimaTicket) {
      platform::MostraInformazione(
          "La dimensione del file creato è pari a " +
          platform::FormatThousandsOneDecimal(double(size) / 1048576.0) +
          " Mb (superiore alla dimensione massima consentita di 16 Mb).\r\n\r\nIl ticket di "
          "assistenza non verrà creato.");
      QFile::remove(Q(archive));
      return false;
    }
  }
  QHttpMultiPart form(QHttpMultiPart::FormDataType);
  ParteTesto(form, "email", QByteArray::fromStdString(cEmail));
  ParteTesto(form, "licenza", QByteArray::fromStdString(FConfig.cCodiceCliente));
  ParteTesto(form, "codicesormello", QByteArray::number(nCodiceSormello));
  ParteTesto(form, "prodotto", "13");
  QHttpPart problema;
  problema.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"problema\"");
  // The charset is declared because the text may hold accented letters and is sent as raw UTF-8
  // bytes.
  problema.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain; charset=utf-8");
  problema.setRawHeader("Content-Transfer-Encoding", "8bit");
  problema.setBody(QByteArray::fromStdString(TestoProblema()));
  form.append(problema);
  QFile file(Q(archive));
  if (attachments) {
    if (!file.open(QIODevice::ReadOnly)) return false;
    QHttpPart allegato;
    allegato.setHeader(
        QNetworkRequest::ContentDispositionHeader,
        "form-data; name=\"allegato\"; filename=\"" + QFileInfo(file).fileName().toUtf8() + "\"");
    allegato.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
    // The part does not copy the archive but reads it from this device during the upload, so file
    // must stay open and in scope until Post has returned.
    allegato.setBodyDevice(&file);
    form.append(allegato);
  }
  ProgressBarTICKET->show();
  const TWebResponse answer =
      FClient.Post(FClient.Url(kServizio + "insert"), form, [this](int64_t sent, int64_t total) {
        // A maximum of 0 would turn the bar into a busy indicator without a percentage, hence at
        // least 1. Returning true lets the transfer go on; false would abort it.
        ProgressBarTICKET->setMaximum(int(std::max<int64_t>(total, 1)));
        ProgressBarTICKET->setValue(int(sent));
        return true;
      });
  // Must come before the removal below, since Windows does not normally delete a file that is
  // open. Without attachments the file was never opened and both calls do nothing.
  file.close();
  if (answer.Ok && answer.Status == 200) {
    platform::MostraInformazione(
        "Il tuo ticket è stato creato correttamente. Un nostro tecnico prenderà in carico la tua "
        "richiesta e ti risponderà nel più breve tempo possibile.");
    QFile::remove(Q(archive));
    return true;
  }
  btnAnnulla->setEnabled(true);
  ProgressBarTICKET->hide();
  OffriEmail();
  return false;
}

void TAssistenzaForm::OffriEmail() {
  if (!platform::ConfermaSiNo("Errore in fase di creazione del ticket. La richiesta di assistenza "
                              "NON è stata inviata.\r\n\r\nInviare una e-mail all'assistenza "
                              "tecnica?",
                              platform::mbNo))
    return;
  QStringList lines;
  // Each line is encoded by itself and the "%0D%0A" separators are added afterwards; encoding the
  // joined text would turn their '%' into "%25". The lines "a b" and "c" give "a%20b%0D%0Ac".
  for (const QString& line : Q(FConfig.TestoSistema ? FConfig.TestoSistema() : "").split("\r\n"))
    lines << Q(Codifica(line));
  const std::string subject = std::string("Richiesta assistenza per ") + kTitolo + " (licenza " +
                              FConfig.cCodiceCliente + ")";
  platform::Shell().Open("mailto:" + FConfig.EmailAssistenza + "?subject=" + Codifica(subject) +
                         "&body=%20" + lines.join("%0D%0A").toStdString());
}

void TAssistenzaForm::btnInviaClick() {
  // Nothing leaves the computer without consent: the text carries the system's and the
  // letterhead's data.
  if (!FConfig.Consenso || !FConfig.Consenso()) return;
  // The post waits in an event loop that still delivers clicks, so the whole dialog is disabled to
  // prevent a second send or a change to the attachments during the upload. After a failure the
  // wizard stays open with its entries, ready for another try.
  setEnabled(false);
  const bool sent = InviaTicket();
  setEnabled(true);
  if (sent) accept();
}

void ApriTicketAssistenza(const TConfigTicket& config) {
  TAssistenzaForm form(config);
  form.exec();
}

}  // namespace tessaro
