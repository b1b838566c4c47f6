// ZIP archives on libzip: reading entries out to files and writing files in as entries.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/sysutils.h"

struct zip;

namespace platform {

// An error of the ZIP library or of the archive's contents.
class EZipError : public Exception {
 public:
  using Exception::Exception;
};

class TZipReader {
 public:
  // Opens the archive read-only; raises EZipError when it is no ZIP archive.
  explicit TZipReader(const std::string& fileName);
  ~TZipReader();
  TZipReader(const TZipReader&) = delete;
  TZipReader& operator=(const TZipReader&) = delete;

  int64_t Count() const;
  std::string Name(int64_t index) const;
  // Writes the entry's data to the open file descriptor.
  void ExtractTo(int64_t index, int fd) const;

 private:
  zip* FArchive;
  std::string FFileName;
};

class TZipWriter {
 public:
  // Starts a new archive that replaces the file's contents when Close succeeds.
  explicit TZipWriter(const std::string& fileName);
  // Discards the archive unless Close ran.
  ~TZipWriter();
  TZipWriter(const TZipWriter&) = delete;
  TZipWriter& operator=(const TZipWriter&) = delete;

  // Adds the file (read when the archive is written) under the entry name, deflated.
  void AddFile(const std::string& entryName, const std::string& sourcePath);
  // Writes the archive; an archive without entries is written as an empty ZIP file.
  void Close();

 private:
  zip* FArchive;
  std::string FFileName;
  int64_t FEntries = 0;
};

}  // namespace platform
