// TConsensoTicketForm: "Consenso al trattamento dati", the declarations the user ticks before
// data leave the computer: two for a support ticket, three for remote assistance.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QCheckBox;
class QPushButton;

namespace tessaro {

class TConsensoTicketForm : public QDialog {
 public:
  // host: the maker's web host, whose page "Visualizza condizioni" opens.
  TConsensoTicketForm(bool lTeamViewer, const std::string& host);

  bool lTeamViewer = false;
  bool lResult = false;
  QCheckBox* cxCheckBoxTCK1 = nullptr;
  QCheckBox* cxCheckBoxTCK2 = nullptr;
  QCheckBox* cxCheckBoxTVW1 = nullptr;
  QCheckBox* cxCheckBoxTVW2 = nullptr;
  QCheckBox* cxCheckBoxTVW3 = nullptr;
  QPushButton* cxButtonOK = nullptr;
  QPushButton* cxButtonANNULLA = nullptr;
  QPushButton* cxButtonCONDIZIONI = nullptr;

  // "OK": consent when every shown box is ticked, else the request to consent.
  void cxButtonOKClick();

 private:
  std::vector<QCheckBox*> FMostrate;
  std::string FHost;
};

// Shows the dialog modally; true when consent was given.
bool RichiediConsenso(bool lTeamViewer, const std::string& host);

}  // namespace tessaro
