// The text-file import: splitting delimited and fixed-width lines, the settings file, and the
// wizard driven page by page into a practice's subjects (encodings, quotes, delimiters inside
// values, empty lines, short lines, a failing and a cancelled import).
#include "app/imports/importa_txt_form.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include "tests/app/imports/subjects_fixture.h"

namespace tessaro {
namespace {

using W = TImportaTXTForm;

// The cases fix these rules: a qualifier counts only at the start of a piece, a doubled one inside
// stands for one, and one that is never closed runs to the end of the line. A delimiter of several
// characters is matched whole, so "a||b|c" gives "a" and "b|c". An empty line gives one empty
// piece, not none.
TEST(SeparaDelimitato, QualifiersDelimitersInsideAndEmptyPieces) {
  struct TCaso {
    QString Line, Delimiter;
    int Qualifier;
    QStringList Pieces;
  };
  const TCaso cases[] = {
      {"a;b;;c", ";", qlNessuno, {"a", "b", "", "c"}},
      {"\"a\";b", ";", qlNessuno, {"\"a\"", "b"}},
      {"\"Rossi; Mario\";c", ";", qlVirgolette, {"Rossi; Mario", "c"}},
      {"\"Via \"\"Larga\"\" 3\";x", ";", qlVirgolette, {"Via \"Larga\" 3", "x"}},
      {"MI;\"\";\"A\"", ";", qlVirgolette, {"MI", "", "A"}},  // short pieces keep their text
      {"'l''altro',2", ",", qlApostrofo, {"l'altro", "2"}},
      {"x\"y;z", ";", qlVirgolette, {"x\"y", "z"}},
      {"\"aperto;x", ";", qlVirgolette, {"aperto;x"}},
      {"a||b|c", "||", qlNessuno, {"a", "b|c"}},
      {"", ";", qlVirgolette, {""}},
  };
  for (const TCaso& c : cases)
    EXPECT_EQ(SeparaDelimitato(c.Line, c.Delimiter, c.Qualifier), c.Pieces) << c.Line.toStdString();
}

TEST(SeparaLarghezzaFissa, CutsCharactersAndTrims) {
  // Widths count characters: "Perù" and two blanks fill the first six, "Lima" and one blank the
  // next five.
  EXPECT_EQ(SeparaLarghezzaFissa(QString::fromUtf8("Perù  Lima "), {6, 5}),
            (QStringList{QString::fromUtf8("Perù"), "Lima"}));
  // A line may end early: the second column gets the one character left, and the third, which
  // starts past the end, is empty.
  EXPECT_EQ(SeparaLarghezzaFissa("ab", {1, 3, 2}), (QStringList{"a", "b", ""}));
}

TEST(RigheTesto, CrLfAndLfAndNoLineAfterTheLastEnd) {
  // An empty line in the middle is kept, so that line numbers such as the start row stay true to
  // the file.
  EXPECT_EQ(RigheTesto("a\r\nb\n\nc"), (QStringList{"a", "b", "", "c"}));
  EXPECT_EQ(RigheTesto("a\r\n"), (QStringList{"a"}));
  // An empty text has no lines at all, whereas splitting an empty line gives one piece.
  EXPECT_EQ(RigheTesto(""), QStringList{});
}

class TextImportTest : public SubjectsImportTest {
 protected:
  // The wizards of one test share the Settings path, so a later one starts from what an earlier
  // one wrote.
  std::unique_ptr<W> Wizard(const std::string& file) {
    return std::make_unique<W>(file, *Soggetti, Settings);
  }

  // From page 1 to the mapping page of a delimited file.
  static void Delimitato(W& w, int startRow, int delimiter, int qualifier) {
    // The type and the start row belong to the first page and are set before Avanti(). A failed
    // ASSERT here leaves only this helper; the calling test goes on.
    w.rbDelimitati->setChecked(true);
    w.seRiga->setValue(startRow);
    w.Avanti();
    ASSERT_EQ(w.Pagina(), W::pgDelimitati);
    w.rbDelimitatori[delimiter]->setChecked(true);
    w.cbQualificatore->setCurrentIndex(qualifier);
    w.Avanti();
    ASSERT_EQ(w.Pagina(), W::pgAssociazioni);
  }

  static QComboBox* Target(W& w, int column) {
    // Each row of grAssociazioni stands for one column of the file, and its second cell holds the
    // combo box of target fields. The cast is unchecked, so the column must exist.
    return static_cast<QComboBox*>(w.grAssociazioni->cellWidget(column, 1));
  }
  static void Mappa(W& w, const std::vector<QString>& targets) {
    // Columns beyond the end of the list keep the choice they have, and an empty text picks the
    // blank entry.
    for (size_t i = 0; i < targets.size(); ++i) Target(w, int(i))->setCurrentText(targets[i]);
  }

  std::vector<std::string> Row(const std::string& name) {
    return SubjectsImportTest::Row(name, {"INDIRIZZO", "CAP", "COMUNE", "PROVINCIA", "NOTETEL"});
  }

  QStringList SettingsLines() const {
    QFile file(QString::fromStdString(Settings));
    // A settings file that does not exist gives an empty list, not an error.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return RigheTesto(file.readAll().toStdString());
  }

  const std::string Settings = Path("archivio") + "/import_txt.def";
};

TEST_F(TextImportTest, ASemicolonFileWithQuotesImportsFromItsStartRowAndRemembersItsLayout) {
  // The file opens with the UTF-8 byte order mark, which must not end up in a value. It also holds
  // an empty line, a line of four pieces and one of seven.
  const std::string file =
      Write(Path("Clienti.txt"),
            QByteArray("\xEF\xBB\xBFNome;Indirizzo;CAP;Comune;Prov;Note\r\n") +
                "\"Rossi; Mario\";\"Via \"\"Larga\"\" 3\";20100;Milano;MI;\"12,5\"\r\n" + "\r\n" +
                "Bianchi Anna;Corso Po 1;10100;Torino\r\n" +
                QString::fromUtf8("Società Ünità;Via Roma;00100;Forlì;FC;x;oltre\r\n").toUtf8());
  auto w = Wizard(file);
  EXPECT_EQ(w->windowTitle(), "Importazione guidata testo");
  EXPECT_FALSE(w->seColonne->isEnabled());
  EXPECT_EQ(w->cbQualificatore->currentText(), "NESSUNO");
  // Starting at row 2 leaves the heading line out of the import.
  Delimitato(*w, 2, dlPuntoVirgola, qlVirgolette);
  // Row 2 has six pieces, so the seventh piece of the last line, "oltre", has no column and is
  // dropped.
  ASSERT_EQ(w->grAssociazioni->rowCount(), 6);  // the columns of the start row
  EXPECT_EQ(w->grAssociazioni->item(0, 0)->text(), "Rossi; Mario");
  // The blank entry takes the place of IDUNICO, so the count equals the number of fields.
  EXPECT_EQ(Target(*w, 0)->count(), Soggetti->Fields().Count());  // blank, no IDUNICO
  Mappa(*w, {"RAGIONESOCIALE", "INDIRIZZO", "CAP", "COMUNE", "PROVINCIA", "NOTETEL"});
  w->Fine();
  EXPECT_EQ(w->result(), QDialog::Accepted);
  EXPECT_TRUE(Dialogs.Messages.empty());

  // The empty line gives no subject; the nameless subject that was there stays.
  EXPECT_EQ(Soggetti->RecordCount(), 4);
  EXPECT_EQ(Row("Rossi; Mario"),
            (std::vector<std::string>{"Via \"Larga\" 3", "20100", "Milano", "MI", "12,5"}));
  // The line stops after the town, so the province and the note stay empty.
  EXPECT_EQ(Row("Bianchi Anna"),
            (std::vector<std::string>{"Corso Po 1", "10100", "Torino", "", ""}));
  EXPECT_EQ(Row(QString::fromUtf8("Società Ünità").toStdString()),
            (std::vector<std::string>{"Via Roma", "00100", QString::fromUtf8("Forlì").toStdString(),
                                      "FC", "x"}));
  // The lines are, in order, type, start row, number of columns, delimiter, qualifier, widths and
  // mapping. The number of columns stays 1 because only the fixed-width type uses it.
  EXPECT_EQ(SettingsLines(),
            (QStringList{"0", "2", "1", "2", "0", "",
                         "RAGIONESOCIALE INDIRIZZO CAP COMUNE PROVINCIA NOTETEL"}));
}

TEST_F(TextImportTest, AWindows1252CommaFileJoinsColumnsMappedToOneField) {
  // The bytes E0, EC and F9 as they stand here are not valid UTF-8, so the text has to be read as
  // Windows-1252.
  const std::string file =
      Write(Path("Fornitori.csv"), QByteArray("Citt\xE0 Srl,\"Via Po, 1\",Forl\xEC,\"12,5\"\n"
                                              "Beta,Via Dante,Cant\xF9,3\n"));
  auto w = Wizard(file);
  Delimitato(*w, 1, dlVirgola, qlVirgolette);
  // Columns 0 and 2 go to the same field and are joined in file order with a blank between them:
  // "Città Srl" and "Forlì" give "Città Srl Forlì". COMUNE therefore stays empty.
  Mappa(*w, {"RAGIONESOCIALE", "INDIRIZZO", "RAGIONESOCIALE", "NOTETEL"});
  w->Fine();
  EXPECT_EQ(Soggetti->RecordCount(), 3);
  EXPECT_EQ(Row(QString::fromUtf8("Città Srl Forlì").toStdString()),
            (std::vector<std::string>{"Via Po, 1", "", "", "", "12,5"}));
  EXPECT_EQ(Row(QString::fromUtf8("Beta Cantù").toStdString())[0], "Via Dante");
}

TEST_F(TextImportTest, AFixedWidthFileCutsItsColumnsAndTheNextWizardStartsFromItsLayout) {
  // The columns are 10, 12 and 5 characters wide, and "Verdi" ends inside the first one.
  const std::string file =
      Write(Path("Fisso.txt"), QString::fromUtf8("NOME      INDIRIZZO   CAP\n"
                                                 "Perù Srl  Via Po 1    20100\n"
                                                 "Verdi\n")
                                   .toUtf8());
  {
    auto w = Wizard(file);
    w->rbLarghezzaFissa->setChecked(true);
    EXPECT_TRUE(w->seColonne->isEnabled());
    w->seColonne->setValue(3);
    w->seRiga->setValue(2);
    w->Avanti();
    ASSERT_EQ(w->Pagina(), W::pgLarghezzaFissa);
    ASSERT_EQ(w->grDimensioni->rowCount(), 3);
    EXPECT_EQ(w->grDimensioni->item(2, 0)->text(), "CAMPO3");
    const int widths[] = {10, 12, 5};
    for (int i = 0; i < 3; ++i)
      static_cast<QSpinBox*>(w->grDimensioni->cellWidget(i, 1))->setValue(widths[i]);
    EXPECT_EQ(w->Righe().size(), 2u);  // the heading line is left out
    EXPECT_EQ(w->grAnteprimaFissa->item(0, 1)->text(), "Via Po 1");
    w->Avanti();
    // The middle column is left blank at first and gets its field only after the step back, which
    // shows that the other choices outlive Indietro() and Avanti().
    Mappa(*w, {"RAGIONESOCIALE", "", "CAP"});
    w->Indietro();
    EXPECT_EQ(w->Pagina(), W::pgLarghezzaFissa);
    w->Avanti();
    EXPECT_EQ(Target(*w, 2)->currentText(), "CAP");  // fixed width keeps the choices
    Target(*w, 1)->setCurrentText("INDIRIZZO");
    w->Fine();
  }
  EXPECT_EQ(Row(QString::fromUtf8("Perù Srl").toStdString()),
            (std::vector<std::string>{"Via Po 1", "20100", "", "", ""}));
  EXPECT_EQ(Row("Verdi"), (std::vector<std::string>{"", "", "", "", ""}));
  // Delimiter 0 and qualifier 2 are the untouched defaults, tab and "NESSUNO"; the widths are
  // written with single blanks between them.
  EXPECT_EQ(SettingsLines(),
            (QStringList{"1", "2", "3", "0", "2", "10 12 5", "RAGIONESOCIALE INDIRIZZO CAP"}));

  // A new wizard takes the type, the number of columns, the widths and the mapping from the
  // settings that the first one saved.
  auto w = Wizard(file);
  EXPECT_TRUE(w->rbLarghezzaFissa->isChecked());
  EXPECT_EQ(w->seColonne->value(), 3);
  w->Avanti();
  EXPECT_EQ(static_cast<QSpinBox*>(w->grDimensioni->cellWidget(1, 1))->value(), 12);
  w->Avanti();
  EXPECT_EQ(Target(*w, 1)->currentText(), "INDIRIZZO");
}

TEST_F(TextImportTest, StoredMappingsKeepUnmappedColumnsAndDropFieldsTheTableLacks) {
  // The mapping line begins with a blank, which stands for an unmapped first column. It splits
  // into "", "INCARICATOOUTSRC" and "COMUNE".
  Write(Path("archivio/import_txt.def"),
        "0\r\n1\r\nx\r\n2\r\n1\r\n\r\n INCARICATOOUTSRC COMUNE\r\n");
  const std::string file = Write(Path("Tre.txt"), "1;Alfa;Roma\n");
  auto w = Wizard(file);
  EXPECT_EQ(w->seColonne->value(), 1);  // not a number: the default
  EXPECT_TRUE(w->rbDelimitatori[dlPuntoVirgola]->isChecked());
  EXPECT_EQ(w->cbQualificatore->currentText(), "'");
  w->Avanti();
  w->Avanti();
  EXPECT_EQ(Target(*w, 0)->currentText(), "");
  EXPECT_EQ(Target(*w, 1)->currentText(), "");  // a field SOGGETTI does not have
  // The unknown field before it turns blank but keeps its place, so COMUNE stays on the third
  // column.
  EXPECT_EQ(Target(*w, 2)->currentText(), "COMUNE");
}

TEST_F(TextImportTest, TheOtherDelimiterParsesOnlyWithItsText) {
  auto w = Wizard(Write(Path("Altro.txt"), "a|b|c\n"));
  w->Avanti();
  // Choosing the other delimiter while its text is empty does not parse again; the preview changes
  // only once "|" is typed.
  w->rbDelimitatori[dlAltro]->setChecked(true);
  EXPECT_TRUE(w->edDelimitatoreAltro->isEnabled());
  EXPECT_EQ(w->grAnteprimaDelimitati->columnCount(), 1);  // still the tab parse
  w->edDelimitatoreAltro->setText("|");
  EXPECT_EQ(w->grAnteprimaDelimitati->columnCount(), 3);
  w->Indietro();
  EXPECT_EQ(w->Pagina(), W::pgTipo);
}

TEST_F(TextImportTest, AFailingImportRemovesOnlyItsRowsAndWritesNoSettings) {
  // The first line can be imported, but "x" is no value for TIPO, so the failure comes after a row
  // has been appended.
  const std::string file = Write(Path("Errato.txt"), "Alfa;1\nBeta;x\n");
  auto w = Wizard(file);
  Delimitato(*w, 1, dlPuntoVirgola, qlNessuno);
  Mappa(*w, {"RAGIONESOCIALE", "TIPO"});
  w->Fine();
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Type, platform::TMsgDlgType::mtError);
  EXPECT_NE(w->result(), QDialog::Accepted);
  EXPECT_EQ(Column(*Soggetti, "RAGIONESOCIALE"), std::vector<std::string>{""});
  // The settings are saved only by an import that succeeds, so a failed mapping is not offered
  // again.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Settings)));

  auto cancelled = Wizard(file);
  Delimitato(*cancelled, 1, dlPuntoVirgola, qlNessuno);
  Mappa(*cancelled, {"RAGIONESOCIALE"});
  // Cancelled on the mapping page, where nothing has been appended yet, since the rows are written
  // by Fine().
  cancelled->btnAnnulla->click();
  EXPECT_EQ(Soggetti->RecordCount(), 1);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Settings)));
}

TEST_F(TextImportTest, EnterMovesToTheNextControl) {
  auto w = Wizard(Write(Path("Invio.txt"), "a\n"));
  w->show();
  // focusWidget() reports a widget only in the active window, so the window is shown and activated
  // first.
  QApplication::setActiveWindow(w.get());
  // seColonne is enabled only for the fixed-width type, and a disabled control cannot take the
  // focus.
  w->rbLarghezzaFissa->setChecked(true);
  w->seRiga->setFocus();
  QTest::keyClick(w->seRiga, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), w->seColonne);
  EXPECT_EQ(w->Pagina(), W::pgTipo);
}

TEST_F(TextImportTest, AFileThatCannotBeReadRaisesWhenTheWizardOpens) {
  // The constructor itself reads the file, so the failure comes before any page is used.
  EXPECT_ANY_THROW(Wizard(Path("manca.txt")));
}

TEST(ImpostazioniTXT, LinesThatAreNoNumbersKeepTheirDefaults) {
  QTemporaryDir folder;
  const std::string path =
      Write(folder.filePath("import_txt.def").toStdString(), "x\n3\n\n1\n9\n10  x 12\n A  B\n");
  const TImpostazioniTXT read = LeggiImpostazioniTXT(path);
  EXPECT_EQ(read.Tipo, tfDelimitato);
  EXPECT_EQ(read.Riga, 3);
  EXPECT_EQ(read.Colonne, 1);
  EXPECT_EQ(read.Delimitatore, dlVirgola);
  // Runs of blanks count as one between the widths, but in the mapping below each single blank
  // separates: " A  B" gives "", "A", "", "B", because the position there is the column.
  EXPECT_EQ(read.Larghezze, (std::vector<std::string>{"10", "x", "12"}));
  EXPECT_EQ(read.Associazioni, (std::vector<std::string>{"", "A", "", "B"}));
  // Four columns are asked for with three stored widths. The "x" and the missing fourth width both
  // become 20.
  const std::vector<TCampoOrigine> columns = ColonneLarghezzaFissa(4, read);
  EXPECT_EQ(columns[0].Dimensione, 10);
  EXPECT_EQ(columns[1].Dimensione, 20);
  EXPECT_EQ(columns[3].Dimensione, 20);
  EXPECT_EQ(columns[3].CampoDestinazione, "B");
}

}  // namespace
}  // namespace tessaro
