// A practice written by an earlier version (a register without its printing flags and dates, no
// MULTIPLI) opens in the practice window upgraded, and saves.
#include <QDir>
#include <QFileInfo>
#include <QTreeView>

#include "app/files/practice_file.h"
#include "app/schema/practice_schema.h"
#include "tests/app/practice/practice_fixture.h"

namespace tessaro {
namespace {

class OlderPracticeTest : public PracticeFormTest {
 protected:
  // Alfa.TQ5 of the earlier layout (the register without its printing flags and dates), with one
  // processing activity.
  std::string PraticaVecchia() {
    // The folder starts with the tables of the current layout. Two of them are then deleted, and
    // just BANCHEDATI is built again in the earlier form.
    const std::string folder = Path("vecchia");
    QDir().mkpath(QString::fromStdString(folder));
    CreaDatabasePratica(folder);
    for (const char* name : {"BANCHEDATI", "MULTIPLI"}) {
      arca::TArcaTable table;
      table.SetDatabaseName(folder);
      table.SetTableName(name);
      table.DeleteTable();
    }
    arca::TArcaTable table;
    table.SetDatabaseName(folder);
    table.SetTableName("BANCHEDATI");
    table.FieldDefs().Add("PADRE", platform::ftInteger);
    table.FieldDefs().Add("ORDINE", platform::ftInteger);
    // The engine fills this counter itself, so the row appended below sets no IDUNICO although the
    // field is part of the primary key.
    table.FieldDefs().Add("IDUNICO", platform::ftAutoInc);
    table.FieldDefs().Add("DESCRIZIONE", platform::ftString, 120);
    table.FieldDefs().Add("NATURADATI", platform::ftSmallint);
    table.FieldDefs().Add("TIPOTABELLA", platform::ftString, 1);
    for (const char* small :
         {"SUPPORTO", "CIFRATURA", "ACCILLIMPATTO", "ACCILLPROBABILITA", "MODINDIMPATTO",
          "MODINDPROBABILITA", "CANCDATIIMPATTO", "CANCDATIPROBABILITA"})
      table.FieldDefs().Add(small, platform::ftSmallint);
    for (const char* memo :
         {"FINALITA", "INTERESSATI", "CATDATI", "DESTINATARI", "NOTEPAESIEXTRAUE",
          "TERMINICANCELLAZIONE", "RESPONSABILITRATTAMENTO", "IDRESPONSABILITRATTAMENTO"})
      table.FieldDefs().Add(memo, platform::ftMemo);
    for (const char* sources : {"ACCILLFONTI", "MODINDFONTI", "CANCDATIFONTI"})
      table.FieldDefs().Add(sources, platform::ftInteger);
    table.FieldDefs().Add("PAESIEXTRAUE", platform::ftBoolean);
    table.FieldDefs().Add("ANALISIRISCHI", platform::ftBoolean);
    // The key orders activities by parent, then position, then counter, so its three fields must
    // be defined above.
    table.IndexDefs().Add("", "PADRE;ORDINE;IDUNICO", platform::ixPrimary | platform::ixUnique);
    table.CreateTable();
    table.Open();
    table.Append();
    // Parent 0 makes this a top-level activity, which the register tree later shows as its single
    // root row.
    table.FieldByName("PADRE")->SetAsInteger(0);
    table.FieldByName("ORDINE")->SetAsInteger(1);
    table.FieldByName("DESCRIZIONE")->SetAsString("Gestione del personale");
    table.Post();
    // The table is closed before the folder is saved as a practice file, so the posted row is on
    // disk by then.
    table.Close();
    const std::string file = Path("data") + "/Alfa.TQ5";
    SalvaFilePratica({Path("temp"), Path("bin")}, folder, file);
    return file;
  }
};

TEST_F(OlderPracticeTest, OpensUpgradedAndSaves) {
  Start(ServiziReali());
  const std::string file = PraticaVecchia();
  Form->ApriPratica(nullptr, file);
  ASSERT_NE(Pratica(), nullptr);
  TPraticaForm& form = *Pratica();
  // The old file had no MULTIPLI, so finding it in the work folder shows that opening the practice
  // created it.
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(form.cArchivioPath + "/MULTIPLI.dat")));
  arca::TArcaTable& register_ = *form.ArcaTableBANCHEDATI;
  // These flags are missing from the old register. After the upgrade the existing activity must
  // have them set to true, not left null or false.
  for (const char* flag : {"STAMPAANALISI", "STAMPAMISURE", "STAMPAINCARICATI"}) {
    ASSERT_NE(register_.FindField(flag), nullptr) << flag;
    EXPECT_TRUE(register_.FieldByName(flag)->AsBoolean()) << flag;
  }
  EXPECT_NE(register_.FindField("DATACREAZIONE"), nullptr);
  EXPECT_EQ(form.cxDBTreeListREGISTRO->model()->rowCount(), 1);

  // Gives the practice a change to save and a value to look for once the file is opened again.
  form.ArcaTableSOGGETTI->Append();
  form.ArcaTableSOGGETTI->FieldByName("RAGIONESOCIALE")->SetAsString("Rossi Mario");
  form.ArcaTableSOGGETTI->Post();
  Trigger("btnSalva");
  EXPECT_FALSE(form.lPraticaModificata);
  Trigger("btnChiudi");
  // Closing leaves the window to a deferred delete, which waits for the event loop. Sending those
  // events here destroys it now, so form must not be used from this point on.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(Pratica(), nullptr);

  // The second opening reads the file just saved, so both the new subject and the upgraded columns
  // must have been written to it.
  Form->ApriPratica(nullptr, file);
  ASSERT_NE(Pratica(), nullptr);
  EXPECT_EQ(Colonna(*Pratica()->ArcaTableSOGGETTI, "RAGIONESOCIALE"),
            std::vector<std::string>{"Rossi Mario"});
  EXPECT_NE(Pratica()->ArcaTableBANCHEDATI->FindField("STAMPAMISURE"), nullptr);
  // Upgrading, saving and reopening must all run without showing the user a message.
  EXPECT_TRUE(Dialogs.Messages.empty());
}

}  // namespace
}  // namespace tessaro
