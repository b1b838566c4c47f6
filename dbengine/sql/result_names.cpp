// Result names of the columns of a query: the AS name, or a name built from the field name and
// the aggregate, made unique with a numeric suffix.
#include <algorithm>
#include <string>

#include "dbengine/sql/data_query.h"
#include "dbengine/storage/locale/locale_compare.h"

namespace arca {

namespace {

constexpr size_t kMaxResultNameLength = 60;

std::string_view CalculationPrefix(TResultCalculation calculation) {
  switch (calculation) {
    case rcSum:
      return "Sum Of ";
    case rcRunSum:
      return "Running Sum Of ";
    case rcMin:
      return "Min Of ";
    case rcMax:
      return "Max Of ";
    case rcAvg:
      return "Average Of ";
    case rcStdDev:
      return "StdDev Of ";
    case rcCount:
      return "Count Of ";
    case rcList:
      return "List Of ";
    default:
      return {};
  }
}

// The last characters of the text, at most count of them.
std::string_view LastCharacters(std::string_view text, size_t count) {
  return text.size() > count ? text.substr(text.size() - count) : text;
}

}  // namespace

// Adds "_" and the number, dropping leading characters if the result would pass 60. A name of 60
// characters with number 12 keeps its last 57 and gains "_12", so the suffix that tells names
// apart is not cut.
std::string TDataQuery::AppendNameSuffix(std::string_view Name, int32_t Number) {
  const std::string suffix = "_" + std::to_string(Number);
  const size_t room = kMaxResultNameLength - suffix.size();
  std::string name(Name.size() + suffix.size() > kMaxResultNameLength ? LastCharacters(Name, room)
                                                                      : Name);
  return name + suffix;
}

// Names are compared in upper case, so names differing only in case count as the same. Entries of
// a taken set must be made with this function.
std::string TDataQuery::ResultNameKey(std::string_view Name) {
  std::string key(Name);
  LocaleUpperCase(UserDefaultLocaleID, key);
  return key;
}

// Starts from the given name, or else builds one: a Qty field under SUM gives "Sum Of Qty", an
// expression without an aggregate gives "Expression". Taken must hold keys from ResultNameKey; the
// caller adds the new name itself.
std::string TDataQuery::UniqueResultName(std::string_view FieldName, std::string_view GivenName,
                                         TResultCalculation Calculation,
                                         const std::unordered_set<std::string>& Taken) {
  std::string base(LastCharacters(GivenName, kMaxResultNameLength));
  if (base.empty()) {
    if (!FieldName.empty())
      base = std::string(CalculationPrefix(Calculation)) + std::string(FieldName);
    else if (Calculation == rcNone)
      base = "Expression";
    else if (Calculation == rcList)
      base = "List of Expr";
    else
      base = std::string(CalculationPrefix(Calculation)) + "Expr";
  }
  auto taken = [&](const std::string& name) {
    const std::string key = ResultNameKey(name);
    // These two names are refused even when no column has them, so a field called RecordID appears
    // in the result as RecordID_1.
    return key == "RECORDID" || key == "RECORDHASH" || Taken.count(key) != 0;
  };
  std::string name = base;
  // The suffix is added to the base each time, not to the last attempt, giving Name, Name_1,
  // Name_2 and not Name_1_2.
  for (int32_t number = 1; taken(name); ++number) name = AppendNameSuffix(base, number);
  return name;
}

// Builds a name against the columns before Column only, so the column itself and those after it do
// not count as conflicts. A Column past the end takes in all of them.
std::string TDataQuery::MakeResultName(std::string_view FieldName, std::string_view GivenName,
                                       size_t Column, TResultCalculation Calculation) const {
  std::unordered_set<std::string> taken;
  for (size_t i = 0; i < std::min(Column, FResultFields.size()); ++i)
    taken.insert(ResultNameKey(FResultFields[i]->FResultName));
  return UniqueResultName(FieldName, GivenName, Calculation, taken);
}

}  // namespace arca
