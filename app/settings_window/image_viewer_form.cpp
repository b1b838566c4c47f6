/*
 * Shows one picture in a modal window whose size is chosen once, from the picture's dimensions,
 * when it is built.
 */
#include "app/settings_window/image_viewer_form.h"

#include <QAction>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tessaro {

TViewImgForm::TViewImgForm(const QPixmap& picture) {
  setObjectName("ViewImgForm");
  setWindowTitle("Visualizzatore immagini");
  setWindowFlag(Qt::Tool);
  setModal(true);
  Image1 = new QLabel;
  Image1->setObjectName("Image1");
  Image1->setPixmap(picture);
  Image1->setAlignment(Qt::AlignCenter);
  ScrollBox1 = new QScrollArea(this);
  // The scroll area takes ownership of the label, which is why the label is created without a
  // parent.
  ScrollBox1->setWidget(Image1);
  ScrollBox1->setWidgetResizable(true);
  ScrollBox1->setAlignment(Qt::AlignCenter);
  ScrollBox1->setFrameShape(QFrame::NoFrame);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(ScrollBox1);
  auto* chiudi = new QAction("Chiudi", this);
  chiudi->setShortcut(Qt::Key_Escape);
  connect(chiudi, &QAction::triggered, this, &QDialog::reject);
  addAction(chiudi);
  // The context menu is built from the window's actions, so the one action serves both the menu
  // and Esc.
  setContextMenuPolicy(Qt::ActionsContextMenu);
  if (picture.width() >= 800 || picture.height() >= 600) {
    resize(800, 600);
  } else {
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A picture of 700 × 300 gives 710 × 326; one of 100 × 50 falls back to 250 × 200.
    resize(std::max(picture.width() + 10, 250), std::max(picture.height() + 26, 200));
  }
}

void MostraImmagine(const QPixmap& picture) {
  TViewImgForm form(picture);
  form.exec();
}

}  // namespace tessaro
