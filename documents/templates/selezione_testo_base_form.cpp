/*
 * Makes a personal template by copying a shipped one, and gives it a menu entry that runs a
 * command supplied by the caller. The constructor fills the list from the texts folder, each row
 * carrying its full source path. Conferma checks the typed name and copies the file; only after a
 * successful copy does it set cResult and add the entry. ScegliTestoBase runs the dialog modally
 * and then reads cResult, which is still empty if the user closed it. The dialog keeps a reference
 * to the menu, so the menu must outlive it.
 */
#include "documents/templates/selezione_testo_base_form.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

#include "platform/ui/dialogs.h"
#include "platform/ui/message_boxes.h"

namespace tessaro {
namespace {

constexpr const char* kCartellaUtente = "UTENTE";
constexpr const char* kPrefissoVoce = "dxBarSubItemTESTIPERSONALIZZATI_";

// A name that stays one file name inside the user's folder.
bool NomeValido(const QString& name) {
  // Conferma joins the name to a path, so a separator would lead into another folder. The leading
  // dot test also turns away "..". An empty name would pass here; Conferma stops it earlier.
  return !name.contains('/') && !name.contains('\\') && !name.startsWith('.');
}

}  // namespace

QAction* AggiungiTestoPersonalizzato(QMenu& dxBarSubItemTESTIPERSONALIZZATI,
                                     const std::string& name, const std::string& path,
                                     const TComandoTestoPersonalizzato& btnStampaDPSClick) {
  // Counted before the insertion: with three entries already in the menu, the new one gets the
  // suffix 4.
  const qsizetype number = dxBarSubItemTESTIPERSONALIZZATI.actions().size() + 1;
  auto* action = new QAction(QString::fromStdString(name), &dxBarSubItemTESTIPERSONALIZZATI);
  action->setObjectName(kPrefissoVoce + QString::number(number));
  action->setStatusTip(QString::fromStdString(path));
  // The lambda holds its own copy of the command, because the entry belongs to the menu and goes
  // on working after the dialog is gone.
  QObject::connect(action, &QAction::triggered, action,
                   [action, btnStampaDPSClick] { btnStampaDPSClick(action); });
  dxBarSubItemTESTIPERSONALIZZATI.addAction(action);
  return action;
}

TSelezioneTestoBaseForm::TSelezioneTestoBaseForm(const std::string& cTestiPath,
                                                 QMenu& dxBarSubItemTESTIPERSONALIZZATI,
                                                 TComandoTestoPersonalizzato btnStampaDPSClick,
                                                 QWidget* parent)
    : QDialog(parent),
      lstTestiBase(new QListWidget(this)),
      btnConferma(new QPushButton("Conferma", this)),
      btnChiudi(new QPushButton("Chiudi", this)),
      FTestiPath(cTestiPath),
      FMenu(dxBarSubItemTESTIPERSONALIZZATI),
      FComando(std::move(btnStampaDPSClick)) {
  setWindowTitle("Selezione testo base di riferimento");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnConferma);
  buttons->addWidget(btnChiudi);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lstTestiBase);
  layout->addLayout(buttons);
  // The shipped templates: the ".NRV" files directly in the texts folder, without extension.
  const QDir folder(QString::fromStdString(cTestiPath));
  for (const QString& file :
       folder.entryList({"*.NRV"}, QDir::Files, QDir::Name | QDir::IgnoreCase)) {
    // The extension is four characters long, so "Lettera.NRV" is listed as "Lettera".
    auto* item = new QListWidgetItem(file.left(file.size() - 4), lstTestiBase);
    item->setData(Qt::UserRole, folder.filePath(file));
  }
  // In an empty list no row becomes current, and Conferma then returns at its null test.
  lstTestiBase->setCurrentRow(0);
  connect(btnConferma, &QPushButton::clicked, this, [this] { Conferma(); });
  connect(lstTestiBase, &QListWidget::itemDoubleClicked, this, [this] { Conferma(); });
  connect(btnChiudi, &QPushButton::clicked, this, &QDialog::reject);
}

void TSelezioneTestoBaseForm::Conferma() {
  const QListWidgetItem* item = lstTestiBase->currentItem();
  if (item == nullptr) return;
  const std::optional<std::string> typed = platform::Dialogs().InputQuery(
      "Nuovo testo base", "Nome del testo base:", item->text().toStdString() + " (copia)");
  if (!typed || typed->empty()) return;
  const QString name = QString::fromStdString(*typed);
  if (!NomeValido(name)) {
    platform::MostraInformazione("Nome del testo base non valido");
    return;
  }
  const QDir folder(QString::fromStdString(FTestiPath));
  const QString target = folder.filePath(QString(kCartellaUtente) + "/" + name + ".NRV");
  if (QFile::exists(target)) {
    platform::MostraInformazione("Testo base già esistente. Impossibile proseguire");
    return;
  }
  const QString source = item->data(Qt::UserRole).toString();
  // mkpath also succeeds when the folder is already there. QFile::copy does not overwrite, so a
  // target created since the check above ends in the error message.
  if (!folder.mkpath(kCartellaUtente) || !QFile::copy(source, target)) {
    platform::MostraErrore("Impossibile copiare il testo base " + source.toStdString());
    return;
  }
  cResult = target.toStdString();
  AggiungiTestoPersonalizzato(FMenu, *typed, cResult, FComando);
  FMenu.setEnabled(true);
  accept();
}

std::string ScegliTestoBase(const std::string& cTestiPath, QMenu& dxBarSubItemTESTIPERSONALIZZATI,
                            const TComandoTestoPersonalizzato& btnStampaDPSClick) {
  TSelezioneTestoBaseForm form(cTestiPath, dxBarSubItemTESTIPERSONALIZZATI, btnStampaDPSClick);
  form.exec();
  return form.cResult;
}

}  // namespace tessaro
