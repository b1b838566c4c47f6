/*
 * Checks one recent-files list through its text form, additions, the cap and removal, each step
 * working on the list that the step before it left.
 */
#include "app/main/recent_files.h"

#include <gtest/gtest.h>

namespace tessaro {
namespace {

TEST(RecentFilesTest, TheMostRecentComesFirstOnceAndTheListIsCapped) {
  TRecentFiles files;
  files.SetText("\r\n/a.TQ5\r\n\r\n/b.TQ5\r\n");
  EXPECT_EQ(files.Items(), (std::vector<std::string>{"/a.TQ5", "/b.TQ5"}));
  files.Add("/b.TQ5");
  EXPECT_EQ(files.Text(), "/b.TQ5\r\n/a.TQ5");
  // Twelve new names join the two kept ones, and /11.TQ5, the last added, must lead.
  for (int i = 0; i < 12; ++i) files.Add("/" + std::to_string(i) + ".TQ5");
  EXPECT_EQ(files.Items().size(), TRecentFiles::kCapacity);
  EXPECT_EQ(files.Items().front(), "/11.TQ5");
  files.Remove("/11.TQ5");
  EXPECT_EQ(files.Items().front(), "/10.TQ5");
  files.SetText("");
  EXPECT_TRUE(files.Items().empty());
  EXPECT_EQ(files.Text(), "");
}

}  // namespace
}  // namespace tessaro
