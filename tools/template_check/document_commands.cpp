/*
 * Ties document buttons to their template names and mail-merge arguments in fixed tables, and
 * finds a command by its template name. The tables are built on the first call and never change
 * afterwards, so references and pointers to their entries stay valid while the program runs. Their
 * string views point at literals, so a copied entry stays valid too.
 */
#include "document_commands.h"

#include <algorithm>

namespace template_check {

// Rows are filled by position: button, template, key field, dialog flag, table. A key field must
// be one that ChosenRole in merge_names.cpp knows, or the role variables of that template are
// reported. The rows that show the dialog have no key field, so they choose no role.
const std::vector<DocumentCommand>& DocumentCommands() {
  static const std::vector<DocumentCommand> commands = {
      {"btnStampaRegistroAttivitaTrattamento", "Registro delle attività di trattamento", "", false,
       "DATI"},
      {"btnStampaCorsi", "Pianificazione degli interventi formativi previsti", "", false, "DATI"},
      {"btnStampaIncaricoRTDP", "Conferimento di incarico al responsabile del trattamento dati",
       "IDRESPONSABILITRATTAMENTO", false, "BANCHEDATI"},
      {"btnStampaIncaricoRMAN", "Nomina dell'amministratore di sistema", "INCARICHI_1", false,
       "SOGGETTI"},
      {"btnStampaIncaricoRBKUP", "Nomina dell'incaricato al backup dei dati", "INCARICHI_4", false,
       "SOGGETTI"},
      {"btnStampaIncaricoRAL", "Nomina dell'incaricato al controllo e all'accesso ai locali",
       "INCARICHI_3", false, "SOGGETTI"},
      {"btnStampaIncaricoRC", "Nomina dell'incaricato alla custodia delle copie delle credenziali",
       "INCARICHI_2", false, "SOGGETTI"},
      {"btnStampaIncaricoTrattamento", "Affidamento di incarico al trattamento dei dati personali",
       "IDSOGGETTO", false, "IDBANCHEDATI"},
      {"btnStampaInformativaClienti", "Informativa sul trattamento dei dati personali (clienti)",
       "", true, "DATI"},
      {"btnStampaInformativaFornitori",
       "Informativa sul trattamento dei dati personali (fornitori)", "", true, "DATI"},
      {"btnStampaInformativaDipendenti",
       "Informativa sul trattamento dei dati personali (dipendenti e collaboratori)", "", true,
       "DATI"},
      {"btnStampaConsensoInformato", "Consenso informato al trattamento dei dati personali", "",
       true, "DATI"},
      {"btnPrivacyPolicy", "Privacy policy", "", false, "DATI"},
      {"btnStampaElencoDiritti", "Elenco integrale dei diritti dell'interessato", "", false,
       "DATI"},
      {"btnPrivacyPolicySito", "Privacy policy sito", "", false, "DATI"},
  };
  return commands;
}

// These names must match a template_name above letter for letter.
const std::vector<std::string_view>& VelmaroTemplates() {
  static const std::vector<std::string_view> names = {
      "Conferimento di incarico al responsabile del trattamento dati",
      "Consenso informato al trattamento dei dati personali",
      "Informativa sul trattamento dei dati personali (clienti)",
      "Informativa sul trattamento dei dati personali (dipendenti e collaboratori)",
      "Informativa sul trattamento dei dati personali (fornitori)",
      "Affidamento di incarico al trattamento dei dati personali",
  };
  return names;
}

// Compares the whole name, case included, so "Privacy policy" does not find "Privacy policy sito".
// Returns nullptr when no command merges the template.
const DocumentCommand* FindCommandByTemplate(std::string_view template_name) {
  const auto& commands = DocumentCommands();
  const auto it = std::find_if(commands.begin(), commands.end(), [&](const DocumentCommand& c) {
    return c.template_name == template_name;
  });
  return it == commands.end() ? nullptr : &*it;
}

}  // namespace template_check
