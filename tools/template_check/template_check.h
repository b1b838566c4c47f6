// Checks the template sources shipped with the program: each file is well-formed in the source
// subset, encodes in Windows-1252, is titled with its own name, uses only fields, formatting tags
// and missing-data markers that the mail merge gives a value for the command that uses it, and
// every template that a document command names exists.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "document_commands.h"
#include "html_subset.h"

namespace template_check {

// Extension of a template source; the build turns "NAME.html" into "NAME.nrv".
inline constexpr std::string_view kSourceExtension = ".html";

struct Finding {
  std::string file;  // path relative to the checked folder
  int line;          // 0 when the finding concerns the file as a whole
  std::string message;
};

// The problems of one template source merged by `command`.
std::vector<Problem> CheckTemplateSource(std::string_view source, const DocumentCommand& command);

// The problems of a templates folder: its base templates and the `Velmaro` edition's folder.
std::vector<Finding> CheckTemplateFolder(const std::filesystem::path& folder);

}  // namespace template_check
