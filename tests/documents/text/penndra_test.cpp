/*
 * Checks how AvviaPenndra hands over a document: with an empty program name the desktop opens it,
 * otherwise the named program is started, and both outcomes are read back from a TShellRecorder.
 */
#include "documents/text/penndra.h"

#include <gtest/gtest.h>

#include "tests/platform/win/shell_recorder.h"

namespace tessaro {
namespace {

TEST(AvviaPenndraTest, WithoutAProgramTheDesktopOpensTheDocument) {
  platform::TShellRecorder shell;
  EXPECT_EQ(AvviaPenndra("", "\"/home/u/Stampe/Alfa - Informativa.rtf\"", " ", ""),
            platform::kShellSuccess);
  EXPECT_EQ(shell.Opened, std::vector<std::string>{"/home/u/Stampe/Alfa - Informativa.rtf"});
  EXPECT_TRUE(shell.Started.empty());
}

TEST(AvviaPenndraTest, TheConfiguredProgramGetsAnArgumentList) {
  platform::TShellRecorder shell;
  // The surrounding quotes go, while the blank and semicolon inside the path stay within one
  // argument.
  AvviaPenndra("lowriter", "\"/t/Lettera; rm x.nrv\"", " ", "");
  // Two blanks between the options still give just two arguments, with no empty one between them.
  AvviaPenndra("/opt/wp/bin/wp", "/t/a.nrv", "--view  -n", "/t");
  ASSERT_EQ(shell.Started.size(), 2u);
  EXPECT_EQ(shell.Started[0].Program, "lowriter");
  EXPECT_EQ(shell.Started[0].Arguments, std::vector<std::string>{"/t/Lettera; rm x.nrv"});
  EXPECT_EQ(shell.Started[0].WorkingFolder, "");
  EXPECT_EQ(shell.Started[1].Arguments, (std::vector<std::string>{"/t/a.nrv", "--view", "-n"}));
  EXPECT_EQ(shell.Started[1].WorkingFolder, "/t");
}

}  // namespace
}  // namespace tessaro
