// "Selezione testo base di riferimento": the picker that copies a shipped template into the
// user's folder "UTENTE" of the texts folder under a new name and adds it to the main window's
// menu of personal documents.
#pragma once

#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <functional>
#include <string>

class QAction;
class QMenu;

namespace tessaro {

// The document command of a personal template's menu entry.
using TComandoTestoPersonalizzato = std::function<void(QAction* sender)>;

// Adds to the submenu the entry of a personal template: named
// "dxBarSubItemTESTIPERSONALIZZATI_" + the number after the submenu's entries, captioned with the
// template's name, with the full path as description (status tip), running the command.
QAction* AggiungiTestoPersonalizzato(QMenu& dxBarSubItemTESTIPERSONALIZZATI,
                                     const std::string& name, const std::string& path,
                                     const TComandoTestoPersonalizzato& btnStampaDPSClick);

class TSelezioneTestoBaseForm : public QDialog {
 public:
  TSelezioneTestoBaseForm(const std::string& cTestiPath, QMenu& dxBarSubItemTESTIPERSONALIZZATI,
                          TComandoTestoPersonalizzato btnStampaDPSClick, QWidget* parent = nullptr);

  // "Conferma": asks the new name and copies the selected template under it.
  void Conferma();

  QListWidget* lstTestiBase;
  QPushButton* btnConferma;
  QPushButton* btnChiudi;
  std::string cResult;  // the new personal template, or empty

 private:
  std::string FTestiPath;
  QMenu& FMenu;
  TComandoTestoPersonalizzato FComando;
};

// Shows the picker modally; the path of the new personal template, or empty.
std::string ScegliTestoBase(const std::string& cTestiPath, QMenu& dxBarSubItemTESTIPERSONALIZZATI,
                            const TComandoTestoPersonalizzato& btnStampaDPSClick);

}  // namespace tessaro
