/*
 * Converts the header and block headers of a BLOB file between fixed byte positions and in-memory
 * structs, one value at a time. Several offsets, such as 25 and 29, are unaligned, so the structs
 * cannot simply be laid over the bytes. The routines do no enciphering and no checks: the caller
 * passes plain bytes of full length and judges the values itself.
 */
#include "dbengine/storage/format/blob_file_layout.h"

#include <cstring>

#include "dbengine/storage/values/field_value_bytes.h"

namespace arca {
namespace {

// Header offsets.
constexpr int kHdrUpdateStamp = 0;
constexpr int kHdrVersionNum = 8;
constexpr int kHdrFileSignature = 9;
constexpr int kHdrNextFreeBlock = 25;
constexpr int kHdrNextEndingBlock = 29;
constexpr int kHdrIsDirty = 33;

// Block header offsets.
constexpr int kBlkPrevNumber = 0;
constexpr int kBlkNextNumber = 4;
constexpr int kBlkLength = 8;
constexpr int kBlkSignature = 10;
constexpr int kBlkTotalLength = 14;

}  // namespace

void ReadBlobHeader(const uint8_t* Bytes, TBlobHeader& Header) {
  Header.UpdateStamp = LoadFieldValue<int32_t>(Bytes + kHdrUpdateStamp);
  Header.VersionNum = Bytes[kHdrVersionNum];
  Header.FileSignature = MD5DigestFromBytes(Bytes + kHdrFileSignature);
  Header.NextFreeBlock = LoadFieldValue<int32_t>(Bytes + kHdrNextFreeBlock);
  Header.NextEndingBlock = LoadFieldValue<int32_t>(Bytes + kHdrNextEndingBlock);
  // The byte at offset 33 is not consulted, so a header read and written back stores 0 unless the
  // caller sets the flag in between.
  Header.IsDirty = false;
}

void WriteBlobHeader(const TBlobHeader& Header, uint8_t* Bytes) {
  // Has to come before the stores, because bytes 4 to 7 and everything from 34 on get no value of
  // their own.
  std::memset(Bytes, 0, kBlobHeaderSize);
  StoreFieldValue<int32_t>(Bytes + kHdrUpdateStamp, Header.UpdateStamp);
  Bytes[kHdrVersionNum] = Header.VersionNum;
  MD5DigestToBytes(Header.FileSignature, Bytes + kHdrFileSignature);
  StoreFieldValue<int32_t>(Bytes + kHdrNextFreeBlock, Header.NextFreeBlock);
  StoreFieldValue<int32_t>(Bytes + kHdrNextEndingBlock, Header.NextEndingBlock);
  Bytes[kHdrIsDirty] = Header.IsDirty ? 1 : 0;
}

void ReadBlockHeader(const uint8_t* Bytes, TBlockHeader& Header) {
  Header.PrevNumber = LoadFieldValue<int32_t>(Bytes + kBlkPrevNumber);
  Header.NextNumber = LoadFieldValue<int32_t>(Bytes + kBlkNextNumber);
  Header.Length = LoadFieldValue<uint16_t>(Bytes + kBlkLength);
  Header.Signature = LoadFieldValue<int32_t>(Bytes + kBlkSignature);
  Header.TotalLength = LoadFieldValue<int32_t>(Bytes + kBlkTotalLength);
}

// Needs no clearing first: the five fields fill bytes 0 to 17 without a gap (4 + 4 + 2 + 4 + 4 =
// 18), and the data from byte 18 on stays untouched.
void WriteBlockHeader(const TBlockHeader& Header, uint8_t* Bytes) {
  StoreFieldValue<int32_t>(Bytes + kBlkPrevNumber, Header.PrevNumber);
  StoreFieldValue<int32_t>(Bytes + kBlkNextNumber, Header.NextNumber);
  StoreFieldValue<uint16_t>(Bytes + kBlkLength, Header.Length);
  StoreFieldValue<int32_t>(Bytes + kBlkSignature, Header.Signature);
  StoreFieldValue<int32_t>(Bytes + kBlkTotalLength, Header.TotalLength);
}

}  // namespace arca
