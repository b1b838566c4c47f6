/*
 * Calls the message box helpers with a recorder standing in for the real dialogs, then looks at
 * what each would have shown. The recorder installs itself on construction and puts the previous
 * service back on destruction, so it must be alive while a helper runs. Its queued answers are
 * used up in call order, and an empty queue answers mrNone, like a box closed without a choice.
 */
#include "platform/ui/message_boxes.h"

#include <gtest/gtest.h>

#include "tests/platform/ui/dialogs_recorder.h"

namespace platform {
namespace {

TEST(MessageBoxesTest, AFinalFullStopIsAddedUnlessThePunctuationIsThere) {
  const std::pair<std::string, std::string> cases[] = {
      {"Impossibile aprire il documento Alfa", "Impossibile aprire il documento Alfa."},
      {"Salvare le modifiche a Alfa?", "Salvare le modifiche a Alfa?"},
      {"Chiavi di registro mancanti!", "Chiavi di registro mancanti!"},
      {"Operazione completata.", "Operazione completata."},
      {"", ""},
      {"prima riga\r\nParametro non valido", "prima riga\r\nParametro non valido."},
      {"perché", "perché."},
  };
  for (const auto& [text, shown] : cases) {
    // A fresh recorder for each case starts with no messages, so the count of one below belongs to
    // this text.
    TDialogsRecorder recorder;
    MostraInformazione(text);
    ASSERT_EQ(recorder.Messages.size(), 1u);
    EXPECT_EQ(recorder.Messages[0].Text, shown) << text;
  }
}

TEST(MessageBoxesTest, EachBoxHasItsKindCaptionAndButtons) {
  TDialogsRecorder recorder;
  MostraInformazione("a");
  MostraErrore("b");
  // Queued after the first two boxes on purpose: those would otherwise use up answers meant for
  // the three questions.
  recorder.Answers = {TModalResult::mrYes, TModalResult::mrNo, TModalResult::mrOk};
  EXPECT_TRUE(ConfermaSiNo("c", mbNo));
  EXPECT_EQ(ConfermaSiNoAnnulla("d", mbYes), TModalResult::mrNo);
  EXPECT_TRUE(ConfermaOkAnnulla("e", mbCancel));
  ASSERT_EQ(recorder.Messages.size(), 5u);
  const auto& m = recorder.Messages;
  EXPECT_EQ(m[0].Type, TMsgDlgType::mtInformation);
  EXPECT_EQ(m[0].Caption, "Informazione");
  EXPECT_EQ(m[0].Buttons, mbOK);
  EXPECT_EQ(m[0].BeepsBefore, 0);
  EXPECT_EQ(m[1].Type, TMsgDlgType::mtError);
  EXPECT_EQ(m[1].Caption, "Errore");
  EXPECT_EQ(m[1].BeepsBefore, 1);  // the beep sounds before the box
  EXPECT_EQ(recorder.Beeps, 1);
  for (int i : {2, 3, 4}) {
    EXPECT_EQ(m[i].Type, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(m[i].Caption, "Conferma");
  }
  EXPECT_EQ(m[2].Buttons, mbYes | mbNo);
  EXPECT_EQ(m[2].DefaultButton, mbNo);
  EXPECT_EQ(m[3].Buttons, mbYes | mbNo | mbCancel);
  EXPECT_EQ(m[3].DefaultButton, mbYes);
  EXPECT_EQ(m[4].Buttons, mbOK | mbCancel);
  EXPECT_EQ(m[4].DefaultButton, mbCancel);
}

TEST(MessageBoxesTest, AnswersOtherThanTheButtonsCountAsNoOrCancel) {
  TDialogsRecorder recorder;
  recorder.Answers = {TModalResult::mrNo, TModalResult::mrNone, TModalResult::mrCancel,
                      TModalResult::mrNone};
  EXPECT_FALSE(ConfermaSiNo("x", mbNo));
  // With three buttons mrNone becomes mrCancel; the yes/no question below can only turn it into
  // false.
  EXPECT_EQ(ConfermaSiNoAnnulla("x", mbYes), TModalResult::mrCancel);  // box closed
  EXPECT_FALSE(ConfermaOkAnnulla("x", mbOK));
  EXPECT_FALSE(ConfermaSiNo("x", mbNo));
}

}  // namespace
}  // namespace platform
