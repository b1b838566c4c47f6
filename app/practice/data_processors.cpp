/*
 * Converts an activity's processors between the stored codes text and rows, and runs their
 * editing. ModificaResponsabiliTrattamento takes both texts from the current BANCHEDATI row, lets
 * ScegliResponsabiliTrattamento show the dialog, and stores what comes back. The dialog calls
 * LeggiResponsabili on opening and ScriviResponsabili on OK, so those two must agree on the
 * format. The names are rebuilt from the codes and the offered list, not parsed back.
 */
#include "app/practice/data_processors.h"

#include <cctype>

#include "app/practice/data_processor_form.h"
#include "app/practice/link_routines.h"
#include "platform/data/field.h"
#include "platform/rtl/date_time_text.h"
#include "platform/rtl/sysutils.h"

namespace tessaro {
namespace {

// With keepEmpty the parts keep their positions: "12\t\tx" gives "12", "" and "x", and an empty
// text gives one empty part. Without it "12;;15" gives two parts. The separator must not be empty,
// or start would never advance.
std::vector<std::string> Dividi(const std::string& text, const std::string& separator,
                                bool keepEmpty) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    const std::string part = text.substr(start, end == std::string::npos ? end : end - start);
    if (keepEmpty || !part.empty()) parts.push_back(part);
    if (end == std::string::npos) return parts;
    start = end + separator.size();
  }
}

// The number in the text, ignoring what is not part of one; 0 without a number.
int32_t Numero(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (std::isdigit(static_cast<unsigned char>(c)) || (c == '-' && digits.empty())) digits += c;
  try {
    // A lone "-" is sorted out here because std::stoi would throw invalid_argument, which the
    // handler below does not cover; a number too large for int gives 0.
    return digits.empty() || digits == "-" ? 0 : std::stoi(digits);
  } catch (const std::out_of_range&) {
    return 0;
  }
}

platform::TDateTime Data(const std::string& text) {
  platform::TDateTime date = 0;
  if (!platform::TryStrToDate(text, date))
    throw platform::EConvertError("'" + text + "' is not a valid date");
  return date;
}

// The result points into offered and holds only while that list lives unchanged; null means the
// subject is not offered.
const std::string* Nome(const TListaValori& offered, int32_t subject) {
  for (const auto& [id, name] : offered)
    if (id == std::to_string(subject)) return &name;
  return nullptr;
}

}  // namespace

TListaValori ResponsabiliOfferti(TTabellePratica& tabelle) {
  TListaValori offered;
  auto subjects = TabellaSeparata(tabelle, "SOGGETTI");
  for (subjects->First(); !subjects->Eof(); subjects->Next())
    if (subjects->FieldByName("ESTERNO")->AsBoolean())
      offered.emplace_back(subjects->FieldByName("IDUNICO")->AsString(),
                           subjects->FieldByName("RAGIONESOCIALE")->AsString());
  return offered;
}

std::vector<TResponsabile> LeggiResponsabili(const std::string& codes) {
  std::vector<TResponsabile> rows;
  const bool lines = codes.find("\r\n") != std::string::npos;
  const bool tabs = codes.find('\t') != std::string::npos;
  // Neither tab nor CR LF means the older form: "12;15" gives subjects 12 and 15 without date or
  // subject matter.
  if (!lines && !tabs) {
    for (const std::string& element : Dividi(codes, ";", false))
      rows.push_back({Numero(element), 0, {}});
    return rows;
  }
  for (const std::string& line : lines ? Dividi(codes, "\r\n", false) : std::vector{codes}) {
    const std::vector<std::string> fields = Dividi(line, "\t", true);
    TResponsabile row;
    row.IdSoggetto = Numero(fields[0]);
    // 30/12/1899 is day zero of the TDateTime scale, so it is read as no date, like an empty
    // field.
    if (fields.size() > 1 && !fields[1].empty() && fields[1] != "30/12/1899")
      row.Data = Data(fields[1]);
    if (fields.size() > 2) row.Oggetto = fields[2].substr(0, 200);
    rows.push_back(row);
  }
  return rows;
}

void ScriviResponsabili(const std::vector<TResponsabile>& rows, const TListaValori& offered,
                        std::string& names, std::string& codes) {
  names.clear();
  codes.clear();
  for (const TResponsabile& row : rows) {
    const std::string* name = Nome(offered, row.IdSoggetto);
    if (name == nullptr) continue;
    // The separator goes in only before a further kept row, so a dropped one leaves no gap. Both
    // tabs are written even around empty fields: subject 15 alone gives "15\t\t", which
    // LeggiResponsabili recognises by its tabs.
    if (!codes.empty()) codes += "\r\n";
    codes += std::to_string(row.IdSoggetto) + "\t" +
             (row.Data == 0 ? std::string() : platform::FormatDateTime("dd/mm/yyyy", row.Data)) +
             "\t" + row.Oggetto;
    if (!names.empty()) names += "; ";
    names += *name;
  }
}

bool ScegliResponsabiliTrattamento(std::string& names, std::string& codes,
                                   const TListaValori& offered) {
  TResponsabiliTrattamentoForm form(codes, offered);
  if (form.exec() != QDialog::Accepted) return false;
  names = form.cResponsabili;
  codes = form.cIDResponsabili;
  return true;
}

void ModificaResponsabiliTrattamento(TTabellePratica& tabelle) {
  arca::TArcaTable& acts = *tabelle.ArcaTableBANCHEDATI;
  if (acts.IsEmpty()) return;
  std::string names = acts.FieldByName("RESPONSABILITRATTAMENTO")->AsString();
  std::string codes = acts.FieldByName("IDRESPONSABILITRATTAMENTO")->AsString();
  if (!ScegliResponsabiliTrattamento(names, codes, ResponsabiliOfferti(tabelle))) return;
  // Edit comes only after the OK, so cancelling leaves the row's state alone. If the row was
  // already being edited, Post also stores its pending changes.
  if (acts.State() != platform::dsEdit && acts.State() != platform::dsInsert) acts.Edit();
  acts.FieldByName("RESPONSABILITRATTAMENTO")->SetAsString(names);
  acts.FieldByName("IDRESPONSABILITRATTAMENTO")->SetAsString(codes);
  acts.Post();
}

}  // namespace tessaro
