/*
 * Decodes import files and keeps account of the rows an import adds, so that they can be taken out
 * again. For each row the caller runs Aggiungi, sets the fields, then Registra or Scarta; without
 * a final Conferma the destructor undoes them.
 */
#include "app/imports/import_rows.h"

#include <QFile>
#include <QStringDecoder>

#include "platform/data/field.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/sysutils.h"

namespace tessaro {

std::string DecodificaTesto(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  // Stateless makes a character cut off at the end of the bytes count as an error instead of
  // waiting for more input.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
  if (!utf8.hasError()) return text.toStdString();
  return platform::AnsiToUtf8(bytes);
}

std::string LeggiTestoImportazione(const std::string& fileName) {
  QFile file(QString::fromStdString(fileName));
  if (!file.open(QIODevice::ReadOnly))
    throw platform::Exception("Impossibile leggere il file " + fileName);
  const QByteArray bytes = file.readAll();
  return DecodificaTesto(std::string_view(bytes.constData(), size_t(bytes.size())));
}

TRigheImportate::~TRigheImportate() {
  if (FConfermate) return;
  try {
    Annulla();
  } catch (const std::exception&) {
    // The table failed again; what it still holds is shown by its grid.
  }
}

void TRigheImportate::Aggiungi() {
  FTarget.Append();
}

void TRigheImportate::Registra() {
  FTarget.Post();
  // Read after Post, so a row whose Post throws leaves no id behind.
  FIds.push_back(FTarget.FieldByName("IDUNICO")->AsInteger());
}

void TRigheImportate::Scarta() {
  FTarget.Cancel();
}

void TRigheImportate::Annulla() {
  if (FTarget.State() == platform::dsInsert || FTarget.State() == platform::dsEdit)
    FTarget.Cancel();
  // An id leaves the list only after its row is deleted, so if Delete throws, a later call resumes
  // there.
  while (!FIds.empty()) {
    if (FTarget.Locate("IDUNICO", platform::TVariant(FIds.back()), {})) FTarget.Delete();
    FIds.pop_back();
  }
}

void ImpostaCampo(arca::TArcaTable& target, const std::string& field, const std::string& value) {
  if (platform::TField* f = target.FindField(field)) f->SetAsString(value);
}

}  // namespace tessaro
