/*
 * Holds one registry root in memory as a list of keys with their values, read from and written to
 * text. Load and Parse build the list, the other methods search or change it, and changes stay in
 * memory until Save. Keys are looked up through FindKey, which ignores outer backslashes and ASCII
 * case, so a key is stored once whatever its spelling. Comments and ignored lines are not kept, so
 * saving a loaded file drops them.
 */
#include "platform/win/registry_file.h"

#include <strings.h>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/rtl/sysutils.h"
#include "platform/win/durable_file.h"

namespace platform {
namespace {

// "\SOFTWARE\Norvel\" -> "SOFTWARE\Norvel".
std::string NormalizedKey(const std::string& key) {
  std::size_t first = key.find_first_not_of('\\');
  if (first == std::string::npos) return {};
  std::size_t last = key.find_last_not_of('\\');
  return key.substr(first, last - first + 1);
}

bool SameName(const std::string& a, const std::string& b) {
  // Without the size test "Soft" would match "Software", as only a.size() characters are compared.
  return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Key names hold no bracket or line break; value names no '=' or line break and do not start
// like a key or comment line.
void CheckName(const std::string& name, bool valueName) {
  // These characters would change how Parse splits the text: a value named "a=b" holding "c" would
  // be read back as "a" holding "b=c".
  const bool valid =
      valueName ? name.find_first_of("=\r\n") == std::string::npos &&
                      (name.empty() || (name[0] != '[' && name[0] != ';' && name[0] != '#'))
                : name.find_first_of("[]\r\n") == std::string::npos;
  if (!valid) throw Exception(Format("Nome non valido nel registro: %s", name.c_str()));
}

// The backslash is doubled so that "C:\new" is stored as "C:\\new"; written as it is, its "\n"
// would be read back as a line break.
std::string Escaped(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Unescaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the end stays as it is; an unknown pair such as "\q" loses its
    // backslash.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    out += next == 'r' ? '\r' : next == 'n' ? '\n' : next;
  }
  return out;
}

}  // namespace

TRegistryFile TRegistryFile::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return {};
    RaiseFileError("Impossibile leggere", path);
  }
  std::ostringstream text;
  text << in.rdbuf();
  return Parse(text.str());
}

void TRegistryFile::Save(const std::string& path, mode_t mode) const {
  WriteFileReplacing(path, Text(), mode);
}

TRegistryFile TRegistryFile::Parse(const std::string& text) {
  TRegistryFile file;
  TKey* current = nullptr;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[' && line.back() == ']') {
      file.CreateKey(line.substr(1, line.size() - 2));
      // Looked up again after each CreateKey, because growing FKeys can move the keys and leave an
      // older pointer dangling. A repeated header continues the earlier key.
      current = file.FindKey(line.substr(1, line.size() - 2));
      continue;
    }
    const auto equals = line.find('=');
    if (current == nullptr || equals == std::string::npos) continue;
    // A name repeated within a key is stored again, and Value returns the first.
    current->Values.emplace_back(line.substr(0, equals), Unescaped(line.substr(equals + 1)));
  }
  return file;
}

std::string TRegistryFile::Text() const {
  std::string text;
  for (const TKey& key : FKeys) {
    if (!text.empty()) text += '\n';
    text += '[' + key.Name + "]\n";
    for (const auto& [name, value] : key.Values) text += name + '=' + Escaped(value) + '\n';
  }
  return text;
}

TRegistryFile::TKey* TRegistryFile::FindKey(const std::string& key) {
  const std::string name = NormalizedKey(key);
  for (TKey& k : FKeys)
    if (SameName(k.Name, name)) return &k;
  return nullptr;
}

const TRegistryFile::TKey* TRegistryFile::FindKey(const std::string& key) const {
  // The cast does no harm to a const object because the other FindKey only reads.
  return const_cast<TRegistryFile*>(this)->FindKey(key);
}

bool TRegistryFile::KeyExists(const std::string& key) const {
  if (FindKey(key) != nullptr) return true;
  // A key exists also as the parent of a key below it.
  const std::string prefix = NormalizedKey(key) + "\\";
  // The prefix ends in '\', so with "SOFTWARE\Foo" stored, "software" exists but "SOFT" does not.
  for (const TKey& k : FKeys)
    if (k.Name.size() > prefix.size() && SameName(k.Name.substr(0, prefix.size()), prefix))
      return true;
  return false;
}

// The pointer refers into FKeys and should be used only until the registry is next changed.
const std::string* TRegistryFile::Value(const std::string& key, const std::string& name) const {
  const TKey* k = FindKey(key);
  if (k == nullptr) return nullptr;
  for (const auto& [n, value] : k->Values)
    if (SameName(n, name)) return &value;
  return nullptr;
}

void TRegistryFile::CreateKey(const std::string& key) {
  if (FindKey(key) != nullptr) return;
  const std::string name = NormalizedKey(key);
  CheckName(name, false);
  FKeys.push_back({name, {}});
}

void TRegistryFile::SetValue(const std::string& key, const std::string& name,
                             const std::string& value) {
  // Checked before CreateKey, so that an invalid value name leaves no new empty key behind.
  CheckName(name, true);
  CreateKey(key);
  TKey* k = FindKey(key);
  for (auto& [n, v] : k->Values) {
    if (SameName(n, name)) {
      v = value;
      return;
    }
  }
  k->Values.emplace_back(name, value);
}

}  // namespace platform
