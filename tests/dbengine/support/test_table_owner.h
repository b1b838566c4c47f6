// What the table-file tests share: the engine error code a call raises, a table owner whose
// names and settings the test sets (enciphering, once a password is set, with a cipher made from
// the password's digest), field definitions laid out as table creation lays them, and whole
// files read and written as bytes.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/components/engine_error.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/tablefiles/table_file_owner.h"
#include "dbengine/storage/util/md5_digest.h"
#include "dbengine/storage/util/memory_buffers.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_definition.h"

namespace arca::test_support {

// The engine error code that the call raises, 0 when it raises none.
template <typename Call>
TEngineErrorCode ErrorCodeOf(Call call) {
  try {
    call();
  } catch (const EArcaEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

// A table owner for file tests; Base is TTableFileOwner or an owner interface derived from it.
template <typename Base = TTableFileOwner>
class TTestTableOwner : public Base {
 public:
  TTestTableOwner(TDataEngine& Engine, std::string Name, std::string ProperName,
                  std::string DirectoryName)
      : FEngine(Engine),
        FName(std::move(Name)),
        FProperName(std::move(ProperName)),
        FDirectoryName(std::move(DirectoryName)) {}
  ~TTestTableOwner() { FreeMemAndNil(FCipher); }
  TTestTableOwner(const TTestTableOwner&) = delete;
  TTestTableOwner& operator=(const TTestTableOwner&) = delete;

  // From now on the table enciphers with a cipher made from the password's digest.
  void UsePassword(const std::string& Password) {
    FreeMemAndNil(FCipher);
    TMD5Digest digest;
    MD5DigestOfString(Password, digest);
    int32_t size = 0;
    FEngine.CryptoInit(&digest, sizeof digest, FCipher, size);
  }

  TDataEngine& DataEngine() const override { return FEngine; }
  std::string TableName() const override { return FName; }
  std::string ProperTableName() const override { return FProperName; }
  std::string ProperDataDirectoryName() const override { return FDirectoryName; }
  bool ForceBufferFlush() const override { return ForceFlush; }
  bool StrictChangeDetection() const override { return Strict; }
  bool InTransaction() const override { return Transaction; }
  bool WrittenTo() const override { return Written; }
  void SetWrittenTo(bool Value) override { Written = Value; }
  bool Encrypted() const override { return FCipher != nullptr; }
  void Encrypt(void* Buffer, int32_t Size) override { FEngine.Encrypt(FCipher, Buffer, Size); }
  void Decrypt(void* Buffer, int32_t Size) override { FEngine.Decrypt(FCipher, Buffer, Size); }
  void VerifyDigest(const TMD5Digest&) override {}
  int32_t IndexPageSize() const override { return PageSize; }
  int32_t BlobBlockSize() const override { return BlockSize; }

  bool ForceFlush = false;
  bool Strict = true;
  bool Transaction = false;
  bool Written = false;
  int32_t PageSize = 4096;
  int32_t BlockSize = 512;

 private:
  TDataEngine& FEngine;
  std::string FName;
  std::string FProperName;
  std::string FDirectoryName;
  void* FCipher = nullptr;
};

struct TTestFieldShape {
  const char* Name;
  uint8_t DataType;
  uint16_t Length;
  uint8_t SubType = 0;
  uint8_t CharCase = 0;
};

// Definitions numbered from 1 with their sizes and running offsets, as table creation sets them.
inline std::vector<TFieldDefinition> TestFieldDefinitions(
    const std::vector<TTestFieldShape>& Shapes) {
  std::vector<TFieldDefinition> fields;
  uint16_t offset = kRecordHeaderSize;
  for (const TTestFieldShape& shape : Shapes) {
    TFieldDefinition field;
    field.FieldNum = static_cast<int16_t>(fields.size() + 1);
    field.FieldName = shape.Name;
    field.DataType = shape.DataType;
    field.SubType = shape.SubType;
    field.Length = shape.Length;
    field.CharCase = shape.CharCase;
    CalcFieldDataSize(field);
    field.Offset = offset;
    offset = static_cast<uint16_t>(offset + field.DataSize + 1);
    fields.push_back(field);
  }
  return fields;
}

// A whole file on disk as bytes, and replacing it.
inline std::vector<uint8_t> ReadDiskFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteDiskFile(const std::string& name, const std::vector<uint8_t>& contents) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(contents.data()), std::streamsize(contents.size()));
}

}  // namespace arca::test_support
