// Blowfish block cipher (16 rounds, 64-bit blocks) with a CBC chain: the engine's built-in table
// encryption.
//
// Blocks are read and written as two 32-bit halves in big-endian byte order. The routines work on
// a caller-owned context and never allocate.
#pragma once

#include <cstddef>
#include <cstdint>

namespace arca {

inline constexpr int kBlowfishRounds = 16;
inline constexpr size_t kBlowfishBlockSize = 8;

// Key schedule and chain state; 4184 bytes, the size the engine's crypto hooks hand around.
struct TBlowfishContext {
  uint8_t InitVector[kBlowfishBlockSize];
  uint8_t Chain[kBlowfishBlockSize];
  uint32_t SBoxes[4][256];
  uint32_t PArray[kBlowfishRounds + 2];
};
static_assert(sizeof(TBlowfishContext) == 4184);

// Runs the standard key schedule over keyLength (at least 1) key bytes. initVector (8 bytes) is
// copied into both the vector and the chain; nullptr zeros both. A key length below 1 raises
// platform::Exception.
void BlowfishInit(TBlowfishContext& context, const void* key, int32_t keyLength,
                  const void* initVector);

// One 8-byte block; input and output may be the same buffer.
void BlowfishEncryptBlock(const TBlowfishContext& context, const void* input, void* output);
void BlowfishDecryptBlock(const TBlowfishContext& context, const void* input, void* output);

// CBC on the context's running chain; input and output may be the same buffer.
void BlowfishEncryptCBC(TBlowfishContext& context, const void* input, void* output);
void BlowfishDecryptCBC(TBlowfishContext& context, const void* input, void* output);

// chain := initialisation vector, so that the next block starts a new chain.
void BlowfishResetChain(TBlowfishContext& context);

// destination[i] := source[i] XOR mask[i] for count bytes.
void BlowfishXorBlock(const void* source, const void* mask, void* destination, size_t count);

}  // namespace arca
