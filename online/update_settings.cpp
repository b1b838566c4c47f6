/*
 * Assembles the update check's settings, taking the host and download folder from the caller and
 * the publisher's key and the contacts from the registry; anything not set here keeps its default.
 */
#include "online/update_settings.h"

namespace tessaro {

TConfigAggiornamento LeggiConfigAggiornamento(platform::IRegistry& registry,
                                              const std::string& host,
                                              const std::string& downloadFolder) {
  TConfigAggiornamento config;
  config.Web.Host = host;
  config.CartellaDownload = downloadFolder;
  config.ChiaveEditore = registry.ReadString(platform::TRootKey::HKEY_LOCAL_MACHINE,
                                             "\\SOFTWARE\\Norvel\\Tessaro", "ChiaveEditore");
  config.Contatti = LeggiContatti(registry);
  return config;
}

}  // namespace tessaro
