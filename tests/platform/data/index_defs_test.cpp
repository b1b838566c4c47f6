/*
 * Checks how index definitions are looked up by name and by field list, including which index wins
 * when several could serve.
 */
#include "platform/data/index_defs.h"

#include <gtest/gtest.h>

#include "platform/data/database_error.h"

namespace platform {
namespace {

TEST(IndexDefs, GetIndexForFieldsMatchesWholeListThenLeadingFields) {
  TIndexDefs defs(nullptr);
  defs.Add("ByParentLong", "PADRELUNGO", 0);
  defs.Add("ByParentOrder", "PADRE;ORDINE", 0);
  defs.Add("ByExpression", "PADRE", ixExpression);
  defs.Add("ByOrder", "ordine", ixCaseInsensitive);

  // ByParentLong is passed over because PADRELUNGO starts with the same letters but is another
  // field; ByParentOrder matches with its leading field PADRE.
  EXPECT_EQ(defs.GetIndexForFields("PADRE", false)->Name(), "ByParentOrder");
  EXPECT_EQ(defs.GetIndexForFields("PADRE;ORDINE", false)->Name(), "ByParentOrder");
  EXPECT_EQ(defs.GetIndexForFields("ORDINE", false)->Name(), "ByOrder");
  EXPECT_EQ(defs.GetIndexForFields("ORDINE", true)->Name(), "ByOrder");
  // Asking for a case-insensitive index rules out ByParentOrder, which lacks ixCaseInsensitive.
  EXPECT_EQ(defs.GetIndexForFields("PADRE", true), nullptr);
  EXPECT_EQ(defs.GetIndexForFields("PADR", false), nullptr);
  EXPECT_THROW(defs.FindIndexForFields("NOME"), EDatabaseError);
  EXPECT_THROW(defs.Find("Missing"), EDatabaseError);
  EXPECT_EQ(defs.Find("byorder")->Fields(), "ordine");
}

}  // namespace
}  // namespace platform
