/*
 * Logs each finding and tells the caller whether to mend it, measures a file in whole blocks, and
 * cuts it to a given length.
 */
#include "dbengine/storage/tablefiles/table_file_check.h"

#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/tablefiles/buffered_file.h"
#include "dbengine/storage/tablefiles/repair_log.h"
#include "dbengine/storage/tablefiles/table_file_owner.h"

namespace arca {

bool TRepairFindings::Report(const std::string& Text, std::string_view RepairEnding) {
  // Stays false even after the caller mends the finding, as nothing sets it back.
  FValid = false;
  if (FLog != nullptr) {
    if (FVerifyOnly) {
      FLog->DoLog(Text);
    } else {
      std::string line = Text;
      line += RepairEnding;
      FLog->DoLog(line);
    }
  }
  return !FVerifyOnly;
}

std::string NameKey(std::string_view Name) {
  std::string key(Name);
  LocaleUpperCase(UserDefaultLocaleID, key);
  return key;
}

int64_t PhysicalFileSize(TBufferedFile& File) {
  TFileSectionLock section(File);
  return File.GetSize();
}

int64_t WholeBlockCount(int64_t Size, int64_t HeaderSize, int32_t BlockSize) {
  if (Size <= HeaderSize || BlockSize < 1) return 0;
  // The division drops a partial last block: Size 1000, HeaderSize 100 and BlockSize 400 give 900
  // / 400 = 2.
  return (Size - HeaderSize) / BlockSize;
}

void CutFile(TBufferedFile& File, int64_t NewSize) {
  {
    TFileSectionLock section(File);
    File.Seek(NewSize, 0);
    // The empty write ends the file at the current position, so the seek must come first.
    File.Write(nullptr, 0);
    if (File.DataTable().ForceBufferFlush()) File.Flush();
  }
  File.DataTable().SetWrittenTo(true);
}

}  // namespace arca
