/*
 * Wraps libzip handles and turns the library's failures into EZipError, with the archive's name in
 * the text. A reader holds its handle from constructor to destructor and addresses entries by
 * index, from 0 to Count() - 1. A writer only registers sources in AddFile; their data is read and
 * the archive written in Close, which also gives up the handle.
 */
#include "platform/zip/zip_archive.h"

#include <unistd.h>
#include <zip.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace platform {
namespace {

[[noreturn]] void RaiseZipError(const std::string& fileName, const char* text) {
  throw EZipError(Format("Errore ZIP in %s: %s", fileName.c_str(), text));
}

[[noreturn]] void RaiseArchiveError(zip* archive, const std::string& fileName) {
  RaiseZipError(fileName, zip_strerror(archive));
}

[[noreturn]] void RaiseOpenError(int code, const std::string& fileName) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // Copied before zip_error_fini, which frees the text held by the error.
  const std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  RaiseZipError(fileName, text.c_str());
}

// End of central directory of an archive with no entries.
constexpr char kEmptyZip[22] = {'P', 'K', 5, 6};

}  // namespace

TZipReader::TZipReader(const std::string& fileName) : FFileName(fileName) {
  int code = 0;
  FArchive = zip_open(fileName.c_str(), ZIP_RDONLY, &code);
  if (FArchive == nullptr) RaiseOpenError(code, fileName);
}

TZipReader::~TZipReader() {
  zip_discard(FArchive);
}

int64_t TZipReader::Count() const {
  return zip_get_num_entries(FArchive, 0);
}

std::string TZipReader::Name(int64_t index) const {
  const char* name = zip_get_name(FArchive, static_cast<zip_uint64_t>(index), ZIP_FL_ENC_GUESS);
  if (name == nullptr) RaiseArchiveError(FArchive, FFileName);
  return name;
}

void TZipReader::ExtractTo(int64_t index, int fd) const {
  zip_file_t* entry = zip_fopen_index(FArchive, static_cast<zip_uint64_t>(index), 0);
  if (entry == nullptr) RaiseArchiveError(FArchive, FFileName);
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const zip_int64_t n = zip_fread(entry, buffer.data(), buffer.size());
    if (n < 0) {
      // The text belongs to the entry, so it is copied before zip_fclose releases it.
      const std::string text = zip_error_strerror(zip_file_get_error(entry));
      zip_fclose(entry);
      RaiseZipError(FFileName, text.c_str());
    }
    if (n == 0) break;
    for (zip_int64_t done = 0; done < n;) {
      // write may take fewer bytes than asked: if 40000 of 65536 go out, done becomes 40000 and
      // the next round asks for the other 25536.
      const ssize_t w = ::write(fd, buffer.data() + done, static_cast<std::size_t>(n - done));
      // A signal interrupted the call before anything was written; the same bytes are tried again.
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        zip_fclose(entry);
        RaiseZipError(FFileName, std::strerror(errno));
      }
      done += w;
    }
  }
  // Closing reports an error left on the entry. The bytes are already in fd by then, so an
  // exception here leaves output behind.
  if (zip_fclose(entry) != 0) RaiseZipError(FFileName, "dati dell'archivio danneggiati");
}

TZipWriter::TZipWriter(const std::string& fileName) : FFileName(fileName) {
  int code = 0;
  FArchive = zip_open(fileName.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (FArchive == nullptr) RaiseOpenError(code, fileName);
}

TZipWriter::~TZipWriter() {
  if (FArchive != nullptr) zip_discard(FArchive);
}

void TZipWriter::AddFile(const std::string& entryName, const std::string& sourcePath) {
  zip_source_t* source = zip_source_file(FArchive, sourcePath.c_str(), 0, -1);
  if (source == nullptr) RaiseArchiveError(FArchive, FFileName);
  const zip_int64_t index =
      zip_file_add(FArchive, entryName.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  if (index < 0) {
    // libzip takes over the source only when zip_file_add succeeds; after a failure it is still
    // ours to free.
    zip_source_free(source);
    RaiseArchiveError(FArchive, FFileName);
  }
  zip_set_file_compression(FArchive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
  ++FEntries;
}

void TZipWriter::Close() {
  if (zip_close(FArchive) != 0) RaiseArchiveError(FArchive, FFileName);
  // A successful zip_close has freed the handle, so null keeps the destructor from discarding it
  // again. After a failed one the handle is still set and the destructor drops it.
  FArchive = nullptr;
  if (FEntries > 0) return;
  // libzip removes an archive left without entries instead of writing it.
  std::ofstream out(FFileName, std::ios::binary | std::ios::trunc);
  out.write(kEmptyZip, sizeof kEmptyZip);
  if (!out.flush()) RaiseZipError(FFileName, std::strerror(errno));
}

}  // namespace platform
