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

constexpr size_t kSegmentBytes = sizeof(uint64_t) * kMaxDataTableLocks;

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

std::atomic_ref<uint64_t> Atomic(uint64_t* Counter) {
  return std::atomic_ref<uint64_t>(*Counter);
}

}  // namespace

std::unique_ptr<TChangeCounters> TChangeCounters::Open(const std::string& LockFilePath) {
  struct stat file {};
  if (stat(LockFilePath.c_str(), &file) != 0 || !LocalFileSystem(LockFilePath)) return nullptr;
  char name[64];
  std::snprintf(name, sizeof name, "/arca-changes-%llx-%llx",
                static_cast<unsigned long long>(file.st_dev),
                static_cast<unsigned long long>(file.st_ino));
  const mode_t mode = file.st_mode & 0666;
  const int fd = shm_open(name, O_RDWR | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) return nullptr;
  struct stat segment {};
  // The creator's umask is not the folder's: the segment takes the lock file's bits (a segment
  // of another owner keeps its own).
  if (fstat(fd, &segment) == 0 && segment.st_uid == geteuid()) fchmod(fd, mode);
  // Growing to the full size is harmless when another process did it already.
  if (fstat(fd, &segment) != 0 || (static_cast<size_t>(segment.st_size) < kSegmentBytes &&
                                   ftruncate(fd, static_cast<off_t>(kSegmentBytes)) != 0)) {
    close(fd);
    return nullptr;
  }
  void* memory = mmap(nullptr, kSegmentBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (memory == MAP_FAILED) return nullptr;
  return std::unique_ptr<TChangeCounters>(
      new TChangeCounters(static_cast<uint64_t*>(memory), kSegmentBytes));
}

TChangeCounters::TChangeCounters(uint64_t* Counters, size_t Bytes)
    : FCounters(Counters), FBytes(Bytes) {}

TChangeCounters::~TChangeCounters() {
  munmap(FCounters, FBytes);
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
