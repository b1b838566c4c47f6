// The template file "TestoBase" (".nrv"): a 5-byte header (signed 32-bit tag, one header byte),
// then for tag 700 a 27-byte page record and the text control's own document data to the end of
// the file. Files of the older layout carry the tag 23: a signed 32-bit count n (1 to 3) of page
// records at offset 5, the n records and n documents one after the other. A file with any other
// tag holds its document from offset 5. Integers are little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tessaro {

constexpr int32_t kTestoBaseTag = 700;
constexpr int32_t kTestoBaseOldTag = 23;
constexpr int kTestoBaseHeaderSize = 5;
constexpr int kPageRecordSize = 27;
constexpr int kTestoBaseDataOffset = kTestoBaseHeaderSize + kPageRecordSize;

// Page record kinds: page settings (the only kind written), and the older layout's header and
// footer areas.
constexpr uint8_t kPageRecordPage = 1;

// The page record; twips. Reserved holds the two bytes that a writer carries over from the
// record last read into the buffer (0 when none was read).
struct TPageRecord {
  uint8_t Kind = 0;
  int32_t MarginL = 0;
  int32_t MarginT = 0;
  int32_t MarginR = 0;
  int32_t MarginB = 0;
  int32_t PageHeight = 0;
  int32_t PageWidth = 0;
  std::array<uint8_t, 2> Reserved{};

  bool operator==(const TPageRecord&) const = default;
};

std::array<uint8_t, kPageRecordSize> EncodePageRecord(const TPageRecord& record);
TPageRecord DecodePageRecord(const uint8_t* bytes);

std::array<uint8_t, kTestoBaseHeaderSize> EncodeTestoBaseHeader(int32_t tag, uint8_t headerByte);
int32_t DecodeInt32(const uint8_t* bytes);

}  // namespace tessaro
