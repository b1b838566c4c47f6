// TFileCapture: the writes and truncations of one table file held until the commit journal
// (dbengine/storage/commit_journal.h) applies them; the engine file reads through it. The bytes
// written are held in memory up to kSpillBytes, beyond that in an unnamed file of the temporary
// folder, so that a scope of any size (a repair, an emptied table) needs bounded memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace arca {

class TEngineFile;

// Transfers to and from files are cut into pieces of this size.
inline constexpr int64_t kTransferPiece = 1 << 20;
// Storage of a capture or image kept between scopes at most.
inline constexpr size_t kKeptBytes = 1 << 20;
// Bytes a capture holds in memory before it moves them to its file.
inline constexpr int64_t kSpillBytes = 8 << 20;

// The writes and truncations of one table file inside a flush scope, in the order made.
class TFileCapture {
 public:
  explicit TFileCapture(TEngineFile& File);
  ~TFileCapture();
  TFileCapture(const TFileCapture&) = delete;
  TFileCapture& operator=(const TFileCapture&) = delete;
  TEngineFile& File() const { return *FFile; }
  // The file's size before the first change (valid once anything was captured), and its size
  // with the captured changes.
  int64_t OriginalSize() const { return FOriginalSize; }
  int64_t Size();
  bool Empty() const { return FEvents.empty(); }

  // Count bytes at Position; Count 0 sets the end of the file at Position.
  void Write(int64_t Position, const void* Buffer, int32_t Count);
  // A flush of the file to the system was asked for: Apply syncs it whatever the scope's setting.
  void RequestSync() { FSyncRequested = true; }
  bool SyncRequested() const { return FSyncRequested; }
  // Starts again on File with nothing captured (the storage is kept for reuse).
  void Reset(TEngineFile& File);
  // The file's bytes with the captured changes applied; the count read (short at the end), -1
  // when they cannot be read.
  int32_t Read(int64_t Position, void* Buffer, int32_t Count);
  // Applies the captured changes to Count bytes at Position that hold the original file's bytes
  // (zeros past its end), so that they hold what Read gives; false when the bytes moved to the
  // capture's file cannot be read back.
  bool Overlay(int64_t Position, uint8_t* Buffer, int32_t Count) const;

  // The regions of the original file that the changes overwrite or cut away, merged and sorted.
  void ChangedRegions(std::vector<std::pair<int64_t, int64_t>>& Regions) const;
  // Whether each byte of [From, To) is written by one change at most and no truncation cuts below
  // To, so that while the changes are applied each of those bytes holds its original or its final
  // value. False without a look for a capture of more than kCheckedChanges changes.
  bool WrittenOnce(int64_t From, int64_t To) const;
  static constexpr size_t kCheckedChanges = 64;
  // Replays the changes onto the file through its base file; false on the first failure.
  bool Apply();

 private:
  // Takes the file's size at the first use.
  void Start();
  // Moves the bytes held in memory to the capture's file (kept in memory when it cannot be had).
  void Spill();
  void CloseSpill();
  // Count bytes of the written data from position Data (in the file, then in memory).
  bool CopyBytes(int64_t Data, uint8_t* Target, int64_t Count) const;

  struct TEvent {
    int64_t Offset;
    int64_t Length;  // 0: the file ends at Offset
    int64_t Data;    // position in the written data: FSpilled bytes in FSpill, then FBytes
  };
  TEngineFile* FFile;
  int64_t FOriginalSize = 0;
  int64_t FSize = 0;
  bool FSyncRequested = false;
  std::vector<TEvent> FEvents;
  std::vector<uint8_t> FBytes;
  int32_t FSpill = -1;
  int64_t FSpilled = 0;
};

}  // namespace arca
