/*
 * Moves bytes to and from memory or a file through one interface. The base class builds its exact
 * transfers, copying and size query on the virtual Read, Write and Seek, so a descendant mainly
 * supplies those. Read and Write may stop short and report it in their result, while ReadBuffer
 * and WriteBuffer turn a short transfer into EStreamError. Transfers start at the stream's current
 * position and move it on.
 */
#include "platform/rtl/streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

int64_t TStream::Size() {
  // The size is found by seeking to the end, so the old position is saved and put back afterwards.
  const int64_t position = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  // The bytes that did arrive before a short read have already moved the position.
  if (count > 0 && Read(buffer, count) != count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count > 0 && Write(buffer, count) != count) throw EStreamError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    // Size puts the position back, so the copy starts at byte 0. An empty source leaves count at 0
    // and the loop does not run.
    source.SetPosition(0);
    count = source.Size();
  }
  char chunk[8192];
  int64_t copied = 0;
  while (copied < count) {
    // 20000 bytes go as parts of 8192, 8192 and 3616. If the source ends early, ReadBuffer raises
    // after the earlier parts have been written.
    const int64_t part = std::min<int64_t>(count - copied, sizeof chunk);
    source.ReadBuffer(chunk, part);
    WriteBuffer(chunk, part);
    copied += part;
  }
  return copied;
}

std::string TStream::ReadAll() {
  // A position past the end would give a negative length, so it is raised to 0 and the result is
  // empty.
  std::string bytes(size_t(std::max<int64_t>(Size() - Position(), 0)), '\0');
  ReadBuffer(bytes.data(), int64_t(bytes.size()));
  return bytes;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  // Seek allows a position past the end; such a read finds 0 bytes available and returns 0.
  const int64_t available = std::max<int64_t>(int64_t(data_.size()) - position_, 0);
  const int64_t n = std::clamp<int64_t>(count, 0, available);
  if (n > 0) std::memcpy(buffer, data_.data() + position_, size_t(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Writing past the end grows the data first, and resize fills a gap between the old end and the
  // position with zero bytes. Writing inside the data overwrites in place.
  if (position_ + count > int64_t(data_.size())) data_.resize(size_t(position_ + count));
  std::memcpy(data_.data() + position_, buffer, size_t(count));
  position_ += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : Size();
  if (base + offset < 0) throw EStreamError("Invalid stream position");
  position_ = base + offset;
  return position_;
}

void TMemoryStream::SetSize(int64_t size) {
  data_.resize(size_t(std::max<int64_t>(size, 0)));
  // Shrinking pulls the position back to the new end; growing leaves it where it was.
  position_ = std::min(position_, int64_t(data_.size()));
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : fileName_(fileName) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case fmOpenRead:
      flags |= O_RDONLY;
      break;
    case fmOpenWrite:
      flags |= O_WRONLY;
      break;
    case fmOpenReadWrite:
      flags |= O_RDWR;
      break;
    case fmCreate:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
  }
  // The mode 0644 matters only when fmCreate makes a new file, and the process's umask can narrow
  // it.
  handle_ = ::open(fileName.c_str(), flags, 0644);
  if (handle_ < 0)
    throw EStreamError(
        Format("Cannot open file \"%s\". %s", fileName.c_str(), std::strerror(errno)));
}

TFileStream::~TFileStream() {
  if (handle_ >= 0) ::close(handle_);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  int64_t done = 0;
  // One system call may move fewer bytes than asked, so the loop goes on until count is reached,
  // the file ends or an error occurs. A call interrupted by a signal is repeated.
  while (done < count) {
    const ssize_t n = ::read(handle_, static_cast<char*>(buffer) + done, size_t(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    const ssize_t n =
        ::write(handle_, static_cast<const char*>(buffer) + done, size_t(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  const off_t result = ::lseek(handle_, off_t(offset), whence);
  if (result < 0) throw EStreamError(Format("Cannot seek in file \"%s\"", fileName_.c_str()));
  return int64_t(result);
}

void TFileStream::SetSize(int64_t size) {
  // The file position does not move, unlike in TMemoryStream.
  if (::ftruncate(handle_, off_t(size)) != 0)
    throw EStreamError(Format("Cannot resize file \"%s\"", fileName_.c_str()));
}

}  // namespace platform
