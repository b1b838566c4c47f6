// The facts about the computer that the system-information window lists and every support ticket
// carries: from /etc/os-release, /proc/cpuinfo, /proc/meminfo and the primary screen. The
// Windows-only facts (product identifier, service pack, browser component, older database engine,
// data-access components) have no Linux source and read as kAssente.
#pragma once

#include <cstdint>
#include <string>

namespace tessaro {

inline constexpr const char* kAssente = "non disponibile";

struct TInfoSistema {
  std::string ProductName;  // the system's product name
  std::string ServicePack;  // empty on Linux
  std::string ProductId = kAssente;
  std::string Cpu;              // the processor's name
  int64_t MemoriaTotaleMb = 0;  // physical memory in MiB, truncated
  int64_t MemoriaDisponibileMb = 0;
  int32_t LarghezzaSchermo = 0;  // primary screen in pixels
  int32_t AltezzaSchermo = 0;
  std::string InternetExplorer = kAssente;
  std::string BDE = kAssente;
  std::string ADO = kAssente;
};

// Reads the facts from files below root ("/" for the running system: root + "etc/os-release",
// root + "proc/cpuinfo", root + "proc/meminfo"); a missing file leaves its facts empty or zero.
// The screen comes from the GUI application when one exists.
TInfoSistema LeggiInfoSistema(const std::string& root = "/");

// "Sistema operativo" value: product name, and a blank and the service pack when there is one.
std::string TestoSistemaOperativo(const TInfoSistema& info);

// The facts as text, one line per fact with no separator after the last; lines separated by
// "%0D%0A" when forMailLink, else by CR LF. The product identifier is not part of the text.
std::string TestoInfoSistema(const TInfoSistema& info, bool forMailLink);
std::string TestoInfoSistema(bool forMailLink);

}  // namespace tessaro
