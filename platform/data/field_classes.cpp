/*
 * Maps a field type to a function that makes the matching field object. TFieldDef::FieldClass uses
 * this mapping when its definition has no dataset to ask, and CreateField calls the function it
 * gets with the owner. A type without a case gives null, which CreateField turns into an error.
 */
#include "platform/data/field_classes.h"

#include "platform/data/blob_field.h"
#include "platform/data/boolean_field.h"
#include "platform/data/bytes_fields.h"
#include "platform/data/date_time_fields.h"
#include "platform/data/numeric_fields.h"
#include "platform/data/string_field.h"

namespace platform {

namespace {

// Each instantiation has the signature of TFieldClass, so it can be returned as a plain function
// pointer.
template <typename T>
TField* Make(TComponent* owner) {
  return new T(owner);
}

}  // namespace

TFieldClass DefaultFieldClass(TFieldType type) {
  switch (type) {
    // These types share one class; CreateField stores the exact type on the object afterwards, so
    // ftFixedChar is not lost.
    case ftString:
    case ftFixedChar:
    case ftWideString:
      return Make<TStringField>;
    case ftGuid:
      return Make<TGuidField>;
    case ftSmallint:
      return Make<TSmallintField>;
    case ftInteger:
      return Make<TIntegerField>;
    case ftWord:
      return Make<TWordField>;
    case ftAutoInc:
      return Make<TAutoIncField>;
    case ftLargeint:
      return Make<TLargeintField>;
    case ftBoolean:
      return Make<TBooleanField>;
    case ftFloat:
      return Make<TFloatField>;
    case ftCurrency:
      return Make<TCurrencyField>;
    case ftBCD:
      return Make<TBCDField>;
    case ftDate:
      return Make<TDateField>;
    case ftTime:
      return Make<TTimeField>;
    case ftDateTime:
      return Make<TDateTimeField>;
    case ftBytes:
      return Make<TBytesField>;
    case ftVarBytes:
      return Make<TVarBytesField>;
    case ftBlob:
    case ftTypedBinary:
      return Make<TBlobField>;
    case ftMemo:
    case ftFmtMemo:
      return Make<TMemoField>;
    case ftGraphic:
      return Make<TGraphicField>;
    default:
      return nullptr;
  }
}

}  // namespace platform
