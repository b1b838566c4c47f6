/*
 * Fills the contact record by reading each named value from one machine-wide registry key.
 */
#include "online/maker_contacts.h"

namespace tessaro {

TContattiNorvel LeggiContatti(platform::IRegistry& registry) {
  // Fixes the root and key in one place, so the names below must match the stored value names
  // exactly; nothing is checked or trimmed here.
  const auto read = [&registry](const char* name) {
    return registry.ReadString(platform::TRootKey::HKEY_LOCAL_MACHINE, kContattiKey, name);
  };
  TContattiNorvel contatti;
  contatti.Indirizzo = read("Indirizzo");
  contatti.Telefono = read("Telefono");
  contatti.Fax = read("Fax");
  contatti.EmailInfo = read("EmailInfo");
  contatti.SitoWeb = read("SitoWeb");
  contatti.TelefonoAssistenza = read("TelefonoAssistenza");
  contatti.EmailAssistenza = read("EmailAssistenza");
  contatti.EmailServizio = read("EmailServizio");
  contatti.SitoWebServizio = read("SitoWebServizio");
  contatti.TelefonoServizio = read("TelefonoServizio");
  contatti.Rivenditore = read("Rivenditore");
  return contatti;
}

}  // namespace tessaro
