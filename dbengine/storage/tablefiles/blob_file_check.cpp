// Header check and repair of the BLOB file: the block count against the file's size and the head
// of the free block chain.
#include <algorithm>
#include <cstdint>

#include "dbengine/storage/tablefiles/blob_file.h"
#include "dbengine/storage/tablefiles/table_file_check.h"

namespace arca {

void TBlobFile::CheckHeader() {
  if (!ValidBlockNumber(FHeader.NextFreeBlock)) RaiseFileError(ARCA_HEADERCORRUPT);
}

bool TBlobFile::RepairHeader(TRepairLog* RepairLog, bool VerifyOnly) {
  TRepairFindings findings(RepairLog, VerifyOnly);
  const int32_t blockSize = GetIOBlockSize();
  int64_t size = PhysicalFileSize(*this);
  // The test for a positive block size comes first because the remainder would otherwise divide by
  // zero. With 4096-byte blocks and 10000 bytes after the header, the remainder is 1808, and that
  // tail is cut off.
  if (size > kBlobHeaderSize && blockSize > 0 && (size - kBlobHeaderSize) % blockSize != 0) {
    if (findings.Report("BLOB blocks not aligned on even block size boundaries"))
      CutFile(*this, size - (size - kBlobHeaderSize) % blockSize);
    size = PhysicalFileSize(*this);
  }
  const int64_t blocks = WholeBlockCount(size, kBlobHeaderSize, blockSize);
  // NextEndingBlock is one past the last block, so 3 whole blocks call for 4. The sum is made in
  // 64 bits and capped at INT32_MAX, so the narrowing cast cannot wrap to a negative number.
  if (FHeader.NextEndingBlock != blocks + 1 &&
      findings.Report("Physical BLOB block count not correct")) {
    FHeader.NextEndingBlock = static_cast<int32_t>(std::min<int64_t>(blocks + 1, INT32_MAX));
  }
  if (!ValidBlockNumber(FHeader.NextFreeBlock) &&
      findings.Report("Invalid free BLOB block pointer in header"))
    FHeader.NextFreeBlock = 0;

  if (!VerifyOnly) {
    FHeader.VersionNum = kBlobFileVersion;
    FHeader.IsDirty = true;
  }
  return findings.Valid();
}

}  // namespace arca
