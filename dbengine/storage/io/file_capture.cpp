/*
 * Keeps an ordered log of writes and truncations, and answers reads by laying that log over the
 * original file. Each event points into one growing stream of written bytes, whose first FSpilled
 * bytes lie in a temporary file and the rest in FBytes; moving bytes between the two changes no
 * event's Data. Start takes the original size before the first event or read, and the base file
 * stays unchanged until Apply replays the log. Overlay and Apply both walk the events oldest
 * first, since a later change wins over an earlier one. Reset drops the log and makes the object
 * ready for another file.
 */
#include "dbengine/storage/io/file_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "dbengine/storage/io/base_file.h"
#include "dbengine/storage/io/engine_file.h"
#include "dbengine/storage/os/os_files.h"

namespace arca {

TFileCapture::TFileCapture(TEngineFile& File) {
  Reset(File);
}

TFileCapture::~TFileCapture() {
  CloseSpill();
}

void TFileCapture::Reset(TEngineFile& File) {
  FFile = &File;
  FEvents.clear();
  FBytes.clear();
  // clear keeps the allocation, which suits small scopes; only storage above the limit is offered
  // back.
  if (FBytes.capacity() > kKeptBytes) FBytes.shrink_to_fit();
  CloseSpill();
  FSyncRequested = false;
  // The size is taken at the first change or read: most scopes leave most files alone.
  FOriginalSize = -1;
  FSize = -1;
}

void TFileCapture::Start() {
  // -1 means the size is not taken yet, so an empty file with size 0 is not asked again.
  if (FOriginalSize >= 0) return;
  TBaseFile* base = FFile->BaseFile();
  // A missing base file or a failed size query counts as an empty file, which also keeps -1 free
  // for its special meaning.
  FOriginalSize = base != nullptr ? std::max<int64_t>(0, base->GetFileSize()) : 0;
  FSize = FOriginalSize;
}

int64_t TFileCapture::Size() {
  Start();
  return FSize;
}

void TFileCapture::CloseSpill() {
  if (FSpill >= 0) ::close(FSpill);
  FSpill = -1;
  FSpilled = 0;
}

void TFileCapture::Spill() {
  if (FSpill < 0) {
    // Unnamed and gone with its close; without one the bytes stay in memory.
    FSpill = ::open(OSGetTempPath().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (FSpill < 0) return;
  }
  size_t done = 0;
  while (done < FBytes.size()) {
    const ssize_t written = ::pwrite(FSpill, FBytes.data() + done, FBytes.size() - done,
                                     FSpilled + static_cast<int64_t>(done));
    // With 8 MiB buffered and 3 MiB written before the failure, FSpilled grows by 3 MiB and 5 MiB
    // stay in FBytes, so the stream positions still match. A later Write tries again once the
    // buffer is at the limit.
    if (written <= 0) {
      // What reached the file stays there; the rest is kept in memory.
      FSpilled += static_cast<int64_t>(done);
      FBytes.erase(FBytes.begin(), FBytes.begin() + static_cast<std::ptrdiff_t>(done));
      return;
    }
    done += static_cast<size_t>(written);
  }
  FSpilled += static_cast<int64_t>(FBytes.size());
  FBytes.clear();
}

bool TFileCapture::CopyBytes(int64_t Data, uint8_t* Target, int64_t Count) const {
  // A range can cross from file to memory: with FSpilled 100, Data 90 and Count 30, 10 bytes come
  // from the file and 20 from the start of FBytes.
  if (Data < FSpilled) {
    const int64_t fromFile = std::min(Count, FSpilled - Data);
    for (int64_t done = 0; done < fromFile;) {
      const ssize_t got =
          ::pread(FSpill, Target + done, static_cast<size_t>(fromFile - done), Data + done);
      if (got <= 0) return false;
      done += got;
    }
    Data += fromFile;
    Target += fromFile;
    Count -= fromFile;
  }
  if (Count > 0) std::memcpy(Target, FBytes.data() + (Data - FSpilled), static_cast<size_t>(Count));
  return true;
}

void TFileCapture::Write(int64_t Position, const void* Buffer, int32_t Count) {
  Start();
  // A truncation stores no bytes, and it sets the size outright, whether that shortens or
  // lengthens the file.
  if (Count <= 0) {
    FEvents.push_back({Position, 0, 0});
    FSize = Position;
    return;
  }
  // Taken before the insert, as this is where the new bytes begin in the stream.
  const int64_t end = FSpilled + static_cast<int64_t>(FBytes.size());
  FBytes.insert(FBytes.end(), static_cast<const uint8_t*>(Buffer),
                static_cast<const uint8_t*>(Buffer) + Count);
  FSize = std::max(FSize, Position + Count);
  // A write that continues the last one extends it.
  TEvent* last = FEvents.empty() ? nullptr : &FEvents.back();
  // Both the file range and the stream range must join up. After {0, 100, 0}, 50 bytes written at
  // 100 make {0, 150, 0}; a truncation has length 0 and is never extended.
  if (last != nullptr && last->Length > 0 && last->Offset + last->Length == Position &&
      last->Data + last->Length == end)
    last->Length += Count;
  else
    FEvents.push_back({Position, Count, end});
  if (FBytes.size() >= static_cast<size_t>(kSpillBytes)) Spill();
}

// Moves the base handle's position; TEngineFile::Read puts it right afterwards.
int32_t TFileCapture::Read(int64_t Position, void* Buffer, int32_t Count) {
  if (Count <= 0 || Position < 0) return 0;
  Start();
  uint8_t* target = static_cast<uint8_t*>(Buffer);
  // Bytes that neither the original nor a change supplies, such as a gap before a write past the
  // end, must read as zero.
  std::memset(target, 0, static_cast<size_t>(Count));
  const int64_t end = Position + Count;
  // The original bytes, then every change in the order made.
  TBaseFile& base = *FFile->BaseFile();
  if (Position < FOriginalSize) {
    // With an original size of 1000, a read of 200 bytes at 900 takes only 100 from the file.
    const int32_t wanted = static_cast<int32_t>(std::min(end, FOriginalSize) - Position);
    if (base.Seek(FFile->Handle(), Position, 0) != Position) return -1;
    if (base.Read(FFile->Handle(), target, wanted) < 0) return -1;
  }
  if (!Overlay(Position, target, Count)) return -1;
  // The count follows the captured size: at position 1000 with FSize 1150, a request for 200
  // returns 150, and one past the end returns 0.
  return static_cast<int32_t>(std::clamp<int64_t>(FSize - Position, 0, Count));
}

bool TFileCapture::Overlay(int64_t Position, uint8_t* Buffer, int32_t Count) const {
  const int64_t end = Position + Count;
  for (const TEvent& event : FEvents) {
    if (event.Length == 0) {
      // Everything from the cut onwards becomes zero, because a later write beyond it leaves a gap
      // of zeros. For 50 bytes at 100 and a cut at 120, the last 30 bytes of the buffer are
      // cleared.
      if (event.Offset < end)
        std::memset(Buffer + std::max<int64_t>(0, event.Offset - Position), 0,
                    static_cast<size_t>(end - std::max(event.Offset, Position)));
      continue;
    }
    // Clips the event to the window: 50 bytes at 100 and an event at 130 of length 100 share 130
    // to 150, copied to buffer offset 30.
    const int64_t from = std::max(Position, event.Offset);
    const int64_t to = std::min(end, event.Offset + event.Length);
    if (from < to &&
        !CopyBytes(event.Data + (from - event.Offset), Buffer + (from - Position), to - from))
      return false;
  }
  return true;
}

void TFileCapture::ChangedRegions(std::vector<std::pair<int64_t, int64_t>>& Regions) const {
  Regions.clear();
  for (const TEvent& event : FEvents) {
    const int64_t from = event.Offset;
    const int64_t to = event.Length == 0 ? FOriginalSize : event.Offset + event.Length;
    // Bytes past the original end have no old content, so they are left out.
    const int64_t limit = std::min(to, FOriginalSize);
    if (from < limit) Regions.emplace_back(from, limit);
  }
  // A flush writes its blocks in file order: mostly only a few regions past a sorted run need
  // sorting.
  const auto sorted = std::is_sorted_until(Regions.begin(), Regions.end());
  std::sort(sorted, Regions.end());
  std::inplace_merge(Regions.begin(), sorted, Regions.end());
  size_t kept = 0;
  for (const auto& region : Regions) {
    // Touching regions join as well: 0-10, 5-20 and 20-30 become 0-30. Writing in place is
    // possible because kept never passes the region being read.
    if (kept > 0 && region.first <= Regions[kept - 1].second)
      Regions[kept - 1].second = std::max(Regions[kept - 1].second, region.second);
    else
      Regions[kept++] = region;
  }
  Regions.resize(kept);
}

bool TFileCapture::WrittenOnce(int64_t From, int64_t To) const {
  // The check below compares pairs of events, so its cost grows with the square of their number.
  if (FEvents.size() > kCheckedChanges) return false;
  for (size_t index = 0; index < FEvents.size(); ++index) {
    const TEvent& event = FEvents[index];
    if (event.Length == 0) {
      if (event.Offset < To) return false;
      continue;
    }
    const int64_t from = std::max(From, event.Offset);
    const int64_t to = std::min(To, event.Offset + event.Length);
    if (from >= to) continue;
    for (size_t later = index + 1; later < FEvents.size(); ++later) {
      const TEvent& other = FEvents[later];
      // Only an overlap inside the clipped range counts; two events that meet outside [From, To)
      // do no harm.
      if (other.Length > 0 && other.Offset < to && from < other.Offset + other.Length) return false;
    }
  }
  return true;
}

// Stops at the first failure with the earlier changes already in the file. The events stay in the
// log until Reset.
bool TFileCapture::Apply() {
  TBaseFile& base = *FFile->BaseFile();
  const int32_t handle = FFile->Handle();
  std::vector<uint8_t> piece;
  for (const TEvent& event : FEvents) {
    if (base.Seek(handle, event.Offset, 0) != event.Offset) return false;
    if (event.Length == 0) {
      // A write of 0 bytes sets the end of the file at the position just sought.
      if (base.Write(handle, nullptr, 0) < 0) return false;
      continue;
    }
    int64_t done = 0;
    while (done < event.Length) {
      const int32_t count = static_cast<int32_t>(std::min(event.Length - done, kTransferPiece));
      const int64_t data = event.Data + done;
      const uint8_t* bytes = FBytes.data() + (data - FSpilled);
      // A piece that starts in the spill file may run on into memory, so it is gathered in a
      // buffer first; one that starts in memory is written straight from FBytes.
      if (data < FSpilled) {
        piece.resize(static_cast<size_t>(count));
        if (!CopyBytes(data, piece.data(), count)) return false;
        bytes = piece.data();
      }
      if (base.Write(handle, bytes, count) != count) return false;
      done += count;
    }
  }
  return true;
}

}  // namespace arca
