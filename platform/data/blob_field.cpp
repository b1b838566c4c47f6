/*
 * Every access to the value goes through OpenBlob, which asks the field's dataset for a stream in
 * read or write mode. The text and variant accessors are layered on Bytes and SetBytes. TMemoField
 * overrides only the string pair and GetText, and the inherited variant accessors reach its
 * conversion through virtual calls.
 */
#include "platform/data/blob_field.h"

#include "platform/data/database_error.h"
#include "platform/data/dataset.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/sysutils.h"

namespace platform {

namespace {

// A field without a dataset and a dataset that returns no stream end in the same error. The cast
// lets the const readers share this helper.
std::unique_ptr<TStream> OpenBlob(const TBlobField& field, TBlobStreamMode mode) {
  std::unique_ptr<TStream> stream =
      field.DataSet() == nullptr
          ? nullptr
          : field.DataSet()->CreateBlobStream(const_cast<TBlobField*>(&field), mode);
  if (!stream) DatabaseError(Format("Field '%s' has no BLOB access", field.DisplayName().c_str()));
  return stream;
}

}  // namespace

TBlobField::TBlobField(TComponent* owner) : TBlobField(owner, ftBlob) {}

TBlobField::TBlobField(TComponent* owner, TFieldType type) : TField(owner) {
  SetDataType(type);
}

std::string TBlobField::Bytes() const {
  return OpenBlob(*this, bmRead)->ReadAll();
}

void TBlobField::SetBytes(const std::string& bytes) {
  std::unique_ptr<TStream> stream = OpenBlob(*this, bmWrite);
  // The length is explicit, so zero bytes inside the value are written too.
  stream->WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

int64_t TBlobField::BlobSize() const {
  return OpenBlob(*this, bmRead)->Size();
}

// Bypasses SetAsString: for a memo the stream must already hold text in the stored encoding, not
// UTF-8.
void TBlobField::LoadFromStream(TStream& stream) {
  std::unique_ptr<TStream> blob = OpenBlob(*this, bmWrite);
  blob->CopyFrom(stream, 0);
}

void TBlobField::SaveToStream(TStream& stream) const {
  std::unique_ptr<TStream> blob = OpenBlob(*this, bmRead);
  stream.CopyFrom(*blob, 0);
}

void TBlobField::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead);
  LoadFromStream(file);
}

void TBlobField::SaveToFile(const std::string& fileName) const {
  TFileStream file(fileName, fmCreate);
  SaveToStream(file);
}

std::string TBlobField::AsString() const {
  return Bytes();
}

void TBlobField::SetAsString(const std::string& value) {
  SetBytes(value);
}

TVariant TBlobField::AsVariant() const {
  if (IsNull()) return TVariant::Null();
  return TVariant(AsString());
}

void TBlobField::SetAsVariant(const TVariant& value) {
  if (value.IsClear()) return Clear();
  // SetAsString is virtual, so a memo also converts the bytes of an array variant as UTF-8 text.
  SetAsString(value.IsArray() ? value.AsBytes() : value.AsString());
}

std::string TBlobField::GetText(bool) const {
  return "(" + std::string(FieldTypeName(DataType())) + ")";
}

TMemoField::TMemoField(TComponent* owner) : TBlobField(owner, ftMemo) {}

std::string TMemoField::AsString() const {
  return AnsiToUtf8(Bytes());
}

void TMemoField::SetAsString(const std::string& value) {
  SetBytes(Utf8ToAnsi(value));
}

// Display text is the bracketed type name; the text for editing is the whole memo.
std::string TMemoField::GetText(bool displayText) const {
  return displayText ? TBlobField::GetText(true) : AsString();
}

TGraphicField::TGraphicField(TComponent* owner) : TBlobField(owner, ftGraphic) {}

}  // namespace platform
