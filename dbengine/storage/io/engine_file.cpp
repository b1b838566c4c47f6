/*
 * Puts one file name and one open handle behind a single interface and routes each transfer either
 * to the shared base file or, while a capture is set, to that capture. OpenFile and CreateFile
 * fill the base file, the handle and the open flag together once the registry has accepted the
 * call, and CloseFile clears them together, so the other methods test that state before they touch
 * the base file. Registry and copy calls report a failure as a negated error code that CheckResult
 * raises, while Read and Write judge the byte count themselves. The handle's position stays in the
 * base file even under a capture, so captured transfers have to move it by hand.
 */
#include "dbengine/storage/io/engine_file.h"

#include <algorithm>

#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/io/base_file.h"
#include "dbengine/storage/io/file_capture.h"
#include "dbengine/storage/io/file_registry.h"

namespace arca {

TEngineFile::TEngineFile(TDataEngine& DataEngine) : FDataEngine(&DataEngine) {}

TEngineFile::~TEngineFile() {
  // The qualified name says which CloseFile runs: in a base destructor the derived part is already
  // gone, so an override could not be reached from here.
  if (FIsOpen) TEngineFile::CloseFile();
}

std::string TEngineFile::GetProperFileName() const {
  return FFileName;
}

std::string TEngineFile::GetErrorDatabaseName() const {
  return std::string();
}

void TEngineFile::RaiseFileError(TEngineErrorCode ErrorCode) const {
  FDataEngine->RaiseError(ErrorCode, {}, {}, GetErrorDatabaseName(), GetProperFileName());
}

// Turns the negated code back into an error: a result of -5 raises code 5, while zero and positive
// handles pass.
void TEngineFile::CheckResult(int32_t Result) const {
  if (Result < 0) RaiseFileError(static_cast<TEngineErrorCode>(-Result));
}

void TEngineFile::OpenFile() {
  if (!Exists()) RaiseFileError(ARCA_OSENOENT);
  // The registry receives this flag by reference, so a value left from an earlier open must not
  // survive into this one.
  FMarkedReadOnly = false;
  TBaseFile* file = nullptr;
  int32_t handle = arca::OpenFile(*FDataEngine, FFileName, FInMemory, file, FMarkedReadOnly,
                                  FReadOnly, FExclusive, FTemporary, FHidden);
  // Raises before the members are assigned, so a refused open leaves the base file, handle and
  // open flag as they were.
  CheckResult(handle);
  FBaseFile = file;
  FHandle = handle;
  FIsOpen = true;
}

void TEngineFile::CreateFile() {
  TBaseFile* file = nullptr;
  int32_t handle = arca::CreateFile(*FDataEngine, FFileName, FInMemory, file, FTemporary, FHidden);
  CheckResult(handle);
  FBaseFile = file;
  FHandle = handle;
  FIsOpen = true;
}

void TEngineFile::CloseFile() {
  // Handle 0 stands for "none". Because the fields are cleared below, a second CloseFile gives
  // nothing back to the registry twice.
  if (FHandle > 0 && FBaseFile != nullptr)
    arca::CloseFile(*FDataEngine, FBaseFile, FInMemory, FHandle);
  FBaseFile = nullptr;
  FHandle = 0;
  FIsOpen = false;
}

void TEngineFile::DeleteFile() {
  CheckResult(arca::DeleteFile(*FDataEngine, FFileName, FInMemory));
}

void TEngineFile::RenameFile(const std::string& NewName) {
  CheckResult(arca::RenameFile(*FDataEngine, FFileName, FInMemory, NewName));
  // Reached only when the registry renamed the file; after a failure the old name stays valid for
  // further calls and for the error text.
  FFileName = NewName;
}

void TEngineFile::CopyToFile(const std::string& NewName, uint8_t Compression, void* ClientData,
                             pCopyFileCallback CopyFileCallback, uint16_t ProgressPercent) {
  if (!FIsOpen) RaiseFileError(ARCA_READERR);
  CheckResult(arca::CopyToFile(*FDataEngine, FBaseFile, FHandle, FInMemory, NewName, Compression,
                               ClientData, CopyFileCallback, ProgressPercent));
}

void TEngineFile::CopyFromFile(const std::string& FromName, void* ClientData,
                               pCopyFileCallback CopyFileCallback, uint16_t ProgressPercent) {
  // Raises directly instead of through RaiseFileError, so the overridable database and proper
  // names are bypassed and the error carries the plain file name.
  if (!FIsOpen) FDataEngine->RaiseError(ARCA_WRITEERR, {}, {}, {}, FFileName);
  int32_t result = arca::CopyFromFile(*FDataEngine, FBaseFile, FHandle, FInMemory, FromName,
                                      ClientData, CopyFileCallback, ProgressPercent);
  if (result < 0)
    FDataEngine->RaiseError(static_cast<TEngineErrorCode>(-result), {}, {}, {}, FFileName);
}

void TEngineFile::CopyTo(TEngineFile& EngineFile, uint8_t Compression, void* ClientData,
                         pCopyFileCallback CopyFileCallback, uint16_t ProgressPercent) {
  // Both ends must be open, since their base files and handles go straight to the copy; a closed
  // source counts as a read error, a closed target as a write error.
  if (!FIsOpen) RaiseFileError(ARCA_READERR);
  if (!EngineFile.FIsOpen) RaiseFileError(ARCA_WRITEERR);
  CheckResult(CopyToHandle(*FDataEngine, FBaseFile, FHandle, EngineFile.FBaseFile,
                           EngineFile.FHandle, Compression, ClientData, CopyFileCallback,
                           ProgressPercent));
}

void TEngineFile::CopyFrom(TEngineFile& EngineFile, uint64_t TotalBytes, void* ClientData,
                           pCopyFileCallback CopyFileCallback, uint16_t ProgressPercent) {
  if (!EngineFile.FIsOpen) RaiseFileError(ARCA_READERR);
  if (!FIsOpen) RaiseFileError(ARCA_WRITEERR);
  // A TotalBytes too large for int64_t turns negative in the cast, and CopyFromHandle refuses that
  // with ARCA_FILECORRUPT.
  CheckResult(CopyFromHandle(*FDataEngine, FBaseFile, FHandle, EngineFile.FBaseFile,
                             EngineFile.FHandle, static_cast<int64_t>(TotalBytes), ClientData,
                             CopyFileCallback, ProgressPercent));
}

// Only the other file is read and moved; this object lends its engine and its name for errors, so
// it need not be open.
void TEngineFile::SkipFrom(TEngineFile& EngineFile, uint64_t TotalBytes) {
  if (!EngineFile.FIsOpen) RaiseFileError(ARCA_READERR);
  CheckResult(SkipFromHandle(*FDataEngine, EngineFile.FBaseFile, EngineFile.FHandle,
                             static_cast<int64_t>(TotalBytes)));
}

int32_t TEngineFile::Read(void* Buffer, int32_t NumBytes, bool IgnoreLessBytes) {
  if (!FIsOpen || FBaseFile == nullptr) RaiseFileError(ARCA_READERR);
  int32_t result = 0;
  if (FCapture != nullptr) {
    const int64_t position = FBaseFile->Seek(FHandle, 0, 1);
    result = FCapture->Read(position, Buffer, NumBytes);
    // The capture seeks and reads through the same handle, so the position is set again from the
    // saved value. At position 100 with 50 bytes wanted and a captured size of 120, the result is
    // 20 and the handle ends at 120; after a failure it returns to 100.
    FBaseFile->Seek(FHandle, position + std::max(result, 0), 0);
  } else {
    result = FBaseFile->Read(FHandle, Buffer, NumBytes);
  }
  if (result < 0 || (result < NumBytes && !IgnoreLessBytes)) RaiseFileError(ARCA_READERR);
  return result;
}

int32_t TEngineFile::ReadAt(int64_t Position, void* Buffer, int32_t NumBytes,
                            bool IgnoreLessBytes) {
  // A capture has to overlay its changes, so the direct read is not usable with one. A closed file
  // takes this way too: Seek returns 0 and Read then raises the usual error.
  if (FCapture != nullptr || !FIsOpen || FBaseFile == nullptr) {
    Seek(Position, 0);
    return Read(Buffer, NumBytes, IgnoreLessBytes);
  }
  const int32_t result = FBaseFile->ReadAt(FHandle, Position, Buffer, NumBytes);
  if (result < 0 || (result < NumBytes && !IgnoreLessBytes)) RaiseFileError(ARCA_READERR);
  return result;
}

int32_t TEngineFile::ReadString(std::string& Text, bool IgnoreLessBytes) {
  uint8_t length = 0;
  int32_t result = Read(&length, 1, IgnoreLessBytes);
  // Only reached with IgnoreLessBytes at the end of the file, because Read raises for a missing
  // byte otherwise.
  if (result < 1) {
    Text.clear();
    return result;
  }
  Text.assign(length, '\0');
  int32_t got = length > 0 ? Read(Text.data(), length, IgnoreLessBytes) : 0;
  // Cuts Text to what arrived: a length byte of 10 with 4 bytes left gives a Text of 4 and a
  // return value of 5, the length byte included.
  Text.resize(static_cast<size_t>(got));
  return result + got;
}

void TEngineFile::Write(const void* Buffer, int32_t NumBytes) {
  if (!FIsOpen || FBaseFile == nullptr) RaiseFileError(ARCA_WRITEERR);
  if (FCapture != nullptr) {
    const int64_t position = FBaseFile->Seek(FHandle, 0, 1);
    // Checked before the capture sees the change, because a negative count would be recorded there
    // as a truncation.
    if (position < 0 || NumBytes < 0) RaiseFileError(ARCA_WRITEERR);
    FCapture->Write(position, Buffer, NumBytes);
    // The capture leaves the base file alone, so the handle is advanced here as a real write would
    // have done; the next sequential call depends on it.
    FBaseFile->Seek(FHandle, position + NumBytes, 0);
    return;
  }
  int32_t result = FBaseFile->Write(FHandle, Buffer, NumBytes);
  if (result < 0 || result < NumBytes) RaiseFileError(ARCA_WRITEERR);
}

void TEngineFile::WriteString(const std::string& Text) {
  // Longer text is cut to what one byte can count: of 300 bytes the first 255 are stored.
  uint8_t length = static_cast<uint8_t>(std::min<size_t>(255, Text.size()));
  Write(&length, 1);
  // The test is needed: Write with 0 bytes would cut the file right after the length byte.
  if (length > 0) Write(Text.data(), length);
}

void TEngineFile::Flush() {
  // The changes are not in the file yet, so flushing now would gain nothing; the wish is recorded
  // in the capture instead.
  if (FCapture != nullptr) {
    FCapture->RequestSync();
    return;
  }
  if (FIsOpen && FBaseFile != nullptr) FBaseFile->Flush(FHandle);
}

int64_t TEngineFile::Seek(int64_t Position, uint16_t From) {
  if (!FIsOpen || FBaseFile == nullptr) return 0;
  // The base file still has its old end. With 1000 bytes on file and 200 appended in the capture,
  // Seek(-50, 2) must reach 1150, not 950. Seeks from the start or the current position need no
  // correction.
  if (FCapture != nullptr && From == 2)
    return FBaseFile->Seek(FHandle, FCapture->Size() + Position, 0);
  return FBaseFile->Seek(FHandle, Position, From);
}

int64_t TEngineFile::GetSize() {
  if (!FIsOpen || FBaseFile == nullptr) return 0;
  // Goes through Seek so that captured changes count. The handle really moves to the end and back,
  // so nothing else may use it in between.
  int64_t position = Seek(0, 1);
  int64_t size = Seek(0, 2);
  Seek(position, 0);
  return size;
}

bool TEngineFile::LockRegion(uint64_t Offset, uint64_t Length, bool LockIt) {
  if (!FIsOpen || FBaseFile == nullptr) return false;
  int64_t offset = static_cast<int64_t>(Offset);
  int64_t length = static_cast<int64_t>(Length);
  return LockIt ? FBaseFile->Lock(offset, length) : FBaseFile->Unlock(offset, length);
}

bool TEngineFile::RegionFree(uint64_t Offset, uint64_t Length) {
  if (!FIsOpen || FBaseFile == nullptr) return false;
  return FBaseFile->RegionFree(static_cast<int64_t>(Offset), static_cast<int64_t>(Length));
}

bool TEngineFile::UnlockRegionsWithin(uint64_t Offset, uint64_t Length) {
  if (!FIsOpen || FBaseFile == nullptr) return false;
  return FBaseFile->UnlockWithin(static_cast<int64_t>(Offset), static_cast<int64_t>(Length));
}

bool TEngineFile::Exists() {
  return FileExists(*FDataEngine, FFileName, FInMemory, FHidden);
}

// The file must stay open until UnlockFile: once closed, UnlockFile does nothing and the section
// would remain held.
void TEngineFile::LockFile() {
  if (FIsOpen && FBaseFile != nullptr) FBaseFile->LockFileSection();
}

void TEngineFile::UnlockFile() {
  if (FIsOpen && FBaseFile != nullptr) FBaseFile->UnlockFileSection();
}

}  // namespace arca
