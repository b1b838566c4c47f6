// Steps shared by the header checks and repairs of the data, index and BLOB files
// (data_file_check.cpp, index_file_check.cpp, blob_file_check.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace arca {

class TBufferedFile;
class TRepairLog;

// Endings of the repair form of a log line.
inline constexpr std::string_view kErrorFixed = ", error fixed";
inline constexpr std::string_view kErrorCannotBeFixed = ", error cannot be fixed";

// The findings of one header repair. Each finding is logged in its verify form, or followed by
// its repair ending when the repair mends it, and makes the header invalid.
class TRepairFindings {
 public:
  // Log may be null: the findings are then only counted.
  TRepairFindings(TRepairLog* Log, bool VerifyOnly) : FLog(Log), FVerifyOnly(VerifyOnly) {}

  // Logs Text, followed by RepairEnding unless verifying. True when the caller is to apply the
  // fix (not verifying).
  bool Report(const std::string& Text, std::string_view RepairEnding = kErrorFixed);

  bool VerifyOnly() const { return FVerifyOnly; }
  // Nothing was found.
  bool Valid() const { return FValid; }

 private:
  TRepairLog* FLog;
  bool FVerifyOnly;
  bool FValid = true;
};

// The key by which names compare without regard to case: equal keys mean equal names for
// CompareTextInsensitive (the name upper-cased by the user's default locale).
std::string NameKey(std::string_view Name);

// The file's size on disk, taken under its file section.
int64_t PhysicalFileSize(TBufferedFile& File);
// Whole blocks of BlockSize bytes that follow HeaderSize bytes in a file of Size bytes; 0 for a
// file no longer than its header (or a block size below 1).
int64_t WholeBlockCount(int64_t Size, int64_t HeaderSize, int32_t BlockSize);
// Cuts the file at NewSize under its file section, flushes it to the system when the session
// forces every write through, and marks the table written to.
void CutFile(TBufferedFile& File, int64_t NewSize);

}  // namespace arca
