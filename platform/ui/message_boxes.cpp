/*
 * Wraps the Dialogs() service in fixed message boxes: each passes its text through TestoMessaggio
 * and supplies its caption and buttons, and the confirmations turn the modal result into a bool or
 * one of three answers.
 */
#include "platform/ui/message_boxes.h"

namespace platform {
namespace {

constexpr const char* kConferma = "Conferma";

}  // namespace

// Only the last character counts: "Fatto" becomes "Fatto.", while "Fatto?" and a text ending in
// "..." stay as they are.
std::string TestoMessaggio(const std::string& text) {
  if (text.empty()) return text;
  const char last = text.back();
  return last == '.' || last == '?' || last == '!' ? text : text + ".";
}

void MostraInformazione(const std::string& text) {
  Dialogs().MessageDlg(TMsgDlgType::mtInformation, "Informazione", TestoMessaggio(text), mbOK,
                       mbOK);
}

void MostraErrore(const std::string& text) {
  Dialogs().Beep();
  Dialogs().MessageDlg(TMsgDlgType::mtError, "Errore", TestoMessaggio(text), mbOK, mbOK);
}

bool ConfermaSiNo(const std::string& text, TMsgDlgBtn defaultButton) {
  return Dialogs().MessageDlg(TMsgDlgType::mtConfirmation, kConferma, TestoMessaggio(text),
                              mbYes | mbNo, defaultButton) == TModalResult::mrYes;
}

TModalResult ConfermaSiNoAnnulla(const std::string& text, TMsgDlgBtn defaultButton) {
  const TModalResult result =
      Dialogs().MessageDlg(TMsgDlgType::mtConfirmation, kConferma, TestoMessaggio(text),
                           mbYes | mbNo | mbCancel, defaultButton);
  // Anything other than Yes or No, such as mrNone, is reported as mrCancel, so callers need to
  // handle just three results.
  return result == TModalResult::mrYes || result == TModalResult::mrNo ? result
                                                                       : TModalResult::mrCancel;
}

bool ConfermaOkAnnulla(const std::string& text, TMsgDlgBtn defaultButton) {
  return Dialogs().MessageDlg(TMsgDlgType::mtConfirmation, kConferma, TestoMessaggio(text),
                              mbOK | mbCancel, defaultButton) == TModalResult::mrOk;
}

}  // namespace platform
