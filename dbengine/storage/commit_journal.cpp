#include "dbengine/storage/commit_journal.h"

#include <fcntl.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "dbengine/storage/data_table.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/engine/engine_link.h"
#include "dbengine/storage/io/base_file.h"
#include "dbengine/storage/io/engine_file.h"
#include "dbengine/storage/lock_file.h"
#include "dbengine/storage/os/os_files.h"
#include "dbengine/storage/util/crc32.h"
#include "dbengine/storage/values/field_value_bytes.h"
namespace arca {

namespace {

constexpr char kJournalMagic[8] = {'A', 'R', 'C', 'A', 'J', 'N', 'L', '1'};
// The journal lock waits as long as the lock file's list lock.
constexpr int32_t kJournalLockRetries = 32768;
constexpr uint32_t kJournalLockWait = 3;
// The bytes of a rollback entry's end in a checked journal: final size and the two sums.
constexpr int64_t kPostImageBytes = 16;
// A journal written in one piece that outgrows its file grows it to a multiple of this (within
// kKeptJournalBytes), so that the journals after it overwrite space the file has: their syncs
// then write no file metadata.
constexpr int64_t kJournalGrowthStep = 64 * 1024;

uint32_t Crc32(uint32_t Crc, const uint8_t* Bytes, size_t Size) {
  return Crc32Update(Crc, Bytes, Size);
}

uint32_t Crc32(const uint8_t* Bytes, size_t Size) {
  return Crc32(static_cast<uint32_t>(crc32(0L, Z_NULL, 0)), Bytes, Size);
}

// The two sums over a file's bytes after a flush (see kJournalRollbackChecked).
class TPostImageSum {
 public:
  void Add(const uint8_t* Bytes, size_t Size) {
    FCrc = Crc32(FCrc, Bytes, Size);
    while (Size > 0) {
      const uInt piece = static_cast<uInt>(std::min<size_t>(Size, 1u << 30));
      FAdler = adler32(FAdler, Bytes, piece);
      Bytes += piece;
      Size -= piece;
    }
  }
  uint32_t Crc() const { return FCrc; }
  uint32_t Adler() const { return static_cast<uint32_t>(FAdler); }

 private:
  uint32_t FCrc = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
  uLong FAdler = adler32(0L, Z_NULL, 0);
};

// The ranges of a file that the post-image sums cover, in order: the changed regions (all below
// the original size) cut at the final size, then what lies between the original and the final end.
void PostImageRanges(const std::vector<std::pair<int64_t, int64_t>>& Regions, int64_t OriginalSize,
                     int64_t FinalSize, std::vector<std::pair<int64_t, int64_t>>& Ranges) {
  Ranges.clear();
  for (const auto& [from, to] : Regions)
    if (from < FinalSize) Ranges.emplace_back(from, std::min(to, FinalSize));
  if (FinalSize > OriginalSize) Ranges.emplace_back(OriginalSize, FinalSize);
}

// A region of a file's journal entry: [From, To), its original bytes in the file or, from Saved
// on (Saved >= 0), in the bytes JournalRegions saved.
struct TJournalRegion {
  int64_t From;
  int64_t To;
  int64_t Saved;
};

// Regions of at most this many bytes are cut to the blocks of this size that a flush changes.
constexpr int64_t kTrimmedRegionBytes = 64 * 1024;
constexpr int64_t kTrimBlock = 64;

// The regions of a file's journal entry: the changed regions of Capture, where the small ones that
// end below FinalSize and whose bytes are each written once (TFileCapture::WrittenOnce) are cut to
// the blocks the flush changes, their original bytes read into Saved (at most kKeptBytes in all).
// A byte left out holds the same value before, while and after the changes are applied, so
// neither a rollback nor the check of a kept flush needs it. False when the file cannot be read.
bool JournalRegions(const TFileCapture& Capture, TBaseFile& Base, int32_t Handle, int64_t FinalSize,
                    const std::vector<std::pair<int64_t, int64_t>>& Changed,
                    std::vector<TJournalRegion>& Regions, TUninitialisedBytes& Saved,
                    TUninitialisedBytes& Scratch) {
  Regions.clear();
  Saved.clear();
  for (const auto& [from, to] : Changed) {
    const int64_t length = to - from;
    if (length > kTrimmedRegionBytes || to > FinalSize ||
        static_cast<int64_t>(Saved.size()) + length > static_cast<int64_t>(kKeptBytes) ||
        !Capture.WrittenOnce(from, to)) {
      Regions.push_back({from, to, -1});
      continue;
    }
    const size_t start = Saved.size();
    Saved.resize(start + static_cast<size_t>(length));
    if (Base.Seek(Handle, from, 0) != from ||
        Base.Read(Handle, Saved.data() + start, static_cast<int32_t>(length)) != length)
      return false;
    Scratch.assign(Saved.begin() + static_cast<std::ptrdiff_t>(start), Saved.end());
    if (!Capture.Overlay(from, Scratch.data(), static_cast<int32_t>(length))) return false;
    int64_t run = -1;
    for (int64_t at = 0; at < length; at += kTrimBlock) {
      const size_t size = static_cast<size_t>(std::min(kTrimBlock, length - at));
      const bool changed = std::memcmp(Saved.data() + start + static_cast<size_t>(at),
                                       Scratch.data() + at, size) != 0;
      if (changed && run < 0) run = at;
      if (!changed && run >= 0) {
        Regions.push_back({from + run, from + at, static_cast<int64_t>(start) + run});
        run = -1;
      }
    }
    if (run >= 0) Regions.push_back({from + run, to, static_cast<int64_t>(start) + run});
  }
  return true;
}

// The folder of a full file name, with its trailing delimiter ("" when none).
std::string FolderOf(const std::string& Name) {
  const size_t slash = Name.rfind('/');
  return slash == std::string::npos ? std::string() : Name.substr(0, slash + 1);
}

bool WriteAll(int32_t Handle, const uint8_t* Bytes, int64_t Size, int64_t Position) {
  while (Size > 0) {
    const int32_t piece = static_cast<int32_t>(std::min(Size, kTransferPiece));
    const int32_t done = OSWriteFile(Handle, Bytes, piece, Position);
    if (done != piece) return false;
    Bytes += piece;
    Size -= piece;
    Position += piece;
  }
  return true;
}

bool ReadAll(int32_t Handle, uint8_t* Bytes, int64_t Size, int64_t Position) {
  while (Size > 0) {
    const int32_t piece = static_cast<int32_t>(std::min(Size, kTransferPiece));
    if (OSReadFile(Handle, Bytes, piece, Position) != piece) return false;
    Bytes += piece;
    Size -= piece;
    Position += piece;
  }
  return true;
}

// Where a journal is read from: an image in memory or the journal file.
class TJournalSource {
 public:
  virtual ~TJournalSource() = default;
  virtual int64_t Size() const = 0;
  // Count bytes at Offset; false when they cannot all be read.
  virtual bool ReadAt(int64_t Offset, uint8_t* Bytes, int64_t Count) const = 0;
};

class TMemorySource final : public TJournalSource {
 public:
  explicit TMemorySource(std::span<const uint8_t> Image) : FImage(Image) {}
  int64_t Size() const override { return static_cast<int64_t>(FImage.size()); }
  bool ReadAt(int64_t Offset, uint8_t* Bytes, int64_t Count) const override {
    if (Offset < 0 || Count < 0 || Offset + Count > Size()) return false;
    std::memcpy(Bytes, FImage.data() + Offset, static_cast<size_t>(Count));
    return true;
  }

 private:
  std::span<const uint8_t> FImage;
};

class TFileSource final : public TJournalSource {
 public:
  explicit TFileSource(int32_t Handle) : FHandle(Handle), FSize(OSGetFileSize(Handle)) {}
  int64_t Size() const override { return FSize; }
  bool ReadAt(int64_t Offset, uint8_t* Bytes, int64_t Count) const override {
    return Offset >= 0 && Offset + Count <= FSize && ReadAll(FHandle, Bytes, Count, Offset);
  }

 private:
  int32_t FHandle;
  int64_t FSize;
};

void MakeJournalHeader(uint8_t* Header, uint32_t Kind, uint32_t BodyLength, uint32_t BodyCrc) {
  std::memcpy(Header, kJournalMagic, sizeof(kJournalMagic));
  StoreFieldValue<uint32_t>(Header + 8, Kind);
  StoreFieldValue<uint32_t>(Header + 12, BodyLength);
  StoreFieldValue<uint32_t>(Header + 16, BodyCrc);
  StoreFieldValue<uint32_t>(Header + 20, Crc32(Header, 20));
  StoreFieldValue<uint32_t>(Header + 24, 0);
  StoreFieldValue<uint32_t>(Header + 28, ~0u);
}

// The header of an empty journal.
struct TEmptyHeader {
  TEmptyHeader() { MakeJournalHeader(Bytes, kJournalEmpty, 0, Crc32(nullptr, 0)); }
  uint8_t Bytes[kJournalHeaderSize];
};
const TEmptyHeader kEmptyHeader;

// The header of a complete journal in Source (magic, checksums); Kind and BodyLength receive
// its kind and body length. The body is read in pieces, so a journal of any size is checked.
bool CheckJournal(const TJournalSource& Source, uint32_t& Kind, int64_t& BodyLength) {
  uint8_t header[kJournalHeaderSize];
  if (Source.Size() < kJournalHeaderSize || !Source.ReadAt(0, header, kJournalHeaderSize))
    return false;
  if (std::memcmp(header, kJournalMagic, sizeof(kJournalMagic)) != 0) return false;
  if (LoadFieldValue<uint32_t>(header + 20) != Crc32(header, 20)) return false;
  BodyLength = LoadFieldValue<uint32_t>(header + 12);
  if (Source.Size() - kJournalHeaderSize < BodyLength) return false;
  std::vector<uint8_t> piece(static_cast<size_t>(std::min(BodyLength, kTransferPiece)));
  uint32_t crc = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
  for (int64_t at = 0; at < BodyLength;) {
    const int64_t count = std::min<int64_t>(BodyLength - at, kTransferPiece);
    if (!Source.ReadAt(kJournalHeaderSize + at, piece.data(), count)) return false;
    crc = Crc32(crc, piece.data(), static_cast<size_t>(count));
    at += count;
  }
  if (LoadFieldValue<uint32_t>(header + 16) != crc) return false;
  Kind = LoadFieldValue<uint32_t>(header + 8);
  return Kind == kJournalRollback || Kind == kJournalRollbackChecked || Kind == kJournalSwap;
}

// Reads a journal body through a window of the source; every accessor fails (false) past the end.
class TBodyReader {
 public:
  TBodyReader(const TJournalSource& Source, int64_t BodyLength)
      : FSource(Source), FPos(kJournalHeaderSize), FEnd(kJournalHeaderSize + BodyLength) {}
  bool AtEnd() const { return FPos >= FEnd; }
  bool Int32(uint32_t& Value) {
    const uint8_t* bytes = nullptr;
    if (!Take(4, bytes)) return false;
    Value = LoadFieldValue<uint32_t>(bytes);
    return true;
  }
  bool Int64(int64_t& Value) {
    const uint8_t* bytes = nullptr;
    if (!Take(8, bytes)) return false;
    Value = LoadFieldValue<int64_t>(bytes);
    return true;
  }
  bool Name(std::string& Value) {
    const uint8_t* bytes = nullptr;
    if (!Take(2, bytes)) return false;
    const size_t length = LoadFieldValue<uint16_t>(bytes);
    if (!Take(length, bytes)) return false;
    Value.assign(reinterpret_cast<const char*>(bytes), length);
    return true;
  }
  // Up to Wanted (at least one) of the next bytes, valid until the next call.
  bool Piece(int64_t Wanted, const uint8_t*& Bytes, int64_t& Got) {
    if (FPos >= FEnd || Wanted <= 0) return false;
    if (FPos < FWindowStart || FPos >= FWindowStart + FWindowSize) Fill(1);
    if (FWindowSize == 0) return false;
    Got = std::min(Wanted, FWindowStart + FWindowSize - FPos);
    Bytes = FWindow.data() + (FPos - FWindowStart);
    FPos += Got;
    return true;
  }
  bool Skip(int64_t Count) {
    if (FEnd - FPos < Count) return false;
    FPos += Count;
    return true;
  }

 private:
  // Count contiguous bytes (at most the window's size).
  bool Take(int64_t Count, const uint8_t*& Bytes) {
    if (FEnd - FPos < Count) return false;
    if (FPos < FWindowStart || FPos + Count > FWindowStart + FWindowSize) {
      Fill(Count);
      if (FWindowSize < Count) return false;
    }
    Bytes = FWindow.data() + (FPos - FWindowStart);
    FPos += Count;
    return true;
  }
  void Fill(int64_t AtLeast) {
    const int64_t count = std::min(FEnd - FPos, std::max(AtLeast, kWindow));
    FWindow.resize(static_cast<size_t>(count));
    FWindowStart = FPos;
    FWindowSize = FSource.ReadAt(FPos, FWindow.data(), count) ? count : 0;
  }

  static constexpr int64_t kWindow = 64 * 1024;
  const TJournalSource& FSource;
  int64_t FPos;
  int64_t FEnd;
  std::vector<uint8_t> FWindow;
  int64_t FWindowStart = 0;
  int64_t FWindowSize = 0;
};

// Where a rollback writes: the operating system (hot journals) or the open engine files.
class TRestoreTarget {
 public:
  virtual ~TRestoreTarget() = default;
  // Opens Name; false when it cannot be had (Missing set when it does not exist).
  virtual bool Open(const std::string& Name, bool& Missing) = 0;
  virtual bool Write(int64_t Offset, const uint8_t* Bytes, int64_t Size) = 0;
  virtual bool Truncate(int64_t Size) = 0;
  virtual bool Sync() = 0;
  virtual void Close() = 0;
};

class TOSRestoreTarget final : public TRestoreTarget {
 public:
  ~TOSRestoreTarget() override { Close(); }
  bool Open(const std::string& Name, bool& Missing) override {
    Missing = false;
    FHandle = OSOpenFile(Name, false, false, false, false);
    if (FHandle < 0) Missing = !OSFileExists(Name);
    return FHandle >= 0;
  }
  bool Write(int64_t Offset, const uint8_t* Bytes, int64_t Size) override {
    return WriteAll(FHandle, Bytes, Size, Offset);
  }
  bool Truncate(int64_t Size) override { return OSTruncateFile(FHandle, Size); }
  bool Sync() override { return OSFlushFile(FHandle); }
  void Close() override {
    if (FHandle >= 0) OSCloseFile(FHandle);
    FHandle = -1;
  }

 private:
  int32_t FHandle = -1;
};

// Rolls back through the base files of a scope's captures.
class TCaptureRestoreTarget final : public TRestoreTarget {
 public:
  explicit TCaptureRestoreTarget(const std::vector<std::unique_ptr<TFileCapture>>& Captures)
      : FCaptures(Captures) {}
  bool Open(const std::string& Name, bool& Missing) override {
    Missing = false;
    FFile = nullptr;
    for (const std::unique_ptr<TFileCapture>& capture : FCaptures)
      if (capture->File().FileName() == Name) FFile = &capture->File();
    return FFile != nullptr && FFile->BaseFile() != nullptr;
  }
  bool Write(int64_t Offset, const uint8_t* Bytes, int64_t Size) override {
    TBaseFile& base = *FFile->BaseFile();
    while (Size > 0) {
      const int32_t piece = static_cast<int32_t>(std::min(Size, kTransferPiece));
      if (base.Seek(FFile->Handle(), Offset, 0) != Offset) return false;
      if (base.Write(FFile->Handle(), Bytes, piece) != piece) return false;
      Bytes += piece;
      Size -= piece;
      Offset += piece;
    }
    return true;
  }
  bool Truncate(int64_t Size) override {
    TBaseFile& base = *FFile->BaseFile();
    return base.Seek(FFile->Handle(), Size, 0) == Size &&
           base.Write(FFile->Handle(), nullptr, 0) >= 0;
  }
  bool Sync() override { return FFile->BaseFile()->Flush(FFile->Handle()); }
  void Close() override { FFile = nullptr; }

 private:
  const std::vector<std::unique_ptr<TFileCapture>>& FCaptures;
  TEngineFile* FFile = nullptr;
};

// One file's entry of a rollback body up to its regions' bytes.
bool ReadEntryHead(TBodyReader& Reader, std::string& Name, int64_t& OriginalSize,
                   uint32_t& Regions) {
  return Reader.Name(Name) && Reader.Int64(OriginalSize) && Reader.Int32(Regions);
}

// Writes a rollback journal back through Target; false on the first failure (a file that no
// longer exists is passed over: nothing of it can be restored).
bool RestoreImage(const TJournalSource& Source, uint32_t Kind, int64_t BodyLength,
                  TRestoreTarget& Target, bool Sync) {
  TBodyReader reader(Source, BodyLength);
  std::string name;
  while (!reader.AtEnd()) {
    int64_t originalSize = 0;
    uint32_t regions = 0;
    if (!ReadEntryHead(reader, name, originalSize, regions)) return false;
    bool missing = false;
    const bool open = Target.Open(name, missing);
    if (!open && !missing) return false;
    for (uint32_t region = 0; region < regions; ++region) {
      int64_t offset = 0;
      uint32_t length = 0;
      if (!reader.Int64(offset) || !reader.Int32(length)) return false;
      for (int64_t done = 0; done < length;) {
        const uint8_t* bytes = nullptr;
        int64_t got = 0;
        if (!reader.Piece(length - done, bytes, got)) return false;
        if (open && !Target.Write(offset + done, bytes, got)) return false;
        done += got;
      }
    }
    if (Kind == kJournalRollbackChecked && !reader.Skip(kPostImageBytes)) return false;
    if (open) {
      const bool done = Target.Truncate(originalSize) && (!Sync || Target.Sync());
      Target.Close();
      if (!done) return false;
    }
  }
  return true;
}

// Whether every file of a checked rollback journal holds the bytes its flush wrote: then the
// flush reached the files completely and synced, and only the journal's emptying was lost.
// Names receives the files.
bool HoldsPostImage(const TJournalSource& Source, int64_t BodyLength,
                    std::vector<std::string>& Names) {
  TBodyReader reader(Source, BodyLength);
  std::string name;
  std::vector<std::pair<int64_t, int64_t>> regions;
  std::vector<std::pair<int64_t, int64_t>> ranges;
  std::vector<uint8_t> piece;
  while (!reader.AtEnd()) {
    int64_t originalSize = 0;
    uint32_t count = 0;
    if (!ReadEntryHead(reader, name, originalSize, count)) return false;
    regions.clear();
    for (uint32_t region = 0; region < count; ++region) {
      int64_t offset = 0;
      uint32_t length = 0;
      if (!reader.Int64(offset) || !reader.Int32(length) || !reader.Skip(length)) return false;
      regions.emplace_back(offset, offset + length);
    }
    int64_t finalSize = 0;
    uint32_t crc = 0;
    uint32_t adler = 0;
    if (!reader.Int64(finalSize) || !reader.Int32(crc) || !reader.Int32(adler)) return false;
    const int32_t handle = OSOpenFile(name, true, false, false, false);
    if (handle < 0) return false;
    bool holds = OSGetFileSize(handle) == finalSize;
    PostImageRanges(regions, originalSize, finalSize, ranges);
    TPostImageSum sum;
    for (const auto& [from, to] : ranges) {
      for (int64_t at = from; holds && at < to;) {
        const int64_t length = std::min(to - at, kTransferPiece);
        piece.resize(static_cast<size_t>(length));
        holds = ReadAll(handle, piece.data(), length, at);
        sum.Add(piece.data(), piece.size());
        at += length;
      }
    }
    OSCloseFile(handle);
    if (!holds || sum.Crc() != crc || sum.Adler() != adler) return false;
    Names.push_back(name);
  }
  return true;
}

// Finishes a swap from step StepsDone on; false on the first failure. The recorded count can lag
// behind the steps carried out (its write failed or was cut short), so the last rename that shows
// as run (its source gone, its target there, its source not made by an earlier step) moves the
// start past it: running an earlier step again could move a file that a later step put in place.
bool FinishSwap(std::span<const uint8_t> Image, uint32_t StepsDone, bool Sync) {
  const TMemorySource source(Image);
  TBodyReader reader(source, LoadFieldValue<uint32_t>(Image.data() + 12));
  uint32_t count = 0;
  if (!reader.Int32(count)) return false;
  std::vector<std::pair<std::string, std::string>> steps(count);
  for (auto& [from, to] : steps)
    if (!reader.Name(from) || !reader.Name(to)) return false;
  size_t start = StepsDone;
  for (size_t step = steps.size(); step-- > start;) {
    const auto& [from, to] = steps[step];
    if (from.empty() || from == to || OSFileExists(from) || !OSFileExists(to)) continue;
    bool madeEarlier = false;
    for (size_t earlier = 0; earlier < step; ++earlier)
      madeEarlier = madeEarlier || steps[earlier].second == from;
    if (madeEarlier) continue;
    start = step + 1;
    break;
  }
  std::set<std::string> folders;
  for (size_t step = start; step < steps.size(); ++step) {
    const auto& [from, to] = steps[step];
    folders.insert(FolderOf(to));
    if (from.empty()) {
      if (OSFileExists(to) && !OSDeleteFile(to, false)) return false;
      continue;
    }
    // A rename is done once its source is gone.
    if (from == to || !OSFileExists(from)) continue;
    folders.insert(FolderOf(from));
    if (OSFileExists(to) && !OSDeleteFile(to, false)) return false;
    if (!OSMoveFile(from, to)) return false;
  }
  if (Sync)
    for (const std::string& folder : folders)
      if (!folder.empty() && !OSSyncFolder(folder)) return false;
  return true;
}

bool SyncFiles(const std::vector<std::string>& Names) {
  for (const std::string& name : Names) {
    const int32_t handle = OSOpenFile(name, false, false, false, false);
    if (handle < 0) return false;
    const bool synced = OSFlushFile(handle);
    OSCloseFile(handle);
    if (!synced) return false;
  }
  return true;
}

// Recovers the journal in Source: a swap is finished, a rollback journal written back unless
// its flush is found complete (then its files are synced). True for a journal that fails its
// checks (nothing of it reached a table file); false on the first failure.
bool RecoverJournal(const TJournalSource& Source, bool Sync) {
  uint32_t kind = 0;
  int64_t body = 0;
  if (!CheckJournal(Source, kind, body)) return true;
  if (kind == kJournalSwap) {
    std::vector<uint8_t> image(static_cast<size_t>(kJournalHeaderSize + body));
    if (!Source.ReadAt(0, image.data(), static_cast<int64_t>(image.size()))) return false;
    const uint32_t steps = LoadFieldValue<uint32_t>(image.data() + 24);
    const uint32_t check = LoadFieldValue<uint32_t>(image.data() + 28);
    return FinishSwap(image, steps == ~check ? steps : 0, Sync);
  }
  std::vector<std::string> names;
  if (kind == kJournalRollbackChecked && HoldsPostImage(Source, body, names))
    return !Sync || SyncFiles(names);
  TOSRestoreTarget target;
  return RestoreImage(Source, kind, body, target, Sync);
}

}  // namespace

// --- Images ---

template <typename Bytes>
void BeginJournalImage(Bytes& Image) {
  Image.assign(kJournalHeaderSize, 0);
}

template <typename Bytes>
void AppendJournalInt32(Bytes& Image, uint32_t Value) {
  const size_t at = Image.size();
  Image.resize(at + 4);
  StoreFieldValue<uint32_t>(Image.data() + at, Value);
}

template <typename Bytes>
void AppendJournalInt64(Bytes& Image, int64_t Value) {
  const size_t at = Image.size();
  Image.resize(at + 8);
  StoreFieldValue<int64_t>(Image.data() + at, Value);
}

template <typename Bytes>
void AppendJournalName(Bytes& Image, const std::string& Name) {
  const size_t length = std::min<size_t>(Name.size(), 0xFFFF);
  const size_t at = Image.size();
  Image.resize(at + 2 + length);
  StoreFieldValue<uint16_t>(Image.data() + at, static_cast<uint16_t>(length));
  std::memcpy(Image.data() + at + 2, Name.data(), length);
}

template <typename Bytes>
void EndJournalImage(Bytes& Image, uint32_t Kind) {
  const size_t body = Image.size() - kJournalHeaderSize;
  MakeJournalHeader(Image.data(), Kind, static_cast<uint32_t>(body),
                    Crc32(Image.data() + kJournalHeaderSize, body));
}

template void BeginJournalImage(std::vector<uint8_t>& Image);
template void AppendJournalInt32(std::vector<uint8_t>& Image, uint32_t Value);
template void AppendJournalInt64(std::vector<uint8_t>& Image, int64_t Value);
template void AppendJournalName(std::vector<uint8_t>& Image, const std::string& Name);
template void EndJournalImage(std::vector<uint8_t>& Image, uint32_t Kind);
template void BeginJournalImage(TUninitialisedBytes& Image);
template void AppendJournalInt32(TUninitialisedBytes& Image, uint32_t Value);
template void AppendJournalInt64(TUninitialisedBytes& Image, int64_t Value);
template void AppendJournalName(TUninitialisedBytes& Image, const std::string& Name);
template void EndJournalImage(TUninitialisedBytes& Image, uint32_t Kind);

bool CheckJournalImage(std::span<const uint8_t> Image, uint32_t& Kind) {
  int64_t body = 0;
  return CheckJournal(TMemorySource(Image), Kind, body);
}

// --- TCommitJournal ---

TCommitJournal::TCommitJournal(TDataDirectoryLocks& Locks) : FLocks(Locks) {}

TCommitJournal::~TCommitJournal() {
  CloseJournal();
}

bool TCommitJournal::Active() const {
  return !FLocks.DataDirectory().InMemory() && !FLocks.ReadOnly() && FLocks.LockFile().IsOpen();
}

void TCommitJournal::RaiseError(int32_t ErrorCode) const {
  FLocks.DataEngine().RaiseError(ErrorCode, {}, {}, FLocks.ProperDataDirectoryName(),
                                 kCommitJournalFileName);
}

void TCommitJournal::Lock() {
  if (FLocked) return;
  if (!FLocks.LockRange(kJournalLockRetries, kJournalLockWait, 1, FLocks.JournalLockOffset()))
    RaiseError(ARCA_LOCKWRITELOCK);
  FLocked = true;
}

void TCommitJournal::Unlock() {
  if (!FLocked) return;
  FLocked = false;
  FLocks.UnlockRange(1, FLocks.JournalLockOffset());
}

void TCommitJournal::CloseJournal() {
  if (FHandle >= 0) OSCloseFile(FHandle);
  FHandle = -1;
}

bool TCommitJournal::OpenHandle(bool ReadOnly) {
  FHandle = OSOpenFile(FFileName, ReadOnly, false, false, false);
  FReadOnlyHandle = FHandle >= 0 && (::fcntl(FHandle, F_GETFL) & O_ACCMODE) == O_RDONLY;
  return FHandle >= 0;
}

int64_t TCommitJournal::OpenJournal(bool Sync) {
  if (FHandle >= 0 && !FReadOnlyHandle) {
    // A journal removed from the folder behind our back would be one nobody else can see.
    if (const int64_t size = OSGetLinkedFileSize(FHandle); size >= 0) return size;
  }
  CloseJournal();
  if (FFileName.empty()) FFileName = FLocks.DataDirectory().Directory() + kCommitJournalFileName;
  if (!OSFileExists(FFileName)) {
    // Created under the journal lock, so nobody else creates or empties it meanwhile; the
    // creating handle holds it for sole use and is given up at once.
    const int32_t created = OSCreateFile(FFileName, false, false);
    if (created < 0) RaiseError(FLocks.DataEngine().OSError());
    OSCloseFile(created);
    if (Sync && !OSSyncFolder(FLocks.DataDirectory().Directory()))
      RaiseError(FLocks.DataEngine().OSError());
  }
  if (!OpenHandle(false)) RaiseError(FLocks.DataEngine().OSError());
  return OSGetFileSize(FHandle);
}

bool TCommitJournal::HeaderMarksEmpty() const {
  uint8_t header[kJournalHeaderSize];
  return OSReadFile(FHandle, header, kJournalHeaderSize, 0) == kJournalHeaderSize &&
         std::memcmp(header, kEmptyHeader.Bytes, kJournalHeaderSize) == 0;
}

bool TCommitJournal::MayBeHot() {
  // An open handle whose file is still linked reads the file at the journal's name.
  int64_t size = FHandle >= 0 ? OSGetLinkedFileSize(FHandle) : -1;
  if (FHandle >= 0 && size < 0) CloseJournal();
  if (FHandle < 0) {
    if (OSGetFileSize(FFileName) <= 0) return false;
    // A session that cannot write the journal still reads its header.
    if (!OpenHandle(true)) return true;
  } else if (size == 0) {
    return false;
  }
  return !HeaderMarksEmpty();
}

void TCommitJournal::RecoverIfHot() {
  if (FLocked || !Active()) return;
  if (FFileName.empty()) FFileName = FLocks.DataDirectory().Directory() + kCommitJournalFileName;
  if (!MayBeHot()) return;
  Lock();
  try {
    RecoverLocked();
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
}

void TCommitJournal::RecoverLocked() {
  if (FHandle < 0 &&
      !OSFileExists(FFileName.empty() ? FLocks.DataDirectory().Directory() + kCommitJournalFileName
                                      : FFileName))
    return;
  if (OpenJournal(false) <= 0 || HeaderMarksEmpty()) return;
  const TFileSource source(FHandle);
  // Recovery always syncs: it runs seldom and must not be undone by a lost machine. A journal
  // that fails its checksums was cut short before any table file was touched.
  if (!RecoverJournal(source, true)) RaiseError(FLocks.DataEngine().OSError());
  Invalidate(true);
}

void TCommitJournal::Write(std::span<const uint8_t> Image, bool Sync) {
  if (OpenJournal(Sync) > 0 && !HeaderMarksEmpty()) RecoverLocked();
  WriteImage(Image, Sync);
}

void TCommitJournal::WriteImage(std::span<const uint8_t> Image, bool Sync) {
  if (!WriteAll(FHandle, Image.data(), static_cast<int64_t>(Image.size()), 0) ||
      (Sync && !OSFlushFile(FHandle)))
    DropStream(FLocks.DataEngine().OSError());
}

void TCommitJournal::SetStepsDone(int32_t Steps, bool Sync) {
  uint8_t bytes[8];
  StoreFieldValue<uint32_t>(bytes, static_cast<uint32_t>(Steps));
  StoreFieldValue<uint32_t>(bytes + 4, ~static_cast<uint32_t>(Steps));
  if (OSWriteFile(FHandle, bytes, 8, 24) != 8 || (Sync && !OSFlushFile(FHandle)))
    RaiseError(FLocks.DataEngine().OSError());
}

void TCommitJournal::Invalidate(bool Sync) {
  if (FHandle < 0) return;
  FFileLength = 0;
  if (!OSTruncateFile(FHandle, 0) || (Sync && !OSFlushFile(FHandle)))
    RaiseError(FLocks.DataEngine().OSError());
}

void TCommitJournal::MarkEmpty() {
  if (FHandle < 0) return;
  // Written over whatever the journal holds; a write torn by a lost machine leaves a header that
  // fails its checksum, and the flush it ends reached its commit point already.
  if (FStreamed > kKeptJournalBytes) return Invalidate(false);
  if (OSWriteFile(FHandle, kEmptyHeader.Bytes, kJournalHeaderSize, 0) != kJournalHeaderSize)
    RaiseError(FLocks.DataEngine().OSError());
}

bool TCommitJournal::Recover(std::span<const uint8_t> Image, bool Sync) {
  uint32_t kind = 0;
  return CheckJournalImage(Image, kind) && RecoverJournal(TMemorySource(Image), Sync);
}

void TCommitJournal::BeginStream(bool Sync) {
  FFileLength = OpenJournal(Sync);
  if (FFileLength > 0 && !HeaderMarksEmpty()) RecoverLocked();
  BeginJournalImage(FImage);
  FStreamed = 0;
  FStreamCrc = Crc32(nullptr, 0);
}

void TCommitJournal::StreamOut(bool Force) {
  if (!Force && FImage.size() < static_cast<size_t>(kTransferPiece)) return;
  const size_t skipped = FStreamed == 0 ? kJournalHeaderSize : 0;
  FStreamCrc = Crc32(FStreamCrc, FImage.data() + skipped, FImage.size() - skipped);
  if (!WriteAll(FHandle, FImage.data(), static_cast<int64_t>(FImage.size()), FStreamed))
    DropStream(FLocks.DataEngine().OSError());
  FStreamed += static_cast<int64_t>(FImage.size());
  FImage.clear();
}

void TCommitJournal::EndStream(uint32_t Kind, bool Sync) {
  if (FStreamed == 0) {
    // All of it is still here: one write, with the file's growth when it grows (zeros past the
    // journal's body are never read).
    EndJournalImage(FImage, Kind);
    FStreamed = static_cast<int64_t>(FImage.size());
    if (FStreamed > FFileLength && FStreamed < kKeptJournalBytes)
      FImage.resize(static_cast<size_t>(std::min((FStreamed + kJournalGrowthStep - 1) /
                                                     kJournalGrowthStep * kJournalGrowthStep,
                                                 kKeptJournalBytes)),
                    0);
    WriteImage(FImage, Sync);
    FFileLength = std::max(FFileLength, static_cast<int64_t>(FImage.size()));
    return;
  }
  StreamOut(true);
  const int64_t body = FStreamed - kJournalHeaderSize;
  if (body > static_cast<int64_t>(UINT32_MAX)) DropStream(ARCA_WRITEERR);
  uint8_t header[kJournalHeaderSize];
  MakeJournalHeader(header, Kind, static_cast<uint32_t>(body), FStreamCrc);
  // One sync for body and header: a journal whose body did not all reach the disk fails its
  // checksum, and no table file is touched before the sync returns.
  if (!WriteAll(FHandle, header, kJournalHeaderSize, 0) || (Sync && !OSFlushFile(FHandle)))
    DropStream(FLocks.DataEngine().OSError());
}

void TCommitJournal::DropStream(int32_t Code) {
  // Nothing of the tables was touched: a partial journal is only thrown away.
  FFileLength = 0;
  OSTruncateFile(FHandle, 0);
  RaiseError(Code);
}

// --- TFlushScope ---

TFlushScope::TFlushScope(TCommitJournal* Journal, bool Sync, bool IsCommit)
    : FJournal(Journal != nullptr && Journal->Active() ? Journal : nullptr),
      FSync(Sync),
      FIsCommit(IsCommit) {
  if (FJournal == nullptr) return;
  if (FJournal->FScope != nullptr)
    FOuter = FJournal->FScope;
  else
    FJournal->FScope = this;
}

TFlushScope::~TFlushScope() {
  if (FJournal == nullptr || FOuter != nullptr) return;
  const bool failed = !FCommitted;
  Detach();
  for (TDataTable* table : FTables) {
    bool touched = false;
    for (const std::unique_ptr<TFileCapture>& capture : FCaptures)
      if (!capture->Empty() &&
          (&capture->File() == &table->DataFile() || &capture->File() == &table->IndexFile() ||
           &capture->File() == &table->BlobFile()))
        touched = true;
    table->EndFlushScope(failed && touched, !FIsCommit);
  }
  for (std::unique_ptr<TFileCapture>& capture : FCaptures) {
    // What it holds goes now (a large scope's file included).
    capture->Reset(capture->File());
    FJournal->FSpareCaptures.push_back(std::move(capture));
  }
  FCaptures.clear();
  if (FJournal->FImage.capacity() > kKeptBytes) {
    FJournal->FImage.clear();
    FJournal->FImage.shrink_to_fit();
  }
  FJournal->FScope = nullptr;
}

void TFlushScope::Add(TDataTable& Table) {
  if (FJournal == nullptr || Table.Temporary()) return;
  if (FOuter != nullptr) {
    FOuter->Add(Table);
    return;
  }
  if (std::find(FTables.begin(), FTables.end(), &Table) != FTables.end()) return;
  FTables.push_back(&Table);
  for (TEngineFile* file :
       {static_cast<TEngineFile*>(&Table.DataFile()), static_cast<TEngineFile*>(&Table.IndexFile()),
        static_cast<TEngineFile*>(&Table.BlobFile())}) {
    if (!file->IsOpen() || file->InMemory() || file->Capture() != nullptr) continue;
    std::unique_ptr<TFileCapture> capture;
    if (!FJournal->FSpareCaptures.empty()) {
      capture = std::move(FJournal->FSpareCaptures.back());
      FJournal->FSpareCaptures.pop_back();
      capture->Reset(*file);
    } else {
      capture = std::make_unique<TFileCapture>(*file);
    }
    file->SetCapture(capture.get());
    FCaptures.push_back(std::move(capture));
  }
}

void TFlushScope::Detach() noexcept {
  for (const std::unique_ptr<TFileCapture>& capture : FCaptures)
    if (capture->File().Capture() == capture.get()) capture->File().SetCapture(nullptr);
}

bool TFlushScope::RollBack() {
  // From the journal file: the journal may be larger than what memory held of it.
  const TFileSource source(FJournal->FHandle);
  uint32_t kind = 0;
  int64_t body = 0;
  if (!CheckJournal(source, kind, body)) return false;
  TCaptureRestoreTarget target(FCaptures);
  return RestoreImage(source, kind, body, target, FSync);
}

void TFlushScope::Commit() {
  if (FJournal == nullptr || FOuter != nullptr) {
    FCommitted = true;
    return;
  }
  Detach();
  bool anything = false;
  for (const std::unique_ptr<TFileCapture>& capture : FCaptures) anything |= !capture->Empty();
  if (!anything) {
    FCommitted = true;
    return;
  }
  TDataEngine& engine = FJournal->FLocks.DataEngine();
  TUninitialisedBytes& image = FJournal->FImage;
  TUninitialisedBytes& scratch = FJournal->FScratch;
  TUninitialisedBytes& saved = FJournal->FSaved;
  std::vector<std::pair<int64_t, int64_t>> regions;
  std::vector<TJournalRegion> journalRegions;
  FJournal->Lock();
  try {
    // The journal goes to its file in pieces as it grows: the original bytes of a large file
    // never need to be held in memory at once.
    FJournal->BeginStream(FSync);
    for (const std::unique_ptr<TFileCapture>& capture : FCaptures) {
      if (capture->Empty()) continue;
      TEngineFile& file = capture->File();
      TFileSectionLock section(file);
      capture->ChangedRegions(regions);
      const int64_t finalSize = capture->Size();
      TBaseFile& base = *file.BaseFile();
      if (!JournalRegions(*capture, base, file.Handle(), finalSize, regions, journalRegions, saved,
                          scratch))
        engine.RaiseError(ARCA_READERR, {}, {}, FJournal->FLocks.ProperDataDirectoryName(),
                          file.ProperFileName());
      AppendJournalName(image, file.FileName());
      AppendJournalInt64(image, capture->OriginalSize());
      // Regions longer than a 32-bit count are split.
      uint32_t count = 0;
      for (const TJournalRegion& region : journalRegions)
        count += static_cast<uint32_t>((region.To - region.From + 0x3FFFFFFF) / 0x40000000);
      AppendJournalInt32(image, count);
      // The sums of what the flush leaves in the file, in the order of PostImageRanges (a synced
      // flush only).
      TPostImageSum sum;
      auto addPostImage = [&](int64_t Position, int64_t Count) {
        if (!capture->Overlay(Position, scratch.data(), static_cast<int32_t>(Count)))
          engine.RaiseError(ARCA_READERR, {}, {}, FJournal->FLocks.ProperDataDirectoryName(),
                            file.ProperFileName());
        sum.Add(scratch.data(), static_cast<size_t>(Count));
      };
      for (const TJournalRegion& region : journalRegions) {
        for (int64_t at = region.From; at < region.To;) {
          const int64_t length = std::min<int64_t>(region.To - at, 0x40000000);
          AppendJournalInt64(image, at);
          AppendJournalInt32(image, static_cast<uint32_t>(length));
          for (int64_t done = 0; done < length;) {
            const int64_t position = at + done;
            const int32_t piece = static_cast<int32_t>(std::min(length - done, kTransferPiece));
            // The image grows uninitialised: the saved or read original bytes fill it.
            const size_t start = image.size();
            image.resize(start + static_cast<size_t>(piece));
            if (region.Saved >= 0)
              std::memcpy(image.data() + start,
                          saved.data() + region.Saved + (position - region.From),
                          static_cast<size_t>(piece));
            else if (base.Seek(file.Handle(), position, 0) != position ||
                     base.Read(file.Handle(), image.data() + start, piece) != piece)
              engine.RaiseError(ARCA_READERR, {}, {}, FJournal->FLocks.ProperDataDirectoryName(),
                                file.ProperFileName());
            const int64_t kept = std::clamp<int64_t>(finalSize - position, 0, piece);
            if (FSync && kept > 0) {
              scratch.assign(image.begin() + static_cast<std::ptrdiff_t>(start),
                             image.begin() + static_cast<std::ptrdiff_t>(start + kept));
              addPostImage(position, kept);
            }
            FJournal->StreamOut(false);
            done += piece;
          }
          at += length;
        }
      }
      for (int64_t at = capture->OriginalSize(); FSync && at < finalSize;) {
        const int64_t piece = std::min(finalSize - at, kTransferPiece);
        scratch.assign(static_cast<size_t>(piece), 0);
        addPostImage(at, piece);
        at += piece;
      }
      if (FSync) {
        AppendJournalInt64(image, finalSize);
        AppendJournalInt32(image, sum.Crc());
        AppendJournalInt32(image, sum.Adler());
      }
    }
    if (scratch.capacity() > kKeptBytes) {
      scratch.clear();
      scratch.shrink_to_fit();
    }
    // Without syncs nothing on the disk marks the flush as done: it is always rolled back.
    FJournal->EndStream(FSync ? kJournalRollbackChecked : kJournalRollback, FSync);

    // Every file is written before any is synced, and the write-back of all of them starts
    // before the first sync waits, so that the syncs overlap.
    TEngineFile* failedFile = nullptr;
    auto synced = [&](const TFileCapture& Capture) {
      return !Capture.Empty() && (FSync || Capture.SyncRequested());
    };
    for (const std::unique_ptr<TFileCapture>& capture : FCaptures) {
      if (capture->Empty()) continue;
      TEngineFile& file = capture->File();
      TFileSectionLock section(file);
      if (!capture->Apply()) {
        failedFile = &file;
        break;
      }
    }
    if (failedFile == nullptr) {
      for (const std::unique_ptr<TFileCapture>& capture : FCaptures)
        if (synced(*capture)) capture->File().BaseFile()->StartFlush(capture->File().Handle());
      for (const std::unique_ptr<TFileCapture>& capture : FCaptures) {
        if (!synced(*capture)) continue;
        TEngineFile& file = capture->File();
        TFileSectionLock section(file);
        if (!file.BaseFile()->Flush(file.Handle())) {
          failedFile = &file;
          break;
        }
      }
    }
    std::string failedName = failedFile != nullptr ? failedFile->ProperFileName() : std::string();
    if (failedFile == nullptr) {
      try {
        // The commit point was the last sync of a file: a journal whose emptying is lost is
        // found holding the flush's bytes by the next recovery (HoldsPostImage), which keeps them.
        FJournal->MarkEmpty();
      } catch (const EEngineError&) {
        // Not committed while the journal holds: the tables go back as after a failed write.
        failedName = kCommitJournalFileName;
      }
    }
    if (!failedName.empty()) {
      // The system's error number goes with the error raised below.
      engine.OSError();
      // Back to the state before the scope at once; when that fails too, the journal stays valid
      // and the next recovery finishes the rollback.
      if (RollBack()) {
        try {
          FJournal->Invalidate(FSync);
        } catch (const EEngineError&) {
          // Hot now: recovery rolls back once more, which changes nothing.
        }
      }
      engine.RaiseError(ARCA_WRITEERR, {}, {}, FJournal->FLocks.ProperDataDirectoryName(),
                        failedName);
    }
  } catch (...) {
    FJournal->Unlock();
    throw;
  }
  FJournal->Unlock();
  FCommitted = true;
}

}  // namespace arca
