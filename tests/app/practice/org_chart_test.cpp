// The privacy organisation chart read from a practice and drawn; the picture is kept as the
// artefact organisation_chart.png.
#include "app/practice/org_chart.h"

#include <QDir>
#include <QPixmap>

#include "app/practice/register.h"
#include "tests/app/practice/register_fixture.h"

namespace tessaro {
namespace {

// Builds a practice whose subjects reach the chart by different roads, draws the chart and saves
// the picture. Role bits given to Soggetto, rights ticked in the links of two activities, and the
// manager set on two places all feed AggiornaOrganigramma. Its result is checked list by list and
// then handed to TOrganigrammaView, which is grabbed at two sizes. The records must be posted
// before the chart is read.
class OrgChartTest : public RegisterTest {};

TEST_F(OrgChartTest, ControllerAdministratorAndPersonsInChargeAreDrawn) {
  TPraticaForm& form = NuovaPraticaReale();
  Scrivi(form, "cxDBTextEditRAGIONESOCIALE", "Alfa S.r.l.");
  form.ArcaTableDATI->Post();
  const int32_t admin = Soggetto(form, "Neri Paolo", true, 8);  // "Amministratore di sistema"
  // Two role bits at once: 1 | 2 = 3 puts Rossi in both the backup and the premises access lists
  // below.
  const int32_t rossi = Soggetto(form, "Rossi Mario", false, 1 | 2);
  const int32_t bianchi = Soggetto(form, "Bianchi Anna");
  TNuovoTrattamento trattamento;
  trattamento.Descrizione = "Gestione del personale";
  trattamento.NaturaDati = 1;
  SalvaTrattamento(form, trattamento, false);
  SalvaTrattamento(form, trattamento, false);
  // Rossi has rights on both activities, Bianchi on one: each is listed once.
  auto links = TabellaSeparata(form, "IDBANCHEDATI");
  for (links->First(); !links->Eof(); links->Next()) {
    const int32_t subject = std::stoi(links->FieldByName("IDSOGGETTO")->AsString());
    // The administrator's links stay unticked, so he must appear under maintenance and not among
    // the persons in charge.
    if (subject == admin) continue;
    links->Edit();
    // Rossi and Bianchi get different rights, and either one is enough to be listed under
    // Trattamento.
    links->FieldByName(subject == rossi ? "SELEZIONATOL" : "SELEZIONATOM")->SetAsBoolean(true);
    links->Post();
  }
  // The places' access manager, twice.
  for (const char* place : {"Sede", "Magazzino"}) {
    form.ArcaTableLUOGHI->Append();
    form.ArcaTableLUOGHI->FieldByName("DESCRIZIONE")->SetAsString(place);
    form.ArcaTableLUOGHI->FieldByName("RESPONSABILE")->SetAsInteger(bianchi);
    form.ArcaTableLUOGHI->Post();
  }

  const TOrganigramma chart = AggiornaOrganigramma(form);
  EXPECT_EQ(chart.Titolare, "Alfa S.r.l.");
  EXPECT_EQ(chart.Manutenzione, std::vector<std::string>{"Neri Paolo"});
  EXPECT_EQ(chart.Trattamento, (std::vector<std::string>{"Rossi Mario", "Bianchi Anna"}));
  EXPECT_EQ(chart.Backup, std::vector<std::string>{"Rossi Mario"});
  // Bianchi comes from the places and Rossi from his role bits; her two places still give one
  // entry.
  EXPECT_EQ(chart.AccessoLocali, (std::vector<std::string>{"Bianchi Anna", "Rossi Mario"}));
  EXPECT_TRUE(chart.Credenziali.empty());

  TOrganigrammaView view;
  view.Mostra(chart);
  ASSERT_TRUE(QDir().mkpath(TESSARO_ARTEFACTS_DIR));
  for (const QSize& size : {QSize(1000, 640), QSize(500, 320)}) {
    view.resize(size);
    const QPixmap shot = view.grab();
    ASSERT_FALSE(shot.isNull());
    // grab() returns device pixels, so this equality supposes a device pixel ratio of 1.
    EXPECT_EQ(shot.size(), size);
    if (size.width() == 1000) {
      EXPECT_TRUE(shot.save(QString(TESSARO_ARTEFACTS_DIR) + "/organisation_chart.png", "PNG"));
    }
  }
}

}  // namespace
}  // namespace tessaro
