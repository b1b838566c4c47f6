/*
 * Collects the system name, processor, memory and screen size, and formats them as captioned lines
 * for plain text or a mail link. The facts come from text files under a root folder and from Qt; a
 * missing file or key gives an empty text or 0 instead of an error.
 */
#include "online/system_info.h"

#include <QGuiApplication>
#include <QScreen>
#include <fstream>

namespace tessaro {
namespace {

// The value after "key=" in os-release, without quotes.
std::string OsReleaseValue(const std::string& file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // The match is anchored at the line start and includes "=", so key "NAME" does not catch
    // "PRETTY_NAME=".
    if (line.rfind(key + "=", 0) != 0) continue;
    std::string value = line.substr(key.size() + 1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return "";
}

// The text after the ':' of the first line that starts with key ("model name\t: ...").
std::string ProcValue(const std::string& file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const size_t start = line.find_first_not_of(" \t", colon + 1);
    return start == std::string::npos ? "" : line.substr(start);
  }
  return "";
}

int64_t MemInfoMb(const std::string& file, const std::string& key) {
  // The colon keeps a longer name with the same beginning from matching.
  const std::string value = ProcValue(file, key + ":");
  try {
    // stoll stops at the blank before the unit: "16384000 kB" gives 16000.
    return value.empty() ? 0 : std::stoll(value) / 1024;  // kB
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

// root is joined to the paths without a separator, so it must end with a slash.
TInfoSistema LeggiInfoSistema(const std::string& root) {
  TInfoSistema info;
  info.ProductName = OsReleaseValue(root + "etc/os-release", "PRETTY_NAME");
  info.Cpu = ProcValue(root + "proc/cpuinfo", "model name");
  info.MemoriaTotaleMb = MemInfoMb(root + "proc/meminfo", "MemTotal");
  info.MemoriaDisponibileMb = MemInfoMb(root + "proc/meminfo", "MemAvailable");
  // The screen can be queried only under a GUI application; without one the size fields keep their
  // initial values.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      info.LarghezzaSchermo = screen->size().width();
      info.AltezzaSchermo = screen->size().height();
    }
  }
  return info;
}

std::string TestoSistemaOperativo(const TInfoSistema& info) {
  return info.ServicePack.empty() ? info.ProductName : info.ProductName + " " + info.ServicePack;
}

std::string TestoInfoSistema(const TInfoSistema& info, bool forMailLink) {
  // "%0D%0A" is the percent-encoded form of the same line break, for use inside a link.
  const std::string separator = forMailLink ? "%0D%0A" : "\r\n";
  const auto line = [](const std::string& caption, const std::string& value) {
    std::string text = caption + ": " + value;
    // Breaks inside a value become blanks, so each entry stays on one line.
    for (char& c : text)
      if (c == '\r' || c == '\n') c = ' ';
    return text;
  };
  return line("Sistema operativo", TestoSistemaOperativo(info)) + separator +
         line("CPU", info.Cpu) + separator +
         line("Memoria totale", std::to_string(info.MemoriaTotaleMb) + " Mb.") + separator +
         line("Memoria disponibile", std::to_string(info.MemoriaDisponibileMb) + " Mb.") +
         separator +
         line("Risoluzione schermo",
              std::to_string(info.LarghezzaSchermo) + " x " + std::to_string(info.AltezzaSchermo)) +
         separator + line("Internet Explorer", info.InternetExplorer) + separator +
         line("BDE", info.BDE) + separator + line("ADO", info.ADO);
}

std::string TestoInfoSistema(bool forMailLink) {
  return TestoInfoSistema(LeggiInfoSistema(), forMailLink);
}

}  // namespace tessaro
