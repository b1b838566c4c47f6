#include "dbengine/storage/change_counters.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "dbengine/storage/lock_file.h"

namespace arca {

namespace {

constexpr size_t kCounterBytes = sizeof(uint64_t) * kMaxDataTableLocks;

// File systems whose files only this machine's processes change: shared memory then sees every
// writer. Network and other file systems are left out.
bool LocalFileSystem(const std::string& Path) {
  struct statfs info {};
  if (statfs(Path.c_str(), &info) != 0) return false;
  switch (static_cast<uint64_t>(info.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0x794C7630:  // overlayfs
    case 0xF2F52010:  // f2fs
    case 0x2FC12FC1:  // zfs
      return true;
    default:
      return false;
  }
}

std::string NameOf(const struct stat& LockFile) {
  char name[64];
  std::snprintf(name, sizeof name, "/arca-changes-%llx-%llx",
                static_cast<unsigned long long>(LockFile.st_dev),
                static_cast<unsigned long long>(LockFile.st_ino));
  return name;
}

// The permission bits a segment of the folder is given: the lock file's read and write bits.
mode_t SegmentMode(const struct stat& LockFile) {
  return (LockFile.st_mode & 0666) | 0600;
}

bool Trusted(const struct stat& Segment, const struct stat& LockFile) {
  const mode_t mode = Segment.st_mode & 07777;
  return S_ISREG(Segment.st_mode) &&
         (Segment.st_uid == LockFile.st_uid || Segment.st_uid == geteuid()) &&
         (mode == 0600 || mode == SegmentMode(LockFile)) &&
         static_cast<size_t>(Segment.st_size) == TChangeCounters::Bytes();
}

// A new segment of zero counters under Name, replacing a stale one; -1 when it cannot be made.
int CreateSegment(const std::string& Name, const struct stat& LockFile) {
  shm_unlink(Name.c_str());
  const int fd = shm_open(Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // The creator's umask is not the folder's: the segment takes the lock file's bits.
  if (fchmod(fd, SegmentMode(LockFile)) != 0 ||
      ftruncate(fd, static_cast<off_t>(TChangeCounters::Bytes())) != 0) {
    close(fd);
    shm_unlink(Name.c_str());
    return -1;
  }
  return fd;
}

std::atomic_ref<uint64_t> Atomic(uint64_t* Counter) {
  return std::atomic_ref<uint64_t>(*Counter);
}

}  // namespace

std::string TChangeCounters::SegmentName(const std::string& LockFilePath) {
  struct stat file {};
  if (stat(LockFilePath.c_str(), &file) != 0) return {};
  return NameOf(file);
}

std::unique_ptr<TChangeCounters> TChangeCounters::Open(const std::string& LockFilePath,
                                                       bool Fresh) {
  struct stat file {};
  if (stat(LockFilePath.c_str(), &file) != 0 || !LocalFileSystem(LockFilePath)) return nullptr;
  std::string name = NameOf(file);
  const int fd = Fresh ? CreateSegment(name, file) : shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  struct stat segment {};
  if (fstat(fd, &segment) != 0 || !Trusted(segment, file)) {
    close(fd);
    return nullptr;
  }
  void* memory = mmap(nullptr, TChangeCounters::Bytes(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (memory == MAP_FAILED) return nullptr;
  return std::unique_ptr<TChangeCounters>(
      new TChangeCounters(std::move(name), static_cast<uint64_t*>(memory)));
}

size_t TChangeCounters::Bytes() {
  return kCounterBytes + TSharedRecordLocks::Bytes();
}

TChangeCounters::TChangeCounters(std::string Name, uint64_t* Counters)
    : FName(std::move(Name)),
      FCounters(Counters),
      FRecordLocks(reinterpret_cast<uint8_t*>(Counters) + kCounterBytes) {}

TChangeCounters::~TChangeCounters() {
  FRecordLocks.Release();
  munmap(FCounters, Bytes());
}

void TChangeCounters::Remove() {
  shm_unlink(FName.c_str());
}

uint64_t* TChangeCounters::Slot(int32_t TableID) const {
  return FCounters + (TableID - 1);
}

uint64_t TChangeCounters::Value(int32_t TableID) const {
  return Atomic(Slot(TableID)).load(std::memory_order_acquire);
}

void TChangeCounters::BeginWrite(int32_t TableID) {
  auto counter = Atomic(Slot(TableID));
  counter.store((counter.load(std::memory_order_relaxed) | 1) + 2, std::memory_order_seq_cst);
}

void TChangeCounters::EndWrite(int32_t TableID) {
  auto counter = Atomic(Slot(TableID));
  counter.store((counter.load(std::memory_order_relaxed) | 1) + 1, std::memory_order_release);
}

uint64_t TChangeCounters::Settle(int32_t TableID) {
  auto counter = Atomic(Slot(TableID));
  uint64_t value = counter.load(std::memory_order_acquire);
  // Two readers may settle at once; both end with the same even value.
  while ((value & 1) != 0 && !counter.compare_exchange_weak(value, value + 1)) {
  }
  return (value & 1) != 0 ? value + 1 : value;
}

}  // namespace arca
