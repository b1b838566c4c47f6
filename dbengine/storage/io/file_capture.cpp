#include "dbengine/storage/io/file_capture.h"

#include <algorithm>
#include <cstring>

#include "dbengine/storage/io/base_file.h"
#include "dbengine/storage/io/engine_file.h"

namespace arca {

TFileCapture::TFileCapture(TEngineFile& File) {
  Reset(File);
}

void TFileCapture::Reset(TEngineFile& File) {
  FFile = &File;
  FEvents.clear();
  FBytes.clear();
  if (FBytes.capacity() > kKeptBytes) FBytes.shrink_to_fit();
  FSyncRequested = false;
  // The size is taken at the first change or read: most scopes leave most files alone.
  FOriginalSize = -1;
  FSize = -1;
}

void TFileCapture::Start() {
  if (FOriginalSize >= 0) return;
  TBaseFile* base = FFile->BaseFile();
  FOriginalSize = base != nullptr ? std::max<int64_t>(0, base->GetFileSize()) : 0;
  FSize = FOriginalSize;
}

int64_t TFileCapture::Size() {
  Start();
  return FSize;
}

void TFileCapture::Write(int64_t Position, const void* Buffer, int32_t Count) {
  Start();
  if (Count <= 0) {
    FEvents.push_back({Position, 0, 0});
    FSize = Position;
    return;
  }
  // A write that continues the last one extends it.
  if (!FEvents.empty()) {
    TEvent& last = FEvents.back();
    if (last.Length > 0 && last.Offset + last.Length == Position &&
        last.Data + static_cast<size_t>(last.Length) == FBytes.size()) {
      FBytes.insert(FBytes.end(), static_cast<const uint8_t*>(Buffer),
                    static_cast<const uint8_t*>(Buffer) + Count);
      last.Length += Count;
      FSize = std::max(FSize, Position + Count);
      return;
    }
  }
  FEvents.push_back({Position, Count, FBytes.size()});
  FBytes.insert(FBytes.end(), static_cast<const uint8_t*>(Buffer),
                static_cast<const uint8_t*>(Buffer) + Count);
  FSize = std::max(FSize, Position + Count);
}

int32_t TFileCapture::Read(int64_t Position, void* Buffer, int32_t Count) {
  if (Count <= 0 || Position < 0) return 0;
  Start();
  uint8_t* target = static_cast<uint8_t*>(Buffer);
  std::memset(target, 0, static_cast<size_t>(Count));
  const int64_t end = Position + Count;
  // The original bytes, then every change in the order made.
  TBaseFile& base = *FFile->BaseFile();
  if (Position < FOriginalSize) {
    const int32_t wanted = static_cast<int32_t>(std::min(end, FOriginalSize) - Position);
    if (base.Seek(FFile->Handle(), Position, 0) != Position) return -1;
    if (base.Read(FFile->Handle(), target, wanted) < 0) return -1;
  }
  for (const TEvent& event : FEvents) {
    if (event.Length == 0) {
      if (event.Offset < end)
        std::memset(target + std::max<int64_t>(0, event.Offset - Position), 0,
                    static_cast<size_t>(end - std::max(event.Offset, Position)));
      continue;
    }
    const int64_t from = std::max(Position, event.Offset);
    const int64_t to = std::min(end, event.Offset + event.Length);
    if (from < to)
      std::memcpy(target + (from - Position), FBytes.data() + event.Data + (from - event.Offset),
                  static_cast<size_t>(to - from));
  }
  return static_cast<int32_t>(std::clamp<int64_t>(FSize - Position, 0, Count));
}

void TFileCapture::ChangedRegions(std::vector<std::pair<int64_t, int64_t>>& Regions) const {
  Regions.clear();
  for (const TEvent& event : FEvents) {
    const int64_t from = event.Offset;
    const int64_t to = event.Length == 0 ? FOriginalSize : event.Offset + event.Length;
    const int64_t limit = std::min(to, FOriginalSize);
    if (from < limit) Regions.emplace_back(from, limit);
  }
  std::sort(Regions.begin(), Regions.end());
  size_t kept = 0;
  for (const auto& region : Regions) {
    if (kept > 0 && region.first <= Regions[kept - 1].second)
      Regions[kept - 1].second = std::max(Regions[kept - 1].second, region.second);
    else
      Regions[kept++] = region;
  }
  Regions.resize(kept);
}

bool TFileCapture::Apply() {
  TBaseFile& base = *FFile->BaseFile();
  const int32_t handle = FFile->Handle();
  for (const TEvent& event : FEvents) {
    if (base.Seek(handle, event.Offset, 0) != event.Offset) return false;
    if (event.Length == 0) {
      if (base.Write(handle, nullptr, 0) < 0) return false;
      continue;
    }
    int64_t done = 0;
    while (done < event.Length) {
      const int32_t piece = static_cast<int32_t>(std::min(event.Length - done, kTransferPiece));
      if (base.Write(handle, FBytes.data() + event.Data + done, piece) != piece) return false;
      done += piece;
    }
  }
  return true;
}

}  // namespace arca
