// The contacts of the maker, of the service firm and of the reseller: settings of the installation,
// read from the machine key "\SOFTWARE\Norvel\Tessaro\Contatti" (absent values read as empty).
#pragma once

#include <string>

#include "platform/win/registry.h"

namespace tessaro {

struct TContattiNorvel {
  std::string Indirizzo;  // the maker's street address
  std::string Telefono;
  std::string Fax;
  std::string EmailInfo;           // information e-mail address
  std::string SitoWeb;             // web address
  std::string TelefonoAssistenza;  // technical-support telephone
  std::string EmailAssistenza;     // support e-mail address
  // The service firm and its reseller (the Corbeno edition).
  std::string EmailServizio;
  std::string SitoWebServizio;
  std::string TelefonoServizio;
  std::string Rivenditore;  // reseller's company name and address
};

inline constexpr const char* kContattiKey = "\\SOFTWARE\\Norvel\\Tessaro\\Contatti";

TContattiNorvel LeggiContatti(platform::IRegistry& registry);

}  // namespace tessaro
