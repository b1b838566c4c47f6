// The Vesk files: fixed-width ".VESK" records and ".VESKX" archives holding a SOGGETTI table,
// imported into a practice's subjects; refused archive names, cleaned-up temporary folders.
#include "app/imports/vesk_import.h"

#include <QDir>
#include <QFile>

#include "app/settings/settings_globals.h"
#include "platform/data/field.h"
#include "platform/zip/zip_archive.h"
#include "tests/app/imports/subjects_fixture.h"

namespace tessaro {
namespace {

// A ".VESK" record: fields at their 1-based positions, blanks between them.
std::string Record(const std::string& type, const std::string& surname, const std::string& name,
                   const std::string& tax, const std::string& town, const std::string& province,
                   const std::string& street, const std::string& number, const std::string& cap,
                   const std::string& status) {
  // Without a status the record ends after the postcode, at 234 + 5 - 1 = 238 characters; with one
  // it reaches position 285.
  std::string line(status.empty() ? 238 : 285, ' ');
  const auto put = [&line](int position, const std::string& text) {
    // Overwrites in place, so the length stays the same as long as the text fits in the line:
    // position 13 with "ROSSI" fills indexes 12 to 16. A text longer than its field would be
    // partly overwritten by the next one.
    line.replace(size_t(position - 1), text.size(), text);
  };
  put(1, type);
  put(13, surname);
  put(41, name);
  put(124, tax);
  put(140, town);
  put(180, province);
  put(182, street);
  put(228, number);
  put(234, cap);
  if (!status.empty()) put(285, status);
  return line;
}

class VeskImportTest : public SubjectsImportTest {
 protected:
  std::vector<std::string> Row(const std::string& name) {
    return SubjectsImportTest::Row(name,
                                   {"INDIRIZZO", "CAP", "COMUNE", "PROVINCIA", "CODICEFISCALE"});
  }

  // True when the import has removed whatever it unpacked.
  bool TempEmpty() const { return QDir(QString::fromStdString(cTempPath)).isEmpty(); }

  // A SOGGETTI table of the Vesk layout in a folder of its own, packed into an archive.
  std::string Archive(const std::vector<std::vector<std::string>>& rows,
                      const std::vector<std::string>& extraEntries = {}) {
    const std::string folder = Path("vesk");
    QDir().mkpath(QString::fromStdString(folder));
    {
      // The table lives in a block of its own so that it is destroyed, and its files are complete,
      // before they are packed.
      auto table = Table(folder, "SOGGETTI");
      // The values of a row are given in this order, with STATO as the ninth.
      for (const char* field :
           {"COGNOME", "NOME", "IDIRES", "NCIVICO", "CAP", "LDIRES", "PDIRES", "CODFIS"})
        table->FieldDefs().Add(field, platform::ftString, 60);
      table->FieldDefs().Add("STATO", platform::ftSmallint);
      table->CreateTable();
      table->Open();
      for (const auto& row : rows) {
        table->Append();
        // A row may be shorter than the table; the fields after its last value are not set.
        for (size_t i = 0; i < row.size(); ++i) table->Fields()[i]->SetAsString(row[i]);
        table->Post();
      }
    }
    const std::string archive = Path("Modello.VESKX");
    platform::TZipWriter writer(archive);
    for (const QString& file : QDir(QString::fromStdString(folder)).entryList(QDir::Files))
      if (file.startsWith("SOGGETTI"))
        writer.AddFile(file.toStdString(), folder + "/" + file.toStdString());
    // The extra entries all take their bytes from the same ".src" file, which the caller must have
    // written beforehand. Only the entry names matter.
    for (const std::string& entry : extraEntries) writer.AddFile(entry, archive + ".src");
    writer.Close();
    return archive;
  }
};

TEST_F(VeskImportTest, SubjectRecordsImportWithTheirFieldsAndSkippedStatus) {
  const std::string file = Path("Modello.vesk");  // a lower-case extension reads the same
  // Of the four lines, the header is no "04" record, and Bianchi is left out for status 2. Rossi
  // has status 1 and Verdi none, and both are imported.
  Write(file, QByteArray::fromStdString(
                  "01 HEADER\r\n" +
                  Record("04", "ROSSI", "MARIO", "RSSMRA80A01H501U", "ROMA", "RM", "VIA APPIA",
                         "12", "00100", "1") +
                  "\r\n" +
                  Record("04", "BIANCHI", "ANNA", "BNCNNA", "MILANO", "MI", "VIA VERDI", "3",
                         "20100", "2") +
                  "\r\n" +
                  Record("04", "VERDI SRL", "", "0123", "TORINO", "TO", "CORSO", "", "10100", "") +
                  "\n"));
  // The result counts the imported subjects, not the lines read.
  EXPECT_EQ(ImportaFileVesk(file, *Soggetti, cTempPath), 2);
  EXPECT_TRUE(Dialogs.Messages.empty());
  EXPECT_EQ(Soggetti->RecordCount(), 3);
  // The name is surname plus first name, and the address is street plus house number, each joined
  // with a blank.
  EXPECT_EQ(Row("ROSSI MARIO"),
            (std::vector<std::string>{"VIA APPIA 12", "00100", "ROMA", "RM", "RSSMRA80A01H501U"}));
  // A line shorter than position 285 imports; an empty first name or house number leaves a
  // trailing blank, which the string field does not keep.
  EXPECT_EQ(Row("VERDI SRL"), (std::vector<std::string>{"CORSO", "10100", "TORINO", "TO", "0123"}));
  EXPECT_FALSE(Soggetti->Locate("RAGIONESOCIALE", platform::TVariant("BIANCHI ANNA"), {}));
}

TEST_F(VeskImportTest, AFileWithoutSubjectRecordsSaysSo) {
  const std::string file = Path("Vuoto.VESK");
  Write(file, "01 HEADER\r\n02 ALTRO\r\n");
  // Finding no subject is not an error: the result is 0, one message is shown, and the table is
  // left as it was.
  EXPECT_EQ(ImportaFileVesk(file, *Soggetti, cTempPath), 0);
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text, "Il file selezionato non contiene dati relativi a soggetti.");
  EXPECT_EQ(Soggetti->RecordCount(), 1);
}

TEST_F(VeskImportTest, AnArchiveTableImportsItsLiveRowsAndLeavesNoTemporaryFile) {
  // Neri's surname and street start with blanks that must be trimmed away. The status works as in
  // the text records: "1" and empty are imported, "2" is not.
  const std::string archive =
      Archive({{"  NERI", "LUCA", "  VIA PO", "7", "40100", "BOLOGNA", "BO", "NRELCU", "1"},
               {"GIALLI", "PIA", "VIA PO", "8", "40100", "BOLOGNA", "BO", "GLLPIA", "2"},
               {"BLU", "ADA", "VIA PO", "9", "40100", "BOLOGNA", "BO", "BLUADA", ""}});
  EXPECT_EQ(ImportaFileVesk(archive, *Soggetti, cTempPath), 2);
  EXPECT_EQ(Row("NERI LUCA"),
            (std::vector<std::string>{"VIA PO 7", "40100", "BOLOGNA", "BO", "NRELCU"}));
  EXPECT_EQ(Row("BLU ADA"),
            (std::vector<std::string>{"VIA PO 9", "40100", "BOLOGNA", "BO", "BLUADA"}));
  EXPECT_EQ(Soggetti->RecordCount(), 3);
  // The archive is unpacked under cTempPath, so an empty folder shows that the cleanup also
  // follows a successful import.
  EXPECT_TRUE(TempEmpty());
}

TEST_F(VeskImportTest, UnsafeEntryNamesAndMissingTablesFailAndLeaveNothingBehind) {
  Write(Path("Modello.VESKX.src"), "x");
  // Names that could lead out of the unpacking folder: a parent step, an absolute path, a
  // backslash as separator and a bare "..".
  for (const std::string& entry : {std::string("../fuori.txt"), std::string("/tmp/x"),
                                   std::string("sub\\SOGGETTI.dat"), std::string("..")}) {
    SCOPED_TRACE(entry);
    // Archive() creates the table anew in each round, so the files of the round before have to go
    // first.
    QDir(QString::fromStdString(Path("vesk"))).removeRecursively();
    // The SOGGETTI table in the archive is good, so the refusal can only come from the extra
    // entry.
    const std::string archive = Archive({{"ROSSI", "LIA"}}, {entry});
    EXPECT_THROW(ImportaFileVesk(archive, *Soggetti, cTempPath), platform::EZipError);
    EXPECT_TRUE(TempEmpty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("fuori.txt"))));
  }
  // An archive with acceptable names but no SOGGETTI table must fail as well, and clean up after
  // itself.
  platform::TZipWriter writer(Path("Altro.VESKX"));
  writer.AddFile("ALTRO.DAT", Path("Modello.VESKX.src"));
  writer.Close();
  EXPECT_ANY_THROW(ImportaFileVesk(Path("Altro.VESKX"), *Soggetti, cTempPath));
  EXPECT_TRUE(TempEmpty());
  // Not even the good "ROSSI LIA" rows of the refused archives were imported; only the subject
  // from before is left.
  EXPECT_EQ(Soggetti->RecordCount(), 1);
}

}  // namespace
}  // namespace tessaro
