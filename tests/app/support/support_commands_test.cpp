// The engine's headers come before Qt's, whose "slots" macro they would meet.
#include "dbengine/components/arca_engine.h"
#include "dbengine/components/arca_table.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include "app/settings/settings_globals.h"
#include "app/support/ticket_settings.h"
#include "app/support/update_command.h"
#include "platform/data/field.h"
#include "platform/rtl/date_time.h"
#include "platform/win/registry_files.h"
#include "tests/app/archive_editors/archive_tables_fixture.h"
#include "tests/platform/ui/dialogs_recorder.h"

namespace tessaro {
namespace {

// The engine started on a system folder of the test's own.
class SupportCommands : public ArchiveTablesTest {};

TEST_F(SupportCommands, TheLetterheadComesFromTheArchiveAndIsEmptyWithoutIt) {
  // INTESTAZIONE is created only below, so this call must give empty fields, not an error.
  EXPECT_EQ(LeggiDatiCliente().LSEDELEG, "");
  arca::TArcaTable table;
  table.SetDatabaseName(cSystemPath);
  table.SetTableName("INTESTAZIONE");
  for (const char* name : {"ISEDELEG", "NCIVICOSEDELEG", "LSEDELEG", "PSEDELEG", "NUMTEL", "EMAIL"})
    table.FieldDefs().Add(name, platform::ftString, 60);
  table.CreateTable();
  table.Open();
  table.Append();
  table.FieldByName("ISEDELEG")->SetAsString("Via Garibaldi");
  table.FieldByName("LSEDELEG")->SetAsString("Cuneo");
  table.FieldByName("EMAIL")->SetAsString("info@studio.example");
  table.Post();
  table.Close();
  const TDatiCliente dati = LeggiDatiCliente();
  EXPECT_EQ(dati.ISEDELEG, "Via Garibaldi");
  EXPECT_EQ(dati.LSEDELEG, "Cuneo");
  EXPECT_EQ(dati.EMAIL, "info@studio.example");
  // NUMTEL was not set in the row, and a null column must read as an empty string.
  EXPECT_EQ(dati.NUMTEL, "");
}

TEST_F(SupportCommands, TheUpdateCheckIsRefusedWithOpenPracticesAndStampsTheDate) {
  // Stands in for the dialogs, so the refusal below is recorded and can be compared.
  platform::TDialogsRecorder dialogs;
  // The registry is backed by two files in the test's own folder, so the test depends on no
  // settings outside it.
  platform::TRegistryFiles registry(Dir.filePath("m.reg").toStdString(),
                                    Dir.filePath("u.reg").toStdString());
  // With true as the second argument the check is refused: the result is false and exactly one
  // message is shown.
  EXPECT_FALSE(RicercaAggiornamenti(registry, true));
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_EQ(dialogs.Messages[0].Text,
            "Per eseguire la funzione di AutoUpdate è necessario chiudere tutti i documenti "
            "attivi.");
  // AUTOUPDATE is made only after the refusal, which therefore has to work without the table.
  arca::TArcaTable table;
  table.SetDatabaseName(cSystemPath);
  table.SetTableName("AUTOUPDATE");
  table.FieldDefs().Add("FREQUENZA", platform::ftInteger);
  table.FieldDefs().Add("LASTUPDATE", platform::ftDate);
  table.CreateTable();
  // The new table has no row yet, so the call must add one for the date to be found below.
  RegistraControlloAggiornamento();
  table.Open();
  // LASTUPDATE is a date without a time, so it is compared with Date().
  EXPECT_EQ(table.FieldByName("LASTUPDATE")->AsDateTime(), platform::Date());
}

}  // namespace
}  // namespace tessaro
