// The engine's file copies: a whole file into another file or into a stream on an open file (a
// backup), raw or compressed, and back, with progress reports.
//
// A raw stored copy is the file's bytes unchanged. A compressed stored copy is:
//   offset 0   16 bytes  marker: the MD5 digest of "ARCA_COMP"
//   offset 16   1 byte   compression level (1 to 9)
//   offset 17  ...       one chunk per 65536 bytes of the file (the last one shorter, none for an
//                        empty file): a signed 32-bit little-endian length n, then n bytes of the
//                        engine's Compress output for that piece
// with no end marker. Readers tell the two kinds apart by the first 16 bytes.
//
// Results: 0, or a negated engine code: the registry's codes for the file a copy creates or opens,
// -9217 (ARCA_READERR) for a failed read or a stored copy that ends early, -9218 (ARCA_WRITEERR)
// for a write that fails or comes short (a full disk), -8962 (ARCA_FILECORRUPT) for a stored copy
// whose chunk lengths or sizes cannot be right. Compression and decompression failures raise
// ARCA_COMPRESS and ARCA_UNCOMPRESS. Whatever happens, a copy frees its buffers, closes what it
// opened and leaves the file sections.
//
// Each copy holds the file sections of its two file objects for its whole run, the first file
// argument's first; the copies that create or open a file by name do so through the registry
// before taking any section. Call none of them while holding a file section.
//
// Progress: the callback, when set, is called with 0 first and 100 last, and in between whenever
// the integer percentage done has grown by at least ProgressPercent since the last report. A
// copy of an empty source reports only 0 and 100.
#pragma once

#include <cstdint>
#include <string>

namespace arca {

class TBaseFile;
class TDataEngine;

// Progress report of a copy: FileName is the copied file (the source of a writing copy, the
// rebuilt file of a reading copy), PercentDone 0 to 100. The result is ignored.
using pCopyFileCallback = bool (*)(void* ClientData, const std::string& FileName,
                                   uint16_t PercentDone);

// Size of the pieces a file is stored in, and of the buffer a reading copy takes a stored chunk
// into; a longer stored chunk means a damaged copy.
inline constexpr int32_t kCopyPieceSize = 65536;
inline constexpr int32_t kCopyChunkBufferSize = 131072;

// The 16 marker bytes of a compressed stored copy.
const uint8_t* CompressedCopyMarker();

// Creates ToName through the registry (CreateFile: not temporary, not hidden) and stores the whole
// of FromFile in it, compressed at level Compression when it is above 0. The new file's handle is
// closed with the object's own Close, so its registry entry stays at use count 0.
int32_t CopyToFile(TDataEngine& DataEngine, TBaseFile* FromFile, int32_t FromHandle,
                   bool ToIsMemory, const std::string& ToName, uint8_t Compression,
                   void* ClientData, pCopyFileCallback CopyFileCallback, uint16_t ProgressPercent);

// Opens FromName through the registry (OpenFile: exclusive, for reading) and rebuilds ToFile from
// the stored copy it holds, from position 0 up to the end of FromName; ToFile ends where the copy
// ends. The source's handle is closed with the object's own Close.
int32_t CopyFromFile(TDataEngine& DataEngine, TBaseFile* ToFile, int32_t ToHandle,
                     bool FromIsMemory, const std::string& FromName, void* ClientData,
                     pCopyFileCallback CopyFileCallback, uint16_t ProgressPercent);

// As CopyToFile, but stores the copy at ToFile's current position on an open handle.
int32_t CopyToHandle(TDataEngine& DataEngine, TBaseFile* FromFile, int32_t FromHandle,
                     TBaseFile* ToFile, int32_t ToHandle, uint8_t Compression, void* ClientData,
                     pCopyFileCallback CopyFileCallback, uint16_t ProgressPercent);

// Reads one stored copy of TotalBytes bytes at FromFile's current position and rebuilds ToFile
// from it, from position 0; ToFile ends after those TotalBytes bytes. FromFile is left right after
// the stored copy. A stored copy that ends before TotalBytes bytes, or whose chunk would pass
// them, is an error.
int32_t CopyFromHandle(TDataEngine& DataEngine, TBaseFile* ToFile, int32_t ToHandle,
                       TBaseFile* FromFile, int32_t FromHandle, int64_t TotalBytes,
                       void* ClientData, pCopyFileCallback CopyFileCallback,
                       uint16_t ProgressPercent);

// Moves FromFile's position past one stored copy of TotalBytes bytes, reading it as
// CopyFromHandle does (and failing as it does) without writing anything.
int32_t SkipFromHandle(TDataEngine& DataEngine, TBaseFile* FromFile, int32_t FromHandle,
                       int64_t TotalBytes);

}  // namespace arca
