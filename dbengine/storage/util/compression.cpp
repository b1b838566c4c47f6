#include "dbengine/storage/util/compression.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>
#include <string>

#include "platform/rtl/sysutils.h"

namespace arca {

namespace {

constexpr const char* kCompressErrorPrefix = "Compression error: ";
constexpr const char* kDecompressErrorPrefix = "Decompression error: ";
constexpr size_t kCompressStep = 256;
constexpr size_t kDecompressStep = 65536;
// zlib counts the bytes it is handed in 32 bits.
constexpr size_t kMaxZlibChunk = std::numeric_limits<uInt>::max();

const char* ZlibMessage(int code) {
  switch (code) {
    case Z_NEED_DICT:
      return "need dictionary";
    case Z_ERRNO:
      return "file error";
    case Z_STREAM_ERROR:
      return "stream error";
    case Z_DATA_ERROR:
      return "data error";
    case Z_MEM_ERROR:
      return "insufficient memory";
    case Z_BUF_ERROR:
      return "buffer error";
    case Z_VERSION_ERROR:
      return "incompatible version";
  }
  return zError(code);
}

[[noreturn]] void RaiseZlibError(const char* prefix, int code) {
  throw platform::Exception(std::string(prefix) + ZlibMessage(code));
}

// An initialised deflate or inflate stream; ends it when an error leaves it open.
template <int (*EndStream)(z_streamp)>
class TZlibStream {
 public:
  TZlibStream() = default;
  TZlibStream(const TZlibStream&) = delete;
  TZlibStream& operator=(const TZlibStream&) = delete;
  ~TZlibStream() {
    if (FOpen) EndStream(&Stream);
  }

  void MarkOpen() { FOpen = true; }
  int End() {
    FOpen = false;
    return EndStream(&Stream);
  }

  z_stream Stream{};

 private:
  bool FOpen = false;
};

// Hands zlib the next piece of input once it has used up the last one.
void FeedInput(z_stream& stream, const uint8_t*& next, size_t& remaining) {
  if (stream.avail_in != 0 || remaining == 0) return;
  size_t piece = std::min(remaining, kMaxZlibChunk);
  stream.next_in = next;
  stream.avail_in = uInt(piece);
  next += piece;
  remaining -= piece;
}

void ResizeOutput(std::vector<uint8_t>& output, size_t size, const char* prefix) {
  try {
    output.resize(size);
  } catch (const std::bad_alloc&) {
    RaiseZlibError(prefix, Z_MEM_ERROR);
  }
}

// Points zlib at the room after the bytes already produced.
void SetOutputRoom(z_stream& stream, std::vector<uint8_t>& output, size_t produced) {
  stream.next_out = output.data() + produced;
  stream.avail_out = uInt(std::min(output.size() - produced, kMaxZlibChunk));
}

size_t Produced(const z_stream& stream, const std::vector<uint8_t>& output) {
  return size_t(stream.next_out - output.data());
}

void ShrinkOutput(std::vector<uint8_t>& output, size_t produced) {
  output.resize(produced);
  output.shrink_to_fit();
}

}  // namespace

int CheckCompressResult(int result) {
  if (result < 0) RaiseZlibError(kCompressErrorPrefix, result);
  return result;
}

int CheckDecompressResult(int result) {
  if (result < 0) RaiseZlibError(kDecompressErrorPrefix, result);
  return result;
}

std::vector<uint8_t> CompressBuf(const void* input, size_t inputSize, int level) {
  // The first guess covers incompressible input; the stream seldom needs more.
  size_t guess = inputSize + inputSize / 10 + 12;
  guess = (guess + kCompressStep - 1) / kCompressStep * kCompressStep;
  std::vector<uint8_t> output;
  ResizeOutput(output, guess, kCompressErrorPrefix);

  TZlibStream<deflateEnd> zlib;
  z_stream& stream = zlib.Stream;
  CheckCompressResult(deflateInit(&stream, level));
  zlib.MarkOpen();

  const auto* next = static_cast<const uint8_t*>(input);
  size_t remaining = inputSize;
  SetOutputRoom(stream, output, 0);
  for (;;) {
    FeedInput(stream, next, remaining);
    int result = CheckCompressResult(deflate(&stream, remaining == 0 ? Z_FINISH : Z_NO_FLUSH));
    if (result == Z_STREAM_END) break;
    if (stream.avail_out == 0) {
      size_t produced = Produced(stream, output);
      if (produced == output.size()) {
        ResizeOutput(output, output.size() + kCompressStep, kCompressErrorPrefix);
      }
      SetOutputRoom(stream, output, produced);
    }
  }
  size_t produced = Produced(stream, output);
  CheckCompressResult(zlib.End());
  ShrinkOutput(output, produced);
  return output;
}

std::vector<uint8_t> DecompressBuf(const void* input, size_t inputSize, size_t maxOutputSize) {
  // One byte of room past the cap tells a result that is too long from one that fits exactly.
  const size_t limit =
      maxOutputSize == std::numeric_limits<size_t>::max() ? maxOutputSize : maxOutputSize + 1;
  std::vector<uint8_t> output;
  ResizeOutput(output, std::min(kDecompressStep, limit), kDecompressErrorPrefix);

  TZlibStream<inflateEnd> zlib;
  z_stream& stream = zlib.Stream;
  CheckDecompressResult(inflateInit(&stream));
  zlib.MarkOpen();

  const auto* next = static_cast<const uint8_t*>(input);
  size_t remaining = inputSize;
  SetOutputRoom(stream, output, 0);
  for (;;) {
    FeedInput(stream, next, remaining);
    // Every call that returns Z_OK has made progress, and both input and output are bounded, so
    // the loop ends; a call that cannot progress returns Z_BUF_ERROR.
    int result = inflate(&stream, Z_NO_FLUSH);
    if (result == Z_STREAM_END) break;
    if (result == Z_NEED_DICT) RaiseZlibError(kDecompressErrorPrefix, result);
    CheckDecompressResult(result);
    size_t produced = Produced(stream, output);
    if (produced > maxOutputSize) RaiseZlibError(kDecompressErrorPrefix, Z_BUF_ERROR);
    if (stream.avail_out == 0) {
      if (produced == output.size()) {
        ResizeOutput(output, std::min(output.size() + kDecompressStep, limit),
                     kDecompressErrorPrefix);
      }
      SetOutputRoom(stream, output, produced);
    }
  }
  size_t produced = Produced(stream, output);
  if (produced > maxOutputSize) RaiseZlibError(kDecompressErrorPrefix, Z_BUF_ERROR);
  CheckDecompressResult(zlib.End());
  ShrinkOutput(output, produced);
  return output;
}

}  // namespace arca
