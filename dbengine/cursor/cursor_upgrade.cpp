// Header reads of closed tables and the upgrade of older table formats to the current one.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/maintenance_callbacks.h"
#include "dbengine/storage/bcd.h"
#include "dbengine/storage/blob_file_layout.h"
#include "dbengine/storage/data_engine.h"
#include "dbengine/storage/data_file_layout.h"
#include "dbengine/storage/data_password.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/data_types.h"
#include "dbengine/storage/engine_file.h"
#include "dbengine/storage/field_value_bytes.h"
#include "dbengine/storage/file_registry.h"
#include "dbengine/storage/file_swap.h"
#include "dbengine/storage/index_header.h"
#include "dbengine/storage/legacy_table_layout.h"
#include "dbengine/storage/memory_wipe.h"
#include "dbengine/storage/value_text.h"
#include "platform/rtl/date_time_text.h"
#include "platform/rtl/float_text.h"

namespace arca {

namespace {

constexpr int32_t kUpgradeIndexPageSize = 4096;
constexpr uint16_t kTextIndexKeySize = 68;

std::string CurrentVersionText() {
  return TDataEngine::VersionToStr(kDataFileVersion);
}

std::string NowText() {
  return platform::FormatDateTime("", platform::Now());
}

int32_t RoundUpTo8(int32_t Value) {
  return (Value + 7) / 8 * 8;
}

bool SameAsciiText(std::string_view Left, std::string_view Right) {
  return Left.size() == Right.size() &&
         std::equal(Left.begin(), Left.end(), Right.begin(), [](char a, char b) {
           return std::toupper(static_cast<unsigned char>(a)) ==
                  std::toupper(static_cast<unsigned char>(b));
         });
}

void ReadAt(TEngineFile& File, int64_t Position, void* Buffer, int32_t Count) {
  TFileSectionLock section(File);
  File.Seek(Position, 0);
  File.Read(Buffer, Count, false);
}

void WriteAt(TEngineFile& File, int64_t Position, const void* Buffer, int32_t Count) {
  TFileSectionLock section(File);
  File.Seek(Position, 0);
  File.Write(Buffer, Count);
}

// The session's password of that text, asking the session's password hook while it has none.
TDataPassword* RequirePassword(TDataSession& Session, std::string_view Password) {
  TDataPassword* password = nullptr;
  while ((password = Session.GetDataPassword(Password)) == nullptr)
    if (Password.empty() || !Session.AskForPassword()) return nullptr;
  return password;
}

// The session's password whose digest is Digest, asking while it has none.
TDataPassword* RequirePasswordForDigest(TDataSession& Session, const TMD5Digest& Digest) {
  TDataPassword* password = nullptr;
  while ((password = Session.FindPassword(Digest)) == nullptr)
    if (!Session.AskForPassword()) return nullptr;
  return password;
}

// A current data header from an older one: the fields the older header has, the others zero.
TDataHeader ConvertLegacyHeader(const TLegacyDataHeader& Old, const TMD5Digest& Signature) {
  TDataHeader header;
  header.UpdateStamp = Old.UpdateStamp;
  header.VersionNum = Old.VersionNum;
  header.FileSignature = Signature;
  header.NextFreeRecord = Old.NextFreeRecord;
  header.NextEndingRecord = Old.NextEndingRecord;
  header.LastRecordID = Old.LastRecordID;
  header.LastAutoIncID = Old.LastRecordID;
  header.RecordCount = 0;
  header.RecordLength = Old.RecordLength;
  header.FieldCount = Old.FieldCount;
  header.BlobFieldCount = Old.BlobFieldCount;
  header.BlobBlockSize = Old.BlobBlockSize;
  header.LastBlobSignature = Old.LastBlobSignature;
  header.IndexPageSize = kUpgradeIndexPageSize;
  header.LastUpdated = Old.LastUpdated - platform::DateDelta;
  header.Description = Old.Description;
  header.Encrypted = Old.Encrypted;
  header.LocaleID = static_cast<int32_t>((uint32_t(Old.SortID) << 16) | Old.LanguageID);
  header.UserMajorVersion = Old.UserMajorVersion;
  header.UserMinorVersion = Old.UserMinorVersion;
  return header;
}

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

// One upgraded file waiting for its swap.
struct TUpgradedFile {
  std::string TableFile;
  std::string BackupFile;  // the table file's name with its upgrade extension
  TTemporaryFile* Temporary;
};

// The file swaps of an upgrade, one unit for every file: an existing file with the upgrade
// extension goes, the old file takes that extension, the temporary file the table file's name.
// Nothing is swapped before every new file is written.
void SwapUpgradedFiles(TDataDirectory& Directory, const std::vector<TUpgradedFile>& Files) {
  std::vector<TFileSwapStep> steps;
  for (const TUpgradedFile& file : Files) {
    steps.push_back({std::string(), file.BackupFile});
    steps.push_back({file.TableFile, file.BackupFile});
    steps.push_back({file.Temporary->Name(), file.TableFile});
  }
  SwapFiles(Directory, steps);
  for (const TUpgradedFile& file : Files) file.Temporary->Keep();
}

}  // namespace

// --- Header reads ---

void TDataCursor::GetIndexHeader(TIndexHeader& Header) const {
  if (FIsOpen) FDataTable->GetIndexHeader(Header);
}

void TDataCursor::GetBlobHeader(TBlobHeader& Header) const {
  if (FIsOpen && FDataTable->BlobFieldCount() > 0) FDataTable->GetBlobHeader(Header);
}

void TDataCursor::GetDataHeader(TDataHeader& Header, std::string& Password) {
  Password.clear();
  TDataSession& session = FDataDirectory->DataSession();
  if (FIsOpen) {
    FDataTable->GetDataHeader(Header);
    if (Header.Encrypted) {
      const TDataPassword* password = session.FindPassword(Header.Digest);
      if (password != nullptr) Password = password->Password();
    }
    return;
  }
  TDataEngine& engine = DataEngine();
  TEngineFile file(engine);
  file.SetFileName(FDataDirectory->Directory() + FTableName + engine.DataExtension());
  file.SetInMemory(FDataDirectory->InMemory());
  file.OpenFile();
  uint8_t bytes[kDataHeaderSize] = {};
  {
    TFileSectionLock section(file);
    file.Seek(0, 0);
    file.Read(bytes, kDataHeaderSize, true);
  }
  file.CloseFile();
  const uint8_t version = bytes[kLegacyVersionOffset];
  if (!TDataEngine::ValidVersion(version)) RaiseError(ARCA_BADSIGNATURE);
  std::string oldPassword;
  if (version == kDataFileVersion) {
    ReadDataHeader(bytes, Header);
    if (!engine.IsAcceptedSignature(Header.FileSignature)) RaiseError(ARCA_BADSIGNATURE);
  } else {
    TLegacyDataHeader old;
    ReadLegacyDataHeader(bytes, old);
    Header = ConvertLegacyHeader(old, engine.SignatureDigest());
    oldPassword = std::move(old.Password);
    WipeString(old.Password);
  }
  if (!Header.Encrypted) return;
  const TDataPassword* password = oldPassword.empty()
                                      ? RequirePasswordForDigest(session, Header.Digest)
                                      : RequirePassword(session, oldPassword);
  WipeString(oldPassword);
  if (password == nullptr) RaiseError(ARCA_NOTSUFFTABLERIGHTS);
  Password = password->Password();
}

const TDataHeader& TDataCursor::ClosedDataHeader() const {
  auto& self = const_cast<TDataCursor&>(*this);
  self.GetDataHeader(FClosedDataHeader, FClosedPassword);
  return FClosedDataHeader;
}

// --- Constraint texts and record checksums ---

std::string TDataCursor::UpgradeConstraintText(std::string_view Text, uint8_t DataType) const {
  platform::TDateTime when = 0;
  switch (DataType) {
    case dtDate:
      if (SameAsciiText(Text, "DATE")) return "CURRENT_DATE";
      if (platform::TryStrToDate(Text, when)) return DateToAnsiStr(when);
      break;
    case dtFloat: {
      double value = 0;
      if (platform::TryStrToFloat(Text, value)) return FloatToAnsiStr(value);
      break;
    }
    case dtBCD: {
      int64_t value = 0;
      if (platform::TryStrToCurr(Text, value)) return CurrToAnsiStr(value);
      break;
    }
    case dtTime:
      if (SameAsciiText(Text, "TIME")) return "CURRENT_TIME";
      if (platform::TryStrToTime(Text, when)) return TimeToAnsiStr(when, true);
      break;
    case dtTimeStamp:
      if (SameAsciiText(Text, "NOW")) return "CURRENT_TIMESTAMP";
      if (SameAsciiText(Text, "DATE")) return "CURRENT_DATE";
      if (SameAsciiText(Text, "TIME")) return "CURRENT_TIME";
      if (Text.find(' ') != std::string_view::npos && platform::TryStrToDateTime(Text, when))
        return DateTimeToAnsiStr(when, true);
      if (platform::TryStrToDate(Text, when)) return DateToAnsiStr(when);
      if (platform::TryStrToTime(Text, when)) return TimeToAnsiStr(when, true);
      break;
    default:
      break;
  }
  return std::string(Text);
}

TMD5Digest TDataCursor::CalcUpgradeRecordHash(const uint8_t* Record, uint8_t* Work,
                                              std::span<const TFieldDefinition> Fields,
                                              int32_t RecordLength) {
  std::memset(Work, 0, size_t(RecordLength));
  for (const TFieldDefinition& field : Fields) {
    if (field.DataType == dtBlob || field.Hidden || field.ExpressionField) continue;
    const int32_t end = field.Offset + field.DataSize + 1;
    if (end > RecordLength) continue;
    std::memcpy(Work + field.Offset, Record + field.Offset, size_t(field.DataSize) + 1);
  }
  TMD5Digest digest;
  MD5DigestOfBuffer(Work + kRecordHeaderSize, size_t(RecordLength - kRecordHeaderSize), digest);
  return digest;
}

// --- Upgrade ---

namespace {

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

bool IsAutoInc(uint8_t DataType, uint8_t SubType) {
  return DataType == dtInteger && SubType == stAutoInc;
}

// The new field definitions from the old ones (steps of the field conversion).
void ConvertFields(TUpgradeContext& C, TEngineFile& OldFile) {
  const int32_t size = LegacyFieldDefinitionSize(C.Version);
  const int64_t total = int64_t(size) * C.Old.FieldCount;
  std::vector<uint8_t> bytes(static_cast<size_t>(total));
  if (total > 0) ReadAt(OldFile, kLegacyDataHeaderSize, bytes.data(), int32_t(total));
  C.Unscramble(bytes.data(), LegacyScrambleLength(total, C.Version, 4));

  TLocaleSettingsScope locale(C.Engine, C.Header.LocaleID);
  TSteppedProgress progress(C.Cursor, "Upgrading field definitions for " + C.TableName);
  int32_t offset = kRecordHeaderSize;
  uint16_t blobFields = 0;
  for (uint16_t i = 0; i < C.Old.FieldCount; ++i) {
    TLegacyFieldDefinition old;
    ReadLegacyFieldDefinition(bytes.data() + size_t(i) * size_t(size), C.Version, old);
    TFieldDefinition field;
    field.FieldNum = old.FieldNum;
    field.FieldName = old.FieldName;
    field.Description = old.Description;
    field.DataType = old.DataType;
    field.SubType = old.SubType;
    field.Length = old.Length;
    field.Decimals = old.Decimals;
    field.Required = old.Required;
    field.CharCase = C.Version >= 4 ? old.CharCase : 0;
    if (C.Version < 5) {
      field.Minimum = C.Cursor.UpgradeConstraintText(old.Minimum, old.DataType);
      field.Maximum = C.Cursor.UpgradeConstraintText(old.Maximum, old.DataType);
      field.Default = C.Cursor.UpgradeConstraintText(old.Default, old.DataType);
    } else {
      field.Minimum = old.Minimum;
      field.Maximum = old.Maximum;
      field.Default = old.Default;
    }
    field.Compression = 0;
    field.Offset = static_cast<uint16_t>(offset);
    if (field.DataType == dtBlob) {
      ++blobFields;
      if (field.SubType != 0 && field.SubType != stMemo && field.SubType != stGraphic)
        field.SubType = 0;
    }
    if (SameAsciiText(field.FieldName, "RecordID") ||
        SameAsciiText(field.FieldName, "RecordHash")) {
      const std::string renamed = ("_" + field.FieldName).substr(0, kMaxDataTableNameLength);
      C.Log("Field name '" + field.FieldName + "'" +
            " is a reserved field name and has been changed to " + "'" + renamed + "'");
      field.FieldName = renamed;
    }
    CalcFieldDataSize(field);
    CalcFieldDataDecimals(field);
    offset += field.DataSize + 1;
    C.OldFields.push_back(std::move(old));
    C.Fields.push_back(std::move(field));
    progress.Advance(i + 1, C.Old.FieldCount);
  }
  progress.Finish();
  if (blobFields != C.Old.BlobFieldCount) C.Cursor.CheckError(ARCA_HEADERCORRUPT, {});
  const int32_t length = RoundUpTo8(offset);
  if (length > kMaxRecordLength) C.Cursor.CheckError(ARCA_RECTOOBIG, {});
  C.Header.RecordLength = static_cast<uint16_t>(length);
}

// Moves one old record into the new layout (both buffers of their records' lengths).
void ConvertRecord(TUpgradeContext& C, int32_t Slot, const uint8_t* Old, uint8_t* New) {
  const int32_t oldLength = C.Old.RecordLength;
  std::memcpy(New, Old, kLegacyRecordHeaderSize);
  int32_t blobIndex = 0;
  for (size_t i = 0; i < C.Fields.size(); ++i) {
    const TFieldDefinition& field = C.Fields[i];
    const int32_t from = C.OldFields[i].Offset;
    uint8_t* to = New + field.Offset;
    // The bytes the field takes in the old record.
    int32_t oldBytes = field.DataSize + 1;
    if (IsAutoInc(field.DataType, field.SubType))
      oldBytes = field.DataSize;
    else if (field.DataType == dtBlob && C.Version <= 3)
      oldBytes = 5;
    else if (field.DataType == dtBCD && C.Version <= 4)
      oldBytes = 9;
    if (from < kLegacyRecordHeaderSize || from + oldBytes > oldLength)
      C.Cursor.CheckError(ARCA_HEADERCORRUPT, {});
    if (IsAutoInc(field.DataType, field.SubType)) {
      to[0] = 1;
      std::memcpy(to + 1, Old + from, size_t(field.DataSize));
    } else if (field.DataType == dtBlob && C.Version <= 4) {
      ++blobIndex;
      std::memcpy(to, Old + from, size_t(oldBytes));
      StoreFieldValue<int32_t>(
          to + 1, LegacyBlobOffsetToBlock(LoadFieldValue<int32_t>(to + 1), C.Old.BlobBlockSize));
      if (C.Version <= 3)
        StoreFieldValue<int32_t>(to + TDataCursor::kBlobSignatureOffset,
                                 (Slot - 1) * C.Old.BlobFieldCount + blobIndex);
    } else if (field.DataType == dtBCD && C.Version <= 4) {
      to[0] = Old[from];
      CurrencyToBcdField(field.Decimals, to + 1,
                         LegacyBCDToCurrency(LoadFieldValue<int64_t>(Old + from + 1)));
    } else {
      std::memcpy(to, Old + from, size_t(oldBytes));
    }
  }
}

void UpgradeDataFile(TUpgradeContext& C, TEngineFile& OldFile, TTemporaryFile& NewFile) {
  ConvertFields(C, OldFile);
  TEngineFile& file = NewFile.File();
  uint8_t header[kDataHeaderSize];
  WriteDataHeader(C.Header, header);
  WriteAt(file, 0, header, kDataHeaderSize);
  if (!C.Fields.empty()) {
    std::vector<uint8_t> definitions(C.Fields.size() * kFieldDefinitionSize);
    for (size_t i = 0; i < C.Fields.size(); ++i)
      WriteFieldDefinition(C.Fields[i], definitions.data() + i * kFieldDefinitionSize);
    C.Encrypt(definitions.data(), int32_t(definitions.size()));
    WriteAt(file, kDataHeaderSize, definitions.data(), int32_t(definitions.size()));
  }
  C.Log("Field definitions of " + C.TableName + C.UpgradedTo());

  const int32_t slots = std::max(C.Old.NextEndingRecord - 1, 0);
  const int32_t oldLength = C.Old.RecordLength;
  const int32_t newLength = C.Header.RecordLength;
  if (slots > 0 && oldLength < kLegacyRecordHeaderSize) C.Cursor.CheckError(ARCA_HEADERCORRUPT, {});
  const int64_t oldStart =
      kLegacyDataHeaderSize + int64_t(LegacyFieldDefinitionSize(C.Version)) * C.Old.FieldCount;
  const int64_t newStart = DataFileHeaderSize(C.Header.FieldCount);
  std::vector<uint8_t> oldRecord(static_cast<size_t>(std::max(oldLength, 1)));
  std::vector<uint8_t> newRecord(static_cast<size_t>(newLength));
  std::vector<uint8_t> work(static_cast<size_t>(newLength));
  TSteppedProgress progress(C.Cursor, "Upgrading records for " + C.TableName);
  for (int32_t slot = 1; slot <= slots; ++slot) {
    ReadAt(OldFile, oldStart + int64_t(slot - 1) * oldLength, oldRecord.data(), oldLength);
    C.Unscramble(oldRecord.data(), size_t(oldLength));
    std::fill(newRecord.begin(), newRecord.end(), uint8_t(0));
    ConvertRecord(C, slot, oldRecord.data(), newRecord.data());
    SetRecordSlotHash(newRecord.data(), TDataCursor::CalcUpgradeRecordHash(
                                            newRecord.data(), work.data(), C.Fields, newLength));
    C.Encrypt(newRecord.data(), newLength);
    WriteAt(file, newStart + int64_t(slot - 1) * newLength, newRecord.data(), newLength);
    progress.Advance(slot, slots);
  }
  progress.Finish();
  C.Log(std::to_string(slots) + " records of " + C.TableName + C.UpgradedTo());
}

void UpgradeIndexFile(TUpgradeContext& C, TEngineFile& OldFile, TTemporaryFile& NewFile) {
  const int32_t headerSize = LegacyIndexHeaderSize(C.Version);
  std::vector<uint8_t> old(static_cast<size_t>(headerSize));
  ReadAt(OldFile, 0, old.data(), headerSize);
  C.Unscramble(old.data(), LegacyScrambleLength(headerSize, C.Version, 3));

  TIndexHeader header;
  header.UpdateStamp = LoadFieldValue<int32_t>(old.data());
  header.VersionNum = kIndexFileVersion;
  header.FileSignature = C.Engine.SignatureDigest();
  header.NextFreePage = 0;
  header.NextEndingPage = 1;
  header.IndexCount = old[kLegacyIndexCountOffset];
  if (header.IndexCount > kMaxSecondaryIndexes) C.Cursor.CheckError(ARCA_INDEXCORRUPT, {});

  std::array<TIndexDefinition, kMaxIndexDefinitions> definitions{};
  TSteppedProgress progress(C.Cursor, "Upgrading index definitions for " + C.TableName);
  for (int32_t pos = 0; pos <= header.IndexCount; ++pos) {
    TLegacyIndexEntry entry;
    ReadLegacyIndexEntry(old.data(), C.Version, pos, entry);
    TIndexDefinition& definition = definitions[size_t(pos)];
    definition.IndexName = entry.IndexName;
    definition.KeySize = entry.KeySize;
    definition.KeyDescending = entry.KeyDescending;
    definition.KeyCaseInsensitive = entry.KeyCaseInsensitive;
    definition.KeyUnique = entry.KeyUnique;
    definition.KeyCompressionType =
        C.Version <= 2 ? icNone : static_cast<TIndexCompression>(entry.KeyCompressionType & 3);
    definition.KeyFieldCount = std::min<uint8_t>(entry.KeyFieldCount, kLegacyIndexKeyFields);
    for (int32_t k = 0; k < kLegacyIndexKeyFields; ++k)
      definition.KeyFields[size_t(k)] = entry.KeyFields[size_t(k)];
    // The key size follows the new field layout (decimal keys, for one, changed their size).
    int32_t keySize = 0;
    for (int32_t k = 0; k < definition.KeyFieldCount; ++k) {
      definition.KeyDescendingFields[size_t(k)] = entry.KeyDescending;
      const uint16_t number = definition.KeyFields[size_t(k)];
      if (number == kRecordIDKeyField) {
        keySize += kKeyRecordIDSize + 1;
        continue;
      }
      if (number < 1 || number > C.Fields.size()) C.Cursor.CheckError(ARCA_INDEXCORRUPT, {});
      keySize += GetKeyFieldSize(C.Fields[number - 1u]) + 1;
    }
    if (pos != kPrimaryIndexPos && !definition.KeyUnique) keySize += kKeyRecordIDSize;
    if (keySize > kMaxKeyLength) C.Cursor.CheckError(ARCA_INDEXCORRUPT, {});
    definition.KeySize = static_cast<uint16_t>(keySize);
    progress.Advance(pos + 1, header.IndexCount + 1);
  }
  progress.Finish();
  if (C.Version >= 3 && old[kLegacyDefaultPrimaryOffset] != 0)
    definitions[kPrimaryIndexPos] = AutoPrimaryIndexDefinition();

  TEngineFile& file = NewFile.File();
  std::vector<uint8_t> page(kLegacyIndexPageSize);
  if (C.Version >= 3) {
    TIndexDefinition& text = definitions[kTextIndexPos];
    text.IndexName = std::string(kTextIndexName);
    text.KeySize = kTextIndexKeySize;
    text.KeyCompressionType = icFull;
    text.NoKeyStatistics = true;
    if (C.Version == 5) {
      text.KeyFieldCount = std::min<uint8_t>(old[kLegacyTextKeyCountOffset], kLegacyIndexKeyFields);
      for (int32_t k = 0; k < text.KeyFieldCount; ++k)
        text.KeyFields[size_t(k)] =
            LoadFieldValue<uint16_t>(old.data() + kLegacyTextKeyFieldsOffset + 2 * k);
      // The full-text parameter chain, copied page by page to pages 1, 2, ...; its links are
      // renumbered for the new places. A chain longer than the file ends at the file.
      int32_t oldPage = LoadFieldValue<int32_t>(old.data() + kLegacyTextParamsPageOffset);
      const int64_t pagesInFile = OldFile.GetSize() / kLegacyIndexPageSize;
      int32_t copied = 0;
      while (oldPage > 0) {
        if (oldPage >= pagesInFile || copied >= pagesInFile)
          C.Cursor.CheckError(ARCA_INDEXCORRUPT, {});
        ReadAt(OldFile, int64_t(oldPage) * kLegacyIndexPageSize, page.data(), kLegacyIndexPageSize);
        C.Unscramble(page.data(), page.size());
        oldPage = LoadFieldValue<int32_t>(page.data() + kLegacyPageLinkOffset);
        ++copied;
        StoreFieldValue<int32_t>(page.data() + kLegacyPageLinkOffset, oldPage > 0 ? copied + 1 : 0);
        C.Encrypt(page.data(), kLegacyIndexPageSize);
        WriteAt(file, kIndexFileHeaderSize + int64_t(copied - 1) * kLegacyIndexPageSize,
                page.data(), kLegacyIndexPageSize);
      }
      if (copied > 0) {
        header.DataRootPages[kTextIndexPos] = 1;
        header.NextEndingPage = copied + 1;
      }
    }
  }

  uint8_t headerBytes[kIndexHeaderSize];
  WriteIndexHeader(header, headerBytes);
  C.Encrypt(headerBytes, kIndexHeaderSize);
  WriteAt(file, 0, headerBytes, kIndexHeaderSize);
  std::vector<uint8_t> definitionBytes(kIndexDefinitionsSize);
  for (int32_t pos = 0; pos < kMaxIndexDefinitions; ++pos)
    WriteIndexDefinition(definitions[size_t(pos)],
                         definitionBytes.data() + size_t(pos) * kIndexDefinitionSize);
  C.Encrypt(definitionBytes.data(), kIndexDefinitionsSize);
  WriteAt(file, kIndexDefinitionsOffset, definitionBytes.data(), kIndexDefinitionsSize);
  C.Log("Index definitions of " + C.TableName + C.UpgradedTo());
}

// The old BLOB file's blocks: read in the old block size, header and body unscrambled apart, the
// links turned into block numbers.
class TOldBlobBlocks {
 public:
  TOldBlobBlocks(TUpgradeContext& C, TEngineFile& File)
      : FContext(C), FFile(File), FBytes(static_cast<size_t>(C.Old.BlobBlockSize)) {}

  // A reference of the old file (a byte offset before version 5) as a block number.
  int32_t BlockOf(int32_t Reference) const {
    return FContext.Version < 5 ? LegacyBlobOffsetToBlock(Reference, FContext.Old.BlobBlockSize)
                                : Reference;
  }
  // Reads block Number (its body then in Data()) and returns its header with the links as block
  // numbers.
  TBlockHeader Read(int32_t Number) {
    const int32_t size = FContext.Old.BlobBlockSize;
    ReadAt(FFile, kLegacyBlobHeaderSize + int64_t(Number - 1) * size, FBytes.data(), size);
    FContext.Unscramble(FBytes.data(), kBlockHeaderSize);
    FContext.Unscramble(FBytes.data() + kBlockHeaderSize, size_t(size - kBlockHeaderSize));
    TBlockHeader block;
    ReadBlockHeader(FBytes.data(), block);
    block.PrevNumber = BlockOf(block.PrevNumber);
    block.NextNumber = BlockOf(block.NextNumber);
    return block;
  }
  const uint8_t* Data() const { return FBytes.data() + kBlockHeaderSize; }

 private:
  TUpgradeContext& FContext;
  TEngineFile& FFile;
  std::vector<uint8_t> FBytes;
};

// Writes block Number of the new BLOB file from its header and DataBytes bytes of its body, the
// rest zero (Bytes: room for one new block), enciphered when the table is encrypted.
void WriteNewBlock(TUpgradeContext& C, TEngineFile& File, int32_t Number, const TBlockHeader& Block,
                   const uint8_t* Data, int32_t DataBytes, std::vector<uint8_t>& Bytes) {
  std::fill(Bytes.begin(), Bytes.end(), uint8_t(0));
  WriteBlockHeader(Block, Bytes.data());
  if (DataBytes > 0) std::memcpy(Bytes.data() + kBlockHeaderSize, Data, size_t(DataBytes));
  C.Encrypt(Bytes.data(), int32_t(Bytes.size()));
  WriteAt(File, kBlobHeaderSize + int64_t(Number - 1) * int32_t(Bytes.size()), Bytes.data(),
          int32_t(Bytes.size()));
}

// The old blocks one for one at the same numbers, in a block size that equals the old one.
void CopyBlobBlocks(TUpgradeContext& C, TOldBlobBlocks& Old, TEngineFile& NewFile, int32_t Blocks) {
  const int32_t room = BlobBlockBufferSize(C.Old.BlobBlockSize);
  std::vector<uint8_t> bytes(static_cast<size_t>(C.Header.BlobBlockSize));
  TSteppedProgress progress(C.Cursor, "Upgrading BLOB blocks for " + C.TableName);
  for (int32_t number = 1; number <= Blocks; ++number) {
    const TBlockHeader block = Old.Read(number);
    WriteNewBlock(C, NewFile, number, block, Old.Data(), room, bytes);
    progress.Advance(number, Blocks);
  }
  progress.Finish();
}

// The chains of the old file written again for a larger block size. Each chain's value is read
// as the chain reader reads it (the first block's total length, from each block up to its
// length, following the links) and written as a fresh chain at the end of the new file. A chain
// named twice is written once.
class TBlobRepack {
 public:
  TBlobRepack(TUpgradeContext& C, TOldBlobBlocks& Old, TEngineFile& NewFile, int32_t OldBlocks)
      : FContext(C),
        FOld(Old),
        FNewFile(NewFile),
        FOldBlocks(OldBlocks),
        FNewFirst(static_cast<size_t>(OldBlocks) + 1, 0),
        FBytes(static_cast<size_t>(C.Header.BlobBlockSize)) {}

  // The new first block of the chain that starts at the old block Reference, 0 for a reference
  // outside the old file. Record (slot Slot) is the record that names the chain.
  int32_t Chain(int32_t Reference, int32_t Slot, const uint8_t* Record) {
    if (Reference < 1 || Reference > FOldBlocks) return 0;
    int32_t& first = FNewFirst[size_t(Reference)];
    if (first == 0) first = Repack(Reference, Slot, Record);
    return first;
  }
  int32_t BlocksWritten() const { return FNextBlock - 1; }

 private:
  int32_t Repack(int32_t OldFirst, int32_t Slot, const uint8_t* Record) {
    const int32_t oldRoom = BlobBlockBufferSize(FContext.Old.BlobBlockSize);
    TBlockHeader block = FOld.Read(OldFirst);
    const int32_t signature = block.Signature;
    const int64_t total = block.TotalLength;
    bool sound = total >= 0;
    FValue.clear();
    std::unordered_set<int32_t> visited{OldFirst};
    while (int64_t(FValue.size()) < total) {
      const int64_t wanted = std::min<int64_t>(oldRoom, total - int64_t(FValue.size()));
      const int64_t got = std::min<int64_t>(wanted, block.Length);
      FValue.insert(FValue.end(), FOld.Data(), FOld.Data() + got);
      if (got < wanted) {
        sound = false;
        break;
      }
      if (int64_t(FValue.size()) >= total) break;
      const int32_t next = block.NextNumber;
      if (next < 1 || next > FOldBlocks || !visited.insert(next).second) {
        sound = false;
        break;
      }
      block = FOld.Read(next);
    }
    // A broken chain keeps the bytes it holds; the repair no longer sees the break, so say it.
    if (!sound && RecordSlotStatus(Record) == kRecordLive)
      FContext.Log("BLOB size mismatch in BLOB file for physical record # " + std::to_string(Slot) +
                   " (logical record ID of " + std::to_string(RecordSlotID(Record)) +
                   "), error fixed");

    const int32_t room = BlobBlockBufferSize(FContext.Header.BlobBlockSize);
    const auto size = static_cast<int32_t>(FValue.size());
    const auto count =
        static_cast<int32_t>(std::max<int64_t>(1, (int64_t(size) + room - 1) / room));
    const int32_t first = FNextBlock;
    for (int32_t k = 0; k < count; ++k) {
      const int32_t number = first + k;
      const int32_t offset = k * room;
      TBlockHeader fresh;
      fresh.PrevNumber = k == 0 ? 0 : number - 1;
      fresh.NextNumber = k + 1 < count ? number + 1 : 0;
      fresh.Length = static_cast<uint16_t>(std::min(room, size - offset));
      fresh.Signature = k == 0 ? signature : 0;
      fresh.TotalLength = k == 0 ? size : 0;
      WriteNewBlock(FContext, FNewFile, number, fresh, FValue.data() + offset, fresh.Length,
                    FBytes);
    }
    FNextBlock += count;
    return first;
  }

  TUpgradeContext& FContext;
  TOldBlobBlocks& FOld;
  TEngineFile& FNewFile;
  int32_t FOldBlocks;
  std::vector<int32_t> FNewFirst;  // by old first block, 0 while not written
  std::vector<uint8_t> FBytes;
  std::vector<uint8_t> FValue;
  int32_t FNextBlock = 1;
};

// Repacks every chain that a record slot names (deleted slots keep theirs too) and turns the
// slots' references in the new data file to the new first blocks; returns the blocks written.
int32_t RepackBlobChains(TUpgradeContext& C, TOldBlobBlocks& Old, TEngineFile& NewFile,
                         int32_t OldBlocks, TEngineFile& DataFile) {
  // A file shorter than its header says fails here, as the block copy does.
  if (OldBlocks > 0) Old.Read(OldBlocks);
  TBlobRepack repack(C, Old, NewFile, OldBlocks);
  const int32_t slots = std::max(C.Old.NextEndingRecord - 1, 0);
  const int32_t length = C.Header.RecordLength;
  const int64_t start = DataFileHeaderSize(C.Header.FieldCount);
  std::vector<uint8_t> record(static_cast<size_t>(length));
  TSteppedProgress progress(C.Cursor, "Upgrading BLOB blocks for " + C.TableName);
  for (int32_t slot = 1; slot <= slots; ++slot) {
    const int64_t position = start + int64_t(slot - 1) * length;
    ReadAt(DataFile, position, record.data(), length);
    C.Decrypt(record.data(), length);
    bool changed = false;
    for (const TFieldDefinition& field : C.Fields) {
      if (field.DataType != dtBlob) continue;
      uint8_t* reference = record.data() + field.Offset + 1;
      const int32_t before = LoadFieldValue<int32_t>(reference);
      if (before == 0) continue;
      const int32_t after = repack.Chain(before, slot, record.data());
      if (after == before) continue;
      StoreFieldValue<int32_t>(reference, after);
      changed = true;
    }
    if (changed) {
      C.Encrypt(record.data(), length);
      WriteAt(DataFile, position, record.data(), length);
    }
    progress.Advance(slot, slots);
  }
  progress.Finish();
  return repack.BlocksWritten();
}

// The BLOB file in the new format. With an unchanged block size the blocks are copied one for
// one; a larger block size holds more of a value in each block, so the chains are repacked and
// the records in the new data file take their new first blocks.
void UpgradeBlobFile(TUpgradeContext& C, TEngineFile& OldFile, TTemporaryFile& NewFile,
                     TEngineFile& DataFile) {
  uint8_t old[kLegacyBlobHeaderSize];
  ReadAt(OldFile, 0, old, kLegacyBlobHeaderSize);
  C.Unscramble(old, kLegacyBlobHeaderSize);
  const int32_t oldSize = C.Old.BlobBlockSize;
  const int32_t newSize = C.Header.BlobBlockSize;
  if (oldSize <= kBlockHeaderSize || !ValidBlobBlockSize(newSize))
    C.Cursor.CheckError(ARCA_HEADERCORRUPT, {});
  TOldBlobBlocks blocksOfOld(C, OldFile);
  TBlobHeader header;
  header.UpdateStamp = LoadFieldValue<int32_t>(old);
  header.VersionNum = kBlobFileVersion;
  header.FileSignature = C.Engine.SignatureDigest();
  header.NextFreeBlock =
      blocksOfOld.BlockOf(LoadFieldValue<int32_t>(old + kLegacyBlobNextFreeOffset));
  header.NextEndingBlock =
      blocksOfOld.BlockOf(LoadFieldValue<int32_t>(old + kLegacyBlobNextEndingOffset));
  if (header.NextEndingBlock < 1) header.NextEndingBlock = 1;
  C.Log("BLOB header of " + C.TableName + C.UpgradedTo());

  TEngineFile& file = NewFile.File();
  int32_t blocks = header.NextEndingBlock - 1;
  if (newSize == oldSize) {
    CopyBlobBlocks(C, blocksOfOld, file, blocks);
  } else {
    // The fresh chains fill blocks 1 .. blocks; old free blocks and unnamed chains stay behind.
    blocks = RepackBlobChains(C, blocksOfOld, file, blocks, DataFile);
    header.NextFreeBlock = 0;
    header.NextEndingBlock = blocks + 1;
  }
  uint8_t headerBytes[kBlobHeaderSize];
  WriteBlobHeader(header, headerBytes);
  C.Encrypt(headerBytes, kBlobHeaderSize);
  WriteAt(file, 0, headerBytes, kBlobHeaderSize);
  C.Log(std::to_string(blocks) + " BLOB blocks of " + C.TableName + C.UpgradedTo());
}

}  // namespace

void TDataCursor::UpgradeTable(bool SendProgress, bool SendLog) {
  FDataDirectory->CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();

  TDataEngine& engine = DataEngine();
  TUpgradeContext C(*this, *FDataDirectory, FTableName);
  const std::string dataName = C.FileName(engine.DataExtension());
  const std::string indexName = C.FileName(engine.IndexExtension());
  const std::string blobName = C.FileName(engine.BlobExtension());

  TEngineFile oldData(engine);
  oldData.SetFileName(dataName);
  oldData.SetInMemory(C.InMemory);
  oldData.SetExclusive(true);
  oldData.OpenFile();
  uint8_t oldHeader[kLegacyDataHeaderSize];
  ReadAt(oldData, 0, oldHeader, kLegacyDataHeaderSize);
  C.Version = oldHeader[kLegacyVersionOffset];
  if (C.Version == kDataFileVersion) {
    DoLog(FTableName + " is already at the highest " + "table version of " + CurrentVersionText() +
          ", upgrade aborted");
    return;
  }
  if (C.Version > kDataFileVersion) {
    DoLog(FTableName + " is already at a higher " +
          "table version then the current engine version" + ", upgrade aborted");
    return;
  }
  DoLog("Upgrade of table " + FTableName + " to version " + CurrentVersionText() + " started at " +
        NowText());

  ReadLegacyDataHeader(oldHeader, C.Old);
  if (C.Old.Encrypted) {
    C.Password = RequirePassword(FDataDirectory->DataSession(), C.Old.Password);
    if (C.Password == nullptr) RaiseError(ARCA_NOTSUFFTABLERIGHTS);
  }
  WipeString(C.Old.Password);
  C.Header = ConvertLegacyHeader(C.Old, engine.SignatureDigest());
  C.Header.VersionNum = kDataFileVersion;
  C.Header.BlobBlockSize = RoundUpTo8(C.Old.BlobBlockSize);
  if (C.Version < 4)
    C.Header.LastBlobSignature = C.Old.BlobFieldCount * std::max(C.Old.NextEndingRecord - 1, 0);
  if (C.Old.Encrypted) {
    uint8_t digest[16];
    MD5DigestToBytes(C.Password->Digest(), digest);
    engine.Encrypt(C.Password->Data(), digest, sizeof(digest));
    C.Header.Digest = MD5DigestFromBytes(digest);
  }

  // Every new file is written completely before any of them replaces an old one.
  std::vector<std::unique_ptr<TTemporaryFile>> temporaries;
  std::vector<TUpgradedFile> swaps;
  auto newFile = [&](const std::string& Extension, const std::string& TableFile,
                     const std::string& UpgradeExtension) -> TTemporaryFile& {
    temporaries.push_back(
        std::make_unique<TTemporaryFile>(engine, C.TempFileName(Extension), C.InMemory));
    swaps.push_back({TableFile, C.FileName(UpgradeExtension), temporaries.back().get()});
    return *temporaries.back();
  };

  TTemporaryFile& data =
      newFile(engine.DataTempExtension(), dataName, engine.DataUpgradeExtension());
  UpgradeDataFile(C, oldData, data);
  oldData.CloseFile();

  if (FileExists(engine, indexName, C.InMemory, false)) {
    TEngineFile oldIndex(engine);
    oldIndex.SetFileName(indexName);
    oldIndex.SetInMemory(C.InMemory);
    oldIndex.SetExclusive(true);
    oldIndex.OpenFile();
    TTemporaryFile& index =
        newFile(engine.IndexTempExtension(), indexName, engine.IndexUpgradeExtension());
    UpgradeIndexFile(C, oldIndex, index);
    index.Finish();
    oldIndex.CloseFile();
  }

  if (C.Header.BlobFieldCount > 0) {
    TEngineFile oldBlob(engine);
    oldBlob.SetFileName(blobName);
    oldBlob.SetInMemory(C.InMemory);
    oldBlob.SetExclusive(true);
    oldBlob.OpenFile();
    TTemporaryFile& blob =
        newFile(engine.BlobTempExtension(), blobName, engine.BlobUpgradeExtension());
    // A repack of the chains turns the records' references, so the new data file stays open.
    UpgradeBlobFile(C, oldBlob, blob, data.File());
    blob.Finish();
    oldBlob.CloseFile();
  }
  data.Finish();

  SwapUpgradedFiles(*FDataDirectory, swaps);
  temporaries.clear();

  // The repair's close clears the callbacks; the upgrade's last line still goes to them.
  void* const logData = FLogClientData;
  const pLogCallback log = FLogCallback;
  void* const progressData = FSteppedProgressClientData;
  const pSteppedProgressCallback progress = FSteppedProgressCallback;
  RepairTable(false, true, SendProgress, SendLog, false, false);
  SetLogCallback(logData, log);
  SetSteppedProgressCallback(progressData, progress);
  DoLog("Upgrade of table " + FTableName + " to version " + CurrentVersionText() +
        " completed at " + NowText());
  SetSteppedProgressCallback(nullptr, nullptr);
  SetLogCallback(nullptr, nullptr);
}

}  // namespace arca
