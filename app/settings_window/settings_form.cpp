// The engine's headers come before Qt's, whose "slots" macro they would meet.
#include "dbengine/components/arca_table.h"

#include "app/settings_window/settings_form.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>

#include "app/settings/settings_globals.h"
#include "app/settings_window/image_viewer_form.h"
#include "platform/data/blob_field.h"
#include "platform/data/field.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/message_boxes.h"

namespace tessaro {
namespace {

constexpr const char* kTessaroKey = "\\SOFTWARE\\Norvel\\Tessaro";
// Caption and interval in days. The days become the item data of the combo box and from there the
// value of FREQUENZA, where 0 stops the periodic check.
const std::pair<const char*, int> kFrequenze[] = {
    {"Mai", 0}, {"Settimanale", 7}, {"Mensile", 30}, {"Trimestrale", 90}};
// The position in this list is the value of nTipoWP, since the item index itself is stored. Append
// new entries at the end, or values already stored would change their meaning.
const char* const kElaboratori[] = {"Microsoft Word", "Penndra", "Formato RTF", "Formato HTML"};

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// Starts an edit only from the browse state: an empty table gets a new row, any other has its
// current row edited. In the edit or insert state it does nothing, so repeated calls go on with
// the same pending record.
void Modifica(arca::TArcaTable& table) {
  if (table.State() == platform::dsBrowse) table.IsEmpty() ? table.Append() : table.Edit();
}

// The counterpart of Modifica. Testing the state first lets Salva call it on a table that nobody
// touched.
void Registra(arca::TArcaTable& table) {
  if (table.State() == platform::dsEdit || table.State() == platform::dsInsert) table.Post();
}

}  // namespace

// The tables open before any widget is made, because the widgets take their first values from
// them. Widgets belong to their Qt parents, the tables to the form's unique_ptr members.
TImpostazioniForm::TImpostazioniForm(platform::IRegistry& registry, TImpostazioniAzioni azioni)
    : FRegistry(registry), FAzioni(std::move(azioni)) {
  setObjectName("ImpostazioniForm");
  setWindowTitle("Impostazioni generali");
  setModal(true);
  INTESTAZIONE = Apri("INTESTAZIONE");
  AUTOUPDATE = Apri("AUTOUPDATE");
  IMPOSTAZIONI = Apri("IMPOSTAZIONI");

  cxPageControl1 = new QTabWidget(this);
  auto* dati = new QWidget;
  auto* form = new QFormLayout(dati);
  // Label and column name. The column name also forms the edit's object name and is the key by
  // which Campo and Salva find the edit.
  const std::pair<const char*, const char*> campi[] = {{"Ragione sociale:", "RAGIONESOCIALE"},
                                                       {"Indirizzo:", "ISEDELEG"},
                                                       {"Num. civico:", "NCIVICOSEDELEG"},
                                                       {"C.A.P.:", "CAPSEDELEG"},
                                                       {"Sede:", "LSEDELEG"},
                                                       {"Provincia:", "PSEDELEG"},
                                                       {"Codice fiscale:", "CODFIS"},
                                                       {"Partita IVA:", "PIVA"},
                                                       {"Telefono:", "NUMTEL"},
                                                       {"e-mail:", "EMAIL"},
                                                       {"Fax:", "FAX"},
                                                       {"Sito WEB:", "SITOWEB"}};
  for (const auto& [label, field] : campi) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QString("cxDBTextEdit") + field);
    // A column that the table lacks leaves its edit empty, and Salva passes over it for the same
    // reason.
    const platform::TField* column = INTESTAZIONE->FindField(field);
    if (column != nullptr) edit->setText(Q(column->AsString()));
    form->addRow(label, edit);
    FCampi.emplace_back(field, edit);
  }
  cxPageControl1->addTab(dati, "Dati aziendali");

  auto* altre = new QWidget;
  auto* altreLayout = new QVBoxLayout(altre);
  auto* logo = new QGroupBox("Logo");
  auto* logoLayout = new QHBoxLayout(logo);
  cxImageFIGURA = new QLabel;
  cxImageFIGURA->setObjectName("cxImageFIGURA");
  cxImageFIGURA->setFixedSize(200, 100);
  cxImageFIGURA->setAlignment(Qt::AlignCenter);
  cxImageFIGURA->setFrameShape(QFrame::Box);
  auto* logoButtons = new QVBoxLayout;
  for (const auto& [caption, handler] :
       {std::pair<const char*, void (TImpostazioniForm::*)()>{
            "Inserisci immagine", &TImpostazioniForm::InserisciImmagine},
        {"Elimina immagine", &TImpostazioniForm::EliminaImmagine},
        {"Visualizza immagine", &TImpostazioniForm::VisualizzaImmagine}}) {
    auto* button = new QPushButton(caption);
    // The member pointer is captured by value, because the list it comes from is gone by the time
    // of a click.
    connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    logoButtons->addWidget(button);
  }
  logoLayout->addWidget(cxImageFIGURA);
  logoLayout->addLayout(logoButtons);
  altreLayout->addWidget(logo);

  auto* preferenze = new QFormLayout;
  cxComboBoxFREQUENZA = new QComboBox;
  cxComboBoxFREQUENZA->setObjectName("cxComboBoxFREQUENZA");
  for (const auto& [caption, days] : kFrequenze) cxComboBoxFREQUENZA->addItem(caption, days);
  // The item is found by its days and not by its position: 30 selects "Mensile".
  if (const platform::TField* frequenza = AUTOUPDATE->FindField("FREQUENZA"))
    cxComboBoxFREQUENZA->setCurrentIndex(cxComboBoxFREQUENZA->findData(frequenza->AsInteger()));
  preferenze->addRow("Frequenza aggiornamento del programma:", cxComboBoxFREQUENZA);
  cxCheckBoxUSESKIN =
      new QCheckBox("Utilizza skin (disabilitare in caso di problemi di visualizzazione)");
  cxCheckBoxUSESKIN->setObjectName("cxCheckBoxUSESKIN");
  if (const platform::TField* skin = IMPOSTAZIONI->FindField("USESKIN"))
    cxCheckBoxUSESKIN->setChecked(!skin->IsNull() && skin->AsBoolean());
  // Connected after the first setChecked, so that loading the value does not write it back. A
  // toggle is posted at once, while lUseSkin and the visible style wait for Chiudi.
  connect(cxCheckBoxUSESKIN, &QCheckBox::toggled, this, [this](bool checked) {
    Modifica(*IMPOSTAZIONI);
    IMPOSTAZIONI->FieldByName("USESKIN")->SetAsBoolean(checked);
    IMPOSTAZIONI->Post();
  });
  preferenze->addRow(cxCheckBoxUSESKIN);
  cxComboBoxTIPOWP = new QComboBox;
  cxComboBoxTIPOWP->setObjectName("cxComboBoxTIPOWP");
  for (const char* caption : kElaboratori) cxComboBoxTIPOWP->addItem(caption);
  cxComboBoxTIPOWP->setCurrentIndex(nTipoWP);
  preferenze->addRow("Elaboratore di testi:", cxComboBoxTIPOWP);
  // The parameters edit and button are references to the form's own pointers. The click handler
  // captures edit by reference and runs long after this lambda has returned, so pass only members
  // here, not local variables.
  const auto cartella = [&](const char* label, QLineEdit*& edit, QPushButton*& button,
                            const std::string& value, const char* refusal) {
    edit = new QLineEdit(Q(value));
    // Without administrator rights the text is read-only but the button stays active, so that a
    // click can explain the refusal.
    edit->setReadOnly(!lAmministratore);
    button = new QPushButton("...");
    connect(button, &QPushButton::clicked, this,
            [this, &edit, refusal] { SfogliaCartella(edit, refusal); });
    auto* row = new QHBoxLayout;
    row->addWidget(edit);
    row->addWidget(button);
    preferenze->addRow(label, row);
  };
  cartella("Percorso dati:", cxButtonEditDATAPATH, btnSfogliaDATAPATH, cDataPath,
           "Per modificare la cartella di salvataggio delle pratiche è necessario avviare il "
           "software come amministratore");
  cartella("Percorso salvataggio stampe:", cxButtonEditSTAMPEPATH, btnSfogliaSTAMPEPATH,
           cStampePath,
           "Per modificare la cartella di salvataggio delle stampe è necessario avviare il "
           "software come amministratore");
  cxButtonEditDATAPATH->setObjectName("cxButtonEditDATAPATH");
  cxButtonEditSTAMPEPATH->setObjectName("cxButtonEditSTAMPEPATH");
  cxComboBoxTIPOWP->setEnabled(lAmministratore);
  altreLayout->addLayout(preferenze);
  altreLayout->addStretch();
  cxPageControl1->addTab(altre, "Altre preferenze");

  cxButtonCHIUDI = new QPushButton("Chiudi", this);
  cxButtonCHIUDI->setObjectName("cxButtonCHIUDI");
  connect(cxButtonCHIUDI, &QPushButton::clicked, this, [this] { Chiudi(); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(cxPageControl1);
  layout->addWidget(cxButtonCHIUDI, 0, Qt::AlignRight);
  cxPageControl1->setCurrentIndex(0);
  MostraFigura();
}

// Defined here because the header only declares TArcaTable, and destroying the unique_ptr members
// needs the complete type.
TImpostazioniForm::~TImpostazioniForm() = default;

// Reads cSystemPath at the moment of opening, so the global must be set before the form is built.
// If Open raises, the unique_ptr frees the table.
std::unique_ptr<arca::TArcaTable> TImpostazioniForm::Apri(const char* name) {
  auto table = std::make_unique<arca::TArcaTable>();
  table->SetDatabaseName(cSystemPath);
  table->SetTableName(name);
  table->Open();
  return table;
}

// Searches the pairs filled by the constructor, so an edit is found even when its column is
// missing from the table. An unlisted name gives a null pointer.
QLineEdit* TImpostazioniForm::Campo(const std::string& fieldName) const {
  for (const auto& [name, edit] : FCampi)
    if (name == fieldName) return edit;
  return nullptr;
}

// Redraws the logo from the table and is called after every change to FIGURA. The label shows a
// copy scaled to fit 200 × 100, so a 400 × 400 picture appears as 100 × 100; the full-size one is
// kept in the "picture" property for VisualizzaImmagine.
void TImpostazioniForm::MostraFigura() {
  QPixmap picture;
  // The dynamic_cast gives null both for a missing column and for one of another type, and the
  // picture then stays null.
  if (const auto* figura =
          dynamic_cast<const platform::TBlobField*>(INTESTAZIONE->FindField("FIGURA")))
    picture.loadFromData(QByteArray::fromStdString(figura->Bytes()));
  cxImageFIGURA->setPixmap(
      picture.isNull()
          ? QPixmap()
          : picture.scaled(cxImageFIGURA->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  cxImageFIGURA->setProperty("picture", picture);
}

// Takes a file from the dialog to the table as BMP bytes. The checks come before Modifica, so a
// cancelled dialog or an unreadable picture leaves the record as it was.
void TImpostazioniForm::InserisciImmagine() {
  platform::TFileDialogOptions options;
  options.Filter = "File immagine (*.jpg;*.bmp)|*.jpg;*.bmp";
  const auto name = platform::Dialogs().OpenFileName(options);
  if (!name || !QFileInfo(Q(*name)).isFile()) return;
  QImageReader reader(Q(*name));
  // A BMP is decoded too, although its bytes are stored as they are: the decoding proves that the
  // picture can be read.
  QImage image = reader.read();
  if (image.isNull()) {
    platform::MostraErrore("Immagine non valida: " + reader.errorString().toStdString());
    return;
  }
  const QString extension = QFileInfo(Q(*name)).suffix().toUpper();
  if (extension == "JPG" || extension == "JPEG") {
    // Width is capped at 500 and the height follows in proportion: 2000 × 1500 becomes 500 × 375,
    // while a picture 300 wide keeps its size.
    const int width = std::min(image.width(), 500);
    const int height = int(std::lround(double(width) * image.height() / image.width()));
    image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  QByteArray bitmap;
  // A BMP is copied byte for byte; any other format is encoded again as BMP from the decoded
  // image.
  if (extension == "BMP") {
    QFile file(Q(*name));
    if (file.open(QIODevice::ReadOnly)) bitmap = file.readAll();
  } else {
    QBuffer buffer(&bitmap);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
  }
  Modifica(*INTESTAZIONE);
  // The cast is unchecked and relies on FIGURA being a blob column.
  static_cast<platform::TBlobField*>(INTESTAZIONE->FieldByName("FIGURA"))
      ->SetBytes(bitmap.toStdString());
  // The logo is posted at once. Letterhead texts still being typed are not part of this post,
  // because they reach the table only in Salva.
  INTESTAZIONE->Post();
  MostraFigura();
}

// Goes through the same edit, post and redraw steps as an insertion, so on an empty table it also
// creates the row.
void TImpostazioniForm::EliminaImmagine() {
  Modifica(*INTESTAZIONE);
  static_cast<platform::TBlobField*>(INTESTAZIONE->FieldByName("FIGURA"))->SetBytes("");
  INTESTAZIONE->Post();
  MostraFigura();
}

void TImpostazioniForm::VisualizzaImmagine() {
  // Uses the full-size picture left by MostraFigura, not the scaled one on the label; without a
  // logo nothing opens.
  const QPixmap picture = cxImageFIGURA->property("picture").value<QPixmap>();
  if (!picture.isNull()) MostraImmagine(picture);
}

// Changes only the text of the edit; the registry and the globals follow in Chiudi. Cancelling the
// dialog leaves the text alone.
void TImpostazioniForm::SfogliaCartella(QLineEdit* edit, const char* refusal) {
  if (!lAmministratore) {
    platform::MostraInformazione(refusal);
    return;
  }
  // An empty edit starts the dialog in the practice folder, for the document folder as well.
  const std::string start = edit->text().isEmpty() ? cDataPath : edit->text().toStdString();
  if (const auto folder = platform::Dialogs().BrowseFolder("", start)) edit->setText(Q(*folder));
}

// Copies the widgets' values into the tables and posts them. Comparing first keeps an unchanged
// letterhead from being opened for editing and written again.
void TImpostazioniForm::Salva() {
  bool changed = false;
  for (const auto& [name, edit] : FCampi) {
    const platform::TField* field = INTESTAZIONE->FindField(name);
    changed |= field != nullptr && field->AsString() != edit->text().toStdString();
  }
  if (changed) {
    Modifica(*INTESTAZIONE);
    for (const auto& [name, edit] : FCampi)
      if (platform::TField* field = INTESTAZIONE->FindField(name))
        field->SetAsString(edit->text().toStdString());
  }
  Registra(*INTESTAZIONE);
  const int frequenza = cxComboBoxFREQUENZA->currentData().toInt();
  // The IsEmpty test creates the row even when the chosen days equal what the field reads without
  // one.
  if (AUTOUPDATE->FieldByName("FREQUENZA")->AsInteger() != frequenza || AUTOUPDATE->IsEmpty()) {
    Modifica(*AUTOUPDATE);
    AUTOUPDATE->FieldByName("FREQUENZA")->SetAsInteger(frequenza);
  }
  Registra(*AUTOUPDATE);
  Registra(*IMPOSTAZIONI);
}

// The common end of the button, Esc and the close box, so closing the window saves and there is no
// way to discard. The flag makes a second call return at once.
void TImpostazioniForm::Chiudi() {
  if (FChiuso) return;
  FChiuso = true;
  Salva();
  const platform::TField* skin = IMPOSTAZIONI->FindField("USESKIN");
  const bool useSkin = skin != nullptr && !skin->IsNull() && skin->AsBoolean();
  // Compares with the skin in force, so a box ticked and unticked again does not reapply the
  // style. The global changes first, so the callback already finds the new value.
  if (useSkin != lUseSkin) {
    lUseSkin = useSkin;
    if (FAzioni.ApplicaStile) FAzioni.ApplicaStile();
  }
  const auto machine = platform::TRootKey::HKEY_LOCAL_MACHINE;
  // Without the key, or without administrator rights, neither the registry nor the globals below
  // change. Inside, only values that differ are written.
  if (lAmministratore && FRegistry.KeyExists(machine, kTessaroKey)) {
    if (cxComboBoxTIPOWP->currentIndex() != nTipoWP) {
      nTipoWP = cxComboBoxTIPOWP->currentIndex();
      FRegistry.WriteString(machine, kTessaroKey, "TipoWP", std::to_string(nTipoWP));
    }
    const std::string data = cxButtonEditDATAPATH->text().toStdString();
    if (data != cDataPath) {
      FRegistry.WriteString(machine, kTessaroKey, "DataPath", data);
      cDataPath = data;
      // Called last, when the registry and cDataPath already hold the new folder.
      if (FAzioni.NuovaCartellaDati) FAzioni.NuovaCartellaDati(data);
    }
    const std::string stampe = cxButtonEditSTAMPEPATH->text().toStdString();
    if (stampe != cStampePath) {
      FRegistry.WriteString(machine, kTessaroKey, "StampePath", stampe);
      cStampePath = stampe;
    }
  }
  // The accept call ends exec directly; reject is overridden to come back to this method.
  accept();
}

// The form keeps a reference to the registry, which must therefore live until the window closes.
void MostraImpostazioni(platform::IRegistry& registry, TImpostazioniAzioni azioni) {
  TImpostazioniForm form(registry, std::move(azioni));
  form.exec();
}

}  // namespace tessaro
