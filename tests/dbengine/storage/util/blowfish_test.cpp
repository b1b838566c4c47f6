/*
 * Checks the Blowfish routines against fixed ciphertexts and against the rules for chaining whole
 * buffers. Keys and data start as hex text or generated bytes, MakeContext turns a key into a
 * context, and results are compared as hex or raw bytes. A context carries the CBC chain from one
 * call to the next, so encrypting and then decrypting with the same one works only if the chain is
 * reset in between. EncryptBuffer and DecryptBuffer do that reset at their end, while the init
 * vector test drives the chain by hand.
 */
#include "dbengine/storage/util/blowfish.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace arca {
namespace {

// Reads two digits per byte and drops an odd last digit: "0A1" gives the single byte 0x0A, because
// at i = 2 the test 3 < 3 fails. Writing i + 1 < size rather than i < size - 1 keeps an empty
// string from wrapping around. A pair that does not start with a hex digit makes std::stoul throw.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Produces uppercase digits, high nibble first, so 0x4E becomes "4E". The expected strings are
// compared as text, so they have to be uppercase as well.
std::string ToHex(const uint8_t* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// Callers pass temporary vectors for the key and the init vector. These live until the end of the
// calling expression, long enough for BlowfishInit but not for later calls, so the tests rely on
// the context not going back to the caller's pointers.
std::unique_ptr<TBlowfishContext> MakeContext(const std::vector<uint8_t>& key,
                                              const uint8_t* initVector = nullptr) {
  auto context = std::make_unique<TBlowfishContext>();
  BlowfishInit(*context, key.data(), int32_t(key.size()), initVector);
  return context;
}

// The way the engine enciphers a buffer: whole blocks in one chain from the start, trailing bytes
// untouched, chain reset afterwards.
void EncryptBuffer(TBlowfishContext& context, uint8_t* buffer, size_t size) {
  // Adding to `at` instead of subtracting from `size` avoids unsigned wraparound for buffers
  // shorter than a block. With size 20, blocks at 0 and 8 are processed, then 16 + 8 <= 20 fails
  // and four bytes stay as they were.
  for (size_t at = 0; at + kBlowfishBlockSize <= size; at += kBlowfishBlockSize) {
    BlowfishEncryptCBC(context, buffer + at, buffer + at);
  }
  // After the last block the chain holds that block's ciphertext. If it stayed there, a following
  // DecryptBuffer on the same context would combine its first block with the wrong value.
  BlowfishResetChain(context);
}

// Must walk the same blocks in the same order as EncryptBuffer, since CBC undoes each block with
// the ciphertext before it. Working in place means the decrypt call has to keep the ciphertext it
// overwrites for the next block.
void DecryptBuffer(TBlowfishContext& context, uint8_t* buffer, size_t size) {
  for (size_t at = 0; at + kBlowfishBlockSize <= size; at += kBlowfishBlockSize) {
    BlowfishDecryptCBC(context, buffer + at, buffer + at);
  }
  BlowfishResetChain(context);
}

// One test case as hex text of 16 digits per field. Plain and Cipher are compared directly with
// ToHex output, so lowercase digits here would fail the test.
struct BlockVector {
  const char* Key;
  const char* Plain;
  const char* Cipher;
};

TEST(Blowfish, BlocksMatchPublishedVectors) {
  const BlockVector vectors[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
      {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
      {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
      {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
      {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
      {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
      {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
      {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
      {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
      {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
      {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
      {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
      {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
      {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
      {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
      {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
      {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
      {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
      {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
      {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
      {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
      {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
      {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
      {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
      {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
      {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
  };
  for (const auto& v : vectors) {
    // The key differs per vector, so the whole key schedule is built anew for each one.
    auto context = MakeContext(FromHex(v.Key));
    std::vector<uint8_t> block = FromHex(v.Plain);
    BlowfishEncryptBlock(*context, block.data(), block.data());  // in place
    EXPECT_EQ(ToHex(block.data(), block.size()), v.Cipher) << "key " << v.Key;
    uint8_t back[kBlowfishBlockSize];
    // Decrypts into a separate buffer, whereas the encryption above overwrote its input, so both
    // ways of passing source and destination are covered.
    BlowfishDecryptBlock(*context, block.data(), back);
    EXPECT_EQ(ToHex(back, sizeof(back)), v.Plain) << "key " << v.Key;
  }
}

// Blowfish fills its subkey words by repeating the key bytes. A 3-byte key gives F0E1D2F0, then
// E1D2F0E1, so lengths that are not multiples of four make words straddle the point where the key
// wraps.
TEST(Blowfish, KeysOfEveryLengthFollowTheScheduleCyclically) {
  // Prefixes of one 24-byte key, all on the same plaintext.
  const std::vector<uint8_t> longKey = FromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
  const std::vector<uint8_t> plain = FromHex("FEDCBA9876543210");
  const char* expected[] = {
      "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
      "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
      "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
      "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
      "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
      "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
  };
  // `expected` is indexed by length - 1, so it needs exactly one entry for each of the 24 prefix
  // lengths. Extending longKey means extending the table too.
  for (size_t length = 1; length <= longKey.size(); ++length) {
    auto context = MakeContext({longKey.begin(), longKey.begin() + length});
    uint8_t cipher[kBlowfishBlockSize];
    BlowfishEncryptBlock(*context, plain.data(), cipher);
    EXPECT_EQ(ToHex(cipher, sizeof(cipher)), expected[length - 1]) << "key length " << length;
  }
}

TEST(Blowfish, CbcWithAnInitVectorMatchesPublishedVector) {
  auto context =
      MakeContext(FromHex("0123456789ABCDEFF0E1D2C3B4A59687"), FromHex("FEDCBA9876543210").data());
  std::string text = "7654321 Now is the time for ";
  // The text has 28 characters, so the last four of the 32 bytes remain zero and pad it to four
  // whole blocks.
  std::vector<uint8_t> data(32, 0);
  std::memcpy(data.data(), text.data(), text.size());
  const std::vector<uint8_t> plain = data;

  // Calls the CBC routine directly instead of EncryptBuffer, so that the chain is still advanced
  // when the explicit reset below is tested.
  for (size_t at = 0; at < data.size(); at += kBlowfishBlockSize) {
    BlowfishEncryptCBC(*context, data.data() + at, data.data() + at);
  }
  EXPECT_EQ(ToHex(data.data(), data.size()),
            "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");

  BlowfishResetChain(*context);
  uint8_t first[kBlowfishBlockSize];
  BlowfishEncryptCBC(*context, plain.data(), first);
  EXPECT_EQ(std::memcmp(first, data.data(), sizeof(first)), 0) << "reset goes back to the vector";

  // Encrypting `first` moved the chain on again, so it must return to the init vector before
  // decryption starts.
  BlowfishResetChain(*context);
  for (size_t at = 0; at < data.size(); at += kBlowfishBlockSize) {
    BlowfishDecryptCBC(*context, data.data() + at, data.data() + at);
  }
  EXPECT_EQ(data, plain);
}

TEST(Blowfish, BufferRoundTripsKeepTrailingBytes) {
  uint8_t digestKey[16];
  // The cast keeps the low byte: for i = 15, 15 * 37 = 0x22B, XORed with 0xA5 gives 0x28E, stored
  // as 0x8E.
  for (int i = 0; i < 16; ++i) digestKey[i] = uint8_t(0xA5 ^ (i * 37));
  auto context = MakeContext({digestKey, digestKey + 16});
  // A fixed seed gives the same bytes on each run, so the check that no block equals its plaintext
  // cannot fail by chance now and then.
  std::mt19937 random(11);
  for (size_t size : {0u, 1u, 7u, 8u, 9u, 20u, 4096u + 3u}) {
    std::vector<uint8_t> plain(size);
    for (auto& b : plain) b = uint8_t(random());
    std::vector<uint8_t> data = plain;
    EncryptBuffer(*context, data.data(), data.size());

    // Integer division rounds down to whole blocks: 20 / 8 * 8 = 16, and sizes below 8 give 0,
    // which skips the block loop and makes the whole buffer the tail.
    size_t whole = size / kBlowfishBlockSize * kBlowfishBlockSize;
    for (size_t at = 0; at < whole; at += kBlowfishBlockSize) {
      EXPECT_NE(std::memcmp(data.data() + at, plain.data() + at, kBlowfishBlockSize), 0)
          << "size " << size << " block at " << at;
    }
    EXPECT_TRUE(std::equal(data.begin() + whole, data.end(), plain.begin() + whole))
        << "size " << size;

    DecryptBuffer(*context, data.data(), data.size());
    EXPECT_EQ(data, plain) << "size " << size;
  }
}

TEST(Blowfish, EachBufferStartsAFreshChainFromAZeroVector) {
  auto context = MakeContext(FromHex("00112233445566778899AABBCCDDEEFF"));
  // No init vector was passed to MakeContext, and the context must then hold eight zero bytes.
  EXPECT_EQ(ToHex(context->InitVector, 8), "0000000000000000");

  uint8_t record[20];
  for (int i = 0; i < 20; ++i) record[i] = uint8_t(i + 1);
  uint8_t original[20];
  std::memcpy(original, record, sizeof(record));
  EncryptBuffer(*context, record, sizeof(record));
  EXPECT_NE(std::memcmp(record, original, 8), 0);
  EXPECT_NE(std::memcmp(record + 8, original + 8, 8), 0);
  EXPECT_EQ(std::memcmp(record + 16, original + 16, 4), 0);

  // With a zero vector the first block is the plain block cipher of the first 8 bytes.
  uint8_t ecb[8];
  BlowfishEncryptBlock(*context, original, ecb);
  EXPECT_EQ(std::memcmp(record, ecb, 8), 0);

  uint8_t first[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  uint8_t second[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  EncryptBuffer(*context, first, sizeof(first));
  // Uses the context right after the first buffer; equal plaintexts give equal ciphertexts here
  // only because the first call ended with a reset.
  EncryptBuffer(*context, second, sizeof(second));
  EXPECT_EQ(std::memcmp(first, second, 8), 0);

  // Without the reset the second equal block would continue the chain and differ.
  uint8_t chained[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  EncryptBuffer(*context, chained, sizeof(chained));
  EXPECT_EQ(std::memcmp(chained, first, 8), 0);
  EXPECT_NE(std::memcmp(chained + 8, first, 8), 0);
}

// Five bytes is not a multiple of a word, so leftover bytes must be handled too. The sixth
// destination byte, 0x77, is a guard that must survive, showing that the count limits the write.
TEST(Blowfish, XorBlockCombinesBytewise) {
  const uint8_t source[5] = {0x00, 0xFF, 0x0F, 0xAA, 0x12};
  const uint8_t mask[5] = {0xFF, 0xFF, 0xF0, 0x55, 0x00};
  uint8_t destination[6] = {1, 1, 1, 1, 1, 0x77};
  BlowfishXorBlock(source, mask, destination, 5);
  EXPECT_EQ(ToHex(destination, 6), "FF00FFFF1277");
}

// The key pointer is valid, so the zero length alone must cause the exception. A schedule that
// repeats key bytes has nothing to repeat in an empty key.
TEST(Blowfish, EmptyKeyIsRefused) {
  TBlowfishContext context;
  uint8_t key = 0;
  EXPECT_THROW(BlowfishInit(context, &key, 0, nullptr), platform::Exception);
}

}  // namespace
}  // namespace arca
