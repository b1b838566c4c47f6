/*
 * Swaps each "$LOGO$" in the text for the letterhead picture, which is read from its table at the
 * first field found and kept for the others. The picture passes through a temporary BMP file,
 * because the control inserts it by path. Every search starts again at the beginning, so each pass
 * has to remove the field it found or the loop would not end.
 */
#include "documents/merge/letterhead_logo.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <memory>

#include "dbengine/components/arca_table.h"
#include "documents/merge/ambiente_stampa.h"
#include "documents/merge/merge_tables.h"
#include "platform/data/blob_field.h"
#include "platform/rtl/sysutils.h"
#include "platform/text/text_control.h"
#include "platform/ui/message_boxes.h"

namespace tessaro {
namespace {

constexpr const char* kCampoLogo = "$LOGO$";
// Must stay equal to the length of kCampoLogo, since it sets how much text is selected.
constexpr int32_t kLunghezzaCampoLogo = 6;
constexpr int32_t kLatoLogo = 200;
constexpr int32_t kAllineamentoLogo = 1;

// An empty result, for a table without rows or a FIGURA that is no blob field, makes the caller
// just remove the field.
std::string FiguraIntestazione(arca::TArcaTable& intestazione) {
  auto* figura = dynamic_cast<platform::TBlobField*>(intestazione.FieldByName("FIGURA"));
  if (figura == nullptr || intestazione.IsEmpty()) return {};
  return figura->Bytes();
}

// Puts the picture in place of the selected field through the temporary picture file.
void InserisciFigura(platform::TTextControl& tx, const std::string& picture) {
  QImage image;
  if (!image.loadFromData(reinterpret_cast<const uchar*>(picture.data()),
                          static_cast<qsizetype>(picture.size())))
    throw platform::Exception("Immagine non leggibile");
  const int32_t scale = ScalaLogo(image.width(), image.height());
  const QString file = QDir(QString::fromStdString(AmbienteStampa().Impostazioni().cTempPath))
                           .filePath("TempLogo.BMP");
  if (!image.save(file, "BMP")) throw platform::Exception("Immagine non salvata");
  tx.SetAlignment(kAllineamentoLogo);
  try {
    // The file is deleted on both ways out; the exception goes on to InserisciLogo, which removes
    // the field and reports.
    tx.ObjectInsertAsChar(file.toStdString(), scale, scale);
  } catch (...) {
    QFile::remove(file);
    throw;
  }
  QFile::remove(file);
}

}  // namespace

int32_t ScalaLogo(int32_t width, int32_t height) {
  // Integer division rounds down: 800 by 400 gives 20000 / 800 = 25 percent, and 300 by 100 gives
  // 66. Pictures up to 200 pixels keep 100, so none is enlarged.
  const int32_t longer = width > height ? width : height;
  return longer > kLatoLogo ? kLatoLogo * 100 / longer : 100;
}

void InserisciLogo(platform::TTextControl& tx) {
  std::unique_ptr<arca::TArcaTable> intestazione;
  std::string picture;
  for (int32_t at; (at = tx.Find(kCampoLogo, 0)) >= 0;) {
    if (intestazione == nullptr) {
      intestazione = std::make_unique<arca::TArcaTable>();
      ApriTabellaStampa(*intestazione, {}, AmbienteStampa().Impostazioni().cSystemPath,
                        "INTESTAZIONE");
      picture = FiguraIntestazione(*intestazione);
    }
    tx.SetSelStart(at);
    tx.SetSelLength(kLunghezzaCampoLogo);
    if (picture.empty()) {
      tx.SetSelText({});
      continue;
    }
    try {
      InserisciFigura(tx, picture);
    } catch (const std::exception&) {
      // The field goes, so that the next search finds the next one.
      tx.SetSelStart(at);
      tx.SetSelLength(kLunghezzaCampoLogo);
      tx.SetSelText({});
      platform::MostraErrore("Errore durante la lettura del Logo");
    }
  }
}

}  // namespace tessaro
