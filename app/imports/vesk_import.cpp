/*
 * Imports subjects from two file formats into one target table. ImportaFileVesk picks the reader
 * by the extension; both readers fill the same six fields and pass each row through
 * TRigheImportate with Aggiungi, the field values, then Registra. The text reader takes its values
 * from fixed positions, the archive reader from a table unpacked into a temporary folder. Conferma
 * is reached only when the reader has returned without an exception.
 */
#include "app/imports/vesk_import.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <QDir>
#include <QString>
#include <QStringList>

#include "app/imports/import_rows.h"
#include "app/tables/table_routines.h"
#include "platform/data/field.h"
#include "platform/ui/hour_glass.h"
#include "platform/ui/message_boxes.h"
#include "platform/win/durable_file.h"
#include "platform/zip/zip_archive.h"

namespace tessaro {
namespace {

constexpr const char* kNessunSoggetto = "Il file selezionato non contiene dati relativi a soggetti";

// Characters from the 1-based position, at most length of them, trimmed.
std::string Campo(const QString& line, int position, int length) {
  // A position past the line's end gives an empty text, so a short record yields empty fields and
  // no error.
  return line.mid(position - 1, length).trimmed().toStdString();
}

int ImportaVesk(const std::string& fileName, TRigheImportate& righe, arca::TArcaTable& target) {
  const QStringList lines = QString::fromStdString(LeggiTestoImportazione(fileName)).split('\n');
  for (QString line : lines) {
    if (line.endsWith('\r')) line.chop(1);
    // The index 284 counts from 0, unlike the positions given to Campo, so it is the 285th
    // character. A line too short to have it is kept.
    if (!line.startsWith("04") || line.mid(284, 1) == "2") continue;
    righe.Aggiungi();
    // The two parts touch: characters 13 to 40, then 41 to 71.
    ImpostaCampo(target, "RAGIONESOCIALE", Campo(line, 13, 28) + " " + Campo(line, 41, 31));
    ImpostaCampo(target, "CODICEFISCALE", Campo(line, 124, 16));
    ImpostaCampo(target, "COMUNE", Campo(line, 140, 40));
    ImpostaCampo(target, "PROVINCIA", Campo(line, 180, 2));
    ImpostaCampo(target, "INDIRIZZO", Campo(line, 182, 46) + " " + Campo(line, 228, 6));
    ImpostaCampo(target, "CAP", Campo(line, 234, 5));
    righe.Registra();
  }
  return righe.Numero();
}

// A private folder below the parent, removed with everything in it when the guard ends.
class TCartellaTemporanea {
 public:
  explicit TCartellaTemporanea(const std::string& parent) {
    std::string pattern = parent + "/vesk-XXXXXX";
    // mkdtemp writes the chosen name over the X characters of pattern itself, so the buffer must
    // be writable. If it fails, the constructor throws and the destructor does not run, so nothing
    // is removed.
    if (::mkdtemp(pattern.data()) == nullptr)
      throw platform::Exception("Impossibile creare una cartella temporanea in " + parent);
    FPath = pattern;
  }
  ~TCartellaTemporanea() { QDir(QString::fromStdString(FPath)).removeRecursively(); }
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

// The name is later joined to the folder, so it must not lead out of it: "..", both kinds of slash
// and the colon are refused.
bool NomeSemplice(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string::npos;
}

void EstraiSoggetti(const std::string& fileName, const std::string& folder) {
  const platform::TZipReader archive(fileName);
  // Entries that would not be extracted are checked too, so a folder entry such as "dati/" also
  // refuses the archive.
  for (int64_t i = 0; i < archive.Count(); ++i)
    if (!NomeSemplice(archive.Name(i)))
      throw platform::EZipError("L'archivio " + fileName +
                                " contiene un nome di file non valido: " + archive.Name(i));
  for (int64_t i = 0; i < archive.Count(); ++i) {
    const std::string name = archive.Name(i);
    // Takes the table's files whatever their extension and case, and keeps each name as the
    // archive spells it.
    if (!QString::fromStdString(name).startsWith("SOGGETTI.", Qt::CaseInsensitive)) continue;
    const std::string path = folder + "/" + name;
    // O_EXCL makes a second entry with the same name fail instead of overwriting the first.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) platform::RaiseFileError("Impossibile creare", path);
    // The descriptor is closed on both ways out, and the exception goes on to the caller.
    try {
      archive.ExtractTo(i, fd);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
  }
}

std::string Testo(const arca::TArcaTable& table, const std::string& field) {
  const platform::TField* f = table.FindField(field);
  // A table without this field reads as empty text, so it can still be imported.
  return f == nullptr ? std::string() : f->AsString();
}

std::string Unito(const std::string& first, const std::string& second) {
  return QString::fromStdString(first).trimmed().toStdString() + " " + second;
}

int ImportaVeskx(const std::string& fileName, TRigheImportate& righe, arca::TArcaTable& target,
                 const std::string& cTempPath) {
  // Declared before the table, so it is destroyed after it: the folder goes only once the table
  // object is gone, on an exception too.
  const TCartellaTemporanea folder(cTempPath);
  EstraiSoggetti(fileName, folder.Path());
  arca::TArcaTable soggetti;
  ApriTabellaDB(soggetti, nullptr, folder.Path(), "SOGGETTI", "", true, true);
  for (soggetti.First(); !soggetti.Eof(); soggetti.Next()) {
    const platform::TField* stato = soggetti.FindField("STATO");
    // Only the value 2 skips a row; a missing or null STATO keeps it.
    if (stato != nullptr && !stato->IsNull() && stato->AsInteger() == 2) continue;
    righe.Aggiungi();
    ImpostaCampo(target, "RAGIONESOCIALE",
                 Unito(Testo(soggetti, "COGNOME"), Testo(soggetti, "NOME")));
    ImpostaCampo(target, "INDIRIZZO", Unito(Testo(soggetti, "IDIRES"), Testo(soggetti, "NCIVICO")));
    ImpostaCampo(target, "CAP", Testo(soggetti, "CAP"));
    ImpostaCampo(target, "COMUNE", Testo(soggetti, "LDIRES"));
    ImpostaCampo(target, "PROVINCIA", Testo(soggetti, "PDIRES"));
    ImpostaCampo(target, "CODICEFISCALE", Testo(soggetti, "CODFIS"));
    righe.Registra();
  }
  soggetti.Close();
  return righe.Numero();
}

}  // namespace

int ImportaFileVesk(const std::string& fileName, arca::TArcaTable& target,
                    const std::string& cTempPath) {
  // Takes what follows the last dot: "dati.veskx" gives "VESKX".
  const QString extension = QString::fromStdString(fileName).section('.', -1).toUpper();
  int imported = 0;
  {
    // The inner block ends the hourglass and the row guard before the message below is shown.
    const platform::THourGlass hourGlass;
    TRigheImportate righe(target);
    if (extension == "VESK") imported = ImportaVesk(fileName, righe, target);
    if (extension == "VESKX") imported = ImportaVeskx(fileName, righe, target, cTempPath);
    righe.Conferma();
  }
  if (imported == 0) platform::MostraInformazione(kNessunSoggetto);
  return imported;
}

}  // namespace tessaro
