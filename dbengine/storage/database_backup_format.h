// The layout of a database backup file (TDataDirectory::Backup, BackupInfo, Restore). Integers
// are little-endian; a string is a length byte and that many characters.
//
//   16 bytes  MD5 digest of the engine's signature (or of the built-in default signature)
//    8 bytes  version of the writing engine in ten-thousandths (44400); readers skip it
//    8 bytes  date and time of the backup, days since 1899-12-30, local time
//   string    description
//    4 bytes  table count N, then N strings: the tables' bare names
//   N entries the data file's name, the table's BLOB field count (4), the data file's size (8)
//             and its copy stream (file_copy.h); the index file's name, size and stream; with BLOB
//             fields the BLOB file's name, size and stream.
#pragma once

#include <cstdint>
#include <string_view>

namespace arca {

inline constexpr int64_t kBackupVersion = 44400;

// The progress texts of a table's three files, after the table's name, and the words of the
// restore's log lines.
inline constexpr const char* kBackupProgressSuffixes[] = {" (data)", " (indexes)", " (BLOBs)"};
inline constexpr const char* kRestoreLogKinds[] = {" (data) ", " (indexes) ", " (BLOBs) "};

// A name a backup may hold for a table or one of its files: not empty, not "." or "..", without a
// path delimiter, drive colon or NUL, so that it names a file in the folder itself.
bool IsBareBackupName(std::string_view Name);

}  // namespace arca
