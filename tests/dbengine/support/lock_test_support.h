// Small stand-ins for the lock tests: a database folder for the lock manager, a session's lock
// manager on it, a shared open table with its data file and lock state, and an in-memory file
// object that counts lock attempts. ErrorCodeOf comes from test_block_file.h.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/io/file_registry.h"
#include "dbengine/storage/io/memory_file.h"
#include "dbengine/storage/lock_file.h"
#include "dbengine/storage/table_locks.h"
#include "dbengine/storage/tablefiles/data_file.h"
#include "dbengine/storage/values/data_types.h"
#include "platform/rtl/string_list.h"
#include "tests/dbengine/support/test_block_file.h"

namespace arca::test_support {

// A folder on disk (Directory ends in '/') or of the in-memory database.
class TTestFolder : public TDataDirectoryLocksOwner {
 public:
  TTestFolder(TDataEngine& Engine, std::string Directory, bool InMemory)
      : FEngine(Engine), FDirectory(std::move(Directory)), FInMemory(InMemory) {}

  TDataEngine& DataEngine() const override { return FEngine; }
  const std::string& Directory() const override { return FDirectory; }
  bool InMemory() const override { return FInMemory; }
  std::string ProperDataDirectoryName() const override {
    return FDirectory.empty() ? "Memory" : FDirectory.substr(0, FDirectory.size() - 1);
  }
  void ListTableNames(platform::TStringList& List) override {
    GetFileNames(FEngine, FInMemory, FDirectory + "*" + FEngine.DataExtension(), false, false,
                 List);
  }

 private:
  TDataEngine& FEngine;
  std::string FDirectory;
  bool FInMemory;
};

// One session's view of a folder: the folder object and its opened lock manager.
class TTestLocks {
 public:
  TTestLocks(TDataEngine& Engine, const std::string& Directory, bool InMemory)
      : FFolder(Engine, Directory, InMemory), FLocks(FFolder) {
    FLocks.Open();
  }
  TDataDirectoryLocks& operator*() { return FLocks; }
  TDataDirectoryLocks* operator->() { return &FLocks; }
  TDataTableLocks& Entry(const std::string& TableName) { return *FLocks.AddDataTable(TableName); }

 private:
  TTestFolder FFolder;
  TDataDirectoryLocks FLocks;
};

// An in-memory file object that counts the lock attempts at every offset and records where each
// write of data starts; BeforeLock, when set, runs before each attempt with the offset and the
// attempt's number there (from 1).
class TLockCountingFile : public TMemoryFile {
 public:
  explicit TLockCountingFile(TDataEngine* Engine) : TMemoryFile(Engine) {}
  bool Lock(int64_t Offset, int64_t Length) override {
    const int attempt = ++Attempts[Offset];
    if (BeforeLock) BeforeLock(Offset, attempt);
    return TMemoryFile::Lock(Offset, Length);
  }
  int32_t Write(int32_t Handle, const void* Buffer, int32_t Count) override {
    if (Count > 0) WriteOffsets.push_back(Seek(Handle, 0, 1));
    return TMemoryFile::Write(Handle, Buffer, Count);
  }
  int AttemptsAt(int64_t Offset) const {
    auto found = Attempts.find(Offset);
    return found == Attempts.end() ? 0 : found->second;
  }

  std::map<int64_t, int> Attempts;
  std::vector<int64_t> WriteOffsets;
  std::function<void(int64_t, int)> BeforeLock;
};

// Registers a counting in-memory file of that name; the registry owns it.
inline TLockCountingFile* RegisterLockCountingFile(TDataEngine& Engine, const std::string& Name) {
  auto file = std::make_unique<TLockCountingFile>(&Engine);
  file->SetFileName(Name);
  TLockCountingFile* result = file.get();
  TFileList& list = Engine.FileList(true);
  list.Section().BeginWrite(1);
  list.Insert(std::move(file));
  list.Section().EndWrite();
  return result;
}

// A shared open table of one session: its data file and its lock state, with the session's
// settings and transaction flag as the test sets them. Change detection is counted and answers
// ChangeDetected.
class TTestLockTable : public TTableLocksOwner, public TTableLocks {
 public:
  TTestLockTable(TDataEngine& Engine, const std::string& DataFileName, bool InMemory)
      : TTableLocks(*this, Engine), FEngine(Engine), FDataFile(*this) {
    FDataFile.SetFileName(DataFileName);
    FDataFile.SetInMemory(InMemory);
  }
  ~TTestLockTable() { FDataFile.CloseFile(); }

  // Creates the data file with one integer field, writes it and closes it again.
  void CreateDataFile() {
    TFieldDefinition field;
    field.FieldNum = 1;
    field.FieldName = "ID";
    field.DataType = dtInteger;
    CalcFieldDataSize(field);
    field.Offset = kRecordHeaderSize;
    FDataFile.CreateFile();
    FDataFile.UpdateHeader(0, 1, 0, false, TMD5Digest{}, "", 4096, 512, 0);
    FDataFile.SetFieldDefinitions(1, &field);
    FDataFile.WriteHeader(true);
    FDataFile.WriteFieldDefinitions();
    FDataFile.CloseFile();
  }
  // Opens the data file shared and takes the table's entry in the lock manager.
  void Open(TDataDirectoryLocks& Locks, const std::string& TableName) {
    FDataFile.OpenFile();
    SetDataTableLocks(Locks.AddDataTable(TableName));
  }

  TDataEngine& DataEngine() const override { return FEngine; }
  std::string TableName() const override { return "customer"; }
  std::string ProperTableName() const override { return "Customer"; }
  std::string ProperDataDirectoryName() const override { return "Folder"; }
  bool ForceBufferFlush() const override { return false; }
  bool StrictChangeDetection() const override { return Strict; }
  bool InTransaction() const override { return Transaction; }
  bool WrittenTo() const override { return Written; }
  void SetWrittenTo(bool Value) override { Written = Value; }
  bool Encrypted() const override { return false; }
  void Encrypt(void*, int32_t) override {}
  void Decrypt(void*, int32_t) override {}
  void VerifyDigest(const TMD5Digest&) override {}
  int32_t IndexPageSize() const override { return 4096; }
  int32_t BlobBlockSize() const override { return 512; }

  TDataFile& DataFile() override { return FDataFile; }
  bool PerformChangeDetection() override {
    ++ChangeDetections;
    return ChangeDetected;
  }
  void WriteRegionReleased(uint64_t, uint64_t) override {}
  uint8_t LockRetries() const override { return Retries; }
  uint16_t LockWait() const override { return Wait; }

  bool Strict = false;
  bool Transaction = false;
  bool Written = false;
  bool ChangeDetected = true;
  int ChangeDetections = 0;
  uint8_t Retries = 0;
  uint16_t Wait = 0;

 private:
  TDataEngine& FEngine;
  TDataFile FDataFile;
};

// Lock-file retries of the engine with no waits, so that a held lock fails fast.
inline void SetLockFileRetries(TDataEngine& Engine, uint16_t Retries) {
  Engine.SetReadLockRetries(Retries);
  Engine.SetWriteLockRetries(Retries);
  Engine.SetTransLockRetries(Retries);
  Engine.SetReadLockWaitTime(0);
  Engine.SetWriteLockWaitTime(0);
  Engine.SetTransLockWaitTime(0);
}

}  // namespace arca::test_support
