// The practice window's document commands that merge a shipped template, with the arguments each
// passes to the mail merge, and the association edition's own template folder.
#pragma once

#include <string_view>
#include <vector>

namespace template_check {

struct DocumentCommand {
  std::string_view button;         // main-window command
  std::string_view template_name;  // file name in the texts folder, without ".nrv"
  std::string_view key_field;      // cCampoId: empty, a key field or "INCARICHI_" + role number
  bool form_show;                  // lFormShow: the document dialog picks the subjects
  std::string_view table;          // the driving table (ArcaTableTEMP)
};

const std::vector<DocumentCommand>& DocumentCommands();

// The `Velmaro` edition reads every template from the texts folder + "Velmaro"; the build fills
// that folder with the edition's own sources and the base templates it has no source for.
inline constexpr std::string_view kVelmaroFolder = "Velmaro";

// Templates the `Velmaro` edition has in a wording of its own: those its template upgrades
// rewrite and the appointment whose document it renames to an authorisation.
const std::vector<std::string_view>& VelmaroTemplates();

const DocumentCommand* FindCommandByTemplate(std::string_view template_name);

}  // namespace template_check
