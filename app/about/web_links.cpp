#include "app/about/web_links.h"

#include "platform/ui/message_boxes.h"
#include "platform/win/shell.h"

namespace tessaro {

void ApriIndirizzoEmail(const std::string& address) {
  if (platform::Shell().Open("mailto:" + address) <= 32)
    platform::MostraErrore("Impossibile avviare il gestore e-mail");
}

void ApriIndirizzoWeb(const std::string& address) {
  const bool scheme = address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
  if (platform::Shell().Open(scheme ? address : "http://" + address) <= 32)
    platform::MostraErrore("Impossibile avviare il browser");
}

}  // namespace tessaro
