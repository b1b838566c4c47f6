// TViewImgForm: "Visualizzatore immagini", a tool window with one centred picture and the context
// menu "Chiudi" (Esc). A picture of at least 800 pixels wide or 600 high scrolls inside the
// window's size; a smaller one sizes the window to it plus 10 × 26 pixels, at least 250 × 200.
#pragma once

#include <QDialog>
#include <QPixmap>

class QLabel;
class QScrollArea;

namespace tessaro {

class TViewImgForm : public QDialog {
 public:
  explicit TViewImgForm(const QPixmap& picture);
  QScrollArea* ScrollBox1 = nullptr;
  QLabel* Image1 = nullptr;
};

// Shows the viewer modally with a copy of the picture and frees it.
void MostraImmagine(const QPixmap& picture);

}  // namespace tessaro
