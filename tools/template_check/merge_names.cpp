/*
 * Decides whether a variable named in a template can be filled when a given document command runs
 * the mail merge. FieldProblem tries variables and lists known by their full name first, then
 * splits the name at its first dot and checks it against a subject block or the command's driving
 * table. The command's dialog flag and key field decide which subjects exist. Comparisons are
 * exact, case included. The name lists are built at program start, so other static initialisers
 * must not call these functions.
 */
#include "merge_names.h"

#include <algorithm>
#include <vector>

namespace template_check {
namespace {

using Names = std::vector<std::string_view>;

bool Contains(const Names& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Fields of the practice tables (and of the document dialog's table IMPORTA) whose texts become
// field variables: of the driving table as TABLE.FIELD, of a subject block as PREFIX.FIELD.
const Names kDatiFields = {"RAGIONESOCIALE",
                           "IDUNICO",
                           "INDIRIZZO",
                           "COMUNE",
                           "PROVINCIA",
                           "CAP",
                           "CODICEFISCALE",
                           "PARTITAIVA",
                           "TRIBUNALE",
                           "REGIMP",
                           "REA",
                           "TELEFONO1",
                           "TELEFONO2",
                           "TELEFONO3",
                           "NOTETEL1",
                           "NOTETEL2",
                           "NOTETEL3",
                           "FAX",
                           "EMAIL",
                           "SITO",
                           "RAPPRESENTANTILEGALI",
                           "NOTE"};
const Names kSoggettiFields = {"RAGIONESOCIALE", "IDUNICO",     "TIPO",      "ESTERNO",
                               "INDIRIZZO",      "COMUNE",      "PROVINCIA", "CAP",
                               "CODICEFISCALE",  "PARTITAIVA",  "TELEFONO",  "CELLULARE",
                               "NOTETEL",        "NOTECELL",    "FAX",       "EMAIL",
                               "SITO",           "SELEZIONATO", "INCARICHI"};
const Names kImportaFields = {"RAGIONESOCIALE", "IDUNICO",   "INDIRIZZO",     "CAP",
                              "COMUNE",         "PROVINCIA", "CODICEFISCALE", "PARTITAIVA",
                              "SELEZIONATO"};
const Names kBanchedatiFields = {"PADRE",
                                 "ORDINE",
                                 "IDUNICO",
                                 "DESCRIZIONE",
                                 "NATURADATI",
                                 "TIPOTABELLA",
                                 "SUPPORTO",
                                 "CIFRATURA",
                                 "FINALITA",
                                 "INTERESSATI",
                                 "CATDATI",
                                 "DESTINATARI",
                                 "PAESIEXTRAUE",
                                 "NOTEPAESIEXTRAUE",
                                 "TERMINICANCELLAZIONE",
                                 "ACCILLFONTI",
                                 "MODINDFONTI",
                                 "CANCDATIFONTI",
                                 "ACCILLIMPATTO",
                                 "ACCILLPROBABILITA",
                                 "MODINDIMPATTO",
                                 "MODINDPROBABILITA",
                                 "CANCDATIIMPATTO",
                                 "CANCDATIPROBABILITA",
                                 "ANALISIRISCHI",
                                 "RESPONSABILITRATTAMENTO",
                                 "IDRESPONSABILITRATTAMENTO",
                                 "STAMPAANALISI",
                                 "STAMPAMISURE",
                                 "STAMPAINCARICATI",
                                 "DATACREAZIONE",
                                 "DATALASTUPDATE"};
const Names kIdBanchedatiFields = {"ID",           "IDSOGGETTO",   "SELEZIONATOL",
                                   "SELEZIONATOM", "SELEZIONATOI", "SELEZIONATOC"};

// Returns nullptr for an unknown table, which FieldProblem treats as having no fields.
const Names* TableFields(std::string_view table) {
  if (table == "DATI") return &kDatiFields;
  if (table == "SOGGETTI") return &kSoggettiFields;
  if (table == "IMPORTA") return &kImportaFields;
  if (table == "BANCHEDATI") return &kBanchedatiFields;
  if (table == "IDBANCHEDATI") return &kIdBanchedatiFields;
  return nullptr;
}

// Subject blocks: the controller's sentences and the subjects in their roles, each as a complete
// sentence (DATICOMPLETI) and field by field; every block but the controller's names its
// RAGIONESOCIALE field NOMINATIVO.
const Names kControllerSentences = {"DATICOMPLETI", "DATIPERCONTRATTO", "DATI"};
// IOUT is left out and tested by FieldProblem itself.
const Names kRolePrefixes = {"RMAN", "RAL", "RC", "INCARICATO", "RTDP", "RBKUP"};

// Lists that belong to the subject of a role.
struct RoleList {
  // The full name with its role prefix, so "RMAN.HARDWARE" being listed does not admit
  // "RAL.HARDWARE".
  std::string_view name;
  // Such a list is reported for every command, even one that chooses its role.
  bool always_empty;
};
const std::vector<RoleList> kRoleLists = {{"INCARICATO.TRATTAMENTI", false},
                                          {"RMAN.HARDWARE", false},
                                          {"RBKUP.BANCHEDATI", true},
                                          {"RC.HARDWARE", false},
                                          {"RAL.LUOGHI", false},
                                          {"IOUT.BANCHEDATI", true}};

// The role whose subject the command's key chooses for each copy.
std::string_view ChosenRole(std::string_view key_field) {
  // The number after INCARICHI_ does not follow the order of kRolePrefixes. A key not named here
  // gives the empty text, which equals no role prefix, so all role variables are reported for that
  // command.
  if (key_field == "INCARICHI_1") return "RMAN";
  if (key_field == "INCARICHI_2") return "RC";
  if (key_field == "INCARICHI_3") return "RAL";
  if (key_field == "INCARICHI_4") return "RBKUP";
  if (key_field == "IDRESPONSABILITRATTAMENTO") return "RTDP";
  if (key_field == "IDSOGGETTO") return "INCARICATO";
  return "";
}

// The practice-wide lists of the list generators.
const Names kGeneratedLists = {"REGISTROTRATTAMENTI.ELENCO",
                               "LUOGHI.ELENCO",
                               "HARDWARE.ELENCO",
                               "RISCHI.HARDWARE.ELENCO",
                               "RISCHI.SOFTWARE.ELENCO",
                               "RISCHI.LUOGHI.ELENCO",
                               "RISCHI.SOGGETTI.ELENCO",
                               "REGISTROTRATTAMENTI.INCARICATI.ELENCO",
                               "REGISTROTRATTAMENTI.DATIESTESI",
                               "RMAN.ELENCO",
                               "RC.ELENCO",
                               "FORMAZIONE.ELENCO",
                               "RISCHI.ELENCO",
                               "RISCHI.PREVENZIONI.ELENCO"};

// The contract of a data processor, read from the processors' key of a processing activity.
const Names kContractVariables = {"REGISTROTRATTAMENTI.DATACONTRATTO",
                                  "REGISTROTRATTAMENTI.OGGETTOCONTRATTO"};

// Merge-wide variables: today's date, the logo and the register selection of the dialog.
constexpr std::string_view kToday = "DATA-ODIERNA";
constexpr std::string_view kLogo = "LOGO";
constexpr std::string_view kSelectedActivities = "SELEZIONA-TRATTAMENTI";

// The angle brackets are part of the name and the letters are capitals: "<BOLD>" is known, "BOLD"
// and "<bold>" are not.
const Names kMarkupTags = {"<BOLD>",    "</BOLD>", "<UNDERLINE>", "</UNDERLINE>", "<ITALIC>",
                           "</ITALIC>", "<SMALL>", "</SMALL>",    "<BIG>",        "</BIG>"};

// The driving table's variables are named after it; the register is named REGISTROTRATTAMENTI,
// and a command that shows the dialog is driven by the dialog's table IMPORTA.
std::string_view DrivingTable(const DocumentCommand& command) {
  // The dialog flag wins over the command's own table. A command with the flag and table DATI
  // accepts $IMPORTA.COMUNE$ and refuses $DATI.COMUNE$.
  return command.form_show ? "IMPORTA" : command.table;
}

std::string_view VariableTableName(std::string_view table) {
  // With BANCHEDATI as the driving table, $REGISTROTRATTAMENTI.FINALITA$ is accepted and
  // $BANCHEDATI.FINALITA$ is not.
  return table == "BANCHEDATI" ? "REGISTROTRATTAMENTI" : table;
}

// True when `field` names a field of `fields`, RAGIONESOCIALE being called NOMINATIVO.
bool IsBlockField(std::string_view field, const Names& fields) {
  // Must come first, since the field lists do hold RAGIONESOCIALE and would accept it. So
  // $RC.NOMINATIVO$ is a field and $RC.RAGIONESOCIALE$ is not.
  if (field == "RAGIONESOCIALE") return false;
  return Contains(fields, field == "NOMINATIVO" ? "RAGIONESOCIALE" : field);
}

// Checks whether the field exists before whether the command provides its subject, so a misspelt
// field is reported as such for any command. Expects a prefix that FieldProblem has recognised as
// a subject block.
std::optional<std::string> SubjectBlockProblem(std::string_view prefix, std::string_view rest,
                                               const DocumentCommand& command) {
  const std::string whole = std::string(prefix) + "." + std::string(rest);
  if (prefix == "TITOLARE") {
    // The controller's block does not depend on the command and keeps the name RAGIONESOCIALE, so
    // $TITOLARE.NOMINATIVO$ is refused.
    if (Contains(kControllerSentences, rest) || Contains(kDatiFields, rest)) return std::nullopt;
    return "$" + whole + "$ is no field of the controller's block";
  }
  if (prefix == "SOGGETTO") {
    if (rest != "DATICOMPLETI" && !IsBlockField(rest, kImportaFields))
      return "$" + whole + "$ is no field of the dialog's subject block";
    if (!command.form_show) return "$" + whole + "$ exists only when the document dialog is shown";
    return std::nullopt;
  }
  // Looked up by the full name before the fields, because list names such as HARDWARE or LUOGHI
  // are not fields of a subject and would be refused as unknown.
  const auto list = std::find_if(kRoleLists.begin(), kRoleLists.end(),
                                 [&](const RoleList& l) { return l.name == whole; });
  if (list == kRoleLists.end() && rest != "DATICOMPLETI" && !IsBlockField(rest, kSoggettiFields))
    return "$" + whole + "$ is no field of the " + std::string(prefix) + " block";
  // Comes before the role test, so $RBKUP.BANCHEDATI$ is reported even for INCARICHI_4, which does
  // choose RBKUP.
  if (list != kRoleLists.end() && list->always_empty) return "$" + whole + "$ is always empty";
  // A command fills the block of one role at most. With key INCARICHI_2, $RC.EMAIL$ passes and
  // $RMAN.EMAIL$ is reported. No key chooses IOUT, so its fields end here for all commands.
  if (ChosenRole(command.key_field) != prefix)
    return "$" + whole + "$ names a subject that this document's command does not choose";
  return std::nullopt;
}

}  // namespace

bool IsGeneratedList(std::string_view name) {
  return Contains(kGeneratedLists, name);
}

bool IsMarkupTag(std::string_view tag) {
  return Contains(kMarkupTags, tag);
}

// Takes the name without its dollar signs and adds them for the message. An empty result means the
// command can fill the variable.
std::optional<std::string> FieldProblem(std::string_view name, const DocumentCommand& command) {
  const std::string field = "$" + std::string(name) + "$";
  // Must run before the split: $RMAN.ELENCO$ looks like a role field and
  // $REGISTROTRATTAMENTI.ELENCO$ like a table field, but ELENCO is in no field list, so both would
  // be refused further down.
  if (name == kToday || name == kLogo || IsGeneratedList(name)) return std::nullopt;
  if (name == kSelectedActivities) {
    if (command.form_show) return std::nullopt;
    return field + " is empty unless the document dialog is shown";
  }
  // Also ahead of the split, as these names carry the register's prefix but are not among its
  // fields. The key field decides here, not the driving table.
  if (Contains(kContractVariables, name)) {
    if (command.key_field == "IDRESPONSABILITRATTAMENTO") return std::nullopt;
    return field + " exists only for the data processors of a processing activity";
  }
  // Splits at the first dot, so any later dot stays in the field part, where no field name has
  // one.
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return field + " is no field of the mail merge";
  const std::string_view prefix = name.substr(0, dot);
  const std::string_view rest = name.substr(dot + 1);
  // Subject prefixes are settled here and never fall through to the driving table.
  if (prefix == "TITOLARE" || prefix == "SOGGETTO" || prefix == "IOUT" ||
      Contains(kRolePrefixes, prefix))
    return SubjectBlockProblem(prefix, rest, command);
  const std::string_view table = DrivingTable(command);
  const Names* fields = TableFields(table);
  // The prefix must be the name of this command's own driving table. For the command driven by
  // IDBANCHEDATI, $IDBANCHEDATI.IDSOGGETTO$ passes, while $SOGGETTI.EMAIL$ is refused although
  // both the table and the field exist.
  if (fields != nullptr && prefix == VariableTableName(table) && Contains(*fields, rest))
    return std::nullopt;
  return field + " is no field of the mail merge for this document";
}

}  // namespace template_check
