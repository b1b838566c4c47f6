// The practice window on the controller's page and on the subjects page as a person sees it, saved
// as test artefacts (practice_window_controller.png and practice_window_subjects.png in the
// build's artefacts folder; scripts/screenshot_practice.sh runs it on a virtual X display).
#include <QDir>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QPushButton>

#include "app/practice/subjects.h"
#include "tests/app/practice/practice_fixture.h"

namespace tessaro {
namespace {

// Saves two pictures in one run: the controller's page as soon as its fields are typed, then the
// subjects page once three rows are in.
TEST_F(PracticeFormTest, ScreenshotOfTheSubjectsPage) {
  TPraticaForm& form = NuovaPratica();
  Form->resize(1280, 800);
  // The practice is a child of an MDI sub-window, so it is that parent which has to be maximised
  // to fill the main window.
  qobject_cast<QMdiSubWindow*>(form.parentWidget())->showMaximized();
  Scrivi(form, "cxDBTextEditRAGIONESOCIALE", "Alfa S.r.l.");
  Scrivi(form, "cxDBTextEditINDIRIZZO", "Via Garibaldi 8");
  Scrivi(form, "cxDBTextEditCOMUNE", "Padova");
  // mkpath also succeeds when the folder exists already; without the folder neither picture could
  // be saved, so the test stops here.
  ASSERT_TRUE(QDir().mkpath(TESSARO_ARTEFACTS_DIR));
  // Lets pending layout and paint events run, so that the picture shows the maximised window with
  // its texts.
  QCoreApplication::processEvents();
  EXPECT_TRUE(
      Form->grab().save(QString(TESSARO_ARTEFACTS_DIR) + "/practice_window_controller.png", "PNG"));
  form.dxNavBarMAIN->Item(pgSoggetti)->click();
  struct TSoggetto {
    const char* Nome;
    const char* Indirizzo;
    const char* Comune;
    const char* Telefono;
    int32_t Incarichi;
  };
  for (const TSoggetto& s :
       {TSoggetto{"Rossi Mario", "Via Roma 12", "PADOVA", "049 8761234", 8},
        TSoggetto{"Bianchi Anna", "Corso Italia 3", "VICENZA", "0444 551122", 5},
        TSoggetto{"Studio Verdi S.a.s.", "Piazza Erbe 7", "VERONA", "045 8003344", 0}}) {
    // Leaves the new subject current, so the Edit below fills that row.
    AppendiSoggetto(form);
    arca::TArcaTable& table = *form.ArcaTableSOGGETTI;
    table.Edit();
    table.FieldByName("RAGIONESOCIALE")->SetAsString(s.Nome);
    table.FieldByName("INDIRIZZO")->SetAsString(s.Indirizzo);
    table.FieldByName("COMUNE")->SetAsString(s.Comune);
    table.FieldByName("TELEFONO")->SetAsString(s.Telefono);
    table.FieldByName("INCARICHI")->SetAsInteger(s.Incarichi);
    table.Post();
  }
  // The loop ends on the last subject; going back to the first makes the picture show Rossi Mario
  // as the selected one.
  ASSERT_TRUE(
      form.ArcaTableSOGGETTI->Locate("RAGIONESOCIALE", platform::TVariant("Rossi Mario"), 0));
  QCoreApplication::processEvents();
  const QPixmap shot = Form->grab();
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(QString(TESSARO_ARTEFACTS_DIR) + "/practice_window_subjects.png", "PNG"));
}

}  // namespace
}  // namespace tessaro
