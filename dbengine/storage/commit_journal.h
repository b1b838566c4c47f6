// The commit journal of a database folder: every flush and every commit reaches the three files of
// each table it touches as one unit, and every file swap (file_swap.h) is finished or left undone
// as a whole, whatever point a killed process or a lost machine stopped at.
//
// Design: a rollback journal, "arca.jnl" in the folder, written the way the well-tested embedded
// engines write theirs.
//
//   1. Capture. A flush scope (TFlushScope) around a table flush or a commit (all its tables)
//      captures every write and truncation of the scope's table files (TFileCapture, hooked into
//      TEngineFile) instead of applying it; reads inside the scope see the captured writes. A
//      nested scope (a table flushed by a directory commit) joins the outer one.
//   2. Journal. At the end of the outermost scope, under the folder's journal lock (one byte of
//      the lock file, lock_file.h, which excludes other processes and other sessions of this
//      process alike), the journal is written: for each file its original size and the original
//      bytes of every region the scope overwrites or truncates away (regions beyond the original
//      end need only the size; adjacent regions are merged; a small region whose bytes are each
//      written once is cut to the 64-byte blocks the scope changes), then the file's size after the
//      scope and two sums (CRC-32, Adler-32) of the bytes the scope leaves in the file over those
//      regions and over what lies past the original end (a synced flush only). The journal goes
//      to its file in pieces as it is made, so no original bytes need to be held in memory; then
//      one sync of the journal (and of the folder when the journal file was created).
//   3. Apply. The captured writes and truncations are replayed onto the table files in the order
//      they were made, then each file written is synced: the last of these syncs is the commit
//      point.
//   4. Invalidate. The journal's header is overwritten with the empty header (kind 0), without a
//      sync of its own, and the journal lock released. The journal keeps its length, so the next
//      one is written over space the file already has and its sync writes no file metadata (a
//      journal that outgrows the file grows it in steps of 64 KiB); a journal grown beyond
//      kKeptJournalBytes is cut to length 0 instead. A journal whose
//      emptying a lost machine undid is found holding its flush's bytes (every file at its final
//      size with matching sums) and is kept as committed.
//
// The journal is one header and a body:
//   offset 0   8  "ARCAJNL1"
//   offset 8   4  kind: 3 rollback of a synced flush, 1 rollback without the sums (syncs off: no
//                 flush is kept on recovery), 2 file swap, 0 empty (no body; what follows the
//                 header is left over from earlier journals)
//   offset 12  4  body length
//   offset 16  4  CRC-32 of the body
//   offset 20  4  CRC-32 of bytes 0..19
//   offset 24  4  swap steps done (file swaps only; rewritten after each step)
//   offset 28  4  the same value, bit-inverted
//   offset 32     the body
// Rollback body, per file: 2-byte name length, the name, 8-byte original size, 4-byte region
// count, then per region 8-byte offset, 4-byte length and the original bytes; kind 3 ends each
// file with the 8-byte final size, the 4-byte CRC-32 and the 4-byte Adler-32 of the bytes the
// flush leaves. Swap body: 4-byte step count, then per step the From and To names, each as 2-byte
// length and bytes.
// Integers are little-endian. Because both checksums cover everything that was written, one
// sync before the table files are touched is enough: a journal cut short fails its checksums,
// and then no table file was touched yet.
//
// Hot journal: a journal of length > 0 that is not the empty header, whose writer is gone. When a
// folder or a table is opened, and whenever a table's headers are looked at for changes (every
// lock that starts a new view), a stat of the journal and a read of its header tell whether one
// may be there; only then is the journal lock taken, and a valid journal found under the lock is
// recovered: a rollback journal whose files already hold
// what its flush wrote is kept (the files are synced), else it writes every original region back
// and cuts every file to its original size; a swap journal finishes its steps from
// the step it recorded (roll forward); the table files and folders are synced and the journal
// invalidated (cut to length 0). A journal with bad checksums is invalidated: no table file was
// touched. A write
// error while applying a flush rolls the files back at once from the journal file; if
// that fails too, the journal stays hot for the next recovery. Journals are read in pieces.
//
// Syncs off (the session's JournalSync false): the journal (without the sums) is written and
// invalidated without any sync, which keeps commits atomic against a killed process but not against
// a lost machine; the table files are then flushed to the system only as ForceBufferFlush or a
// forced flush ask.
//
// The in-memory database and temporary tables need no journal: their scopes write directly.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/storage/io/file_capture.h"

namespace arca {

// Bytes whose growth (resize) leaves them uninitialised, for buffers that are filled at once.
template <typename T>
struct TUninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = TUninitialisedAllocator<U>;
  };
  using std::allocator<T>::allocator;
  template <typename U>
  void construct(U* At) noexcept {
    ::new (static_cast<void*>(At)) U;
  }
  template <typename U, typename... Args>
  void construct(U* At, Args&&... Values) {
    ::new (static_cast<void*>(At)) U(std::forward<Args>(Values)...);
  }
};
using TUninitialisedBytes = std::vector<uint8_t, TUninitialisedAllocator<uint8_t>>;

class TDataDirectoryLocks;
class TDataTable;

// The journal's file name in its folder.
inline constexpr const char* kCommitJournalFileName = "arca.jnl";

class TFlushScope;

// The journal of one folder as one session's lock manager sees it (owned by TDataDirectoryLocks).
class TCommitJournal {
 public:
  explicit TCommitJournal(TDataDirectoryLocks& Locks);
  ~TCommitJournal();
  TCommitJournal(const TCommitJournal&) = delete;
  TCommitJournal& operator=(const TCommitJournal&) = delete;

  // False for the in-memory database and a read-only folder: nothing is journaled there.
  bool Active() const;
  const std::string& FileName() const { return FFileName; }
  // The outermost flush scope open on this journal, or null.
  TFlushScope* Scope() const { return FScope; }

  // Recovers a hot journal (see above) under the journal lock; nothing (one stat) when the
  // journal is absent or empty. Raises the error of a recovery that fails.
  void RecoverIfHot();

  // --- Used by TFlushScope and SwapFiles ---
  // The journal lock, with the lock file's long retries; ARCA_LOCKWRITELOCK when not obtained.
  void Lock();
  void Unlock();
  // Under the lock: recovers a journal left valid, then writes Image (header and body, made by
  // the Make functions below) and syncs it when Sync is set.
  void Write(std::span<const uint8_t> Image, bool Sync);
  // Under the lock: records the number of swap steps done.
  void SetStepsDone(int32_t Steps, bool Sync);
  // Under the lock: empties the journal, cutting it to length 0.
  void Invalidate(bool Sync);
  // Under the lock: empties the journal after its flush's commit point, without a sync, by
  // writing the empty header over it (cut to length 0 when larger than kKeptJournalBytes).
  void MarkEmpty();
  // The reusable image buffer.
  TUninitialisedBytes& Image() { return FImage; }

  // Recovers the journal image Image (checksums already verified) through the operating system;
  // false on the first failure.
  static bool Recover(std::span<const uint8_t> Image, bool Sync);

 private:
  friend class TFlushScope;
  // Opens (creating when missing) the journal file for writing and returns its size; raises on
  // failure.
  int64_t OpenJournal(bool Sync);
  // Opens FHandle on the journal file as it is; false when it cannot be opened.
  bool OpenHandle(bool ReadOnly);
  void CloseJournal();
  // Whether the open journal starts with the empty header (one read).
  bool HeaderMarksEmpty() const;
  // Whether a journal that may be hot is there: the file at the journal's name is not of length
  // 0 and its header, read through FHandle (opened when it is not), is not the empty one.
  bool MayBeHot();
  void RecoverLocked();
  void WriteImage(std::span<const uint8_t> Image, bool Sync);
  // A journal written in pieces (TFlushScope::Commit): BeginStream opens it (recovering a journal
  // left valid) and starts the image; the scope appends to FImage and calls StreamOut, which
  // writes the image out once it has grown to a transfer piece (always when Force); EndStream
  // writes the rest and the header of kind Kind and syncs when Sync is set. A failure empties
  // the journal and raises.
  void BeginStream(bool Sync);
  void StreamOut(bool Force);
  void EndStream(uint32_t Kind, bool Sync);
  [[noreturn]] void DropStream(int32_t ErrorCode);
  [[noreturn]] void RaiseError(int32_t ErrorCode) const;

  TDataDirectoryLocks& FLocks;
  std::string FFileName;
  int32_t FHandle = -1;
  // FHandle is open only for reading.
  bool FReadOnlyHandle = false;
  bool FLocked = false;
  TFlushScope* FScope = nullptr;
  TUninitialisedBytes FImage;
  // Of a streamed journal: the bytes written so far (all of them once it ended) and the checksum
  // of their body part.
  int64_t FStreamed = 0;
  uint32_t FStreamCrc = 0;
  // The journal file's length as this session last left or found it (BeginStream).
  int64_t FFileLength = 0;
  // The bytes a flush leaves in a file, piece by piece, and the original bytes of the small
  // regions of a file's journal entry (TFlushScope::Commit).
  TUninitialisedBytes FScratch;
  TUninitialisedBytes FSaved;
  // Captures of ended scopes, kept for reuse.
  std::vector<std::unique_ptr<TFileCapture>> FSpareCaptures;
};

// Journal images: the header fields above around a body.
inline constexpr int32_t kJournalHeaderSize = 32;
inline constexpr uint32_t kJournalRollback = 1;
inline constexpr uint32_t kJournalSwap = 2;
inline constexpr uint32_t kJournalRollbackChecked = 3;
inline constexpr uint32_t kJournalEmpty = 0;
// The largest journal that an emptying keeps at its length.
inline constexpr int64_t kKeptJournalBytes = kTransferPiece;
// Clears Image and leaves room for the header; the body follows through the Append functions.
// Bytes is std::vector<uint8_t> or TUninitialisedBytes.
template <typename Bytes>
void BeginJournalImage(Bytes& Image);
template <typename Bytes>
void AppendJournalName(Bytes& Image, const std::string& Name);
template <typename Bytes>
void AppendJournalInt32(Bytes& Image, uint32_t Value);
template <typename Bytes>
void AppendJournalInt64(Bytes& Image, int64_t Value);
// Fills in the header of kind Kind over the body.
template <typename Bytes>
void EndJournalImage(Bytes& Image, uint32_t Kind);
// Whether Image holds a complete journal (magic, checksums); Kind receives its kind.
bool CheckJournalImage(std::span<const uint8_t> Image, uint32_t& Kind);

// A flush or commit as one unit (see above). Tables join with Add before they write; Commit
// journals and applies the captured changes. A scope left without Commit (a failure) applies
// nothing; its tables then drop their caches and read the files again, except that the flush of
// an exclusive table queues its blocks again so that nothing of it is lost (TDataTable::
// EndFlushScope). A commit's changes are dropped: nothing of them may reach the files later.
class TFlushScope {
 public:
  // Journal null (the in-memory database, a read-only folder) or Sync false as described above;
  // IsCommit for the commit of a transaction.
  TFlushScope(TCommitJournal* Journal, bool Sync, bool IsCommit);
  ~TFlushScope();
  TFlushScope(const TFlushScope&) = delete;
  TFlushScope& operator=(const TFlushScope&) = delete;

  // Captures the table's open files from now on (nothing for a temporary table or without a
  // journal). A nested scope hands the table to the outermost one.
  void Add(TDataTable& Table);
  // The outermost scope journals, applies, syncs and invalidates; a nested one does nothing.
  // A failure rolls the files back (see above) and raises.
  void Commit();
  bool Nested() const { return FOuter != nullptr; }

 private:
  void Detach() noexcept;
  bool RollBack();

  TCommitJournal* FJournal;
  TFlushScope* FOuter = nullptr;
  bool FSync;
  bool FIsCommit;
  bool FCommitted = false;
  std::vector<TDataTable*> FTables;
  std::vector<std::unique_ptr<TFileCapture>> FCaptures;
};

}  // namespace arca
