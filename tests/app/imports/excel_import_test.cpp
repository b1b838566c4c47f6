// The Excel import: workbooks made by LibreOffice (".xls" and ".xlsx" from one CSV, see
// fixtures/README.md), a ".xlsx" package written here with shared and inline strings, date styles
// and the active sheet, and the window's column choices, heading row, messages and rollback.
#include "app/imports/importa_xls_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include "platform/rtl/format_settings.h"
#include "platform/zip/zip_archive.h"
#include "tests/app/imports/subjects_fixture.h"

namespace tessaro {
namespace {

// Checks how Excel workbooks become rows of text cells, and how a window turns chosen columns of
// those rows into subjects. The FoglioExcel tests call the reader directly, on fixture workbooks
// or on a package that Pacchetto zips from the XML that Parti builds. The ExcelImportTest tests
// never show the window: they set its combo boxes, call OK() and then look at the table, the
// recorded messages and the window's result. The expected texts depend on the column order of the
// fixture sheet, so a change there reaches Colonne and the row checks.
std::string Fixture(const std::string& name) {
  return std::string(TESSARO_IMPORT_FIXTURES) + "/" + name;
}

// The separator is read from the format settings at the time of the call, so the expected text
// follows the settings in force: "12" and "5" give "12,5" where it is a comma.
std::string Decimale(const std::string& integer, const std::string& fraction) {
  return integer + platform::FormatSettings().DecimalSeparator + fraction;
}

// A ".xlsx" package of the given parts (entry name, XML text).
std::string Pacchetto(const QTemporaryDir& folder, const std::string& name,
                      const std::vector<std::pair<std::string, std::string>>& parts) {
  const std::string path = folder.filePath(QString::fromStdString(name)).toStdString();
  platform::TZipWriter writer(path);
  int n = 0;
  for (const auto& [entry, xml] : parts) {
    // AddFile takes its content from a file, so each part is first written beside the package as
    // "Prova.dat.0", "Prova.dat.1" and so on. The counter is used because entry names contain
    // slashes and would need folders.
    writer.AddFile(entry, Write(path + "." + std::to_string(n++), QByteArray::fromStdString(xml)));
  }
  // A zip's directory stands at its end, so the writer is closed before the path goes to a reader.
  writer.Close();
  return path;
}

const char* kNs =
    "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// activeTab counts from 0, so 1 means the second sheet, "Soggetti", reached through rId2. date1904
// chooses the day from which date serials are counted.
std::string Workbook(bool date1904) {
  return std::string("<workbook ") + kNs + "><workbookPr date1904=\"" + (date1904 ? "1" : "0") +
         "\"/><bookViews><workbookView activeTab=\"1\"/></bookViews><sheets>"
         "<sheet name=\"Altro\" sheetId=\"1\" r:id=\"rId1\"/>"
         "<sheet name=\"Soggetti\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>";
}

// The order of the parts matters to one caller: the relationships must stay at index 1, where the
// test of unreadable files erases them.
std::vector<std::pair<std::string, std::string>> Parti(bool date1904) {
  // One target is relative to the workbook's folder and the other starts at the package root, so
  // both ways of writing a path must resolve.
  const std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
      "<Relationship Id=\"rId2\" Target=\"/xl/worksheets/sheet2.xml\"/></Relationships>";
  // Cells refer to these entries by index from 0. Entry 1 is split into two runs that join to
  // "Rossi", and the "x" of its phonetic rPh element must stay out of the text.
  const std::string shared = std::string("<sst ") + kNs +
                             "><si><t>Altro</t></si><si><r><t>Ros</t></r><r><t>si</t></r>"
                             "<rPh><t>x</t></rPh></si><si><t>Forl\xC3\xAC</t></si></sst>";
  // A cell's s attribute is an index into cellXfs, not a format number: 1 leads to the built-in
  // date format 14, 2 to format 170 and 3 to 171. Format 170 is a plain number although "[Red]"
  // and the quoted "g" contain letters that also occur in date formats.
  const std::string styles = std::string("<styleSheet ") + kNs +
                             "><numFmts><numFmt numFmtId=\"170\" formatCode=\"[Red]&quot;g&quot;"
                             "0.00\"/><numFmt numFmtId=\"171\" formatCode=\"dd\\-mm\"/></numFmts>"
                             "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/>"
                             "<xf numFmtId=\"170\"/><xf numFmtId=\"171\"/></cellXfs></styleSheet>";
  // If the reader took the first sheet instead of the active one, A1 would read "Altro" and there
  // would be a single row.
  const std::string other = std::string("<worksheet ") + kNs +
                            "><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v>"
                            "</c></row></sheetData></worksheet>";
  // The sheet has gaps on purpose: row 1 jumps from G to AB, row 2 is absent, and the cells of row
  // 3 carry no reference, so their column follows from their order.
  const std::string active =
      std::string("<worksheet ") + kNs +
      "><sheetData><row r=\"1\">"
      "<c r=\"A1\" t=\"s\"><v>1</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>Anna</t></is></c>"
      "<c r=\"C1\" s=\"1\"><v>45000</v></c><c r=\"D1\"><v>20100</v></c>"
      "<c r=\"E1\" s=\"2\"><v>12.5</v></c><c r=\"F1\" s=\"3\"><v>45000.5</v></c>"
      "<c r=\"G1\" t=\"b\"><v>1</v></c><c r=\"AB1\" t=\"str\"><v>oltre</v></c></row>"
      "<row r=\"3\"><c t=\"s\"><v>2</v></c><c><v>1E-7</v></c></row></sheetData></worksheet>";
  return {{"xl/workbook.xml", Workbook(date1904)}, {"xl/_rels/workbook.xml.rels", rels},
          {"xl/sharedStrings.xml", shared},        {"xl/styles.xml", styles},
          {"xl/worksheets/sheet1.xml", other},     {"xl/worksheets/sheet2.xml", active}};
}

TEST(FoglioExcel, LibreOfficeWorkbooksOfBothFormatsReadTheSameCells) {
  const std::vector<std::string> heading{"Nome",      "Cognome", "Indirizzo",   "Civico", "Comune",
                                         "Provincia", "CAP",     "Iscritto il", "Quota"};
  const std::vector<std::string> first{"Mario", "Rossi",        "Via Garibaldi",
                                       "12",    "Forl\xC3\xAC", "FC",
                                       "47121", "17/05/1980",   Decimale("12", "5")};
  for (const char* name : {"Soggetti.xls", "Soggetti.xlsx"}) {
    SCOPED_TRACE(name);
    const TFoglioExcel sheet = LeggiFoglioExcel(Fixture(name));
    // An assertion that stops the test, because the next lines index Righe directly.
    ASSERT_EQ(sheet.Righe.size(), 4u);
    EXPECT_EQ(sheet.Righe[0], heading);
    EXPECT_EQ(sheet.Righe[1], first);
    EXPECT_EQ(sheet.Cella(2, 0), "");
    EXPECT_EQ(sheet.Cella(2, 4), "Roma");
    EXPECT_EQ(sheet.Cella(3, 2), "Piazza Duomo, 3");
    EXPECT_EQ(sheet.Cella(3, 4), "Citt\xC3\xA0 di Castello");
    EXPECT_EQ(sheet.Cella(3, 7), "31/12/2001");
    EXPECT_EQ(sheet.Cella(3, 8), "3");
    // Cella answers with an empty text for a position outside the sheet, so callers need no bounds
    // check.
    EXPECT_EQ(sheet.Cella(9, 9), "");
  }
}

TEST(FoglioExcel, APackageReadsItsActiveSheetWithStringsNumbersAndDates) {
  QTemporaryDir folder;
  // The name ends in ".dat", so the package has to be recognised without the help of its
  // extension.
  const TFoglioExcel sheet = LeggiFoglioExcel(Pacchetto(folder, "Prova.dat", Parti(false)));
  ASSERT_EQ(sheet.Righe.size(), 3u);
  // AB is column 26 + 2 = 28, so the row is filled up to index 27 although only eight cells are
  // written.
  ASSERT_EQ(sheet.Righe[0].size(), 28u);
  // The eighth text is H1, which the sheet does not contain and which reads as empty. Serial 45000
  // has no time part, while 45000.5 adds half a day and shows 12:00:00.
  EXPECT_EQ(std::vector<std::string>(sheet.Righe[0].begin(), sheet.Righe[0].begin() + 8),
            (std::vector<std::string>{"Rossi", "Anna", "15/03/2023", "20100", Decimale("12", "5"),
                                      "15/03/2023 12:00:00", "VERO", ""}));
  EXPECT_EQ(sheet.Cella(0, 27), "oltre");
  // The absent row 2 keeps its place as an empty row; without it the cells of row 3 would move up
  // to index 1.
  EXPECT_TRUE(sheet.Righe[1].empty());
  EXPECT_EQ(sheet.Cella(2, 0), "Forl\xC3\xAC");
  EXPECT_EQ(sheet.Cella(2, 1), "1E-7");

  // The same serial 45000 counted from 1904 falls 1462 days later: 15/03/2023 becomes 16/03/2027.
  const TFoglioExcel mac = LeggiFoglioXLSX(Pacchetto(folder, "Mac.xlsx", Parti(true)));
  EXPECT_EQ(mac.Cella(0, 2), "16/03/2027");
}

TEST(FoglioExcel, DateSerialsAndIsoTexts) {
  // Serial 60 is Excel's 29 February 1900, a day that never existed, so 59 and 61 are the
  // neighbours that show the shift. A fraction is a part of the day, .25 being six hours, and 0.5
  // alone gives a time with no date.
  const std::pair<double, std::string> serials[] = {{1, "01/01/1900"},
                                                    {59, "28/02/1900"},
                                                    {61, "01/03/1900"},
                                                    {45000.25, "15/03/2023 06:00:00"},
                                                    {0.5, "12:00:00"}};
  for (const auto& [serial, text] : serials) EXPECT_EQ(TestoDataExcel(serial, false), text);
  // In the 1904 system serial 0 is a real day, so it gives a date, not a time.
  EXPECT_EQ(TestoDataExcel(0, true), "01/01/1904");
  EXPECT_EQ(TestoDataISO("2001-12-31"), "31/12/2001");
  EXPECT_EQ(TestoDataISO("2001-12-31 08:30:00"), "31/12/2001 08:30:00");
  EXPECT_EQ(TestoDataISO("08:30:00"), "08:30:00");
}

TEST(FoglioExcel, WhatIsNoWorkbookRaisesNamingTheFile) {
  QTemporaryDir folder;
  const std::string text = Write(folder.filePath("Testo.xls").toStdString(), "Nome;Comune\n");
  auto parts = Parti(false);
  parts.erase(parts.begin() + 1);  // no relationships
  // Three ways to fail: plain text under an ".xls" name, a package without its relationships, and
  // a file that does not exist.
  for (const std::string& path :
       {text, Pacchetto(folder, "Rotto.xlsx", parts), folder.filePath("manca.xls").toStdString()}) {
    // Caught by hand, since the message is compared too: each failure must give the same sentence
    // with the full path.
    try {
      LeggiFoglioExcel(path);
      ADD_FAILURE() << path;
    } catch (const platform::Exception& error) {
      EXPECT_EQ(std::string(error.what()), "Impossibile leggere il file Excel " + path);
    }
  }
}

class ExcelImportTest : public SubjectsImportTest {
 protected:
  static void Scegli(QComboBox* box, int column) { box->setCurrentIndex(column); }

  // Follows the fixture's headings, where column 0 is the first name and column 1 the surname.
  // Surname first gives "Rossi Mario", and columns 2 and 3 join into "Via Garibaldi 12".
  static void Colonne(TImportazioneXLSForm& form) {
    Scegli(form.cbRagioneSociale1, 1);
    Scegli(form.cbRagioneSociale2, 0);
    Scegli(form.cbIndirizzo1, 2);
    Scegli(form.cbIndirizzo2, 3);
    Scegli(form.cbComune, 4);
    Scegli(form.cbProvincia, 5);
    Scegli(form.cbCAP, 6);
  }

  std::vector<std::string> Row(const std::string& name) {
    return SubjectsImportTest::Row(name, {"INDIRIZZO", "COMUNE", "PROVINCIA", "CAP", "TIPO"});
  }
};

TEST_F(ExcelImportTest, TheChosenColumnsBecomeSubjectsFromTheSecondRow) {
  TImportazioneXLSForm form(Fixture("Soggetti.xls"), *Soggetti);
  EXPECT_EQ(form.windowTitle().toStdString(),
            "Importazione da file XLS [" + Fixture("Soggetti.xls") + "]");
  ASSERT_EQ(form.cbCAP->count(), 26);
  EXPECT_EQ(form.cbCAP->itemText(25), "Colonna Z");
  // Index -1 means that nothing is chosen; index 0 would already mean the sheet's first column.
  EXPECT_EQ(form.cbCAP->currentIndex(), -1);
  EXPECT_TRUE(form.cbPrimaRiga->isChecked());
  // With no column chosen OK() only shows a message, and the same window can be used again below.
  form.OK();
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text,
            "Specificare le associazioni fra i campi dell'archivio e le colonne del documento.");
  EXPECT_TRUE(form.btnOK->isEnabled());

  Colonne(form);
  form.OK();
  EXPECT_TRUE(form.lResult);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  // The row without a name is skipped; the nameless subject that was there stays.
  EXPECT_EQ(Soggetti->RecordCount(), 3);
  EXPECT_EQ(Row("Rossi Mario"),
            (std::vector<std::string>{"Via Garibaldi 12", "Forl\xC3\xAC", "FC", "47121", "1"}));
  EXPECT_EQ(Row("D'Annunzio Lucia"),
            (std::vector<std::string>{"Piazza Duomo, 3", "Citt\xC3\xA0 di Castello", "PG", "20121",
                                      "1"}));
}

TEST_F(ExcelImportTest, UntickedTheHeadingRowIsASubjectToo) {
  TImportazioneXLSForm form(Fixture("Soggetti.xlsx"), *Soggetti);
  // One chosen column is enough to import; the other combo boxes stay at -1.
  Scegli(form.cbRagioneSociale1, 1);
  form.cbPrimaRiga->setChecked(false);
  form.OK();
  // The expected names are in alphabetical order, not in the order of the sheet, where Rossi comes
  // before D'Annunzio.
  EXPECT_EQ(Column(*Soggetti, "RAGIONESOCIALE"),
            (std::vector<std::string>{"", "Cognome", "D'Annunzio", "Rossi"}));
}

TEST_F(ExcelImportTest, AFailingImportRemovesTheRowsItAppendedAndClosesTheWindow) {
  // A table whose postcodes are unique: the second subject of the sheet cannot be posted.
  auto target = Table(Folder, "UNICI");
  target->FieldDefs().Add("RAGIONESOCIALE", platform::ftString, 60);
  target->FieldDefs().Add("IDUNICO", platform::ftAutoInc);
  target->FieldDefs().Add("CAP", platform::ftString, 5);
  target->IndexDefs().Add("", "IDUNICO", platform::ixPrimary);
  target->IndexDefs().Add("PERCAP", "CAP", platform::ixUnique);
  target->CreateTable();
  target->Open();
  target->Append();
  target->FieldByName("RAGIONESOCIALE")->SetAsString("Presente");
  // The same postcode as D'Annunzio's in the sheet. Rossi, with 47121, can be posted first, and
  // then the unique index refuses the second subject.
  target->FieldByName("CAP")->SetAsString("20121");
  target->Post();

  TImportazioneXLSForm form(Fixture("Soggetti.xlsx"), *target);
  Scegli(form.cbRagioneSociale1, 1);
  Scegli(form.cbCAP, 6);
  form.OK();
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Type, platform::TMsgDlgType::mtError);
  EXPECT_FALSE(form.lResult);
  EXPECT_EQ(form.result(), QDialog::Rejected);
  // Rossi had already been appended and must be gone again, while the row from before the import
  // stays.
  EXPECT_EQ(Column(*target, "RAGIONESOCIALE"), std::vector<std::string>{"Presente"});
}

}  // namespace
}  // namespace tessaro
