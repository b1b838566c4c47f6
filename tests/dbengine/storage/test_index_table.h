// The table that owns an index file in the index tests: names, the index page size, field
// definitions looked up by number and, once a password is set, the table's cipher.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/components/engine_error.h"
#include "dbengine/storage/data_engine.h"
#include "dbengine/storage/data_types.h"
#include "dbengine/storage/index_file.h"
#include "dbengine/storage/md5_digest.h"
#include "dbengine/storage/memory_buffers.h"

namespace arca::testing {

// The engine error code that the call raises, 0 when it raises none.
template <typename Call>
TEngineErrorCode IndexErrorCode(Call call) {
  // Only engine errors become a code; any other exception passes through to the caller.
  try {
    call();
  } catch (const EArcaEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

// FCipher holds the encryption state: the table counts as encrypted once it is set. The engine is
// kept by reference and has to outlive the table.
class TTestIndexTable : public TIndexFileOwner {
 public:
  explicit TTestIndexTable(TDataEngine& Engine) : FEngine(Engine) {}
  ~TTestIndexTable() { FreeMemAndNil(FCipher); }
  // A copy would free the same cipher a second time.
  TTestIndexTable(const TTestIndexTable&) = delete;
  TTestIndexTable& operator=(const TTestIndexTable&) = delete;

  void UsePassword(const std::string& Password) {
    // An earlier cipher is released first, so the password can be changed. The new one is built
    // from the MD5 digest of the password, not from its text.
    FreeMemAndNil(FCipher);
    TMD5Digest digest;
    MD5DigestOfString(Password, digest);
    int32_t size = 0;
    FEngine.CryptoInit(&digest, sizeof digest, FCipher, size);
  }

  // Adds a field numbered by its position (from 1).
  void AddField(const std::string& Name, uint8_t DataType) {
    TFieldDefinition field;
    // Taken before the push_back, so the first field gets 0 + 1 = 1, the number
    // GetFieldDefinitionByNumber looks up.
    field.FieldNum = int16_t(FFields.size() + 1);
    field.FieldName = Name;
    field.DataType = DataType;
    FFields.push_back(field);
  }

  TDataEngine& DataEngine() const override { return FEngine; }
  std::string TableName() const override { return "Keys"; }
  std::string ProperTableName() const override { return "Keys"; }
  std::string ProperDataDirectoryName() const override { return "TestDB"; }
  bool ForceBufferFlush() const override { return ForceFlush; }
  bool StrictChangeDetection() const override { return true; }
  bool InTransaction() const override { return false; }
  bool WrittenTo() const override { return FWrittenTo; }
  void SetWrittenTo(bool Value) override { FWrittenTo = Value; }
  bool Encrypted() const override { return FCipher != nullptr; }
  void Encrypt(void* Buffer, int32_t Size) override { FEngine.Encrypt(FCipher, Buffer, Size); }
  void Decrypt(void* Buffer, int32_t Size) override { FEngine.Decrypt(FCipher, Buffer, Size); }
  // Does no comparison, so a digest mismatch never raises an error here.
  void VerifyDigest(const TMD5Digest&) override {}
  int32_t IndexPageSize() const override { return PageSize; }
  int32_t BlobBlockSize() const override { return 512; }
  const TFieldDefinition* GetFieldDefinitionByNumber(int16_t FieldNum) override {
    // Numbers start at 1 and the vector at 0, so field 1 is FFields[0]; 0, negative numbers and
    // those past the end give null. The pointer goes into the vector and may become invalid at the
    // next AddField.
    if (FieldNum >= 1 && size_t(FieldNum) <= FFields.size()) return &FFields[size_t(FieldNum) - 1];
    return nullptr;
  }

  int32_t PageSize = 1024;
  bool ForceFlush = false;

 private:
  TDataEngine& FEngine;
  void* FCipher = nullptr;
  bool FWrittenTo = false;
  std::vector<TFieldDefinition> FFields;
};

// A secondary index definition over the given fields.
inline TIndexDefinition MakeIndexDefinition(const std::string& Name, uint16_t KeySize,
                                            std::initializer_list<uint16_t> Fields,
                                            bool Unique = false,
                                            TIndexCompression Compression = icNone) {
  TIndexDefinition definition;
  definition.IndexName = Name;
  definition.KeySize = KeySize;
  definition.KeyUnique = Unique;
  definition.KeyCompressionType = Compression;
  // Fields are appended in the order given, so {3, 1} puts field 3 first. The list must not be
  // longer than KeyFields can hold.
  for (uint16_t field : Fields) definition.KeyFields[definition.KeyFieldCount++] = field;
  return definition;
}

}  // namespace arca::testing
