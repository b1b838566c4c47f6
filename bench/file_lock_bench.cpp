// Latency of one range lock plus unlock: the in-process range list alone (in-memory files), the
// list with the system's open-file-description lock (operating-system files), and the bare system
// lock as the floor. The argument is the number of other ranges held on the file meanwhile.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/storage/io/memory_file.h"
#include "dbengine/storage/io/physical_file.h"

namespace {

constexpr int64_t RecordLockByte = 0xFFFFFFFF;

// A scratch file removed when the benchmark ends.
class TScratchFile {
 public:
  TScratchFile() {
    const char* variable = getenv("TMPDIR");
    FName = std::string((variable != nullptr && variable[0] == '/') ? variable : "/tmp") +
            "/arca-lock-bench-XXXXXX";
    const int fd = mkstemp(FName.data());
    if (fd >= 0) close(fd);
  }
  ~TScratchFile() { unlink(FName.c_str()); }
  const std::string& Name() const { return FName; }

 private:
  std::string FName;
};

// Holds `count` one-byte record locks below the measured byte, as a busy table would.
bool HoldRecordLocks(arca::TBaseFile& file, int64_t count) {
  for (int64_t record = 2; record < count + 2; ++record)
    if (!file.Lock(RecordLockByte - record * 2, 1)) return false;
  return true;
}

void LockUnlockLoop(benchmark::State& state, arca::TBaseFile& file) {
  if (!HoldRecordLocks(file, state.range(0))) {
    state.SkipWithError("could not hold the background locks");
    return;
  }
  for (auto _ : state) {
    const bool locked = file.Lock(RecordLockByte - 1, 1);
    const bool unlocked = file.Unlock(RecordLockByte - 1, 1);
    benchmark::DoNotOptimize(locked && unlocked);
  }
}

void BM_MemoryFileLockUnlock(benchmark::State& state) {
  arca::TMemoryFile file(nullptr);
  file.SetFileName("bench");
  const int32_t handle = file.CreateNew();
  LockUnlockLoop(state, file);
  file.Close(handle);
}
BENCHMARK(BM_MemoryFileLockUnlock)->Arg(0)->Arg(1000);

void BM_PhysicalFileLockUnlock(benchmark::State& state) {
  TScratchFile scratch;
  arca::TPhysicalFile file(nullptr);
  file.SetFileName(scratch.Name());
  const int32_t handle = file.Open();
  if (handle < 0) {
    state.SkipWithError("could not open the scratch file");
    return;
  }
  LockUnlockLoop(state, file);
  file.Close(handle);
}
BENCHMARK(BM_PhysicalFileLockUnlock)->Arg(0)->Arg(1000);

void BM_SystemLockUnlock(benchmark::State& state) {
  TScratchFile scratch;
  const int fd = open(scratch.Name().c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    state.SkipWithError("could not open the scratch file");
    return;
  }
  struct flock lock {};
  lock.l_whence = SEEK_SET;
  lock.l_start = RecordLockByte - 1;
  lock.l_len = 1;
  for (auto _ : state) {
    lock.l_type = F_WRLCK;
    const bool locked = fcntl(fd, F_OFD_SETLK, &lock) == 0;
    lock.l_type = F_UNLCK;
    const bool unlocked = fcntl(fd, F_OFD_SETLK, &lock) == 0;
    benchmark::DoNotOptimize(locked && unlocked);
  }
  close(fd);
}
BENCHMARK(BM_SystemLockUnlock);

}  // namespace
