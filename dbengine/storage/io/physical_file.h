// TPhysicalFile: an operating-system file. The first logical Open (or CreateNew) opens the one
// system descriptor of the file and the last Close closes it; every logical handle shares that
// descriptor and one file position, kept by the object (reads and writes are positioned
// transfers), so the handle arguments of the transfers and of Seek are ignored.
//
// The file is opened shared or exclusively across processes through the share byte of os_files.h.
// Range locks are decided first by the in-process list, so a range held through this object
// cannot be locked again even through it, and are then taken as system locks on the descriptor,
// which exclude every other descriptor in this or another process. Closing the descriptor drops
// them all.
#pragma once

#include <cstdint>
#include <string>

#include "dbengine/storage/io/base_file.h"

namespace arca {

class TPhysicalFile : public TBaseFile {
 public:
  explicit TPhysicalFile(TDataEngine* dataEngine) : TBaseFile(dataEngine) {}
  ~TPhysicalFile() override;

  // Size of the open file; -1 when it is not open.
  int64_t GetFileSize() override;
  // Creates the file (replacing one of that name unless it is temporary) for exclusive use.
  int32_t CreateNew() override;
  // The first open settles ReadOnly and MarkedReadOnly: a file with the read-only attribute is
  // opened for reading; a file that cannot be opened for writing is opened for reading once more.
  // A missing file gives -11010; a file another process holds against this open gives -11013.
  int32_t Open() override;
  void Close(int32_t handle) override;
  int32_t Rename(const std::string& newName) override;
  int32_t Delete() override;
  // -1 when the file is not open or the system call fails; writes to a read-only file fail.
  int32_t Read(int32_t handle, void* buffer, int32_t count) override;
  int32_t Write(int32_t handle, const void* buffer, int32_t count) override;
  bool Flush(int32_t handle) override;
  void StartFlush(int32_t handle) override;
  // A position below 0 is refused (-1), as is any seek while the file is not open.
  int64_t Seek(int32_t handle, int64_t distance, uint16_t origin) override;
  // Both under one hold of the file's section.
  int32_t ReadAt(int32_t handle, int64_t position, void* buffer, int32_t count) override;
  // Ranges that touch the share byte are refused.
  bool Lock(int64_t offset, int64_t length) override;
  bool Unlock(int64_t offset, int64_t length) override;
  bool RegionFree(int64_t offset, int64_t length) override;
  bool UnlockWithin(int64_t offset, int64_t length) override;

  // The system descriptor while open, else -1.
  int32_t PhysicalHandle() const { return FPhysicalHandle; }

 private:
  int32_t FPhysicalHandle = -1;
  int64_t FPosition = 0;
};

}  // namespace arca
