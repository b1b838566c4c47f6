/*
 * Exercises CompressBuf and DecompressBuf as a pair and against zlib itself, so that a matching
 * mistake in both would not go unnoticed. Generated data, either random or repetitive, is packed
 * and unpacked, while damaged, cut or oversized streams must raise an error. Failures are compared
 * by their exact message through ErrorOf, which makes the wording part of the tested behaviour.
 */
#include "dbengine/storage/util/compression.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace arca {
namespace {

// The seed makes the bytes repeatable, and their randomness leaves deflate nothing to shrink, so
// the packed size stays close to the input size.
std::vector<uint8_t> RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> data(size);
  for (auto& b : data) b = uint8_t(random());
  return data;
}

// Text-like data that deflate shrinks.
std::vector<uint8_t> PatternBytes(size_t size) {
  std::vector<uint8_t> data(size);
  // Cycles through the 25 characters of the literal and shifts them by 0, 1 or 2 per 4096-byte
  // stretch. At i = 4096 the index is 21, the letter 'n', stored as 'o'.
  for (size_t i = 0; i < size; ++i)
    data[i] = uint8_t("Registro dei trattamenti "[i % 25] + i / 4096 % 3);
  return data;
}

// The message that a failing call raises, or "" when it does not raise.
template <typename Call>
std::string ErrorOf(Call call) {
  // Only platform::Exception is caught; another exception type escapes and fails the test. The
  // expected messages are not empty, so a call that returns normally fails the comparison.
  try {
    call();
  } catch (const platform::Exception& e) {
    return e.Message;
  }
  return "";
}

// Checks a stream with zlib's own one-shot inflate, independently of DecompressBuf.
bool ZlibAccepts(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& expected) {
  // The spare byte lets a stream that yields one byte too many decode fully and then fail the
  // comparison. Longer output does not fit, and uncompress reports that as an error.
  std::vector<uint8_t> out(expected.size() + 1);
  uLongf outSize = out.size();
  if (uncompress(out.data(), &outSize, stream.data(), stream.size()) != Z_OK) return false;
  out.resize(outSize);
  return out == expected;
}

TEST(Compression, RoundTripsAtBlockBoundarySizes) {
  // The sizes sit on both sides of 65536, where an implementation working in blocks of that size
  // would need one more round, and include empty input.
  for (size_t size : {0u, 1u, 65535u, 65536u, 65537u}) {
    for (const auto& data : {PatternBytes(size), RandomBytes(size, unsigned(size))}) {
      std::vector<uint8_t> packed = CompressBuf(data.data(), data.size(), 6);
      ASSERT_GE(packed.size(), 2u);
      EXPECT_EQ(packed[0], 0x78) << "zlib header, size " << size;
      // Checking with zlib before DecompressBuf shows which side is at fault: if this fails, the
      // packed stream itself is wrong.
      EXPECT_TRUE(ZlibAccepts(packed, data)) << "size " << size;
      EXPECT_EQ(DecompressBuf(packed.data(), packed.size()), data) << "size " << size;
    }
  }
}

// A null pointer is acceptable with size 0. The result is not empty, because the zlib header and
// checksum are written even without data.
TEST(Compression, EmptyInputGivesAShortValidStream) {
  std::vector<uint8_t> packed = CompressBuf(nullptr, 0, 9);
  EXPECT_GT(packed.size(), 2u);
  EXPECT_LE(packed.size(), 16u);
  EXPECT_TRUE(DecompressBuf(packed.data(), packed.size()).empty());
}

TEST(Compression, EveryLevelRoundTripsAMebibyteOfRandomData) {
  const std::vector<uint8_t> data = RandomBytes(1 << 20, 3);
  for (int level = 0; level <= 9; ++level) {
    std::vector<uint8_t> packed = CompressBuf(data.data(), data.size(), level);
    // Random data does not shrink; the output still fits (the buffer grows when it must).
    EXPECT_GE(packed.size(), data.size()) << "level " << level;
    EXPECT_EQ(DecompressBuf(packed.data(), packed.size()), data) << "level " << level;
  }
}

// Level 0 stores the bytes unpacked, so header and block overhead push the result above 200000.
// Level 9 must get below 200000 / 20 = 10000.
TEST(Compression, LevelsChangeTheSizeOfCompressibleData) {
  const std::vector<uint8_t> data = PatternBytes(200000);
  size_t stored = CompressBuf(data.data(), data.size(), 0).size();
  size_t best = CompressBuf(data.data(), data.size(), 9).size();
  EXPECT_GT(stored, data.size());
  EXPECT_LT(best, data.size() / 20);
}

// zlib accepts levels from -1, its default, to 9, so 10 and -2 are the nearest values outside. The
// input byte is valid, leaving the level as the only cause.
TEST(Compression, InvalidLevelIsAStreamError) {
  uint8_t byte = 1;
  EXPECT_EQ(ErrorOf([&] { CompressBuf(&byte, 1, 10); }), "Compression error: stream error");
  EXPECT_EQ(ErrorOf([&] { CompressBuf(&byte, 1, -2); }), "Compression error: stream error");
}

TEST(Compression, CorruptStreamsAreDataErrors) {
  const std::vector<uint8_t> data = PatternBytes(5000);
  const std::vector<uint8_t> packed = CompressBuf(data.data(), data.size(), 6);

  std::vector<uint8_t> badHeader = packed;
  badHeader[0] = 0x00;
  std::vector<uint8_t> badChecksum = packed;
  // The stream ends with the checksum of the unpacked data, so this damage shows only after all
  // the data has been decoded.
  badChecksum.back() ^= 0xFF;
  std::vector<uint8_t> badBlockType = packed;
  // Index 2 is the first byte after the two-byte zlib header. In 0x07, binary 111, the lowest bit
  // marks the final block and the next two bits give type 3.
  badBlockType[2] = 0x07;  // first block header: final, reserved type 3
  for (const auto* stream : {&badHeader, &badChecksum, &badBlockType}) {
    EXPECT_EQ(ErrorOf([&] { DecompressBuf(stream->data(), stream->size()); }),
              "Decompression error: data error");
  }
}

TEST(Compression, TruncatedStreamsAreBufferErrors) {
  const std::vector<uint8_t> data = RandomBytes(150000, 5);
  const std::vector<uint8_t> packed = CompressBuf(data.data(), data.size(), 1);
  // Keeping 0 bytes must be an error, not an empty result. Keeping all but one byte loses only
  // part of the checksum, so even completely decoded data is refused without its full trailer.
  for (size_t keep : {size_t(0), size_t(1), size_t(2), packed.size() / 2, packed.size() - 1}) {
    EXPECT_EQ(ErrorOf([&] { DecompressBuf(packed.data(), keep); }),
              "Decompression error: buffer error")
        << "kept " << keep << " of " << packed.size();
  }
}

// Builds the stream with zlib directly, as the CompressBuf calls take no dictionary. Z_NEED_DICT
// is a positive code that CheckDecompressResult lets through, so this message has to be raised
// elsewhere.
TEST(Compression, PresetDictionaryStreamIsRefused) {
  const std::string dictionary = "titolare responsabile incaricato";
  const std::string text = "responsabile del trattamento, incaricato del backup";
  z_stream stream{};
  ASSERT_EQ(deflateInit(&stream, 6), Z_OK);
  // The dictionary has to be set after deflateInit and before the first deflate call, so that the
  // header records it.
  ASSERT_EQ(deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary.data()),
                                 uInt(dictionary.size())),
            Z_OK);
  std::vector<uint8_t> packed(256);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = uInt(text.size());
  stream.next_out = packed.data();
  stream.avail_out = uInt(packed.size());
  ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  // Cuts the buffer to the bytes written, so that no unused zeros follow the stream.
  packed.resize(stream.total_out);
  deflateEnd(&stream);

  EXPECT_EQ(ErrorOf([&] { DecompressBuf(packed.data(), packed.size()); }),
            "Decompression error: need dictionary");
}

TEST(Compression, OutputCapStopsLargeResults) {
  const std::vector<uint8_t> zeros(10 << 20, 0);
  const std::vector<uint8_t> packed = CompressBuf(zeros.data(), zeros.size(), 9);
  ASSERT_LT(packed.size(), 20000u);

  EXPECT_EQ(ErrorOf([&] { DecompressBuf(packed.data(), packed.size(), 1 << 20); }),
            "Decompression error: buffer error");
  // The cap is inclusive: a result of exactly that many bytes passes, and a cap one byte lower
  // fails.
  EXPECT_EQ(DecompressBuf(packed.data(), packed.size(), zeros.size()).size(), zeros.size());
  EXPECT_EQ(ErrorOf([&] { DecompressBuf(packed.data(), packed.size(), zeros.size() - 1); }),
            "Decompression error: buffer error");

  // Caps around one growth step, and a cap of zero for an empty result.
  const std::vector<uint8_t> data = RandomBytes(65537, 9);
  const std::vector<uint8_t> piece = CompressBuf(data.data(), data.size(), 6);
  EXPECT_EQ(DecompressBuf(piece.data(), piece.size(), 65537), data);
  EXPECT_EQ(ErrorOf([&] { DecompressBuf(piece.data(), piece.size(), 65536); }),
            "Decompression error: buffer error");
  const std::vector<uint8_t> empty = CompressBuf(nullptr, 0, 6);
  // A cap of 0 is a real limit, not a sign for "unlimited": the empty result fits, while the
  // single byte below does not.
  EXPECT_TRUE(DecompressBuf(empty.data(), empty.size(), 0).empty());
  uint8_t one = 7;
  const std::vector<uint8_t> single = CompressBuf(&one, 1, 6);
  EXPECT_EQ(ErrorOf([&] { DecompressBuf(single.data(), single.size(), 0); }),
            "Decompression error: buffer error");
}

// Codes from zero up are returned unchanged, including Z_NEED_DICT, so callers must look at the
// returned value themselves. Negative codes raise the text for that code behind a prefix naming
// the direction.
TEST(Compression, ResultChecksPassPositiveCodesAndNameNegativeOnes) {
  EXPECT_EQ(CheckCompressResult(Z_OK), Z_OK);
  EXPECT_EQ(CheckDecompressResult(Z_STREAM_END), Z_STREAM_END);
  EXPECT_EQ(CheckDecompressResult(Z_NEED_DICT), Z_NEED_DICT);
  const std::pair<int, const char*> codes[] = {
      {-1, "file error"},          {-2, "stream error"}, {-3, "data error"},
      {-4, "insufficient memory"}, {-5, "buffer error"}, {-6, "incompatible version"},
  };
  for (const auto& [code, text] : codes) {
    EXPECT_EQ(ErrorOf([&] { CheckCompressResult(code); }),
              std::string("Compression error: ") + text);
    EXPECT_EQ(ErrorOf([&] { CheckDecompressResult(code); }),
              std::string("Decompression error: ") + text);
  }
}

}  // namespace
}  // namespace arca
