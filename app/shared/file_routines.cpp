/*
 * Tests, searches, deletes and opens files, and builds names for new ones. Most routines work on
 * the file system directly and treat failure as a plain negative or empty result, while
 * FileContieneTesto raises an exception and ApriFile shows a message. ApriFile depends on
 * MotivoErroreApertura, whose empty answer means that there is nothing to report.
 */
#include "app/shared/file_routines.h"

#include <dirent.h>
#include <fnmatch.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <memory>

#include "platform/rtl/sysutils.h"
#include "platform/rtl/text_utils.h"
#include "platform/ui/message_boxes.h"
#include "platform/win/shell.h"

#ifndef TESSARO_VERSION_TEXT
// Used when the build does not define the version itself.
#define TESSARO_VERSION_TEXT "0.0.0.0"
#endif

namespace tessaro {
namespace {

// Follows symbolic links, so a link to a file counts as a file. An empty path or a failed stat
// gives false.
bool StatIs(const std::string& path, mode_t kind) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == kind;
}

int RemoveEntry(const char* path, const struct stat*, int, FTW*) {
  std::remove(path);  // a failure leaves the entry and goes on
  return 0;
}

// "*.*" takes names without a dot too, which fnmatch would refuse. Other masks ignore case, so
// "*.pdf" finds "A.PDF".
bool MatchesMask(const std::string& mask, const char* name) {
  if (mask == "*.*") return true;
  return ::fnmatch(mask.c_str(), name, FNM_CASEFOLD) == 0;
}

std::string ExtensionOf(const std::string& path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder name: "/a.b/file" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = path.substr(dot);
  for (char& c : extension) c = platform::UpCase(c);
  return extension;
}

}  // namespace

bool EsisteFile(const std::string& path) {
  return StatIs(path, S_IFREG);
}

bool EsisteCartella(const std::string& path) {
  return StatIs(path, S_IFDIR);
}

// Paths of three characters or fewer are refused, which keeps a root folder from being emptied.
// FTW_DEPTH visits the contents before their folder, since only an empty folder can be removed,
// and FTW_PHYS removes links without following them.
void EliminaCartella(const std::string& path) {
  if (path.size() <= 3 || !EsisteCartella(path)) return;
  ::nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Appends to the list without clearing it; a folder that cannot be opened adds nothing. Subfolders
// are searched after the reading ends, so a folder's own matches come before those beneath it.
void CercaFile(const std::string& folder, const std::string& mask, std::vector<std::string>& list,
               bool subfolders) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return;
  std::vector<std::string> children;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (MatchesMask(mask, entry->d_name)) list.push_back(folder + "/" + name);
    if (subfolders && name != "." && name != "..") {
      struct stat info {};
      const std::string path = folder + "/" + name;
      // Using lstat keeps linked folders out of the search, so a link back to a parent cannot
      // cause endless recursion.
      if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) children.push_back(path);
    }
  }
  for (const std::string& child : children) CercaFile(child, mask, list, true);
}

// Compares line by line, so a text containing a line break is not found. An empty text is found in
// any file that has at least one line.
bool FileContieneTesto(const std::string& text, const std::string& fileName) {
  std::ifstream file(fileName, std::ios::binary);
  if (!file) throw platform::Exception("Impossibile aprire il file " + fileName);
  for (std::string line; std::getline(file, line);) {
    // Drops the carriage return of Windows line ends, which getline leaves in place.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

std::string MotivoErroreApertura(int32_t shellResult, const std::string& path) {
  switch (shellResult) {
    case 0:
      return "Risorse di sistema esaurite";
    case 2:
      return "File non trovato";
    case 3:
      return "Percorso del file non valido";
    case 5:
      return "Accesso al file non consentito";
    case 8:
      return "Memoria esaurita";
    case 11:
      return "Formato EXE non valido";
    case 26:
      return "Violazione della condivisione";
    case 27:
      return "Associazione file incompleta";
    case 28:
      return "Transazione scaduta";
    case 29:
      return "Transazione fallita";
    case 30:
      return "Transazione non completata (DDE busy)";
    case 32:
      return "Una DLL richiesta non è stata trovata";
    case 31: {
      // The extension arrives in upper case with its dot, so the names compared here must be
      // written that way.
      const std::string extension = ExtensionOf(path);
      if (extension == ".PDF") return "Acrobat Reader non installato correttamente";
      if (extension == ".NRV") return "Penndra non installato correttamente";
      if (extension == ".VESK") return "Vesk II non installato correttamente";
      if (extension == ".196") return "Quorle196 non installato correttamente";
      return "Nessun programma associato a questo tipo di file (" + extension + ")";
    }
    default:
      return "";
  }
}

void ApriFile(const std::string& path) {
  const std::string reason = MotivoErroreApertura(platform::Shell().Open(path), path);
  if (!reason.empty()) platform::MostraErrore("Impossibile avviare il file\r\n" + reason);
}

std::string NomeFileDocumento(const std::string& base, const std::string& extension) {
  const auto gone = [](const std::string& name) {
    if (!EsisteFile(name)) return true;
    std::remove(name.c_str());
    return !EsisteFile(name);
  };
  std::string name = base + "." + extension;
  // A file already bearing the name is deleted so that the name can be used again. Only if it
  // survives is a number tried: "lettera.doc", then "lettera (1).doc".
  for (int k = 1; !gone(name); ++k) name = base + " (" + std::to_string(k) + ")." + extension;
  std::string result;
  int quotes = 0;
  for (const char c : name) {
    if (c != '"') {
      result += c;
      continue;
    }
    ++quotes;
    // The first quote opens, the second closes and later ones become apostrophes: a "b" "c" turns
    // into a «b» 'c'.
    result += quotes == 1 ? "«" : quotes == 2 ? "»" : "'";
  }
  return result;
}

// Makes one path component out of free text: "12/2024" becomes "12-2024".
std::string ParteNomeFile(const std::string& text) {
  std::string part;
  for (const char c : text) {
    // The cast matters where char is signed: UTF-8 bytes of accented letters would be negative and
    // be dropped as control characters.
    if (static_cast<unsigned char>(c) < ' ') continue;
    part += c == '/' || c == '\\' ? '-' : c;
  }
  // Also covers an empty result. Names such as "." and ".." would point to folders.
  if (part.find_first_not_of('.') == std::string::npos) return "_";
  return part;
}

std::string VersioneProgramma() {
  return TESSARO_VERSION_TEXT;
}

}  // namespace tessaro
