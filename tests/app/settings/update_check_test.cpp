#include "app/settings/update_check.h"

#include <QFile>

#include "platform/data/field.h"
#include "platform/rtl/date_time.h"
#include "tests/app/schema/archive_fixture.h"

namespace tessaro {
namespace {

class UpdateCheckTest : public ArchiveTest {
 protected:
  // Sets the row of AUTOUPDATE; a negative age leaves LASTUPDATE empty.
  void Imposta(int frequenza, int giorniFa) {
    auto table = Table(cSystemPath, "AUTOUPDATE");
    table->Open();
    table->Edit();
    table->FieldByName("FREQUENZA")->SetAsInteger(frequenza);
    if (giorniFa < 0)
      table->FieldByName("LASTUPDATE")->Clear();
    else
      table->FieldByName("LASTUPDATE")->SetAsDateTime(platform::Date() - giorniFa);
    table->Post();
  }
  std::pair<int, double> Riga() {
    auto table = Table(cSystemPath, "AUTOUPDATE");
    table->Open();
    return {table->FieldByName("FREQUENZA")->AsInteger(),
            table->FieldByName("LASTUPDATE")->AsDateTime()};
  }
  TEseguiAutoAggiornamento Risponde(const std::string& answer) {
    return [this, answer](bool lAuto) {
      Chiamate.push_back(lAuto);
      return answer;
    };
  }
  std::vector<bool> Chiamate;
};

TEST_F(UpdateCheckTest, TheFirstStartSetsTodayAndThirtyDaysAndDoesNotCheck) {
  // As shipped: FREQUENZA 30, LASTUPDATE empty.
  EXPECT_EQ(ControlloPeriodicoAggiornamenti(cSystemPath, Risponde("NOUPDATE")), "");
  EXPECT_TRUE(Chiamate.empty());
  EXPECT_EQ(Riga(), std::make_pair(30, platform::Date()));
}

TEST_F(UpdateCheckTest, ChecksWhenTheDaysHavePassedAndStampsAnAnswer) {
  const struct {
    int Frequenza, GiorniFa;
    std::string Risposta;
    bool Controlla, Aggiorna;
  } cases[] = {{30, 29, "NOUPDATE", false, false},
               {30, 30, "NOUPDATE", true, true},
               {7, 100, "ANNULLAOP", true, true},
               {7, 100, "", true, false},
               {0, 1000, "NOUPDATE", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Frequenza * 10000 + c.GiorniFa);
    Imposta(c.Frequenza, c.GiorniFa);
    Chiamate.clear();
    EXPECT_EQ(ControlloPeriodicoAggiornamenti(cSystemPath, Risponde(c.Risposta)), "");
    EXPECT_EQ(Chiamate, c.Controlla ? std::vector<bool>{true} : std::vector<bool>{});
    EXPECT_EQ(Riga().second, platform::Date() - (c.Aggiorna ? 0 : c.GiorniFa));
  }
  // Without an update window only the dates are kept.
  Imposta(7, 100);
  EXPECT_EQ(ControlloPeriodicoAggiornamenti(cSystemPath, {}), "");
  EXPECT_EQ(Riga().second, platform::Date() - 100);
}

TEST_F(UpdateCheckTest, AnInstallerThatExistsIsReturned) {
  const std::string installer = Path("setup202.exe");
  QFile file(QString::fromStdString(installer));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  Imposta(30, 40);
  EXPECT_EQ(ControlloPeriodicoAggiornamenti(cSystemPath, Risponde(installer)), installer);
  EXPECT_EQ(Riga().second, platform::Date());
  Imposta(30, 40);
  EXPECT_EQ(ControlloPeriodicoAggiornamenti(cSystemPath, Risponde(Path("assente.exe"))), "");
}

}  // namespace
}  // namespace tessaro
