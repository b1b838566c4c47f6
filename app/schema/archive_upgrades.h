// The upgrades of the archive database and of the installed templates, gated by the table user
// versions of DESTINATARI and AUTOUPDATE in cSystemPath, run once at start-up in this order:
// recipients to 2.1, templates to 2.0, templates to 3.0, recipients to 2.2.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tessaro {

// The template-maintenance actions the template upgrades run on one template file each.
struct TAzioniTestiBase {
  // Renumbers the paragraphs that begin with the texts "1", "2", ... followed by listChar.
  std::function<void(const std::string& file, const std::vector<std::string>& paragraphs,
                     const std::string& listChar, bool indent)>
      RinumeraTestiBase;
  // Renumbers them "a", "b", ... (upper case: "A", "B", ...).
  std::function<void(const std::string& file, const std::vector<std::string>& paragraphs,
                     const std::string& listChar, bool indent, bool upperCase)>
      RinumeraAlfaTestiBase;
  // Replaces every occurrence of a text.
  std::function<void(const std::string& file, const std::string& text,
                     const std::string& replacement)>
      SostituisciInTestiBase;
};

// The four upgrades. The template ones run only when their actions are given (otherwise they wait,
// unstamped, for a start that has them); an exception inside one action is swallowed and the next
// runs. baseFolder is the template folder without the Velmaro edition's suffix. Raises the engine's
// error when a version cannot be read or stamped; that upgrade then runs again next time.
void AggiornaArchivi(const std::string& systemPath, const std::string& baseFolder,
                     const TAzioniTestiBase& azioni);

// cTestiPath without the suffix "Velmaro" that the Velmaro edition appends (the Corbeno suffix
// stays).
std::string CartellaBaseTesti();

}  // namespace tessaro
