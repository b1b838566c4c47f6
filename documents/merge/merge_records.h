// Which records of the driving table a merge prints and the keys each one gives: every key stands
// for one copy of the template.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class TDataSet;
}

namespace tessaro {

constexpr const char* kCampoIncarichi = "INCARICHI";
constexpr const char* kCampoResponsabili = "IDRESPONSABILITRATTAMENTO";

// The key field of the merge and the role it prints: a role selector "INCARICHI_" + n gives the
// field INCARICHI and role n (0 when n is no number); any other key field role 1.
struct TChiaveStampa {
  std::string cCampoId;
  int32_t nIncarico = 1;
};
TChiaveStampa ChiaveStampa(const std::string& cCampoId);

// The text of the record's field; empty when the record has no such field.
std::string TestoCampo(const platform::TDataSet& record, const std::string& name);
// True when the record has the flag and it is set.
bool CampoVero(const platform::TDataSet& record, const std::string& name);

// The text as an integer; a text that is not one gives 0.
int32_t InteroTollerante(const std::string& text);

// The text by which a record is recognised among the printed keys: the key field's text, for the
// roles the record's IDUNICO.
std::string TestoChiaveRecord(const platform::TDataSet& table, const std::string& cCampoId);

// True when the current record qualifies: records below the top of a tree (PADRE below 1, or an
// empty key) only with lStampaPadreZero; a key not printed yet; for link rows with access flags,
// at least one flag set.
bool RecordDaStampare(const platform::TDataSet& table, const std::string& cCampoId,
                      bool lStampaPadreZero, const std::vector<std::string>& printedKeys);

// The keys of the current record: for a role, its IDUNICO when the role's bit of INCARICHI is set
// (role 1 the value 8 ... role 4 the value 1), else none; for the data processors the pieces of
// their key text; for any other key field its text; without key field the single key "0".
std::vector<std::string> ChiaviRecord(const platform::TDataSet& table, const TChiaveStampa& chiave);

// The data processors' key text split into keys: at each CR LF when it holds one, whole when it
// holds a tab but no CR LF, otherwise at each ";"; empty pieces are dropped.
std::vector<std::string> ChiaviResponsabili(const std::string& text);

// A text split at every occurrence of the separator, empty pieces kept.
std::vector<std::string> Dividi(const std::string& text, const std::string& separator);

}  // namespace tessaro
