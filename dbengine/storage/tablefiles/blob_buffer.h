// TBlobBuffer: one open BLOB value of a cursor, held whole in memory.
//
// The cursor registers each buffer in its handle list and names it in the record buffer by its
// negated handle. The buffer keeps the value, where its block chain starts, the record it belongs
// to and the signature that ties the chain to the record. The field's compression level is applied
// by CompressBuffer before the value is written to its chain and undone by DecompressBuffer after
// the chain was read; both go through the engine's compression hook (TDataEngine::Compress and
// Decompress).
#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/storage/util/handle_objects.h"

namespace arca {

class TDataCursor;
struct TFieldDefinition;

class TBlobBuffer : public THandleObject {
 public:
  // Empty and clean.
  explicit TBlobBuffer(TDataCursor* Owner);

  TDataCursor* DataCursor() const { return FDataCursor; }

  // The value changed since it was read.
  bool IsDirty() const { return FIsDirty; }
  void SetIsDirty(bool Value) { FIsDirty = Value; }
  int32_t Signature() const { return FSignature; }
  void SetSignature(int32_t Value) { FSignature = Value; }
  // The BLOB field; its Compression level (0 none, 1 to 9) drives the two operations below.
  TFieldDefinition* FieldDefinition() const { return FFieldDefinition; }
  void SetFieldDefinition(TFieldDefinition* Value) { FFieldDefinition = Value; }
  // First block of the chain, 0 for none.
  int32_t BlockNumber() const { return FBlockNumber; }
  void SetBlockNumber(int32_t Value) { FBlockNumber = Value; }
  int32_t RecordNumber() const { return FRecordNumber; }
  void SetRecordNumber(int32_t Value) { FRecordNumber = Value; }
  uint8_t OpenMode() const { return FOpenMode; }
  void SetOpenMode(uint8_t Value) { FOpenMode = Value; }
  // Opened by the engine for itself.
  bool EngineAllocated() const { return FEngineAllocated; }
  void SetEngineAllocated(bool Value) { FEngineAllocated = Value; }

  // The Size bytes of the value (null when empty).
  uint8_t* Buffer() { return FBuffer.data(); }
  const uint8_t* Buffer() const { return FBuffer.data(); }
  int32_t Size() const { return static_cast<int32_t>(FBuffer.size()); }
  // A different size marks the value dirty and resizes it: the kept part is unchanged, a grown
  // part is zero, 0 frees it. A negative size raises ARCA_INVALIDBLOBLEN.
  void SetSize(int32_t Value);

  // Opens of the same value; DecUseCount never goes below 0.
  uint16_t UseCount() const { return FUseCount; }
  void IncUseCount() { ++FUseCount; }
  void DecUseCount() {
    if (FUseCount > 0) --FUseCount;
  }

  // With a compression level and a value that is not empty: the value becomes its compressed
  // form, which is what the chain stores. Failures raise ARCA_COMPRESS and leave the value as it
  // was; so does a result that a signed 32-bit size cannot hold. IsDirty is left alone.
  void CompressBuffer();
  // With a compression level and a value that is not empty: the stored value becomes its
  // expanded form. Failures raise ARCA_UNCOMPRESS and leave the value as it was; so does a result
  // that a signed 32-bit size cannot hold. IsDirty is left alone: the value is as read.
  void DecompressBuffer();

 private:
  // The field asks for compression and there is something to compress or expand.
  bool Compressing() const;

  TDataCursor* FDataCursor;
  bool FIsDirty = false;
  int32_t FSignature = 0;
  TFieldDefinition* FFieldDefinition = nullptr;
  int32_t FBlockNumber = 0;
  int32_t FRecordNumber = 0;
  std::vector<uint8_t> FBuffer;
  uint8_t FOpenMode = 0;
  uint16_t FUseCount = 0;
  bool FEngineAllocated = false;
};

}  // namespace arca
