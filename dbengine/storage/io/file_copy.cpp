/*
 * Writes and reads stored copies of whole files, either as plain bytes or as a marker, a level
 * byte and a row of compressed chunks, each preceded by its length. The exported functions check
 * or open the files, hold the file sections for the whole transfer and hand over to
 * WriteStoredCopy or ReadStoredCopy. The reader tells the two forms apart by the marker alone, so
 * writer and reader have to agree on it and on the chunk layout. Failures come back as negated
 * engine error codes and success as 0. A copy embedded in a larger stream needs its uncompressed
 * size from the caller, as the format does not record it.
 */
#include "dbengine/storage/io/file_copy.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/errors/engine_error_codes.h"
#include "dbengine/storage/io/base_file.h"
#include "dbengine/storage/io/file_registry.h"
#include "dbengine/storage/util/md5_digest.h"

namespace arca {

namespace {

constexpr int32_t kMarkerSize = 16;
constexpr int32_t kHeaderSize = kMarkerSize + 1;  // marker and level
constexpr int32_t kLengthSize = 4;

// Negated so that one int32_t can carry either a handle or an error; TEngineFile::CheckResult
// reverses it.
constexpr int32_t Failure(TEngineErrorCode code) {
  return -static_cast<int32_t>(code);
}

// Holds a file object's file section for the guard's lifetime.
class TFileSectionGuard {
 public:
  explicit TFileSectionGuard(TBaseFile* file) : FFile(file) { FFile->LockFileSection(); }
  ~TFileSectionGuard() { FFile->UnlockFileSection(); }
  TFileSectionGuard(const TFileSectionGuard&) = delete;
  TFileSectionGuard& operator=(const TFileSectionGuard&) = delete;

 private:
  TBaseFile* FFile;
};

// Gives up a handle on a file object, through the object's own Close, when the guard ends.
class THandleCloser {
 public:
  THandleCloser(TBaseFile* file, int32_t handle) : FFile(file), FHandle(handle) {}
  // Bypasses the registry, whose operations must not be called while a file section is held.
  ~THandleCloser() { FFile->Close(FHandle); }
  THandleCloser(const THandleCloser&) = delete;
  THandleCloser& operator=(const THandleCloser&) = delete;

 private:
  TBaseFile* FFile;
  int32_t FHandle;
};

// Reports percentages to the callback, when there is one.
class TCopyProgress {
 public:
  TCopyProgress(void* clientData, pCopyFileCallback callback, const std::string& fileName,
                uint16_t step)
      : FClientData(clientData), FCallback(callback), FFileName(fileName), FStep(step) {}

  void Start() { Report(0); }
  void SetTotal(int64_t total) { FTotal = total; }
  // After each piece: done of the total so far. Nothing to report over an empty total.
  void Advance(int64_t done) {
    // An empty total would also divide by zero below.
    if (FCallback == nullptr || FTotal <= 0) return;
    // Split in two so that done * 100 cannot overflow for huge files. For 250 of 300 the first
    // part is 0 and the second 25000 / 300 = 83; for 300 of 300 they are 100 and 0.
    const int64_t percent = done / FTotal * 100 + done % FTotal * 100 / FTotal;
    // The step counts from the last value reported, not from round numbers: with step 10, a report
    // at 13 is followed by one at 23 or later. A step of 0 reports after each piece.
    if (percent >= FLastPercent + FStep) Report(percent);
  }
  // Sent even if Advance already reached 100, so the callback can see 100 twice; an empty copy
  // still gets it.
  void Finish() { Report(100); }

 private:
  void Report(int64_t percent) {
    FLastPercent = percent;
    if (FCallback != nullptr)
      FCallback(FClientData, FFileName,
                static_cast<uint16_t>(std::clamp<int64_t>(percent, 0, 100)));
  }

  void* FClientData;
  pCopyFileCallback FCallback;
  // Held by reference, so the string has to outlive this object.
  const std::string& FFileName;
  int64_t FStep;
  int64_t FTotal = 0;
  int64_t FLastPercent = 0;
};

bool WriteAll(TBaseFile* file, int32_t handle, const void* buffer, int32_t count) {
  // A short write counts as a failure. With count 0 it cuts the file at the current position,
  // which ReadStoredCopy uses at its end.
  return file->Write(handle, buffer, count) == count;
}

// A short read is still a success here; callers must look at got to tell the end of the file from
// a full piece.
bool ReadPiece(TBaseFile* file, int32_t handle, void* buffer, int32_t count, int32_t& got) {
  got = file->Read(handle, buffer, count);
  return got >= 0;
}

void PutInt32(uint8_t* bytes, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  // Lowest byte first whatever the machine, so copies can be moved between systems: 300 is stored
  // as 44, 1, 0, 0.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
}

int32_t GetInt32(const uint8_t* bytes) {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= uint32_t(bytes[i]) << (8 * i);
  // Damaged input can give a negative number; the caller rejects any length below 1.
  return static_cast<int32_t>(bits);
}

// Stores the whole of from at to's position; the callers hold both file sections.
int32_t WriteStoredCopy(TDataEngine& dataEngine, TBaseFile* from, int32_t fromHandle, TBaseFile* to,
                        int32_t toHandle, uint8_t compression, TCopyProgress& progress) {
  progress.Start();
  // A plain copy gets no header at all, so its bytes equal the source.
  if (compression > 0) {
    uint8_t header[kHeaderSize];
    std::memcpy(header, CompressedCopyMarker(), kMarkerSize);
    header[kMarkerSize] = compression;
    if (!WriteAll(to, toHandle, header, kHeaderSize)) return Failure(ARCA_WRITEERR);
  }
  // Seeking to the end yields the size, and the second seek starts the copy at the first byte
  // wherever the handle stood before.
  const int64_t total = from->Seek(fromHandle, 0, 2);
  if (total < 0 || from->Seek(fromHandle, 0, 0) != 0) return Failure(ARCA_READERR);
  progress.SetTotal(total);

  const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kCopyPieceSize]);
  int64_t done = 0;
  int32_t got = 0;
  do {
    if (!ReadPiece(from, fromHandle, buffer.get(), kCopyPieceSize, got))
      return Failure(ARCA_READERR);
    // Happens for an empty source or one that is an exact multiple of the piece size. Leaving here
    // matters: an empty chunk would end a whole-file copy for the reader, and a plain write of 0
    // bytes would cut the target.
    if (got == 0) break;
    if (compression > 0) {
      // Each piece is compressed on its own, so the reader can rebuild the file one chunk at a
      // time.
      const std::vector<uint8_t> chunk = dataEngine.Compress(buffer.get(), got, compression);
      uint8_t length[kLengthSize];
      PutInt32(length, static_cast<int32_t>(chunk.size()));
      if (!WriteAll(to, toHandle, length, kLengthSize) ||
          !WriteAll(to, toHandle, chunk.data(), static_cast<int32_t>(chunk.size())))
        return Failure(ARCA_WRITEERR);
    } else if (!WriteAll(to, toHandle, buffer.get(), got)) {
      return Failure(ARCA_WRITEERR);
    }
    // Counts source bytes, not compressed ones, to match the total set above.
    done += got;
    progress.Advance(done);
  } while (got == kCopyPieceSize);
  progress.Finish();
  return 0;
}

// Reads one stored copy at from's position. With to, rebuilds it from position 0 and ends it
// where the copy ends; without, only moves past the copy. totalBytes below 0 reads up to the end
// of from (a copy that fills a whole file), otherwise exactly that many bytes. progress, when
// given, counts the uncompressed bytes against totalBytes, or for a whole-file copy the bytes of
// from against its size. The callers hold the file sections.
int32_t ReadStoredCopy(TDataEngine& dataEngine, TBaseFile* from, int32_t fromHandle, TBaseFile* to,
                       int32_t toHandle, int64_t totalBytes, TCopyProgress* progress) {
  const bool bounded = totalBytes >= 0;
  if (progress != nullptr) progress->Start();
  // Remembered because the copy may start in the middle of a stream, and the probe for the marker
  // reads ahead.
  const int64_t start = from->Seek(fromHandle, 0, 1);
  if (start < 0) return Failure(ARCA_READERR);
  if (to != nullptr && to->Seek(toHandle, 0, 0) != 0) return Failure(ARCA_WRITEERR);

  const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kCopyChunkBufferSize]);
  int32_t got = 0;
  // A plain copy may be shorter than a header, so fewer bytes are no error yet.
  if (!ReadPiece(from, fromHandle, buffer.get(), kHeaderSize, got)) return Failure(ARCA_READERR);
  // The length test comes first, so that only bytes really read are compared with the marker.
  const bool compressed =
      got >= kMarkerSize && std::memcmp(buffer.get(), CompressedCopyMarker(), kMarkerSize) == 0;
  if (compressed && got < kHeaderSize) return Failure(ARCA_READERR);  // no level byte

  int64_t written = 0;
  if (compressed) {
    if (progress != nullptr) {
      if (bounded) {
        progress->SetTotal(totalBytes);
      } else {
        // The uncompressed size of a whole-file copy is unknown, so progress runs over stored
        // bytes instead. Finding the size moves the handle, which must return to just behind the
        // header.
        const int64_t size = from->Seek(fromHandle, 0, 2);
        if (size < 0 || from->Seek(fromHandle, start + kHeaderSize, 0) != start + kHeaderSize)
          return Failure(ARCA_READERR);
        progress->SetTotal(size - start - kHeaderSize);
      }
    }
    int64_t stored = 0;
    // A sized copy stops exactly at totalBytes, because the check on pieceSize below lets no chunk
    // go past it.
    while (!bounded || written < totalBytes) {
      uint8_t lengthBytes[kLengthSize];
      if (!ReadPiece(from, fromHandle, lengthBytes, kLengthSize, got)) return Failure(ARCA_READERR);
      if (got == 0 && !bounded) break;  // the end of the file ends a whole-file copy
      // A few bytes of a length field mean the stream was cut off, and so does a sized copy that
      // ends too early.
      if (got < kLengthSize) return Failure(ARCA_READERR);
      const int32_t length = GetInt32(lengthBytes);
      if (length < 1) {
        // Writers store no empty chunk: a whole-file copy ends here, a sized one is damaged.
        if (!bounded) break;
        return Failure(ARCA_FILECORRUPT);
      }
      // Must come before the read, as length is taken from the file and the buffer holds no more
      // than this.
      if (length > kCopyChunkBufferSize) return Failure(ARCA_FILECORRUPT);
      if (!ReadPiece(from, fromHandle, buffer.get(), length, got)) return Failure(ARCA_READERR);
      if (got < length) return Failure(ARCA_READERR);
      const std::vector<uint8_t> piece = dataEngine.Decompress(buffer.get(), length);
      const auto pieceSize = static_cast<int64_t>(piece.size());
      // The writer never packs more than kCopyPieceSize bytes into a chunk. For a sized copy with
      // 100 bytes still due, a chunk that unpacks to 101 is also refused before it is written.
      if (pieceSize > kCopyPieceSize || (bounded && pieceSize > totalBytes - written))
        return Failure(ARCA_FILECORRUPT);
      if (to != nullptr && !WriteAll(to, toHandle, piece.data(), static_cast<int32_t>(pieceSize)))
        return Failure(ARCA_WRITEERR);
      written += pieceSize;
      // The length field counts too, so that stored reaches the total computed from the file size.
      stored += kLengthSize + length;
      if (progress != nullptr) progress->Advance(bounded ? written : stored);
    }
  } else {
    // The bytes read while looking for the marker belong to the data, so they are read again.
    if (from->Seek(fromHandle, start, 0) != start) return Failure(ARCA_READERR);
    if (progress != nullptr) {
      if (bounded) {
        progress->SetTotal(totalBytes);
      } else {
        const int64_t size = from->Seek(fromHandle, 0, 2);
        if (size < 0 || from->Seek(fromHandle, start, 0) != start) return Failure(ARCA_READERR);
        progress->SetTotal(size - start);
      }
    }
    for (;;) {
      // Never asks beyond the copy, since other data may follow in the stream. A total of two and
      // a half pieces gives two full reads, one half and then 0, which ends the loop.
      const int32_t wanted =
          bounded ? static_cast<int32_t>(std::min<int64_t>(kCopyPieceSize, totalBytes - written))
                  : kCopyPieceSize;
      if (wanted == 0) break;
      if (!ReadPiece(from, fromHandle, buffer.get(), wanted, got)) return Failure(ARCA_READERR);
      if (got == 0) {
        // The stream ended before the promised number of bytes.
        if (bounded) return Failure(ARCA_READERR);
        break;
      }
      if (to != nullptr && !WriteAll(to, toHandle, buffer.get(), got))
        return Failure(ARCA_WRITEERR);
      written += got;
      if (progress != nullptr) progress->Advance(written);
      // For a whole file a short read is taken as its end; a sized copy goes on until all its
      // bytes have arrived.
      if (!bounded && got < wanted) break;
    }
  }
  // Whatever the rebuilt file held beyond the copy is not part of it.
  if (to != nullptr && !WriteAll(to, toHandle, buffer.get(), 0)) return Failure(ARCA_WRITEERR);
  // Reached only after the target was cut to its new length; each earlier return leaves it partly
  // rebuilt.
  if (progress != nullptr) progress->Finish();
  return 0;
}

}  // namespace

const uint8_t* CompressedCopyMarker() {
  // Computed on the first call and kept for the program's lifetime, so the returned pointer stays
  // valid. Changing the text would make existing compressed copies look like plain ones.
  static const std::array<uint8_t, kMarkerSize> marker = [] {
    TMD5Digest digest;
    MD5DigestOfString("ARCA_COMP", digest);
    std::array<uint8_t, kMarkerSize> bytes{};
    MD5DigestToBytes(digest, bytes.data());
    return bytes;
  }();
  return marker.data();
}

int32_t CopyToFile(TDataEngine& DataEngine, TBaseFile* FromFile, int32_t FromHandle,
                   bool ToIsMemory, const std::string& ToName, uint8_t Compression,
                   void* ClientData, pCopyFileCallback CopyFileCallback, uint16_t ProgressPercent) {
  TBaseFile* toFile = nullptr;
  // The file is created before the sections are taken, as registry operations must not run inside
  // them.
  const int32_t toHandle = CreateFile(DataEngine, ToName, ToIsMemory, toFile, false, false);
  if (toHandle < 0) return toHandle;
  TFileSectionGuard fromSection(FromFile);
  TFileSectionGuard toSection(toFile);
  // Declared after the guards and so destroyed before them: the handle is closed while the
  // sections are still held. A failed copy leaves the new file in place.
  THandleCloser closer(toFile, toHandle);
  TCopyProgress progress(ClientData, CopyFileCallback, FromFile->FileName(), ProgressPercent);
  return WriteStoredCopy(DataEngine, FromFile, FromHandle, toFile, toHandle, Compression, progress);
}

int32_t CopyFromFile(TDataEngine& DataEngine, TBaseFile* ToFile, int32_t ToHandle,
                     bool FromIsMemory, const std::string& FromName, void* ClientData,
                     pCopyFileCallback CopyFileCallback, uint16_t ProgressPercent) {
  TBaseFile* fromFile = nullptr;
  bool markedReadOnly = false;
  bool readOnly = true;
  // Asks for the source read-only and exclusive, again ahead of the sections.
  const int32_t fromHandle = OpenFile(DataEngine, FromName, FromIsMemory, fromFile, markedReadOnly,
                                      readOnly, true, false, false);
  if (fromHandle < 0) return fromHandle;
  TFileSectionGuard toSection(ToFile);
  TFileSectionGuard fromSection(fromFile);
  THandleCloser closer(fromFile, fromHandle);
  TCopyProgress progress(ClientData, CopyFileCallback, ToFile->FileName(), ProgressPercent);
  // -1 selects the whole-file mode, in which the end of the source ends the copy.
  return ReadStoredCopy(DataEngine, fromFile, fromHandle, ToFile, ToHandle, -1, &progress);
}

int32_t CopyToHandle(TDataEngine& DataEngine, TBaseFile* FromFile, int32_t FromHandle,
                     TBaseFile* ToFile, int32_t ToHandle, uint8_t Compression, void* ClientData,
                     pCopyFileCallback CopyFileCallback, uint16_t ProgressPercent) {
  TFileSectionGuard fromSection(FromFile);
  TFileSectionGuard toSection(ToFile);
  TCopyProgress progress(ClientData, CopyFileCallback, FromFile->FileName(), ProgressPercent);
  return WriteStoredCopy(DataEngine, FromFile, FromHandle, ToFile, ToHandle, Compression, progress);
}

int32_t CopyFromHandle(TDataEngine& DataEngine, TBaseFile* ToFile, int32_t ToHandle,
                       TBaseFile* FromFile, int32_t FromHandle, int64_t TotalBytes,
                       void* ClientData, pCopyFileCallback CopyFileCallback,
                       uint16_t ProgressPercent) {
  // ReadStoredCopy would take a negative size as "up to the end of the file" and run through
  // whatever follows in the stream.
  if (TotalBytes < 0) return Failure(ARCA_FILECORRUPT);
  TFileSectionGuard toSection(ToFile);
  TFileSectionGuard fromSection(FromFile);
  TCopyProgress progress(ClientData, CopyFileCallback, ToFile->FileName(), ProgressPercent);
  return ReadStoredCopy(DataEngine, FromFile, FromHandle, ToFile, ToHandle, TotalBytes, &progress);
}

int32_t SkipFromHandle(TDataEngine& DataEngine, TBaseFile* FromFile, int32_t FromHandle,
                       int64_t TotalBytes) {
  if (TotalBytes < 0) return Failure(ARCA_FILECORRUPT);
  TFileSectionGuard fromSection(FromFile);
  // Without a target nothing is written, yet compressed chunks are still unpacked, because only
  // their unpacked sizes show when TotalBytes is reached. The handle ends just behind the copy.
  return ReadStoredCopy(DataEngine, FromFile, FromHandle, nullptr, 0, TotalBytes, nullptr);
}

}  // namespace arca
