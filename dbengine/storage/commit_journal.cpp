#include "dbengine/storage/commit_journal.h"

#include <sys/stat.h>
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
#include "dbengine/storage/values/field_value_bytes.h"

namespace arca {

namespace {

constexpr char kJournalMagic[8] = {'A', 'R', 'C', 'A', 'J', 'N', 'L', '1'};
// The journal lock waits as long as the lock file's list lock.
constexpr int32_t kJournalLockRetries = 32768;
constexpr uint32_t kJournalLockWait = 3;

uint32_t Crc32(const uint8_t* Bytes, size_t Size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (Size > 0) {
    const uInt piece = static_cast<uInt>(std::min<size_t>(Size, 1u << 30));
    crc = crc32(crc, Bytes, piece);
    Bytes += piece;
    Size -= piece;
  }
  return static_cast<uint32_t>(crc);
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

// Reads a rollback or swap body; every accessor fails (false) past the end.
class TBodyReader {
 public:
  TBodyReader(const std::vector<uint8_t>& Image)
      : FPos(kJournalHeaderSize), FEnd(Image.size()), FData(Image.data()) {}
  bool AtEnd() const { return FPos >= FEnd; }
  bool Int32(uint32_t& Value) {
    if (FEnd - FPos < 4) return false;
    Value = LoadFieldValue<uint32_t>(FData + FPos);
    FPos += 4;
    return true;
  }
  bool Int64(int64_t& Value) {
    if (FEnd - FPos < 8) return false;
    Value = LoadFieldValue<int64_t>(FData + FPos);
    FPos += 8;
    return true;
  }
  bool Name(std::string& Value) {
    if (FEnd - FPos < 2) return false;
    const size_t length = LoadFieldValue<uint16_t>(FData + FPos);
    FPos += 2;
    if (FEnd - FPos < length) return false;
    Value.assign(reinterpret_cast<const char*>(FData + FPos), length);
    FPos += length;
    return true;
  }
  bool Bytes(size_t Length, const uint8_t*& Value) {
    if (FEnd - FPos < Length) return false;
    Value = FData + FPos;
    FPos += Length;
    return true;
  }

 private:
  size_t FPos;
  size_t FEnd;
  const uint8_t* FData;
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

// Writes a rollback image back through Target; false on the first failure (a file that no longer
// exists is passed over: nothing of it can be restored).
bool RestoreImage(const std::vector<uint8_t>& Image, TRestoreTarget& Target, bool Sync) {
  TBodyReader reader(Image);
  std::string name;
  while (!reader.AtEnd()) {
    int64_t originalSize = 0;
    uint32_t regions = 0;
    if (!reader.Name(name) || !reader.Int64(originalSize) || !reader.Int32(regions)) return false;
    bool missing = false;
    const bool open = Target.Open(name, missing);
    if (!open && !missing) return false;
    for (uint32_t region = 0; region < regions; ++region) {
      int64_t offset = 0;
      uint32_t length = 0;
      const uint8_t* bytes = nullptr;
      if (!reader.Int64(offset) || !reader.Int32(length) || !reader.Bytes(length, bytes))
        return false;
      if (open && !Target.Write(offset, bytes, length)) return false;
    }
    if (open) {
      const bool done = Target.Truncate(originalSize) && (!Sync || Target.Sync());
      Target.Close();
      if (!done) return false;
    }
  }
  return true;
}

// Finishes a swap from step StepsDone on; false on the first failure. The recorded count can lag
// behind the steps carried out (its write failed or was cut short), so the last rename that shows
// as run (its source gone, its target there, its source not made by an earlier step) moves the
// start past it: running an earlier step again could move a file that a later step put in place.
bool FinishSwap(const std::vector<uint8_t>& Image, uint32_t StepsDone, bool Sync) {
  TBodyReader reader(Image);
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

}  // namespace

// --- Images ---

void BeginJournalImage(std::vector<uint8_t>& Image) {
  Image.assign(kJournalHeaderSize, 0);
}

void AppendJournalInt32(std::vector<uint8_t>& Image, uint32_t Value) {
  const size_t at = Image.size();
  Image.resize(at + 4);
  StoreFieldValue<uint32_t>(Image.data() + at, Value);
}

void AppendJournalInt64(std::vector<uint8_t>& Image, int64_t Value) {
  const size_t at = Image.size();
  Image.resize(at + 8);
  StoreFieldValue<int64_t>(Image.data() + at, Value);
}

void AppendJournalName(std::vector<uint8_t>& Image, const std::string& Name) {
  const size_t length = std::min<size_t>(Name.size(), 0xFFFF);
  const size_t at = Image.size();
  Image.resize(at + 2 + length);
  StoreFieldValue<uint16_t>(Image.data() + at, static_cast<uint16_t>(length));
  std::memcpy(Image.data() + at + 2, Name.data(), length);
}

void EndJournalImage(std::vector<uint8_t>& Image, uint32_t Kind) {
  uint8_t* header = Image.data();
  const size_t body = Image.size() - kJournalHeaderSize;
  std::memcpy(header, kJournalMagic, sizeof(kJournalMagic));
  StoreFieldValue<uint32_t>(header + 8, Kind);
  StoreFieldValue<uint32_t>(header + 12, static_cast<uint32_t>(body));
  StoreFieldValue<uint32_t>(header + 16, Crc32(header + kJournalHeaderSize, body));
  StoreFieldValue<uint32_t>(header + 20, Crc32(header, 20));
  StoreFieldValue<uint32_t>(header + 24, 0);
  StoreFieldValue<uint32_t>(header + 28, ~0u);
}

bool CheckJournalImage(const std::vector<uint8_t>& Image, uint32_t& Kind) {
  if (Image.size() < static_cast<size_t>(kJournalHeaderSize)) return false;
  const uint8_t* header = Image.data();
  if (std::memcmp(header, kJournalMagic, sizeof(kJournalMagic)) != 0) return false;
  if (LoadFieldValue<uint32_t>(header + 20) != Crc32(header, 20)) return false;
  const size_t body = LoadFieldValue<uint32_t>(header + 12);
  if (Image.size() - kJournalHeaderSize < body) return false;
  if (LoadFieldValue<uint32_t>(header + 16) != Crc32(header + kJournalHeaderSize, body))
    return false;
  Kind = LoadFieldValue<uint32_t>(header + 8);
  return Kind == kJournalRollback || Kind == kJournalSwap;
}

// --- TCommitJournal ---

TCommitJournal::TCommitJournal(TDataDirectoryLocks& Locks) : FLocks(Locks) {}

TCommitJournal::~TCommitJournal() {
  if (FHandle >= 0) OSCloseFile(FHandle);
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

void TCommitJournal::OpenJournal(bool Sync) {
  if (FHandle >= 0) {
    // A journal removed from the folder behind our back would be one nobody else can see.
    struct stat status {};
    if (::fstat(FHandle, &status) == 0 && status.st_nlink > 0) return;
    OSCloseFile(FHandle);
    FHandle = -1;
  }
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
  FHandle = OSOpenFile(FFileName, false, false, false, false);
  if (FHandle < 0) RaiseError(FLocks.DataEngine().OSError());
}

void TCommitJournal::RecoverIfHot() {
  if (FLocked || !Active()) return;
  if (FFileName.empty()) FFileName = FLocks.DataDirectory().Directory() + kCommitJournalFileName;
  struct stat status {};
  if (::stat(FFileName.c_str(), &status) != 0 || status.st_size == 0) return;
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
  OpenJournal(false);
  const int64_t size = OSGetFileSize(FHandle);
  if (size <= 0) return;
  // Not FImage: a writer may hold its new image there while it recovers an old journal first.
  std::vector<uint8_t> image(static_cast<size_t>(size));
  int64_t done = 0;
  while (done < size) {
    const int32_t piece = static_cast<int32_t>(std::min(size - done, kTransferPiece));
    const int32_t got = OSReadFile(FHandle, image.data() + done, piece, done);
    if (got <= 0) break;
    done += got;
  }
  image.resize(static_cast<size_t>(done));
  uint32_t kind = 0;
  // Recovery always syncs: it runs seldom and must not be undone by a lost machine.
  if (CheckJournalImage(image, kind)) {
    bool recovered = false;
    if (kind == kJournalRollback) {
      TOSRestoreTarget target;
      recovered = RestoreImage(image, target, true);
    } else {
      const uint32_t steps = LoadFieldValue<uint32_t>(image.data() + 24);
      const uint32_t check = LoadFieldValue<uint32_t>(image.data() + 28);
      recovered = FinishSwap(image, steps == ~check ? steps : 0, true);
    }
    if (!recovered) RaiseError(FLocks.DataEngine().OSError());
  }
  // A journal that fails its checksums was cut short before any table file was touched.
  Invalidate(true);
}

void TCommitJournal::Write(std::vector<uint8_t>& Image, bool Sync) {
  OpenJournal(Sync);
  if (OSGetFileSize(FHandle) > 0) RecoverLocked();
  if (!WriteAll(FHandle, Image.data(), static_cast<int64_t>(Image.size()), 0) ||
      (Sync && !OSFlushFile(FHandle))) {
    const TEngineErrorCode code = FLocks.DataEngine().OSError();
    // Nothing of the tables was touched: a partial journal is only thrown away.
    OSTruncateFile(FHandle, 0);
    RaiseError(code);
  }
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
  if (!OSTruncateFile(FHandle, 0) || (Sync && !OSFlushFile(FHandle)))
    RaiseError(FLocks.DataEngine().OSError());
}

bool TCommitJournal::Recover(const std::vector<uint8_t>& Image, bool Sync) {
  uint32_t kind = 0;
  if (!CheckJournalImage(Image, kind)) return false;
  if (kind == kJournalSwap) {
    const uint32_t steps = LoadFieldValue<uint32_t>(Image.data() + 24);
    return FinishSwap(Image, steps, Sync);
  }
  TOSRestoreTarget target;
  return RestoreImage(Image, target, Sync);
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
  for (std::unique_ptr<TFileCapture>& capture : FCaptures)
    FJournal->FSpareCaptures.push_back(std::move(capture));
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
  TCaptureRestoreTarget target(FCaptures);
  return RestoreImage(FJournal->FImage, target, FSync);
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
  std::vector<uint8_t>& image = FJournal->FImage;
  std::vector<std::pair<int64_t, int64_t>> regions;
  FJournal->Lock();
  try {
    BeginJournalImage(image);
    for (const std::unique_ptr<TFileCapture>& capture : FCaptures) {
      if (capture->Empty()) continue;
      TEngineFile& file = capture->File();
      TFileSectionLock section(file);
      capture->ChangedRegions(regions);
      AppendJournalName(image, file.FileName());
      AppendJournalInt64(image, capture->OriginalSize());
      // Regions longer than a 32-bit count are split.
      uint32_t count = 0;
      for (const auto& region : regions)
        count += static_cast<uint32_t>((region.second - region.first + 0x3FFFFFFF) / 0x40000000);
      AppendJournalInt32(image, count);
      TBaseFile& base = *file.BaseFile();
      for (const auto& region : regions) {
        for (int64_t at = region.first; at < region.second;) {
          const int64_t length = std::min<int64_t>(region.second - at, 0x40000000);
          AppendJournalInt64(image, at);
          AppendJournalInt32(image, static_cast<uint32_t>(length));
          const size_t start = image.size();
          image.resize(start + static_cast<size_t>(length));
          for (int64_t done = 0; done < length;) {
            const int32_t piece = static_cast<int32_t>(std::min(length - done, kTransferPiece));
            if (base.Seek(file.Handle(), at + done, 0) != at + done ||
                base.Read(file.Handle(), image.data() + start + done, piece) != piece)
              engine.RaiseError(ARCA_READERR, {}, {}, FJournal->FLocks.ProperDataDirectoryName(),
                                file.ProperFileName());
            done += piece;
          }
          at += length;
        }
      }
    }
    EndJournalImage(image, kJournalRollback);
    FJournal->Write(image, FSync);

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
        FJournal->Invalidate(FSync);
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
