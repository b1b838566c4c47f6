// The about boxes: TAboutForm (the ordinary one) and TAboutRivForm (the Corbeno edition's, which
// also names the reseller). Both show the title, "versione 2.01p", the maker's contacts with
// clickable e-mail and web labels and "OK"; the caption carries the program's build.
#pragma once

#include <QDialog>
#include <string>

#include "online/maker_contacts.h"

class QLabel;
class QPushButton;

namespace tessaro {

class TAboutBase : public QDialog {
 public:
  QLabel* LabelTitolo = nullptr;
  QLabel* LabelVersione = nullptr;
  QLabel* JvLabelINFOMAIL = nullptr;
  QLabel* JvLabelWEB = nullptr;
  QPushButton* cxButtonOK = nullptr;

 protected:
  TAboutBase(const char* objectName, const QString& title);
  // A label that carries the address as its link.
  QLabel* NuovaEtichettaEmail(const std::string& address);
  QLabel* NuovaEtichettaWeb(const std::string& address);
  QLabel* NuovaEtichetta(const QString& text);
  void AggiungiOK();
};

class TAboutForm : public TAboutBase {
 public:
  explicit TAboutForm(const TContattiNorvel& contatti);
  QLabel* JvLabelASSTECMAIL = nullptr;
};

class TAboutRivForm : public TAboutBase {
 public:
  explicit TAboutRivForm(const TContattiNorvel& contatti);
};

// Show the box modally and free it.
void MostraInformazioni(const TContattiNorvel& contatti);
void MostraInformazioniRiv(const TContattiNorvel& contatti);

}  // namespace tessaro
