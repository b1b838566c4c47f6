// The names the mail merge replaces in a template, and which of them have a meaningful value for a
// given document command. Every list lives in merge_names.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "document_commands.h"

namespace template_check {

// Why the merge of `command` would not give "$name$" a meaningful value; nothing when it does.
std::optional<std::string> FieldProblem(std::string_view name, const DocumentCommand& command);

// True for the practice-wide lists built by the list generators (register, places, hardware,
// risks, administrators, keepers of credentials, training, persons in charge).
bool IsGeneratedList(std::string_view name);

// True for "<BOLD>" ... "</BIG>": the plain-text formatting tags the merge turns into formatting.
bool IsMarkupTag(std::string_view tag);

// The text the merge writes, and templates may hold, where data the consultant must add is missing.
inline constexpr std::string_view kMissingData = "#DATI-MANCANTI#";

}  // namespace template_check
