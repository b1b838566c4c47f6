/*
 * Runs the archive upgrades on a real copy of the archive, with the template actions replaced by
 * functions that write down their calls. The version stamps on DESTINATARI and AUTOUPDATE decide
 * which steps still have to run: recipients are added under the first, template changes under the
 * second. The tests start from different stamps, call AggiornaArchivi, and compare the recipient
 * rows, the stamps and the recorded calls.
 */
#include "app/schema/archive_upgrades.h"

#include "app/schema/table_upgrade.h"
#include "platform/data/field.h"
#include "tests/app/schema/archive_fixture.h"

namespace tessaro {
namespace {

// Registro holds the calls in order, which lets the tests check entries by position.
class ArchiveUpgradesTest : public ArchiveTest {
 protected:
  // The functions capture this fixture, so what is returned must not outlive the test. The entries
  // note the optional flags as trailing words: "rientro" for indentation, "maiuscole" for
  // capitals.
  TAzioniTestiBase Azioni() {
    TAzioniTestiBase azioni;
    azioni.RinumeraTestiBase = [this](const std::string& file, const std::vector<std::string>& p,
                                      const std::string& c, bool indent) {
      // Written before the throw below, so a failing call still appears in the register and counts
      // towards the total.
      Registro.push_back("numeri " + Nome(file) + " " + p.front() + " " + c +
                         (indent ? " rientro" : ""));
      if (Fallisce) throw std::runtime_error("template mancante");
    };
    azioni.RinumeraAlfaTestiBase = [this](const std::string& file,
                                          const std::vector<std::string>& p, const std::string& c,
                                          bool indent, bool upper) {
      Registro.push_back("lettere " + Nome(file) + " " + std::to_string(p.size()) + " " + c +
                         (indent ? " rientro" : "") + (upper ? " maiuscole" : ""));
    };
    azioni.SostituisciInTestiBase = [this](const std::string& file, const std::string& text,
                                           const std::string& replacement) {
      Registro.push_back("sostituisci " + Nome(file) + " " + text + " " + replacement);
    };
    return azioni;
  }
  // The file's name below the base folder.
  static std::string Nome(const std::string& file) { return file.substr(file.find("testi") + 5); }

  // Opens a table of its own for each call and closes it on return, so that it sees the current
  // rows and does not stay open during an upgrade.
  std::vector<std::string> Destinatari() {
    auto table = Table(cSystemPath, "DESTINATARI");
    table->Open();
    std::vector<std::string> rows;
    for (table->First(); !table->Eof(); table->Next())
      rows.push_back(table->FieldByName("PADRE")->AsString() + " " +
                     table->FieldByName("DESCRIZIONE")->AsString());
    return rows;
  }
  // Reads the stamp from a component that is not opened. A new one each time avoids a version
  // remembered from before the upgrade.
  std::string Versione(const std::string& name) {
    auto table = Table(cSystemPath, name);
    return std::to_string(table->UserMajorVersion()) + "." +
           std::to_string(table->UserMinorVersion());
  }

  const std::string Base = Path("testi");
  std::vector<std::string> Registro;
  bool Fallisce = false;
};

TEST_F(ArchiveUpgradesTest, AFreshInstallationPassesThroughAllFourInOneStart) {
  const std::vector<std::string> before = Destinatari();
  // Just the numbering action throws. The other calls must still follow, and both stamps must
  // still reach their final values.
  Fallisce = true;  // a failing action does not stop the others
  AggiornaArchivi(cSystemPath, Base, Azioni());
  std::vector<std::string> expected = before;
  expected.push_back("0 Consulenti del lavoro");
  expected.push_back("0 Centro servizi esterno");
  EXPECT_EQ(Destinatari(), expected);
  EXPECT_EQ(Versione("DESTINATARI"), "2.2");
  EXPECT_EQ(Versione("AUTOUPDATE"), "3.0");
  const std::string clienti = "/Informativa sul trattamento dei dati personali (clienti).nrv";
  const std::string consenso = "/Consenso informato al trattamento dei dati personali.nrv";
  ASSERT_EQ(Registro.size(), 16u);
  EXPECT_EQ(Registro[0], "numeri " + clienti + " Dati personali oggetto del trattamento .");
  // Four paragraphs were passed, with ")" as the closing character and indentation on; the entry
  // notes their count, not their texts.
  EXPECT_EQ(Registro[1], "lettere " + clienti + " 4 ) rientro");
  EXPECT_EQ(Registro[7], "lettere " + consenso + " 4 ) rientro");
  EXPECT_EQ(Registro[8],
            "lettere Velmaro/Conferimento di incarico al responsabile del trattamento dati.nrv 11 "
            ") rientro maiuscole");
  EXPECT_EQ(Registro[11],
            "numeri Velmaro" + clienti + " ottenere la conferma dell'esistenza o meno ) rientro");
  EXPECT_EQ(Registro[15], "sostituisci " + consenso + " #DATI-MANCANTI# $SELEZIONA-TRATTAMENTI$");

  // Nothing runs a second time.
  Registro.clear();
  // The raised stamps alone prevent a repeat: the actions are supplied again, yet no call is
  // recorded and no recipient is added.
  AggiornaArchivi(cSystemPath, Base, Azioni());
  EXPECT_TRUE(Registro.empty());
  EXPECT_EQ(Destinatari().size(), expected.size());
}

TEST_F(ArchiveUpgradesTest, WithoutTemplateActionsTheTemplatesWaitUnstamped) {
  AggiornaArchivi(cSystemPath, Base, {});
  EXPECT_EQ(Versione("DESTINATARI"), "2.2");
  EXPECT_EQ(Versione("AUTOUPDATE"), "1.0");
  AggiornaArchivi(cSystemPath, Base, Azioni());
  EXPECT_EQ(Versione("AUTOUPDATE"), "3.0");
  EXPECT_EQ(Registro.size(), 16u);
}

TEST_F(ArchiveUpgradesTest, AnArchiveAtTwoPointOneOnlyTakesTheSecondRecipient) {
  auto table = Table(cSystemPath, "DESTINATARI");
  // Sets the stamp without adding the first recipient. The upgrade goes by the stamp and not by
  // the rows, so it adds one recipient and leaves the first out.
  RistrutturaTabella(*table, 2, 1);
  auto autoUpdate = Table(cSystemPath, "AUTOUPDATE");
  // Already at the final template version, so the register must stay empty.
  RistrutturaTabella(*autoUpdate, 3, 0);
  const size_t before = Destinatari().size();
  AggiornaArchivi(cSystemPath, Base, Azioni());
  EXPECT_TRUE(Registro.empty());
  ASSERT_EQ(Destinatari().size(), before + 1);
  EXPECT_EQ(Destinatari().back(), "0 Centro servizi esterno");
}

}  // namespace
}  // namespace tessaro
