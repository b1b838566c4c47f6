// The working state of one table upgrade, shared by the files of TDataCursor::UpgradeTable
// (cursor_upgrade*.cpp): the old table's files and header, the new definitions, the cipher, and
// the converters of the data, index and BLOB files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/maintenance_callbacks.h"
#include "dbengine/storage/data_password.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/format/legacy_table_layout.h"
#include "dbengine/storage/io/engine_file.h"
#include "dbengine/storage/io/file_registry.h"

namespace arca {

inline std::string CurrentVersionText() {
  return TDataEngine::VersionToStr(kDataFileVersion);
}

inline int32_t RoundUpTo8(int32_t Value) {
  return (Value + 7) / 8 * 8;
}

inline void ReadAt(TEngineFile& File, int64_t Position, void* Buffer, int32_t Count) {
  TFileSectionLock section(File);
  File.Seek(Position, 0);
  File.Read(Buffer, Count, false);
}

inline void WriteAt(TEngineFile& File, int64_t Position, const void* Buffer, int32_t Count) {
  TFileSectionLock section(File);
  File.Seek(Position, 0);
  File.Write(Buffer, Count);
}

// The session's password of that text, asking the session's password hook while it has none.
TDataPassword* RequirePassword(TDataSession& Session, std::string_view Password);

// A current data header from an older one: the fields the older header has, the others zero.
TDataHeader ConvertLegacyHeader(const TLegacyDataHeader& Old, const TMD5Digest& Signature);

// One file written under a temporary name: closed and deleted again unless it was handed on.
class TTemporaryFile {
 public:
  TTemporaryFile(TDataEngine& Engine, const std::string& Name, bool InMemory) : FFile(Engine) {
    FFile.SetFileName(Name);
    FFile.SetInMemory(InMemory);
    FFile.SetExclusive(true);
    FFile.CreateFile();
  }
  ~TTemporaryFile() {
    FFile.CloseFile();
    if (!FKept) {
      try {
        FFile.DeleteFile();
      } catch (...) {
        // The failure that ended the upgrade is the one reported.
      }
    }
  }
  TTemporaryFile(const TTemporaryFile&) = delete;
  TTemporaryFile& operator=(const TTemporaryFile&) = delete;

  TEngineFile& File() { return FFile; }
  const std::string& Name() const { return FFile.FileName(); }
  // Written completely: closed, and kept for the swap.
  void Finish() { FFile.CloseFile(); }
  void Keep() { FKept = true; }

 private:
  TEngineFile FFile;
  bool FKept = false;
};

// The state of one upgrade: the old table's files and header, the new definitions, the cipher.
struct TUpgradeContext {
  TUpgradeContext(TDataCursor& ACursor, TDataDirectory& ADirectory, std::string ATableName)
      : Cursor(ACursor),
        Engine(ACursor.DataEngine()),
        Directory(ADirectory),
        InMemory(ADirectory.InMemory()),
        TableName(std::move(ATableName)) {}

  TDataCursor& Cursor;
  TDataEngine& Engine;
  TDataDirectory& Directory;
  bool InMemory;
  std::string TableName;
  TLegacyDataHeader Old;
  uint8_t Version = 0;
  TDataHeader Header;
  std::vector<TLegacyFieldDefinition> OldFields;
  std::vector<TFieldDefinition> Fields;
  TDataPassword* Password = nullptr;  // the cipher of an encrypted table

  std::string FileName(const std::string& Extension) const {
    return Directory.Directory() + TableName + Extension;
  }
  std::string TempFileName(const std::string& Extension) const {
    std::string folder;
    if (InMemory)
      folder = "Temp";
    else if (Engine.TempTablesInDataDirectory())
      folder = Directory.Directory();
    else
      folder = Directory.DataSession().PrivateDirectory();
    return GetTempFileName(Engine, folder, Extension, InMemory, false);
  }
  void Encrypt(uint8_t* Buffer, int32_t Size) {
    if (Header.Encrypted) Engine.Encrypt(Password->Data(), Buffer, Size);
  }
  void Decrypt(uint8_t* Buffer, int32_t Size) {
    if (Header.Encrypted) Engine.Decrypt(Password->Data(), Buffer, Size);
  }
  void Unscramble(uint8_t* Buffer, size_t Size) {
    if (Old.Encrypted) LegacyScramble(Buffer, Size, kLegacyDataScramble);
  }
  void Log(const std::string& Text) { Cursor.DoLog(Text); }
  std::string UpgradedTo() const {
    return " upgraded to latest table version " + CurrentVersionText();
  }
};

// Stepped progress over Total items by the maintenance progress rule.
class TSteppedProgress {
 public:
  TSteppedProgress(TDataCursor& Cursor, std::string Step)
      : FCursor(Cursor), FStep(std::move(Step)), FSteps(Cursor.ProgressPercent()) {}
  void Advance(int64_t Done, int64_t Total) {
    uint16_t percent = 0;
    if (FSteps.Advance(Done, Total, percent)) FCursor.DoSteppedProgress(FStep, percent);
  }
  void Finish() {
    uint16_t percent = 0;
    if (FSteps.Finish(percent)) FCursor.DoSteppedProgress(FStep, percent);
  }

 private:
  TDataCursor& FCursor;
  std::string FStep;
  TProgressSteps FSteps;
};

// The data file in the new format: field definitions, then every record slot converted.
void UpgradeDataFile(TUpgradeContext& Context, TEngineFile& OldFile, TTemporaryFile& NewFile);
// The index file in the new format: header and index definitions, the full-text parameters.
void UpgradeIndexFile(TUpgradeContext& Context, TEngineFile& OldFile, TTemporaryFile& NewFile);
// The BLOB file in the new format; a repack turns the references in the new data file DataFile.
void UpgradeBlobFile(TUpgradeContext& Context, TEngineFile& OldFile, TTemporaryFile& NewFile,
                     TEngineFile& DataFile);

}  // namespace arca
