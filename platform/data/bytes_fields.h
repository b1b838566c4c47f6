// Fixed and variable byte fields: the native value is Size bytes; the variant is an array of
// bytes and AsString the bytes themselves.
#pragma once

#include "platform/data/field.h"

namespace platform {

class TBytesField : public TField {
 public:
  explicit TBytesField(TComponent* owner);

  int32_t DataSize() const override { return Size(); }

  std::string AsString() const override;
  // The bytes, cut or zero-padded to Size.
  void SetAsString(const std::string& value) override;
  TVariant AsVariant() const override;
  void SetAsVariant(const TVariant& value) override;

 protected:
  TBytesField(TComponent* owner, TFieldType type);
};

class TVarBytesField : public TBytesField {
 public:
  explicit TVarBytesField(TComponent* owner);
};

}  // namespace platform
