// TArcaRecordDataSet and TArcaRecord: one record that the engine hands over during a trigger or
// an error callback, read and written through the cursor of its table directly in the engine's
// record buffer. TArcaRecord is the object given to trigger and error events: a thin face on a
// private record dataset with field access by name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/components/arca_base_dataset.h"
#include "dbengine/storage/util/callback_object.h"
#include "platform/rtl/string_list.h"

namespace arca {

class TArcaRecordDataSet : public TArcaBaseDataSet {
 public:
  explicit TArcaRecordDataSet(platform::TComponent* AOwner) : TArcaBaseDataSet(AOwner) {}
  ~TArcaRecordDataSet() override { Close(); }

  // Shows the record in RecordBuffer (OldRecordBuffer for old values) of the cursor's table.
  void Attach(TDataCursor* Cursor, int32_t RecordNumber, uint8_t* RecordBuffer,
              uint8_t* OldRecordBuffer, bool PhysicalFields);

  bool CurrentRecordBuffer(platform::TRecordBuffer& Buffer) override;
  bool GetFieldData(platform::TField* Field, void* Buffer) override;
  // Outside dsEdit, dsInsert and dsSetKey a write raises "Dataset is not in edit or insert
  // mode" instead of being dropped.
  void SetFieldData(platform::TField* Field, const void* Buffer) override;
  std::unique_ptr<platform::TStream> CreateBlobStream(platform::TField* Field,
                                                      platform::TBlobStreamMode Mode) override;
  void CloseBlob(platform::TField* Field) override;
  // Old values are not written.
  void SetStateFieldValue(platform::TDataSetState State, platform::TField* Field,
                          const platform::TVariant& Value) override;
  bool GetIsIndexField(const platform::TField* Field) const override;
  bool UsePhysicalFields() const override { return FPhysicalFields; }
  bool RefusesBlobWritesOutsideEditing() const override { return false; }

  int32_t RecordID() const;
  std::string RecordHash() const;
  void GetIndexInfo();

 protected:
  virtual void ClearFieldDefinitions() { FieldDefs().Clear(); }
  void InternalInitFieldDefs() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FHandle != nullptr && FOpen; }
  platform::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(platform::TRecordBuffer& Buffer) override { Buffer = nullptr; }
  platform::TGetResult GetRecord(platform::TRecordBuffer Buffer, platform::TGetMode Mode,
                                 bool DoCheck) override;
  int32_t GetRecordSize() const override;
  int32_t GetRecordCount() const override { return 1; }
  int32_t GetRecNo() const override { return FRecordNumber; }
  bool GetCanModify() const override { return true; }
  void InternalFirst() override {}
  void InternalLast() override {}
  void InternalInitRecord(platform::TRecordBuffer) override {}
  void InternalAddRecord(platform::TRecordBuffer, bool) override {}
  void InternalDelete() override {}
  void InternalPost() override {}
  void InternalSetToRecord(platform::TRecordBuffer) override {}
  void InternalGotoBookmark(const platform::TBookmark&) override {}
  platform::TBookmarkFlag GetBookmarkFlag(platform::TRecordBuffer) override {
    return platform::bfCurrent;
  }
  void SetBookmarkFlag(platform::TRecordBuffer, platform::TBookmarkFlag) override {}
  platform::TBookmark GetBookmarkData(platform::TRecordBuffer) override { return {}; }
  void SetBookmarkData(platform::TRecordBuffer, const platform::TBookmark&) override {}

 private:
  std::span<uint8_t> Image(platform::TRecordBuffer Buffer) const;

  bool FOpen = false;
  bool FPhysicalFields = false;
  int32_t FPosition = 0;
  TActiveIndexInfo FIndexInfo;
  int32_t FRecordNumber = 0;
  uint8_t* FRecordBuffer = nullptr;
  uint8_t* FOldRecordBuffer = nullptr;
};

class TArcaRecord : public TCallbackObject {
 public:
  TArcaRecord() : FRecordDataSet(std::make_unique<TArcaRecordDataSet>(nullptr)) {}

  // The callbacks' operations: show the engine's buffers (refreshing an open record dataset),
  // enter the edit state, and end it (post when modified, else cancel).
  void AttachRecordBuffer(TDataCursor* Cursor, int32_t RecordNumber, uint8_t* RecordBuffer,
                          uint8_t* OldRecordBuffer, bool UsePhysicalFields);
  void BeginRecordEdit() { FRecordDataSet->Edit(); }
  void EndRecordEdit();
  bool IsRecordEditing() const { return FRecordDataSet->State() == platform::dsEdit; }

  int32_t FieldCount() const { return FRecordDataSet->FieldCount(); }
  platform::TFields& Fields() { return FRecordDataSet->Fields(); }
  bool Modified() const { return FRecordDataSet->Modified(); }
  int32_t RecNo() const { return FRecordDataSet->RecNo(); }
  int32_t RecordID() const { return FRecordDataSet->RecordID(); }
  std::string RecordHash() const { return FRecordDataSet->RecordHash(); }
  int32_t RecordSize() const { return FRecordDataSet->RecordSize(); }
  platform::TVariant GetFieldValue(const std::string& FieldName) const;
  void SetFieldValue(const std::string& FieldName, const platform::TVariant& Value);
  platform::TField* FieldByName(const std::string& FieldName) const {
    return FRecordDataSet->FieldByName(FieldName);
  }
  platform::TField* FindField(const std::string& FieldName) const {
    return FRecordDataSet->FindField(FieldName);
  }
  std::unique_ptr<platform::TStream> CreateBlobStream(platform::TField* Field,
                                                      platform::TBlobStreamMode Mode) {
    return FRecordDataSet->CreateBlobStream(Field, Mode);
  }
  int32_t GetBlobFieldData(int32_t FieldNo, std::string& Data) {
    return FRecordDataSet->GetBlobFieldData(FieldNo, Data);
  }
  void GetFieldNames(platform::TStringList& List) const { FRecordDataSet->GetFieldNames(List); }
  TArcaRecordDataSet& RecordDataSet() const { return *FRecordDataSet; }

 private:
  std::unique_ptr<TArcaRecordDataSet> FRecordDataSet;
};

}  // namespace arca
