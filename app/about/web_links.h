// Opening the maker's addresses with the desktop's handlers.
#pragma once

#include <string>

namespace tessaro {

// Opens "mailto:" + address; a failure shows "Impossibile avviare il gestore e-mail".
void ApriIndirizzoEmail(const std::string& address);
// Opens a web address in the browser ("http://" in front when it names no scheme); a failure
// shows "Impossibile avviare il browser".
void ApriIndirizzoWeb(const std::string& address);

}  // namespace tessaro
