// libFuzzer target over the readers of outside bytes: table streams and database backups. The
// first byte picks the reader: 0, 1 or 2 loads the rest as a stream in that mode into a table of
// each kind of field; 3 reads the rest as a backup file (its information, then a restore into the
// in-memory database). Engine errors are the expected answer to bad input; anything else (a crash,
// a sanitizer report, a hang) is a finding.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dbengine/components/arca_engine.h"
#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/format/index_definition.h"
#include "dbengine/storage/values/data_types.h"
#include "platform/rtl/string_list.h"

namespace {

using namespace arca;

TFieldDefinition Field(int16_t Number, const char* Name, uint8_t DataType, uint8_t SubType = 0,
                       uint16_t Length = 0) {
  TFieldDefinition field;
  field.FieldNum = Number;
  field.FieldName = Name;
  field.DataType = DataType;
  field.SubType = SubType;
  field.Length = Length;
  return field;
}

// One engine for the whole run: the in-memory database with the table "target" open
// exclusively, and a scratch file for backups.
struct TFuzzEngine {
  TFuzzEngine() {
    InitializeEngineInstance();
    GetEngineInstance()->SetActive(true);
    GetDataEngine()->StartDataSession(Session);
    Memory = OpenDataDirectory(*Session, "Memory", "", false, false, false);
    std::vector<TFieldDefinition> fields = {
        Field(1, "ID", dtInteger), Field(2, "NAME", dtString, 0, 20),
        Field(3, "NOTES", dtBlob, stMemo), Field(4, "RATIO", dtFloat), Field(5, "DAY", dtDate)};
    std::array<TIndexDefinition, kMaxIndexDefinitions> indexes{};
    indexes[kPrimaryIndexPos].KeyFields[0] = 1;
    Cursor = std::make_unique<TDataCursor>(*Memory);
    Cursor->SetTableName("target");
    Cursor->SetExclusive(true);
    Cursor->CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, true, fields, 0,
                        indexes, true);
    BackupName = "/tmp/arca-fuzz-" + std::to_string(getpid()) + ".bak";
  }

  TDataSession* Session = nullptr;
  TDataDirectory* Memory = nullptr;
  std::unique_ptr<TDataCursor> Cursor;
  std::string BackupName;
};

TFuzzEngine& Fuzz() {
  static TFuzzEngine* engine = new TFuzzEngine;
  return *engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  TFuzzEngine& fuzz = Fuzz();
  const std::span<const uint8_t> body(Data + 1, Size - 1);
  const uint8_t reader = Data[0] % 4;
  try {
    if (reader < 3) {
      fuzz.Cursor->EmptyTable();
      fuzz.Cursor->LoadFromStream(body, reader, false, false);
    } else {
      if (FILE* file = std::fopen(fuzz.BackupName.c_str(), "wb")) {
        std::fwrite(body.data(), 1, body.size(), file);
        std::fclose(file);
      }
      std::string description;
      double stamp = 0;
      platform::TStringList names;
      fuzz.Memory->BackupInfo(fuzz.BackupName, description, stamp, names);
      platform::TStringList wanted;
      wanted.Add("fuzzed");
      if (fuzz.Memory->Restore(fuzz.BackupName, wanted) &&
          fuzz.Memory->DataTableExists("fuzzed", false, false))
        fuzz.Memory->DeleteDataTable("fuzzed");
    }
  } catch (const std::exception&) {
    // Bad input answered with an error.
  }
  return 0;
}
