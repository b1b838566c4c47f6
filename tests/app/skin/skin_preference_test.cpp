/*
 * Checks that the skin switch is read from the USESKIN field of IMPOSTAZIONI, by changing the row
 * and calling LeggiUseSkin again after each change.
 */
#include "app/skin/skin_preference.h"

#include "platform/data/field.h"
#include "tests/app/schema/archive_fixture.h"

namespace tessaro {
namespace {

class SkinPreferenceTest : public ArchiveTest {};

TEST_F(SkinPreferenceTest, ReadsUseSkinOfTheFirstRowOfImpostazioni) {
  EXPECT_TRUE(LeggiUseSkin(cSystemPath));  // as shipped
  auto table = Table(cSystemPath, "IMPOSTAZIONI");
  table->Open();
  table->Edit();
  table->FieldByName("USESKIN")->SetAsBoolean(false);
  table->Post();
  EXPECT_FALSE(LeggiUseSkin(cSystemPath));
  table->Edit();
  // A null flag must read as false, not raise.
  table->FieldByName("USESKIN")->Clear();
  table->Post();
  EXPECT_FALSE(LeggiUseSkin(cSystemPath));
  table->Delete();
  EXPECT_FALSE(LeggiUseSkin(cSystemPath));
  table->Close();
  // A folder that holds no such table is an error, not a false.
  EXPECT_ANY_THROW(LeggiUseSkin(Path("nessuna")));
}

}  // namespace
}  // namespace tessaro
