// TArcaTable: the component through which the program reaches one stored table of a database
// (DatabaseName, SessionName): it opens it shared or exclusive, read-write or read-only, browses it
// in the order of an index chosen by name (IndexName) or by its fields (IndexFieldNames), finds
// records by key, limits the visible records to a key range, follows a master data source
// (MasterSource, MasterFields), and creates, alters and maintains the table it names.
//
// Key buffers (six, allocated at open): 0 the lookup key, 1 and 2 the range start and end being
// edited, 3 and 4 the range applied to the cursor, 5 the copy restored by Cancel. Each is a header
// (byte 0 Modified, bytes 4 to 7 FieldCount: leading index fields the key gives, 0 all) and a
// record image holding the key field values. Key editing (SetKey, EditKey, SetRangeStart...)
// enters dsSetKey, where field assignments fill the edited key; Post keeps it, Cancel restores it.
//
// An index added or deleted on the open table rebuilds the record buffers for the new index layout
// whichever way the index was chosen; the dataset then stands on its first record. An index that
// no longer exists (by name or by fields) falls back to the primary index.
//
// Operations that work on a table that is not open use a temporary cursor on it, released in
// every case; each holds the database for its duration.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/arca_db_dataset.h"
#include "dbengine/components/arca_field_defs.h"
#include "dbengine/cursor/maintenance_callbacks.h"
#include "platform/data/data_link.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/variant.h"

namespace arca {

using TProgressEvent = std::function<void(platform::TObject* Sender, uint16_t PercentDone)>;
using TSteppedProgressEvent =
    std::function<void(platform::TObject* Sender, const std::string& Step, uint16_t PercentDone)>;
using TLogEvent = std::function<void(platform::TObject* Sender, const std::string& LogMessage)>;
using TDataLostEvent =
    std::function<void(platform::TObject* Sender, TDataLossCause Cause,
                       const std::string& ContextInfo, bool& Continue, bool& StopAsking)>;

class TArcaTable : public TArcaDBDataSet {
 public:
  explicit TArcaTable(platform::TComponent* AOwner = nullptr);
  ~TArcaTable() override;

  // --- Naming and opening (changed only while closed) ---
  // A name with a folder ("C:\\dati\\SOGGETTI", "/" read as "\\") sets DatabaseName to the folder.
  const std::string& TableName() const { return FTableName; }
  void SetTableName(const std::string& Value);
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value);
  // After opening: the cursor's own read-only state (a write-protected table opens read-only).
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  TArcaFieldDefs& FieldDefs();
  TArcaIndexDefs& IndexDefs();
  std::string EngineVersion() const { return "4.44 Build 3"; }

  // --- The open table ---
  bool Ranged() const;
  // The field of the key field at Position of the active index ("Field index out of range";
  // "Cannot access index field '%s'" for RecordID, RecordHash or a field without a field object).
  platform::TField* IndexFields(int32_t Position) const;
  void SetIndexFields(int32_t Position, platform::TField* Value);
  // FieldCount of the key being edited; only in dsSetKey.
  int32_t KeyFieldCount() const;
  void SetKeyFieldCount(int32_t Value);
  // The folder with a trailing "\\" and the table name (open table).
  std::string FullTableName() const;
  int64_t TableSize() const;
  // The table's records ignoring ranges and filters.
  int32_t PhysicalRecordCount() const;
  void GetIndexNames(platform::TStringList& List);
  void LockTable();
  void UnlockTable();
  bool TableIsLocked();
  bool RecordIsLocked();
  bool LockSemaphore(int32_t Value);
  bool UnlockSemaphore(int32_t Value);

  // --- Index selection ---
  // IndexName reads empty while the index was chosen by fields, IndexFieldNames while by name.
  std::string IndexName() const;
  void SetIndexName(const std::string& Value);
  std::string IndexFieldNames() const;
  void SetIndexFieldNames(const std::string& Value);

  // --- Keys and ranges ---
  void SetKey();
  void EditKey();
  bool GotoKey();
  void GotoNearest();
  bool FindKey(const platform::TVariantArray& KeyValues);
  void FindNearest(const platform::TVariantArray& KeyValues);
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  // Applies the edited range; moves to the first record only when the range changed.
  void ApplyRange();
  void SetRange(const platform::TVariantArray& StartValues,
                const platform::TVariantArray& EndValues);
  void CancelRange();
  // Moves to the record that another component on the same table shows.
  void GotoCurrent(TArcaTable& Table);

  // --- Master-detail ---
  // The detail shows the records whose leading index fields equal the master fields; an append
  // fills them. An empty MasterFields, or a master that closes or is disabled, removes the range.
  platform::TDataSource* MasterSource() const { return FMasterLink.DataSource(); }
  void SetMasterSource(platform::TDataSource* Value);
  const std::string& MasterFields() const { return FMasterLink.FieldNames(); }
  void SetMasterFields(const std::string& Value) { FMasterLink.SetFieldNames(Value); }
  void GetDetailLinkFields(std::vector<platform::TField*>& MasterFields,
                           std::vector<platform::TField*>& DetailFields);

  // --- Table maintenance (the structure changes need a closed table) ---
  // Creates the table from FieldDefs and IndexDefs. A primary index definition goes first
  // (refused when more than one is primary); without one the engine's automatic primary index.
  void CreateTable(int32_t NewLocaleID = 0, uint16_t NewUserMajorVersion = 1,
                   uint16_t NewUserMinorVersion = 0, bool NewEncrypted = false,
                   const std::string& NewPassword = {}, const std::string& NewDescription = {},
                   int32_t NewIndexPageSize = 4096, int32_t NewBlobBlockSize = 512,
                   int32_t NewLastAutoIncValue = -1, const std::string& NewTextIndexFields = {},
                   const platform::TStringList* NewTextIndexStopWords = nullptr,
                   const std::string& NewTextIndexSpaceChars = {},
                   const std::string& NewTextIndexIncludeChars = {});
  // Restructures the table to FieldDefs and IndexDefs keeping the data of each field by FieldNo;
  // a definition with FieldNo 0 is a new field.
  void AlterTable(int32_t NewLocaleID, uint16_t NewUserMajorVersion, uint16_t NewUserMinorVersion,
                  bool NewEncrypted, const std::string& NewPassword,
                  const std::string& NewDescription, int32_t NewIndexPageSize,
                  int32_t NewBlobBlockSize, int32_t NewLastAutoIncValue,
                  const std::string& NewTextIndexFields,
                  const platform::TStringList* NewTextIndexStopWords,
                  const std::string& NewTextIndexSpaceChars,
                  const std::string& NewTextIndexIncludeChars, bool SuppressBackups);
  void DeleteTable();
  // TableName takes the engine's form of the new name (no folder, no data extension).
  void RenameTable(const std::string& NewTableName);
  bool VerifyTable();
  bool RepairTable(bool ForceIndexRebuild);
  void UpgradeTable();
  // Rewrites the records in the order of the index (empty: primary) without free space.
  void OptimizeTable(const std::string& OptimizeIndexName, bool SuppressBackups);
  // Empties, copies, imports into, exports or streams the open table through its cursor, or a
  // closed one through a temporary cursor. An import or a load resynchronises an open table.
  void EmptyTable();
  void CopyTable(const std::string& NewDatabaseName, const std::string& NewTableName,
                 bool CopyData);
  void ImportTable(const std::string& FileToImport, char Delimiter, bool ReadHeaders,
                   const platform::TStringList* FieldsToImport, const std::string& DateFormat,
                   const std::string& TimeFormat, char DecSeparator);
  void ExportTable(const std::string& ExportToFile, char Delimiter, bool WriteHeaders,
                   const platform::TStringList* FieldsToExport, const std::string& DateFormat,
                   const std::string& TimeFormat, char DecSeparator);
  void LoadFromStream(platform::TStream& SourceStream);
  void SaveToStream(platform::TStream& DestStream);
  // Index changes work on the open table through its cursor.
  void AddIndex(const std::string& Name, const std::string& Fields, platform::TIndexOptions Options,
                const std::string& DescFields = {}, TIndexCompression Compression = icNone,
                bool NoKeyStatistics = false);
  void DeleteIndex(const std::string& Name);
  void DeleteAllIndexes();
  bool Exists();

  // --- Table information: of the open table, else read from the closed table's header ---
  std::string VersionNum();
  uint16_t UserMajorVersion();
  uint16_t UserMinorVersion();
  int32_t LocaleID();
  bool Encrypted();
  std::string Password();
  std::string Description();
  // Days since 1899-12-30.
  double LastUpdated();
  int32_t IndexPageSize();
  int32_t BlobBlockSize();
  int32_t LastAutoIncValue();

  TSteppedProgressEvent OnVerifyProgress, OnRepairProgress, OnUpgradeProgress;
  TLogEvent OnVerifyLog, OnRepairLog, OnUpgradeLog;
  TProgressEvent OnIndexProgress, OnAlterProgress, OnOptimizeProgress, OnCopyProgress;
  TProgressEvent OnImportProgress, OnExportProgress, OnLoadFromStreamProgress,
      OnSaveToStreamProgress;
  TDataLostEvent OnDataLost;

  // --- Provider support (arca_dataset_provider.cpp) ---
  // The index in use when all its fields are dataset fields, else the first primary index, else
  // the first unique one, of which that; null for none.
  std::unique_ptr<platform::TIndexDefs> PSGetDefaultOrder();
  // The definitions of any of the types (all for none).
  std::unique_ptr<platform::TIndexDefs> PSGetIndexDefs(platform::TIndexOptions IndexTypes);
  std::string PSGetTableName() const { return TableName(); }
  // A text that is not empty becomes TableName.
  void PSSetCommandText(const std::string& CommandText);
  // With parameters: opens the table and limits it to the key the values give (a named parameter
  // sets its field, an unnamed one the key field at its position); without: cancels the range.
  void PSSetParams(const platform::TParams* Params);
  // The fields of the first unique index whose fields are all dataset fields.
  std::string PSGetKeyFields();

  void UpdateIndexDefs() override;
  void InitFieldDefs() override;
  platform::TDataSource* GetDataSource() const override { return MasterSource(); }
  void DataEvent(platform::TDataEvent Event, intptr_t Info) override;

 protected:
  TDataCursor* CreateCursorHandle() override;
  void AfterCursorOpened() override;
  void AddEngineFieldDef(const TDecodedFieldDef& Definition) override;
  void DoOnNewRecord() override;
  bool GetCanModify() const override;
  // Also parks the master link while caching; restoring applies the range again.
  void ParkFilterState() override;
  void RestoreFilterState(bool ApplyToCursor) override;
  std::unique_ptr<platform::TFieldDefs> CreateFieldDefs() override;
  std::unique_ptr<platform::TIndexDefs> CreateIndexDefs() override;

 private:
  struct TCursorRelease {
    const TArcaTable* Table;
    void operator()(TDataCursor* Cursor) const;
  };
  using TTableCursor = std::unique_ptr<TDataCursor, TCursorRelease>;

  // The open cursor when there is one (and Reuse), else a temporary cursor on the table.
  TTableCursor TableCursor(bool Reuse, bool Exclusive, bool Open);
  // Runs Work with the database held for Reason (released in every case).
  void HoldDatabase(uint8_t Reason, const std::function<void()>& Work);
  std::string AnsiTableName() const;

  // Index selection.
  std::string ResolveIndexName();
  void ChangeIndex(const std::string& Value, bool FieldsIndex);
  void SwitchIndex(const std::string& Name);
  void RefreshIndexLayout();

  // Key buffers.
  char* KeyBuffer(int32_t Index) { return FKeyBuffers[size_t(Index)].data(); }
  std::span<uint8_t> KeyData(int32_t Index);
  int32_t KeyCount(int32_t Index) const;
  void InitKeyBuffer(int32_t Index);
  void InitRangeBuffers();
  void EditKeyBuffer(int32_t Index, bool Clear);
  void SetKeyValues(int32_t Index, const platform::TVariantArray& Values);
  bool ApplyRangeToCursor();

  // Master-detail.
  bool FillMasterRange();
  void ApplyMasterRange();
  void MasterChanged();
  void MasterDisabled();

  // Maintenance.
  void EncodeDefinitions(std::vector<TFieldDefinition>& Fields,
                         std::array<TIndexDefinition, kMaxIndexDefinitions>& Indexes,
                         uint8_t& SecondaryCount, const std::string& TextIndexFields);
  TIndexDefinition EncodeIndex(const std::string& Name, const std::string& Fields,
                               platform::TIndexOptions Options, const std::string& DescFields,
                               TIndexCompression Compression, bool NoKeyStatistics);
  void InstallCallbacks(TDataCursor& Cursor, const TProgressEvent* Progress,
                        const TSteppedProgressEvent* Stepped, const TLogEvent* Log, bool DataLost);
  void TableWork(bool Exclusive, bool Open, const std::function<void(TDataCursor&)>& Work);
  // An import, export or load: browse mode checked, Work on the shared open cursor with Progress
  // as its progress notice, the dataset put back on its record (RunCursorTransfer).
  void TransferWork(bool Resync, const TProgressEvent& Progress,
                    const std::function<void(TDataCursor&)>& Work);
  // Verify, repair or upgrade of the closed table, with its stepped progress and log notices.
  bool StepWork(const TSteppedProgressEvent& Progress, const TLogEvent& Log,
                const std::function<bool(TDataCursor&)>& Work);
  void ChangeIndexes(const std::function<void(TDataCursor&)>& Change,
                     const std::string& DeletedName, bool AllDeleted);
  template <typename Value, typename Read>
  Value TableInfo(Read read);

  std::string FTableName;
  std::string FIndexName;
  bool FFieldsIndex = false;
  bool FExclusive = false;
  bool FReadOnly = false;
  platform::TMasterDataLink FMasterLink;
  platform::TDataSource* FSaveMasterSource = nullptr;
  std::string FSaveMasterFields;
  // The events the running maintenance operation reports to.
  const TProgressEvent* FProgressEvent = nullptr;
  const TSteppedProgressEvent* FSteppedEvent = nullptr;
  const TLogEvent* FLogEvent = nullptr;
};

}  // namespace arca
