/*
 * Converts the template file's header and page record between structs and bytes. Every integer
 * goes through PutInt32 or DecodeInt32, so the layout depends neither on the machine's byte order
 * nor on struct padding.
 */
#include "documents/text/testo_base.h"

namespace tessaro {
namespace {

void PutInt32(uint8_t* out, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  // Lowest byte first: 700 is 0x2BC and becomes BC 02 00 00.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

}  // namespace

int32_t DecodeInt32(const uint8_t* bytes) {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= uint32_t(bytes[i]) << (8 * i);
  return static_cast<int32_t>(bits);
}

std::array<uint8_t, kPageRecordSize> EncodePageRecord(const TPageRecord& record) {
  std::array<uint8_t, kPageRecordSize> bytes{};
  bytes[0] = record.Kind;
  // Six 4-byte integers from offset 1 end at 25, where the two reserved bytes complete the 27.
  // DecodePageRecord must use the same offsets.
  PutInt32(&bytes[1], record.MarginL);
  PutInt32(&bytes[5], record.MarginT);
  PutInt32(&bytes[9], record.MarginR);
  PutInt32(&bytes[13], record.MarginB);
  PutInt32(&bytes[17], record.PageHeight);
  PutInt32(&bytes[21], record.PageWidth);
  bytes[25] = record.Reserved[0];
  bytes[26] = record.Reserved[1];
  return bytes;
}

// The caller must supply at least kPageRecordSize readable bytes.
TPageRecord DecodePageRecord(const uint8_t* bytes) {
  TPageRecord record;
  record.Kind = bytes[0];
  record.MarginL = DecodeInt32(&bytes[1]);
  record.MarginT = DecodeInt32(&bytes[5]);
  record.MarginR = DecodeInt32(&bytes[9]);
  record.MarginB = DecodeInt32(&bytes[13]);
  record.PageHeight = DecodeInt32(&bytes[17]);
  record.PageWidth = DecodeInt32(&bytes[21]);
  record.Reserved = {bytes[25], bytes[26]};
  return record;
}

std::array<uint8_t, kTestoBaseHeaderSize> EncodeTestoBaseHeader(int32_t tag, uint8_t headerByte) {
  std::array<uint8_t, kTestoBaseHeaderSize> bytes{};
  PutInt32(bytes.data(), tag);
  bytes[4] = headerByte;
  return bytes;
}

}  // namespace tessaro
