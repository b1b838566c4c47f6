#include "app/about/about_form.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/about/web_links.h"
#include "app/settings/settings_globals.h"
#include "app/shared/file_routines.h"

namespace tessaro {
namespace {

QString Testo(const std::string& text) {
  return QString::fromStdString(text);
}

// The product image: the program's name on the skin's blue.
QLabel* NuovaImmagine(QWidget* parent) {
  QPixmap pixmap(320, 60);
  pixmap.fill(QColor(0x1f, 0x4e, 0x8c));
  QPainter painter(&pixmap);
  painter.setPen(Qt::white);
  painter.setFont(QFont("Arial", 22, QFont::Bold));
  painter.drawText(pixmap.rect(), Qt::AlignCenter, "Tessaro");
  painter.end();
  auto* image = new QLabel(parent);
  image->setObjectName("ImageProdotto");
  image->setPixmap(pixmap);
  return image;
}

}  // namespace

TAboutBase::TAboutBase(const char* objectName, const QString& title) {
  setObjectName(objectName);
  setWindowTitle(QString("Informazioni sul prodotto [Build ") + Testo(VersioneProgramma()) + "]");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  LabelTitolo = NuovaEtichetta(title);
  LabelTitolo->setObjectName("LabelTitolo");
  LabelTitolo->setFont(QFont("Arial", 16, QFont::Bold));
  LabelVersione = NuovaEtichetta("versione 2.01p");
  LabelVersione->setObjectName("LabelVersione");
  layout->addWidget(LabelTitolo);
  layout->addWidget(LabelVersione);
}

QLabel* TAboutBase::NuovaEtichetta(const QString& text) {
  auto* label = new QLabel(text, this);
  layout()->addWidget(label);
  return label;
}

QLabel* TAboutBase::NuovaEtichettaEmail(const std::string& address) {
  QLabel* label =
      NuovaEtichetta(QString("<a href=\"mailto:%1\">%1</a>").arg(Testo(address).toHtmlEscaped()));
  label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  connect(label, &QLabel::linkActivated, this, [address] { ApriIndirizzoEmail(address); });
  return label;
}

QLabel* TAboutBase::NuovaEtichettaWeb(const std::string& address) {
  QLabel* label =
      NuovaEtichetta(QString("<a href=\"web\">%1</a>").arg(Testo(address).toHtmlEscaped()));
  label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  connect(label, &QLabel::linkActivated, this, [address] { ApriIndirizzoWeb(address); });
  return label;
}

void TAboutBase::AggiungiOK() {
  layout()->addWidget(NuovaImmagine(this));
  cxButtonOK = new QPushButton("OK", this);
  cxButtonOK->setObjectName("cxButtonOK");
  cxButtonOK->setDefault(true);
  connect(cxButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  layout()->addWidget(cxButtonOK);
}

TAboutForm::TAboutForm(const TContattiNorvel& contatti) : TAboutBase("AboutForm", "Tessaro") {
  NuovaEtichetta("è un prodotto Norvel");
  NuovaEtichetta(Testo(contatti.Indirizzo));
  NuovaEtichetta(Testo("Tel. " + contatti.Telefono + " - Fax " + contatti.Fax));
  JvLabelINFOMAIL = NuovaEtichettaEmail(contatti.EmailInfo);
  JvLabelINFOMAIL->setObjectName("JvLabelINFOMAIL");
  JvLabelWEB = NuovaEtichettaWeb(contatti.SitoWeb);
  JvLabelWEB->setObjectName("JvLabelWEB");
  NuovaEtichetta(Testo("Assistenza tecnica: " + contatti.TelefonoAssistenza));
  JvLabelASSTECMAIL = NuovaEtichettaEmail(contatti.EmailAssistenza);
  JvLabelASSTECMAIL->setObjectName("JvLabelASSTECMAIL");
  AggiungiOK();
}

TAboutRivForm::TAboutRivForm(const TContattiNorvel& contatti)
    : TAboutBase("AboutRivForm", lEdizioneCorbeno ? "Tessaro for Corbeno" : "Tessaro") {
  NuovaEtichetta("Realizzato da Norvel");
  NuovaEtichetta(Testo(contatti.Indirizzo));
  JvLabelINFOMAIL = NuovaEtichettaEmail(contatti.EmailServizio);
  JvLabelINFOMAIL->setObjectName("JvLabelINFOMAIL");
  JvLabelWEB = NuovaEtichettaWeb(contatti.SitoWebServizio);
  JvLabelWEB->setObjectName("JvLabelWEB");
  NuovaEtichetta(Testo("Rivenditore Autorizzato\n" + contatti.Rivenditore));
  NuovaEtichetta(Testo("Assistenza Clienti Corbeno: " + contatti.TelefonoServizio));
  AggiungiOK();
}

void MostraInformazioni(const TContattiNorvel& contatti) {
  TAboutForm form(contatti);
  form.exec();
}

void MostraInformazioniRiv(const TContattiNorvel& contatti) {
  TAboutRivForm form(contatti);
  form.exec();
}

}  // namespace tessaro
