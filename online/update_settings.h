// The update check's settings of the installation: the web host, the private download folder and
// the publisher's public key (machine value "ChiaveEditore" of "\SOFTWARE\Norvel\Tessaro", the
// path of a PEM file).
#pragma once

#include <string>

#include "online/auto_update_form.h"
#include "platform/win/registry.h"

namespace tessaro {

TConfigAggiornamento LeggiConfigAggiornamento(platform::IRegistry& registry,
                                              const std::string& host,
                                              const std::string& downloadFolder);

}  // namespace tessaro
