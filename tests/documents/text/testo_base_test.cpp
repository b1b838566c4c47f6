/*
 * Pins the byte layout that template files start with: a five-byte header and a 27-byte page
 * record, with integers stored low byte first.
 */
#include "documents/text/testo_base.h"

#include <gtest/gtest.h>

namespace tessaro {
namespace {

TEST(TestoBaseTest, HeaderAndPageRecordLayout) {
  EXPECT_EQ(EncodeTestoBaseHeader(kTestoBaseTag, 0), (std::array<uint8_t, 5>{0xBC, 0x02, 0, 0, 0}));
  EXPECT_EQ(EncodeTestoBaseHeader(-2, 7), (std::array<uint8_t, 5>{0xFE, 0xFF, 0xFF, 0xFF, 7}));
  TPageRecord record;
  record.Kind = 1;
  record.MarginL = 1000;
  record.MarginT = 0x01020304;
  record.MarginR = -1;
  record.MarginB = 1440;
  record.PageHeight = 16837;
  record.PageWidth = 11906;
  record.Reserved = {0xAB, 0xCD};
  // Kind, the left, top, right and bottom margins, height, width, then Reserved: 1 + 6 * 4 + 2 =
  // 27 bytes. 1000 is 0x3E8, hence E8 03 00 00.
  const std::array<uint8_t, 27> bytes = {0x01, 0xE8, 0x03, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0xA0, 0x05, 0x00, 0x00, 0xC5,
                                         0x41, 0x00, 0x00, 0x82, 0x2E, 0x00, 0x00, 0xAB, 0xCD};
  EXPECT_EQ(EncodePageRecord(record), bytes);
  EXPECT_EQ(DecodePageRecord(bytes.data()), record);
}

}  // namespace
}  // namespace tessaro
