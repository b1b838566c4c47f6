// The program's message boxes. Each shows its text with a final "." added unless the text is
// empty or already ends with ".", "?" or "!".
#pragma once

#include <string>

#include "platform/ui/dialogs.h"

namespace platform {

// The text as a message box shows it.
std::string TestoMessaggio(const std::string& text);

// Information, OK; caption "Informazione".
void MostraInformazione(const std::string& text);
// Error, OK; caption "Errore"; the system's default beep sounds first.
void MostraErrore(const std::string& text);
// Confirmation, Yes and No; true on Yes.
bool ConfermaSiNo(const std::string& text, TMsgDlgBtn defaultButton);
// Confirmation, Yes, No and Cancel; mrYes, mrNo or mrCancel (closing the box counts as Cancel).
TModalResult ConfermaSiNoAnnulla(const std::string& text, TMsgDlgBtn defaultButton);
// Confirmation, OK and Cancel; true on OK.
bool ConfermaOkAnnulla(const std::string& text, TMsgDlgBtn defaultButton);

}  // namespace platform
