// Throughput of the digest, cipher and compression primitives.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include "dbengine/storage/util/blowfish.h"
#include "dbengine/storage/util/compression.h"
#include "dbengine/storage/util/md5_digest.h"

namespace {

// The fixed seed gives the same bytes in every run, so results stay comparable. The cast keeps the
// low 8 bits of each draw.
std::vector<uint8_t> RandomBytes(size_t size) {
  std::mt19937 random(42);
  std::vector<uint8_t> data(size);
  for (auto& b : data) b = uint8_t(random());
  return data;
}

// Words drawn at random from a small vocabulary, closer to what memo fields hold.
std::vector<uint8_t> TextBytes(size_t size) {
  static constexpr const char* kWords[] = {
      "titolare", "del", "trattamento",   "nomina",  "il",     "responsabile",
      "per",      "la",  "conservazione", "dei",     "dati",   "personali",
      "misure",   "di",  "sicurezza",     "rischio", "backup", "incaricato",
      "accesso",  "ai",  "locali"};
  std::mt19937 random(7);
  std::vector<uint8_t> data;
  // The loop starts its last word with at most size - 1 bytes, and the longest word has 13 letters
  // plus a separator, so the overshoot is at most 13 bytes and the buffer never has to grow.
  data.reserve(size + 16);
  while (data.size() < size) {
    for (const char* c = kWords[random() % std::size(kWords)]; *c != 0; ++c) data.push_back(*c);
    data.push_back(random() % 9 == 0 ? '.' : ' ');
  }
  // Cuts the last word so that the length is exact.
  data.resize(size);
  return data;
}

void BM_MD5(benchmark::State& state) {
  const auto data = RandomBytes(size_t(state.range(0)));
  for (auto _ : state) {
    arca::TMD5Digest digest;
    arca::MD5DigestOfBuffer(data.data(), data.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
// The 64-byte case shows the fixed cost per digest, which the larger buffers spread out.
BENCHMARK(BM_MD5)->Arg(64)->Arg(4096)->Arg(1 << 20);

// Encrypts in place, so each iteration works on the output of the one before; the contents change
// but the number of blocks does not.
void BM_BlowfishEncryptCBC(benchmark::State& state) {
  arca::TBlowfishContext context;
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  arca::BlowfishInit(context, key, sizeof(key), nullptr);
  auto data = RandomBytes(size_t(state.range(0)));
  for (auto _ : state) {
    // Only whole 8-byte blocks are processed; a shorter tail would be left as it is. Both
    // registered sizes divide evenly: 4096 bytes make 512 calls.
    for (size_t at = 0; at + 8 <= data.size(); at += 8) {
      arca::BlowfishEncryptCBC(context, data.data() + at, data.data() + at);
    }
    arca::BlowfishResetChain(context);
    // Makes the compiler treat the in-place writes as observed, so it cannot drop them.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BlowfishEncryptCBC)->Arg(4096)->Arg(1 << 20);

void BM_BlowfishDecryptCBC(benchmark::State& state) {
  arca::TBlowfishContext context;
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  arca::BlowfishInit(context, key, sizeof(key), nullptr);
  // The input is random bytes, not real ciphertext, and the output is not checked; only the speed
  // counts here.
  auto data = RandomBytes(size_t(state.range(0)));
  for (auto _ : state) {
    for (size_t at = 0; at + 8 <= data.size(); at += 8) {
      arca::BlowfishDecryptCBC(context, data.data() + at, data.data() + at);
    }
    arca::BlowfishResetChain(context);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BlowfishDecryptCBC)->Arg(4096)->Arg(1 << 20);

void BM_BlowfishKeySchedule(benchmark::State& state) {
  arca::TBlowfishContext context;
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (auto _ : state) {
    // The key setup is the measured work here, while the cipher benchmarks do it once before their
    // loops.
    arca::BlowfishInit(context, key, sizeof(key), nullptr);
    benchmark::DoNotOptimize(context.PArray[0]);
  }
}
BENCHMARK(BM_BlowfishKeySchedule);

// Arguments: input size, level, 1 for text-like data or 0 for random data.
void BM_Compress(benchmark::State& state) {
  const size_t size = size_t(state.range(0));
  const auto data = state.range(2) != 0 ? TextBytes(size) : RandomBytes(size);
  for (auto _ : state) {
    auto packed = arca::CompressBuf(data.data(), data.size(), int(state.range(1)));
    benchmark::DoNotOptimize(packed.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
// Nine text cases, from three sizes and three levels, plus 1 MiB of random data at level 6 as the
// poorly compressible case.
BENCHMARK(BM_Compress)
    ->ArgsProduct({{4096, 65536, 1 << 20}, {1, 6, 9}, {1}})
    ->Args({1 << 20, 6, 0});

void BM_Decompress(benchmark::State& state) {
  const size_t size = size_t(state.range(0));
  const auto data = state.range(1) != 0 ? TextBytes(size) : RandomBytes(size);
  // Packed once outside the loop, so only decompression is timed.
  const auto packed = arca::CompressBuf(data.data(), data.size(), 6);
  for (auto _ : state) {
    auto plain = arca::DecompressBuf(packed.data(), packed.size());
    benchmark::DoNotOptimize(plain.data());
  }
  // Counted in decompressed bytes.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_Decompress)->ArgsProduct({{4096, 65536, 1 << 20}, {1}})->Args({1 << 20, 0});

}  // namespace
