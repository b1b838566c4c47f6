/*
 * Checks the MD5 routines against published digests and checks that hashing in pieces equals
 * hashing in one call. The incremental path is MD5Init, then MD5Update as often as needed, then
 * MD5Final, which writes the digest and zeroes the context. Other tests cover the conversion
 * between the digest's four words and its bytes, and the comparison of two digests.
 */
#include "dbengine/storage/util/md5_digest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace arca {
namespace {

struct DigestCase {
  std::string Text;
  const char* Hex;
};

TEST(MD5Digest, StringDigestsMatchPublishedVectorsInUpperCase) {
  // MD5 adds one marker byte and eight length bytes. A text of 55 bytes still fits, as 55 + 1 + 8
  // = 64, while 56 needs a second block. The lengths on both sides of 64 do the same for a full
  // block.
  const DigestCase cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
       "0",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
      // Lengths around the padding boundary (56 mod 64) and whole blocks.
      {std::string(55, 'a'), "EF1772B6DFF9A122358552954AD0DF65"},
      {std::string(56, 'a'), "3B0C8AC703F828B04C6C197006D17218"},
      {std::string(57, 'a'), "652B906D60AF96844EBD21B674F35E93"},
      {std::string(63, 'a'), "B06521F39153D618550606BE297466D5"},
      {std::string(64, 'a'), "014842D480B571495A4A0363793F7367"},
      {std::string(65, 'a'), "C743A45E0D2E6A95CB859ADAE0248435"},
      {std::string(128, 'a'), "E510683B3F5FFE4093D021808BC6FF70"},
  };
  for (const auto& c : cases) {
    TMD5Digest digest;
    MD5DigestOfString(c.Text, digest);
    EXPECT_EQ(MD5DigestToHexStr(digest), c.Hex) << "length " << c.Text.size();
  }
}

TEST(MD5Digest, WordsHoldTheBytesLowByteFirst) {
  TMD5Digest digest;
  MD5DigestOfString("", digest);  // d4 1d 8c d9 8f 00 b2 04 e9 80 09 98 ec f8 42 7e
  // The first four bytes D4 1D 8C D9 become 0xD98C1DD4, and the last four, EC F8 42 7E, become D.
  // This order holds whatever the byte order of the machine.
  EXPECT_EQ(digest.A, 0xD98C1DD4u);
  EXPECT_EQ(digest.D, 0x7E42F8ECu);

  uint8_t bytes[kMD5DigestSize];
  MD5DigestToBytes(digest, bytes);
  const uint8_t expected[kMD5DigestSize] = {0xD4, 0x1D, 0x8C, 0xD9, 0x8F, 0x00, 0xB2, 0x04,
                                            0xE9, 0x80, 0x09, 0x98, 0xEC, 0xF8, 0x42, 0x7E};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof(bytes)), 0);
  EXPECT_TRUE(MD5DigestsEqual(MD5DigestFromBytes(bytes), digest));
}

TEST(MD5Digest, OneBlockBuffersEqualTheirDigestInPieces) {
  std::mt19937 random(11);
  std::vector<uint8_t> data(64);
  for (auto& b : data) b = uint8_t(random());
  // Covers each length from empty to one full block. At 0 there is no update at all, and MD5Final
  // must still give the digest of empty input.
  for (size_t count = 0; count <= data.size(); ++count) {
    TMD5Digest whole;
    MD5DigestOfBuffer(data.data(), count, whole);
    TMD5Context context;
    MD5Init(context);
    for (size_t at = 0; at < count; ++at) MD5Update(context, data.data() + at, 1);
    TMD5Digest pieces;
    MD5Final(pieces, context);
    EXPECT_TRUE(MD5DigestsEqual(pieces, whole)) << "length " << count;
  }
}

TEST(MD5Digest, UpdatesInPiecesEqualOneBuffer) {
  std::mt19937 random(7);
  std::vector<uint8_t> data(1000);
  for (auto& b : data) b = uint8_t(random());
  TMD5Digest whole;
  MD5DigestOfBuffer(data.data(), data.size(), whole);

  // Piece sizes below, at and above the 64-byte block, so input is buffered, passed straight on
  // block by block, or split. The last piece may be shorter: with 64, fifteen pieces cover 960
  // bytes and 40 remain.
  for (size_t piece : {1u, 3u, 63u, 64u, 65u, 200u}) {
    TMD5Context context;
    MD5Init(context);
    for (size_t at = 0; at < data.size(); at += piece) {
      MD5Update(context, data.data() + at, std::min(piece, data.size() - at));
      // An empty update must change nothing, even with a partly filled block and a null pointer.
      MD5Update(context, nullptr, 0);
    }
    TMD5Digest pieces;
    MD5Final(pieces, context);
    EXPECT_TRUE(MD5DigestsEqual(pieces, whole)) << "piece " << piece;

    // No chaining state or buffered input may remain after MD5Final, so the context needs MD5Init
    // before it is used again.
    const TMD5Context zero{};
    EXPECT_EQ(std::memcmp(&context, &zero, sizeof(context)), 0);
  }
}

// Each unequal digest differs in a single word, so a comparison that skipped one would fail here.
TEST(MD5Digest, EqualityComparesEveryWord) {
  TMD5Digest left{1, 2, 3, 4};
  EXPECT_TRUE(MD5DigestsEqual(left, TMD5Digest{1, 2, 3, 4}));
  EXPECT_FALSE(MD5DigestsEqual(left, TMD5Digest{0, 2, 3, 4}));
  EXPECT_FALSE(MD5DigestsEqual(left, TMD5Digest{1, 0, 3, 4}));
  EXPECT_FALSE(MD5DigestsEqual(left, TMD5Digest{1, 2, 0, 4}));
  EXPECT_FALSE(MD5DigestsEqual(left, TMD5Digest{1, 2, 3, 0}));
}

}  // namespace
}  // namespace arca
