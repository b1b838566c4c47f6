// The subject blocks: complete sentences of persons, organisations and the controller, the field
// variables of each block and today's date.
#include "documents/merge/subject_blocks.h"

#include <gtest/gtest.h>

#include "documents/merge/merge_tables.h"
#include "tests/documents/merge/practice_fixture.h"

namespace tessaro {
namespace {

// The practice holds a controller, a person (TIPO 1) and an organisation (TIPO 2). Towns are
// stored partly in capitals and partly in mixed case, so the tests can see which ones the
// sentences rewrite.
class SubjectBlocksTest : public PracticeTest {
 protected:
  void SetUp() override {
    PracticeTest::SetUp();
    arca::TArcaTable& dati = Tabella("DATI");
    // The representatives and the notes end in line breaks that must not reach the sentences: the
    // tests expect "Carlo Verdi." and a text that ends in "Monza".
    Riga(dati, {{"RAGIONESOCIALE", "Alfa S.r.l."},
                {"COMUNE", "MILANO"},
                {"PROVINCIA", "MI"},
                {"INDIRIZZO", "Via Roma 1"},
                {"CODICEFISCALE", "01234567890"},
                {"PARTITAIVA", "01234567890"},
                {"RAPPRESENTANTILEGALI", "Carlo Verdi\r\n\r\n"},
                {"NOTE", "Sede operativa a Monza\r\n"}});
    arca::TArcaTable& soggetti = Tabella("SOGGETTI");
    Riga(soggetti, {{"RAGIONESOCIALE", "Rossi Mario"},
                    {"TIPO", "1"},
                    {"COMUNE", "Sesto San Giovanni"},
                    {"PROVINCIA", "MI"},
                    {"INDIRIZZO", "Via Milano 3"},
                    {"CODICEFISCALE", "RSSMRA80A01F205X"},
                    {"INCARICHI", "8"}});
    Riga(soggetti, {{"RAGIONESOCIALE", "Beta S.p.A."},
                    {"TIPO", "2"},
                    {"COMUNE", "BERGAMO"},
                    {"PROVINCIA", "BG"},
                    {"INDIRIZZO", "Via Dante 2"},
                    {"CODICEFISCALE", "09876543210"},
                    {"PARTITAIVA", "09876543210"}});
  }

  // Fills a new list of variables at each call, so nothing carries over between calls. k is the
  // subject id looked up for the blocks RMAN, RTDP and RBKUP, guida is the driving table whose
  // current record is read, and formShow adds the SOGGETTO block.
  TVariabiliStampa Blocchi(int32_t k, arca::TArcaTable& guida, bool formShow = false) {
    TVariabiliStampa variabili;
    CompilaSoggetti({FSession->SessionName(), Folder("pratica"), &FComponente, &guida, formShow}, k,
                    variabili);
    return variabili;
  }
  // An unknown variable gives a null pointer. That fails the test without ending it, so an empty
  // text is returned instead of following the pointer.
  static std::string Di(const TVariabiliStampa& variabili, const std::string& name) {
    const std::string* value = variabili.Valore(name);
    EXPECT_NE(value, nullptr) << name;
    return value != nullptr ? *value : std::string();
  }
  int32_t Id(const std::string& name) {
    arca::TArcaTable& soggetti = Tabella("SOGGETTI");
    EXPECT_TRUE(soggetti.Locate("RAGIONESOCIALE", platform::TVariant(name), {}));
    return soggetti.FieldByName("IDUNICO")->AsInteger();
  }

  // The tests pass only its address on: the fixture neither opens nor fills this table.
  arca::TArcaTable FComponente;
};

TEST_F(SubjectBlocksTest, SentencesOfPersonsOrganisationsAndTheController) {
  arca::TArcaTable& dati = Tabella("DATI");
  arca::TArcaTable& soggetti = Tabella("SOGGETTI");
  const TVariabiliStampa variabili = Blocchi(Id("Rossi Mario"), dati);
  // A person is "residente in" and has only the fiscal code. Organisations and the controller are
  // "con sede in" and also show the VAT number.
  EXPECT_EQ(Di(variabili, "RMAN.DATICOMPLETI"),
            "ROSSI MARIO, residente in Sesto San Giovanni (MI), Via Milano 3, codice fiscale "
            "RSSMRA80A01F205X");
  // MILANO is stored in capitals and written "Milano". The representatives and the notes follow as
  // paragraphs of their own, separated by empty lines.
  EXPECT_EQ(Di(variabili, "TITOLARE.DATICOMPLETI"),
            "ALFA S.R.L., con sede in Milano (MI), Via Roma 1, codice fiscale 01234567890, partita "
            "IVA 01234567890.\r\n\r\nLegali rappresentanti: Carlo Verdi.\r\n\r\nSede operativa a "
            "Monza");
  // The form for contracts works the representative into the sentence and leaves out the notes and
  // the closing period.
  EXPECT_EQ(Di(variabili, "TITOLARE.DATIPERCONTRATTO"),
            "ALFA S.R.L., con sede in Milano (MI), Via Roma 1, codice fiscale 01234567890, partita "
            "IVA 01234567890, rappresentata dal legale rappresentante Carlo Verdi");
  EXPECT_EQ(Di(variabili, "TITOLARE.DATI"),
            "ALFA S.R.L., con sede in Milano (MI), Via Roma 1, codice fiscale 01234567890, partita "
            "IVA 01234567890");
  // Field variables: the controller's name field keeps its name, the others are NOMINATIVO.
  EXPECT_EQ(Di(variabili, "TITOLARE.RAGIONESOCIALE"), "Alfa S.r.l.");
  EXPECT_EQ(Di(variabili, "RMAN.NOMINATIVO"), "Rossi Mario");
  EXPECT_EQ(variabili.Valore("RMAN.RAGIONESOCIALE"), nullptr);
  // The same id serves this block too, so the backup keeper is Rossi like the RMAN subject.
  EXPECT_EQ(Di(variabili, "RBKUP.COMUNE"), "Sesto San Giovanni");
  // The SOGGETTO block belongs to the dialog and is missing when formShow is false.
  EXPECT_EQ(variabili.Valore("SOGGETTO.DATICOMPLETI"), nullptr);
  // The order of the list is fixed as well: the controller's sentence comes first and the date
  // last.
  EXPECT_EQ(variabili.sVariabili.front(), "TITOLARE.DATICOMPLETI");
  EXPECT_EQ(variabili.sVariabili.back(), "DATA-ODIERNA");

  // An organisation's town takes a capital first letter only; the person in charge is the
  // driving table's IDSOGGETTO.
  const TVariabiliStampa beta = Blocchi(Id("Beta S.p.A."), soggetti);
  // BERGAMO becomes "Bergamo". A person's town stays as stored: "Sesto San Giovanni" above keeps
  // all its capitals, which this rule would have lowered after the first letter.
  EXPECT_EQ(Di(beta, "RTDP.DATICOMPLETI"),
            "BETA S.P.A., con sede in Bergamo (BG), Via Dante 2, codice fiscale 09876543210, "
            "partita IVA 09876543210");

  // Without legal representatives and notes the controller's sentence ends in two periods.
  dati.Edit();
  dati.FieldByName("RAPPRESENTANTILEGALI")->SetAsString({});
  dati.FieldByName("NOTE")->SetAsString({});
  dati.Post();
  // The controller's block does not depend on the subject, so an id that matches nobody will do
  // here.
  const std::string bare = Di(Blocchi(0, dati), "TITOLARE.DATICOMPLETI");
  EXPECT_TRUE(bare.ends_with("01234567890..")) << bare;
}

TEST_F(SubjectBlocksTest, MissingSubjectsLeaveTheFirstOrThePreviousRecord) {
  arca::TArcaTable& dati = Tabella("DATI");
  // Subject id 0 does not exist: the blocks take the record on which the freshly opened table
  // stands, the first by name.
  const TVariabiliStampa variabili = Blocchi(0, dati);
  // Beta was added after Rossi but comes first by name, so this shows the order of the table and
  // not that of insertion.
  EXPECT_EQ(Di(variabili, "RMAN.NOMINATIVO"), "Beta S.p.A.");
  EXPECT_EQ(Di(variabili, "RTDP.NOMINATIVO"), "Beta S.p.A.");
  EXPECT_EQ(Di(variabili, "RBKUP.NOMINATIVO"), "Beta S.p.A.");
  // DATI has no IDSOGGETTO: the person in charge is searched for -1 and stays on the previous.
  EXPECT_EQ(Di(variabili, "INCARICATO.NOMINATIVO"), "Beta S.p.A.");

  arca::TArcaTable& link = Tabella("IDBANCHEDATI");
  // The link points to Beta while the id passed is Rossi's. Had the person in charge stayed on the
  // previous record, the result would be Rossi, so Beta proves that IDSOGGETTO was followed.
  Riga(link, {{"ID", "1"}, {"IDSOGGETTO", std::to_string(Id("Beta S.p.A."))}});
  link.First();
  EXPECT_EQ(Di(Blocchi(Id("Rossi Mario"), link), "INCARICATO.NOMINATIVO"), "Beta S.p.A.");
}

TEST_F(SubjectBlocksTest, TheDialogsSubjectIsAnOrganisationOfImporta) {
  arca::TArcaTable& importa = Importa();
  Riga(importa, {{"RAGIONESOCIALE", "Gamma Snc"}, {"COMUNE", "TORINO"}, {"PROVINCIA", "TO"}});
  Riga(importa, {{"RAGIONESOCIALE", "Delta Sas"}, {"COMUNE", "PAVIA"}, {"PROVINCIA", "PV"}});
  // The table is ordered by name, so the first record is Delta and the next is Gamma, although
  // Gamma was added first. The block has to use the record on which the table stands, not the
  // first one.
  importa.First();
  importa.Next();
  const TVariabiliStampa variabili = Blocchi(0, importa, true);
  // No TIPO is given, yet the sentence is that of an organisation. Empty fields keep their commas
  // and labels: the missing address leaves ", ," behind.
  EXPECT_EQ(Di(variabili, "SOGGETTO.DATICOMPLETI"),
            "GAMMA SNC, con sede in Torino (TO), , codice fiscale , partita IVA ");
  EXPECT_EQ(Di(variabili, "SOGGETTO.NOMINATIVO"), "Gamma Snc");
}

TEST_F(SubjectBlocksTest, TodayInItalian) {
  // The date is passed in, so the test does not depend on the day it runs. The day has no leading
  // zero and the month is in small letters.
  EXPECT_EQ(DataOdierna(platform::EncodeDate(2018, 3, 5)), "5 marzo 2018");
  EXPECT_EQ(DataOdierna(platform::EncodeDate(2024, 12, 31)), "31 dicembre 2024");
}

}  // namespace
}  // namespace tessaro
