// The support ticket's settings from the installation: the web host, the customer's code and
// name, the letterhead of INTESTAZIONE in the archive database, the system text, the consent.
#pragma once

#include "online/ticket_form.h"
#include "platform/win/registry.h"

namespace tessaro {

// The letterhead's fields of the archive database (empty when the table cannot be read).
TDatiCliente LeggiDatiCliente();

TConfigTicket ConfigTicket(platform::IRegistry& registry);

}  // namespace tessaro
