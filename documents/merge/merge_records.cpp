/*
 * Decides which records of the driving table are printed and under which keys. ChiaveStampa first
 * splits the key field's name into field and role, RecordDaStampare then accepts or refuses the
 * current record, and ChiaviRecord gives its keys. These functions read the current record without
 * moving the table, and the text helpers turn a missing field or a bad number into an empty text
 * or 0.
 */
#include "documents/merge/merge_records.h"

#include <algorithm>
#include <charconv>

#include "platform/data/dataset.h"
#include "platform/data/field.h"

namespace tessaro {
namespace {

constexpr const char* kSelezioni[] = {"SELEZIONATOL", "SELEZIONATOM", "SELEZIONATOI",
                                      "SELEZIONATOC"};

}  // namespace

std::string TestoCampo(const platform::TDataSet& record, const std::string& name) {
  const platform::TField* field = name.empty() ? nullptr : record.FindField(name);
  return field != nullptr ? field->Text() : std::string();
}

bool CampoVero(const platform::TDataSet& record, const std::string& name) {
  const platform::TField* field = record.FindField(name);
  return field != nullptr && !field->IsNull() && field->AsBoolean();
}

TChiaveStampa ChiaveStampa(const std::string& cCampoId) {
  const std::string prefix = std::string(kCampoIncarichi) + "_";
  // Searching backwards from position 0 tests only the start of the text. "INCARICHI_2" gives role
  // 2; "INCARICHI_x" gives role 0, for which ChiaviRecord returns no key.
  if (cCampoId.rfind(prefix, 0) != 0) return {cCampoId, 1};
  return {kCampoIncarichi, InteroTollerante(cCampoId.substr(prefix.size()))};
}

int32_t InteroTollerante(const std::string& text) {
  const std::size_t start = text.find_first_not_of(' ');
  const std::size_t end = text.find_last_not_of(' ');
  if (start == std::string::npos) return 0;
  // The plus sign is skipped by hand because from_chars does not accept one.
  const char* first = text.data() + start + (text[start] == '+' ? 1 : 0);
  const char* last = text.data() + end + 1;
  int32_t value = 0;
  const auto [rest, error] = std::from_chars(first, last, value);
  // The number must fill the whole trimmed text: " +12 " gives 12, while "12a" and a value too
  // large for 32 bits give 0.
  return error == std::errc() && rest == last ? value : 0;
}

std::string TestoChiaveRecord(const platform::TDataSet& table, const std::string& cCampoId) {
  // INCARICHI holds role bits that several records can share, so the record's own number
  // identifies it instead.
  return TestoCampo(table, cCampoId == kCampoIncarichi ? "IDUNICO" : cCampoId);
}

bool RecordDaStampare(const platform::TDataSet& table, const std::string& cCampoId,
                      bool lStampaPadreZero, const std::vector<std::string>& printedKeys) {
  const platform::TField* padre = table.FindField("PADRE");
  if (padre != nullptr && !lStampaPadreZero &&
      (padre->AsInteger() < 1 || TestoCampo(table, cCampoId).empty()))
    return false;
  if (!cCampoId.empty()) {
    const std::string key = TestoChiaveRecord(table, cCampoId);
    if (std::find(printedKeys.begin(), printedKeys.end(), key) != printedKeys.end()) return false;
  }
  // The first flag stands for all four: a table without it is taken to have no flags, and its
  // record qualifies.
  if (table.FindField(kSelezioni[0]) == nullptr) return true;
  return std::any_of(std::begin(kSelezioni), std::end(kSelezioni),
                     [&](const char* name) { return CampoVero(table, name); });
}

std::vector<std::string> ChiaviRecord(const platform::TDataSet& table,
                                      const TChiaveStampa& chiave) {
  if (chiave.cCampoId.empty()) return {"0"};
  if (chiave.cCampoId == kCampoIncarichi) {
    const platform::TField* incarichi = table.FindField(kCampoIncarichi);
    if (incarichi == nullptr || chiave.nIncarico < 1 || chiave.nIncarico > 4) return {};
    // Role 1 tests 8, role 2 tests 4, role 3 tests 2 and role 4 tests 1, so INCARICHI 10 holds
    // roles 1 and 3. The range check above keeps the shift valid.
    const int32_t bit = 8 >> (chiave.nIncarico - 1);
    if (incarichi->IsNull() || (incarichi->AsInteger() & bit) == 0) return {};
    return {TestoCampo(table, "IDUNICO")};
  }
  if (chiave.cCampoId == kCampoResponsabili)
    return ChiaviResponsabili(TestoCampo(table, kCampoResponsabili));
  return {TestoCampo(table, chiave.cCampoId)};
}

std::vector<std::string> ChiaviResponsabili(const std::string& text) {
  std::vector<std::string> pieces;
  // CR LF is tested first because its lines may hold tabs themselves. A single text with tabs
  // stays whole, as TGeneratore splits it later; "3;5;" gives "3" and "5".
  if (text.find("\r\n") != std::string::npos)
    pieces = Dividi(text, "\r\n");
  else if (text.find('\t') != std::string::npos)
    pieces = {text};
  else
    pieces = Dividi(text, ";");
  std::erase_if(pieces, [](const std::string& piece) { return piece.empty(); });
  return pieces;
}

std::vector<std::string> Dividi(const std::string& text, const std::string& separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // The separator must not be empty, or the search would stand still.
  for (std::size_t at; (at = text.find(separator, start)) != std::string::npos;
       start = at + separator.size())
    pieces.push_back(text.substr(start, at - start));
  // The rest is added even when empty, so the result has at least one piece.
  pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace tessaro
