// A dialogs service for tests: records every message box and beep, and answers with queued
// results (mrNone when the queue is empty).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/ui/dialogs.h"

namespace platform {

class TDialogsRecorder : public IDialogs {
 public:
  struct TMessage {
    TMsgDlgType Type;
    std::string Caption;
    std::string Text;
    TMsgDlgButtons Buttons;
    TMsgDlgBtn DefaultButton;
    int BeepsBefore;
  };

  TDialogsRecorder() : FPrevious(SetDialogs(this)) {}
  ~TDialogsRecorder() override { SetDialogs(FPrevious); }

  TModalResult MessageDlg(TMsgDlgType type, const std::string& caption, const std::string& text,
                          TMsgDlgButtons buttons, TMsgDlgBtn defaultButton) override {
    Messages.push_back({type, caption, text, buttons, defaultButton, Beeps});
    if (Answers.empty()) return TModalResult::mrNone;
    const TModalResult answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
  void Beep() override { ++Beeps; }
  std::optional<std::string> OpenFileName(const TFileDialogOptions&) override { return Chosen(); }
  std::optional<std::string> SaveFileName(const TFileDialogOptions&) override { return Chosen(); }
  std::optional<std::string> BrowseFolder(const std::string&, const std::string&) override {
    return Chosen();
  }

  // Records the prompt and answers with the queued texts (none: cancelled).
  std::optional<std::string> InputQuery(const std::string&, const std::string& prompt,
                                        const std::string& value) override {
    Inputs.push_back({prompt, value});
    if (InputAnswers.empty()) return std::nullopt;
    std::optional<std::string> answer = InputAnswers.front();
    InputAnswers.pop_front();
    return answer;
  }

  std::vector<TMessage> Messages;
  std::vector<std::pair<std::string, std::string>> Inputs;  // prompt and proposed text
  std::deque<std::optional<std::string>> InputAnswers;
  std::deque<TModalResult> Answers;
  std::optional<std::string> FileAnswer;
  int Beeps = 0;

 private:
  std::optional<std::string> Chosen() const { return FileAnswer; }

  IDialogs* FPrevious;
};

}  // namespace platform
