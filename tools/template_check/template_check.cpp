/*
 * Walks a template folder and its edition subfolder, compares the files found with the names the
 * document commands require, and runs each accepted source through the content checks. A source is
 * first tested for encoding, then parsed; its text blocks go in document order through the field,
 * tag and marker checks. The checks append to one shared problem list and carry on, so a single
 * run reports many faults. Only tag balance keeps state from block to block, which is why it needs
 * a closing call after the last one.
 */
#include "template_check.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "merge_names.h"
#include "tools/archive_seed/windows1252.h"

namespace template_check {
namespace {

bool IsFieldNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

// Dollar signs pair up from the left: in "$A$ and $B$" the names are A and B, and the text between
// the pairs is skipped.
void CheckFields(const TextBlock& block, const DocumentCommand& command,
                 std::vector<Problem>& problems) {
  const std::string& text = block.text;
  // With an odd count there is no telling which sign is the stray one, so no name in the block is
  // judged. An even count also guarantees that the search for a closing sign below succeeds.
  if (std::count(text.begin(), text.end(), '$') % 2 != 0) {
    problems.push_back({block.line, "a \"$\" has no partner in this paragraph"});
    return;
  }
  for (std::size_t open = text.find('$'); open != std::string::npos;) {
    const std::size_t close = text.find('$', open + 1);
    const std::string_view name(text.data() + open + 1, close - open - 1);
    if (name.empty() || !std::all_of(name.begin(), name.end(), IsFieldNameChar)) {
      problems.push_back({block.line, "\"$" + std::string(name) + "$\" is not a field name"});
    } else if (auto problem = FieldProblem(name, command)) {
      problems.push_back({block.line, *problem});
    }
    open = text.find('$', close + 1);
  }
}

// The merge pairs each opening tag with the first closing tag of its kind after it, across the
// whole document; a closing tag without an opening one stays in the text.
class TagBalance {
 public:
  void Check(const TextBlock& block, std::vector<Problem>& problems) {
    for (std::size_t lt = block.text.find('<'); lt != std::string::npos;
         lt = block.text.find('<', lt + 1)) {
      const std::size_t gt = block.text.find('>', lt);
      // Without a ">" the rest of the block is taken as the tag, so the message shows where it
      // began.
      const std::string tag =
          block.text.substr(lt, gt == std::string::npos ? std::string::npos : gt - lt + 1);
      if (!IsMarkupTag(tag)) {
        problems.push_back({block.line, "\"" + tag + "\" is not a formatting tag of the merge"});
        continue;
      }
      const bool closing = tag[1] == '/';
      // The kind keeps its ">": "<BOLD>" and "</BOLD>" both give "BOLD>", so they share one map
      // entry. The index into the tag relies on the markup test above having passed.
      const std::string kind = tag.substr(closing ? 2 : 1);
      auto& open_line = open_[kind];
      if (closing && open_line == 0) {
        problems.push_back({block.line, "\"" + tag + "\" closes no tag"});
      } else if (!closing && open_line != 0) {
        problems.push_back({block.line, "\"" + tag + "\" opens again before it was closed"});
      } else {
        // A repeated opening does not reach this line, so the entry keeps the line of the first
        // one.
        open_line = closing ? 0 : block.line;
      }
    }
  }

  // Call once, after the last block, because a tag may close in a later block than it opened.
  // Results come in order of kind, not of line.
  void Finish(std::vector<Problem>& problems) const {
    for (const auto& [kind, line] : open_)
      if (line != 0) problems.push_back({line, "\"<" + kind + "\" is never closed"});
  }

 private:
  std::map<std::string, int> open_;  // line of the open tag of each kind, 0 when none is open
};

void CheckMissingDataMarkers(const TextBlock& block, std::vector<Problem>& problems) {
  const std::string& text = block.text;
  for (std::size_t hash = text.find('#'); hash != std::string::npos;) {
    const std::size_t next = text.find('#', hash + 1);
    // A lone "#" is ordinary text.
    if (next == std::string::npos) break;
    const std::string_view between(text.data() + hash + 1, next - hash - 1);
    const bool marker = !between.empty() && std::all_of(between.begin(), between.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || c == '-';
    });
    if (marker && text.compare(hash, next - hash + 1, kMissingData) != 0) {
      problems.push_back({block.line, "\"" + text.substr(hash, next - hash + 1) +
                                          "\" is not the merge's missing-data marker"});
    }
    // A "#" that ended no marker may still start one. In "#1 #DATI-MANCANTI#" the first pair
    // encloses "1 ", so the search restarts at the second "#" and finds the real marker. After a
    // marker its closing "#" is used up and skipped.
    hash = marker ? text.find('#', next + 1) : next;
  }
}

// The first line holding a character without a Windows-1252 byte, or no valid UTF-8.
std::optional<Problem> FindUnencodable(std::string_view source) {
  std::string bytes;
  int line = 1;
  for (std::size_t start = 0; start < source.size(); ++line) {
    const std::size_t end = std::min(source.find('\n', start), source.size());
    const std::string_view text = source.substr(start, end - start);
    // Moves past the newline before the conversion; on a last line without one, start exceeds the
    // size and the loop ends.
    start = end + 1;
    const auto status = archive_seed::Utf8ToWindows1252(text, bytes);
    if (status == archive_seed::EncodeStatus::InvalidUtf8)
      return Problem{line, "the text is not valid UTF-8"};
    if (status == archive_seed::EncodeStatus::NotInWindows1252) {
      // `bytes` holds one byte per character before the one that failed.
      const auto is_lead = [&](std::size_t i) {
        return (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
      };
      std::size_t at = 0;
      // Counts lead bytes until the failing character. For "a€ř" two bytes were written, so the
      // third lead, at offset 4, is the one; the loop below then extends it over its continuation
      // byte to offset 6.
      for (std::size_t characters = 0;; ++at)
        if (is_lead(at) && characters++ == bytes.size()) break;
      std::size_t after = at + 1;
      while (after < text.size() && !is_lead(after)) ++after;
      return Problem{
          line, "\"" + std::string(text.substr(at, after - at)) + "\" has no Windows-1252 byte"};
    }
  }
  return std::nullopt;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Checks the sources directly in `folder` against the templates it must hold.
void CheckSources(const std::filesystem::path& root, const std::filesystem::path& folder,
                  const std::vector<std::string_view>& required,
                  const std::set<std::string>& allowed_other_entries,
                  std::vector<Finding>& findings) {
  const std::string relative = folder == root ? "" : folder.lexically_relative(root).string() + "/";
  std::set<std::string> present;
  std::error_code error;
  // If the folder cannot be opened, the error code is set and the loop has no entries, so each
  // required template is also reported missing.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string file_name = entry.path().filename().string();
    if (allowed_other_entries.count(file_name) != 0) continue;
    const std::string where = relative + file_name;
    if (!entry.is_regular_file() || entry.path().extension() != kSourceExtension) {
      findings.push_back({where, 0, "is not a template source"});
      continue;
    }
    const std::string name = entry.path().stem().string();
    // Recorded before the content checks, so a faulty template is not reported as missing too.
    present.insert(name);
    const DocumentCommand* command = FindCommandByTemplate(name);
    // Both tests matter: a name may belong to a command and still not be required in this folder.
    if (command == nullptr || std::find(required.begin(), required.end(), name) == required.end()) {
      findings.push_back({where, 0, "is named by no document command of this folder"});
      continue;
    }
    for (const Problem& problem : CheckTemplateSource(ReadFile(entry.path()), *command))
      findings.push_back({where, problem.line, problem.message});
  }
  if (error) findings.push_back({relative, 0, "cannot be read: " + error.message()});
  for (std::string_view name : required)
    if (present.count(std::string(name)) == 0)
      findings.push_back(
          {relative + std::string(name) + std::string(kSourceExtension), 0, "is missing"});
}

}  // namespace

std::vector<Problem> CheckTemplateSource(std::string_view source, const DocumentCommand& command) {
  std::vector<Problem> problems;
  // An encoding problem does not stop the check, but a parse error does, since the later checks
  // need the parsed title and blocks.
  if (auto problem = FindUnencodable(source)) problems.push_back(*problem);
  const ParseResult parsed = ParseTemplateSource(source);
  if (parsed.error) {
    problems.push_back(*parsed.error);
    return problems;
  }
  if (parsed.document.title != command.template_name)
    problems.push_back({1, "the title must be the template's name \"" +
                               std::string(command.template_name) + "\""});
  TagBalance tags;
  for (const TextBlock& block : parsed.document.blocks) {
    CheckFields(block, command, problems);
    tags.Check(block, problems);
    CheckMissingDataMarkers(block, problems);
  }
  tags.Finish(problems);
  return problems;
}

std::vector<Finding> CheckTemplateFolder(const std::filesystem::path& folder) {
  std::vector<Finding> findings;
  std::vector<std::string_view> base;
  for (const DocumentCommand& command : DocumentCommands()) base.push_back(command.template_name);
  // The edition folder is allowed here by name, otherwise it would be reported as not being a
  // source. Its own pass allows no extra entries.
  CheckSources(folder, folder, base, {"README.md", std::string(kVelmaroFolder)}, findings);
  CheckSources(folder, folder / kVelmaroFolder, VelmaroTemplates(), {}, findings);
  return findings;
}

}  // namespace template_check
