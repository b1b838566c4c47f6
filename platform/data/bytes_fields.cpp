/*
 * Moves a byte string to and from a native buffer of exactly DataSize() bytes, with null kept
 * distinct from a value of zero bytes.
 */
#include "platform/data/bytes_fields.h"

#include <vector>

namespace platform {

TBytesField::TBytesField(TComponent* owner) : TBytesField(owner, ftBytes) {}

TBytesField::TBytesField(TComponent* owner, TFieldType type) : TField(owner) {
  SetDataType(type);
  SetSize(16);
}

std::string TBytesField::AsString() const {
  std::string bytes(size_t(DataSize()), '\0');
  // Null gives an empty string, not a run of zeros.
  if (!GetData(bytes.data())) return std::string();
  return bytes;
}

void TBytesField::SetAsString(const std::string& value) {
  std::string bytes = value;
  // SetData gets only a pointer, so the buffer must span the full size: with Size 4, "AB" becomes
  // 41 42 00 00.
  bytes.resize(size_t(DataSize()), '\0');
  SetData(bytes.data());
}

TVariant TBytesField::AsVariant() const {
  if (IsNull()) return TVariant::Null();
  return TVariant::Bytes(AsString());
}

void TBytesField::SetAsVariant(const TVariant& value) {
  if (value.IsClear()) return Clear();
  SetAsString(value.AsBytes());
}

TVarBytesField::TVarBytesField(TComponent* owner) : TBytesField(owner, ftVarBytes) {}

}  // namespace platform
