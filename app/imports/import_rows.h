// What every import of subjects shares: the text of an import file in the encoding it carries,
// and the rows an import appends to its target table, which it removes again (and only those)
// when it is cancelled or fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/components/arca_table.h"

namespace tessaro {

// Bytes of an import as UTF-8: kept when they are valid UTF-8 (a byte-order mark dropped),
// otherwise read as Windows-1252.
std::string DecodificaTesto(std::string_view bytes);

// The file's text as UTF-8: UTF-8 with or without a byte-order mark when the bytes are valid
// UTF-8, otherwise Windows-1252. Raises Exception when the file cannot be read.
std::string LeggiTestoImportazione(const std::string& fileName);

// The rows appended through Aggiungi (appended and posted in the target table); unless Conferma
// ran, the destructor deletes exactly those rows (found by IDUNICO) and nothing else.
class TRigheImportate {
 public:
  explicit TRigheImportate(arca::TArcaTable& target) : FTarget(target) {}
  ~TRigheImportate();
  TRigheImportate(const TRigheImportate&) = delete;
  TRigheImportate& operator=(const TRigheImportate&) = delete;

  // Appends a row; the caller sets its fields and calls Registra.
  void Aggiungi();
  // Posts the row started by Aggiungi and remembers it.
  void Registra();
  // Drops the row started by Aggiungi.
  void Scarta();
  // Keeps the rows.
  void Conferma() { FConfermate = true; }
  // Deletes the remembered rows now.
  void Annulla();

  int Numero() const { return int(FIds.size()); }
  const std::vector<int32_t>& Ids() const { return FIds; }

 private:
  arca::TArcaTable& FTarget;
  std::vector<int32_t> FIds;
  bool FConfermate = false;
};

// Sets the target field when the table has it (the text cut to the field's size by the field).
void ImpostaCampo(arca::TArcaTable& target, const std::string& field, const std::string& value);

}  // namespace tessaro
