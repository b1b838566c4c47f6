// A main window on the real tables (the archive database written from the shipped sources) whose
// practices open in the practice window, with recorded dialogs and shell; the engine is started
// and stopped around each test.
#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <string>
#include <vector>

#include "app/main/practice_services.h"
#include "app/practice/practice_form.h"
#include "dbengine/components/arca_engine.h"
#include "platform/data/field.h"
#include "tests/app/main/main_form_fixture.h"
#include "tools/archive_seed/archive_sources.h"
#include "tools/archive_seed/archive_writer.h"

namespace tessaro {

class PracticeFormTest : public MainFormTest {
 protected:
  PracticeFormTest() {
    arca::InitializeEngineInstance();
    archive_seed::WriteArchiveTables(archive_seed::ReadArchiveSources(TESSARO_ARCHIVE_SOURCES),
                                     Path("archivio"));
  }
  ~PracticeFormTest() override {
    Form.reset();
    arca::FinalizeEngineInstance();
  }

  static TServiziPratica ServiziReali() {
    TServiziPratica servizi = ServiziPratica();
    servizi.CreaPraticaForm = [](TMainForm& main) { return new TPraticaForm(main); };
    return servizi;
  }

  TPraticaForm* Pratica() const { return dynamic_cast<TPraticaForm*>(Form->PraticaAttiva()); }

  // A new practice in its window.
  TPraticaForm& NuovaPratica() {
    if (!Form) Start(ServiziReali());
    Trigger("btnNuovo");
    EXPECT_NE(Pratica(), nullptr);
    return *Pratica();
  }

  // Types the text into the named editor of the window and leaves it.
  static void Scrivi(TPraticaForm& form, const char* editor, const QString& text) {
    auto* line = form.findChild<QLineEdit*>(editor);
    ASSERT_NE(line, nullptr) << editor;
    line->setFocus();
    line->selectAll();
    QTest::keyClicks(line, text);
    Q_EMIT line->editingFinished();
  }

  static std::vector<std::string> Colonna(arca::TArcaTable& table, const std::string& field) {
    std::vector<std::string> values;
    const platform::TBookmark current =
        table.IsEmpty() ? platform::TBookmark{} : table.GetBookmark();
    for (table.First(); !table.Eof(); table.Next())
      values.push_back(table.FieldByName(field)->AsString());
    if (!current.empty()) table.GotoBookmark(current);
    return values;
  }
};

}  // namespace tessaro
