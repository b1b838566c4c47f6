// BLOB fields. The value is reached through the dataset's BLOB stream (CreateBlobStream);
// TMemoField holds Windows-1252 text shown as UTF-8, TBlobField and TGraphicField raw bytes.
#pragma once

#include <string>

#include "platform/data/field.h"
#include "platform/rtl/streams.h"

namespace platform {

class TBlobField : public TField {
 public:
  explicit TBlobField(TComponent* owner);

  // The stored bytes.
  std::string Bytes() const;
  // Replaces the stored bytes.
  void SetBytes(const std::string& bytes);
  int64_t BlobSize() const;
  // The field has pending changes of its BLOB in the current record.
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }

  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;

  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  // A string variant of the bytes (text for a memo).
  TVariant AsVariant() const override;
  void SetAsVariant(const TVariant& value) override;

 protected:
  TBlobField(TComponent* owner, TFieldType type);
  std::string GetText(bool displayText) const override;

 private:
  bool modified_ = false;
};

class TMemoField : public TBlobField {
 public:
  explicit TMemoField(TComponent* owner);

  std::string AsString() const override;
  void SetAsString(const std::string& value) override;

 protected:
  std::string GetText(bool displayText) const override;
};

class TGraphicField : public TBlobField {
 public:
  explicit TGraphicField(TComponent* owner);
};

}  // namespace platform
