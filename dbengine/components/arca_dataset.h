// TArcaDataSet: the dataset of the table and query components, answered from one engine cursor
// (Handle) that the subclass creates (CreateCursorHandle).
//
// Record buffer layout, shared by every dataset of the family:
//   0              the engine record image (RecordSize bytes, as the cursor reads and writes it)
//   RecordSize     the calculated area: per calculated or lookup field at RecordSize + Offset a
//                  flag byte (1 has a value) and its DataSize value bytes
//   RecInfoOfs     record information: record number (int32), bookmark flag (uint8)
//   BookmarkOfs    the cursor's bookmark (BookmarkSize bytes)
// Field values pass between the record image and the field objects as their native bytes.
//
// Editing: Edit re-reads and locks the record (the engine error of a record locked or changed
// elsewhere is raised), Post rewrites or appends it, Cancel releases the lock and drops pending
// BLOB changes, Delete removes the record. Key buffers (six, with saved copies) and the
// old-record buffer live from open to close.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/arca_base_dataset.h"

namespace arca {

class TArcaDataSetUpdateObject;
class TArcaRecord;

// The change of a cached record that failed to apply.
enum TUpdateType : uint8_t { utInsert, utUpdate, utDelete };

class TArcaDataSet : public TArcaBaseDataSet {
 public:
  // Header of a key buffer before its record image.
  static constexpr int32_t kKeyBufferHeaderSize = 8;
  static constexpr int32_t kKeyBufferCount = 6;
  static constexpr int32_t kRecordInfoSize = 5;

  explicit TArcaDataSet(platform::TComponent* AOwner);
  ~TArcaDataSet() override;

  bool CurrentRecordBuffer(platform::TRecordBuffer& Buffer) override;

  // Field data.
  bool GetFieldData(platform::TField* Field, void* Buffer) override;
  void SetFieldData(platform::TField* Field, const void* Buffer) override;
  int32_t GetBlobFieldData(int32_t FieldNo, std::string& Data) override;
  std::unique_ptr<platform::TStream> CreateBlobStream(platform::TField* Field,
                                                      platform::TBlobStreamMode Mode) override;
  void CloseBlob(platform::TField* Field) override;
  bool GetCurrentRecord(platform::TRecordBuffer Buffer) override;
  void SetStateFieldValue(platform::TDataSetState State, platform::TField* Field,
                          const platform::TVariant& Value) override;
  bool IsSequenced() const override;
  bool GetIsIndexField(const platform::TField* Field) const override;

  // Editing and bookmarks. Positioning on a buffer's record that was deleted meanwhile raises the
  // record-not-found error (ARCA_NOCURRREC), except in Refresh.
  void Post() override;
  void Cancel() override;
  // Two bookmarks that the cursor cannot compare (of another size, or without a cursor) are
  // ordered by their bytes, so that they are never reported equal unless they are identical.
  int32_t CompareBookmarks(const platform::TBookmark& First,
                           const platform::TBookmark& Second) override;
  bool BookmarkValid(const platform::TBookmark& Bookmark) override;
  void SetRecNo(int32_t Value) override;
  void SetBlockReadSize(int32_t Value) override;

  // Records read per request and read ahead (values not above 0 are ignored).
  int32_t RemoteReadSize() const { return FRemoteReadSize; }
  void SetRemoteReadSize(int32_t Value);
  int32_t LocalReadSize() const { return FLocalReadSize; }
  void SetLocalReadSize(int32_t Value);
  // A new record starts as a copy of the current one.
  bool CopyOnAppend() const { return FCopyOnAppend; }
  void SetCopyOnAppend(bool Value) { FCopyOnAppend = Value; }
  bool AutoDisplayLabels() const { return FAutoDisplayLabels; }
  void SetAutoDisplayLabels(bool Value);

  // The record's unique identifier and its MD5 digest (32 hexadecimal digits) in the active
  // buffer; the dataset must be open.
  int32_t RecordID();
  void SetRecordID(int32_t Value);
  std::string RecordHash();
  // Writes out the buffers of an exclusive cursor outside transactions, then asks the system to
  // write its file buffers.
  void FlushBuffers();
  // The records the cursor shows with its filters (0 without a cursor).
  int32_t FilterRecordCount() const;
  uint16_t KeySize() const { return FIndexInfo.KeySize; }
  int32_t IndexFieldCount() const { return FIndexInfo.FieldCount; }
  int32_t RecBufSize() const { return FRecBufSize; }
  int32_t RecInfoOfs() const { return FRecInfoOfs; }
  int32_t BookmarkOfs() const { return FBookmarkOfs; }

  // The active index's description from the cursor (none for a query result).
  void GetIndexInfo();

  // Filters and searches. While Filtered (and during FindFirst and its kin) the dataset shows
  // the records that pass the Filter text, an expression filter of the cursor (case-insensitive
  // with foCaseInsensitive, a trailing "*" an ordinary character with foNoPartialCompare), and
  // OnFilterRecord, a callback filter of the cursor that examines the records the text passed
  // (so counts and navigation see both). A filter text that does not parse or verify raises the
  // engine's error when the filter is made, and the previous filter stays. An exception raised
  // by the handler rejects that record and goes to InternalHandleException; when that raises it
  // again, it is raised once, after the scroll or open that follows.
  void SetFiltered(bool Value) override;
  void SetFilterOptions(platform::TFilterOptions Value) override;
  void SetOnFilterRecord(const platform::TFilterRecordEvent& Value) override;
  // Seconds the cursor took to install the current filter text.
  double FilterExecutionTime() const { return FFilterExecutionTime; }
  // Locate and Lookup search the fields' values through an index whose leading fields they are
  // (and whose case rule matches), else by a scan of the visible records in the current order.
  bool Locate(const std::string& KeyFields, const platform::TVariant& KeyValues,
              platform::TLocateOptions Options) override;
  platform::TVariant Lookup(const std::string& KeyFields, const platform::TVariant& KeyValues,
                            const std::string& ResultFields) override;

  // --- Cached updates (arca_dataset_cache.cpp) ---
  // While caching, the dataset shows and edits an engine-side copy of its table (the cache
  // cursor); the filter, key and range state of the real cursor is parked meanwhile. Applying
  // sends every change to the table as one transaction: a change that fails goes to
  // OnCachedUpdateError (without it the apply fails with the engine's error and the table stays
  // as it was). Applying and cancelling end caching in every case.
  using TCachedUpdateErrorEvent =
      std::function<void(TArcaDataSet& Sender, TArcaRecord& CurrentRecord, const std::exception& E,
                         TUpdateType UpdateType, platform::TUpdateAction& Action)>;
  bool CachingUpdates() const { return FCachingUpdates; }
  // The dataset must be open; nothing happens while caching.
  void BeginCachedUpdates();
  void ApplyCachedUpdates();
  void CancelCachedUpdates();
  // Action starts as uaFail; uaSkip and uaApplied leave the change out, uaRetry runs it again,
  // uaAbort and uaFail undo the whole apply.
  TCachedUpdateErrorEvent OnCachedUpdateError;

  // --- Provider support (arca_dataset_provider.cpp) ---
  using TUpdateRecordEvent =
      std::function<void(platform::TDataSet& DataSet, platform::TUpdateKind UpdateKind,
                         platform::TUpdateAction& UpdateAction)>;
  // UpdateAction starts as uaFail; uaApplied takes the change as done.
  TUpdateRecordEvent OnUpdateRecord;
  TArcaDataSetUpdateObject* UpdateObject() const { return FUpdateObject; }
  // The previous object lets go of this dataset; a new one leaves its previous dataset first.
  void SetUpdateObject(TArcaDataSetUpdateObject* Value);
  // An engine error becomes an update error with its message and code; the previous error's
  // code (0 without one) is kept as PreviousError. Other exceptions keep their message, code 0.
  static platform::EUpdateError PSGetUpdateException(const std::exception& E,
                                                     const platform::EUpdateError* Prev);
  bool PSIsSQLSupported() const { return true; }
  // Refreshes the cursor.
  virtual void PSReset();
  // OnUpdateRecord's answer for the change in Delta: true when it applied it.
  virtual bool PSUpdateRecord(platform::TUpdateKind UpdateKind, platform::TDataSet& Delta);

 protected:
  // The cursor to open with, or null ("Error creating table handle"); freed at close.
  virtual TDataCursor* CreateCursorHandle() { return nullptr; }
  virtual void FreeCursorHandle();
  virtual void ClearFieldDefinitions();
  // The framework's definitions of the cursor's fields that are not hidden.
  void ReadFieldDefinitions(TDataCursor& Cursor);
  // Called near the end of opening.
  virtual void AfterCursorOpened() {}
  void ApplyDisplayLabels();
  void ApplyFieldOrigins();
  // Selects the index by name (empty: primary) and rebuilds the record buffers for its bookmark
  // size; a failure closes the dataset.
  void SwitchToIndex(const std::string& IndexName);
  bool FindRecord(bool Restart, bool GoForward) override;
  void DoAfterOpen() override;
  void DoAfterScroll() override;
  // The cursor's record shown centred; false when it vanished meanwhile (ARCA_NOCURRREC).
  bool Resynchronised();
  // Runs an import, export, load or save of the cursor's table; afterwards, also on failure, an
  // open dataset finds its cursor's record again: resynchronised after an import or a load
  // (Resync), its position only marked changed after an export.
  void RunCursorTransfer(bool Resync, const std::function<void()>& Transfer);
  // The key buffer being edited in dsSetKey.
  void SelectKeyBuffer(int32_t Index) { FKeyBuffer = FKeyBuffers[size_t(Index)].data(); }
  // Parks the filter settings and the key buffers while caching, and puts them back; with
  // ApplyToCursor the restored state is applied to the cursor again.
  virtual void ParkFilterState();
  virtual void RestoreFilterState(bool ApplyToCursor);

  // Framework operations.
  void OpenCursor(bool InfoQuery) override;
  void CloseCursor() override;
  void DoBeforeClose() override;
  void DoBeforeDelete() override;
  void DoBeforeRefresh() override;
  void DoOnNewRecord() override;
  void InternalInitFieldDefs() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FHandle != nullptr; }
  void SetFilterText(const std::string& Value) override;
  platform::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(platform::TRecordBuffer& Buffer) override;
  platform::TGetResult GetRecord(platform::TRecordBuffer Buffer, platform::TGetMode Mode,
                                 bool DoCheck) override;
  int32_t GetRecordSize() const override { return FRecordSize; }
  int32_t GetRecordCount() const override;
  int32_t GetRecNo() const override;
  bool GetCanModify() const override { return FCanModify; }
  void InternalFirst() override;
  void InternalLast() override;
  void InternalInitRecord(platform::TRecordBuffer Buffer) override;
  void InitRecord(platform::TRecordBuffer Buffer) override;
  void ClearCalcFields(platform::TRecordBuffer Buffer) override;
  void InternalAddRecord(platform::TRecordBuffer Buffer, bool Append) override;
  void InternalDelete() override;
  void InternalPost() override;
  void InternalEdit() override;
  void InternalCancel() override;
  void InternalRefresh() override;
  void InternalSetToRecord(platform::TRecordBuffer Buffer) override;
  void InternalGotoBookmark(const platform::TBookmark& Bookmark) override;
  platform::TBookmarkFlag GetBookmarkFlag(platform::TRecordBuffer Buffer) override;
  void SetBookmarkFlag(platform::TRecordBuffer Buffer, platform::TBookmarkFlag Flag) override;
  platform::TBookmark GetBookmarkData(platform::TRecordBuffer Buffer) override;
  void SetBookmarkData(platform::TRecordBuffer Buffer,
                       const platform::TBookmark& Bookmark) override;
  int32_t GetNextRecords() override;
  int32_t GetPriorRecords() override;

  std::span<uint8_t> RecordImage(platform::TRecordBuffer Buffer) const {
    return {reinterpret_cast<uint8_t*>(Buffer), FRecordSize};
  }
  // The buffer whose record information RecNo, RecordID and RecordHash read.
  platform::TRecordBuffer InfoBuffer() const;
  // The engine definition of a field of the table, or null.
  TFieldDefinition* EngineDefinition(const platform::TField& Field) const;

  uint16_t FRecordSize = 0;
  uint16_t FRecInfoOfs = 0;
  uint16_t FBookmarkOfs = 0;
  uint16_t FRecBufSize = 0;
  bool FCanModify = false;
  // The active index: case-insensitivity, key field count and numbers, key size.
  TActiveIndexInfo FIndexInfo;
  std::vector<char> FOldRecordBuffer;
  std::array<std::vector<char>, kKeyBufferCount> FKeyBuffers;
  std::array<std::vector<char>, kKeyBufferCount> FSaveKeyBuffers;
  char* FKeyBuffer = nullptr;

 private:
  // The cursor's callback: OnFilterRecord in dsFilter on a copy of the engine's record.
  static bool FilterRecordCallback(void* ClientData, TDataCursor& Cursor, int32_t RecordSize,
                                   const uint8_t* RecordBuffer, int32_t RecordNumber);
  bool AcceptsFilterRecord(const uint8_t* RecordBuffer, int32_t RecordSize);
  void RaiseFilterError();
  // The cursor's expression filter of a text (0 for an empty one) and callback filter of the
  // event (0 without one), and the installation of a handle into FExprFilter or FFuncFilter:
  // while filtered the old one goes and the new one is activated, otherwise it is only kept.
  int32_t MakeExpressionFilter(const std::string& Text, platform::TFilterOptions Options);
  int32_t MakeCallbackFilter();
  void InstallFilter(int32_t& Installed, int32_t Handle);
  void ActivateFilters();
  void DeactivateFilters();
  // The common step of Locate and Lookup: the found record is the cursor's and is in the
  // temporary buffer.
  bool LocateRecord(const std::string& KeyFields, const platform::TVariant& KeyValues,
                    platform::TLocateOptions Options);
  bool ScanForRecord(uint16_t FieldCount, const TDataCursor::TKeyFields& KeyFields,
                     std::span<uint8_t> Record, bool CaseInsensitive, uint16_t PartialLength);
  void ComputeBufferLayout();
  void AllocateKeyBuffers();
  void FreeKeyBuffers();
  template <typename Read>
  int32_t ReadBatch(Read read);

  static void CacheErrorCallback(void* ClientData, int32_t RecordNumber, uint16_t RecordSize,
                                 const uint8_t* RecordBuffer, const uint8_t* OldRecordBuffer,
                                 const std::exception& E, uint8_t OperationType, bool Retrying,
                                 uint8_t& Response);
  // Back on the real cursor (the cache stays with it for the next start).
  void LeaveCache();

  TArcaDataSetUpdateObject* FUpdateObject = nullptr;
  // While caching: the real cursor (FHandle is the cache cursor) and the parked filter settings.
  TDataCursor* FCachedHandle = nullptr;
  bool FCachingUpdates = false;
  bool FSaveFiltered = false;
  bool FSaveInternalFiltered = false;
  std::string FSaveFilter;
  platform::TFilterOptions FSaveFilterOptions = 0;
  int32_t FSaveExprFilter = 0;
  int32_t FSaveFuncFilter = 0;
  // Between BeforeRefresh and InternalRefresh: positioning takes the nearest record.
  bool FRefreshing = false;
  bool FInternalFiltered = false;
  // The cursor's filters of the Filter text and of OnFilterRecord (0: none).
  int32_t FExprFilter = 0;
  int32_t FFuncFilter = 0;
  double FFilterExecutionTime = 0;
  // The record the filter handler or a locate examines in dsFilter.
  platform::TRecordBuffer FFilterBuffer = nullptr;
  // The handler's copy of the engine's record, with room for the calculated fields.
  std::vector<char> FFilterRecord;
  std::exception_ptr FFilterError;
  bool FAutoDisplayLabels = false;
  bool FCopyOnAppend = false;
  int32_t FRemoteReadSize = 1;
  int32_t FLocalReadSize = 1;
};

}  // namespace arca
