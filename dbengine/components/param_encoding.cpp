/*
 * Packs a parameter list into field definitions and one value buffer for the engine, and unpacks
 * such a buffer into parameters again. Encoding takes two passes: ValueSize first fixes the width
 * of each value so that the buffer is allocated once, then definitions and bytes are written at
 * running offsets. Both passes must choose the same form for a value, or it would overrun its
 * slot. Long strings and BLOBs leave only a length and a pointer in the buffer, their bytes
 * staying in BlobCopies. Decoding finds each value through the offset in its definition.
 */
#include "dbengine/components/param_encoding.h"

#include <cmath>
#include <cstring>

#include "dbengine/components/engine_field_decoding.h"
#include "dbengine/storage/values/bcd.h"
#include "dbengine/storage/values/data_types.h"
#include "platform/data/database_error.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/date_time.h"

namespace arca {

using namespace platform;

namespace {

// Counted in Windows-1252 bytes without the terminator: 512 bytes still go inline, 513 go as a
// BLOB reference.
constexpr size_t kMaxStringParamLength = 512;
constexpr size_t kMaxParamNameLength = 60;

bool IsStringType(TFieldType type) {
  return type == ftString || type == ftFixedChar || type == ftWideString || type == ftGuid;
}

// The BLOB types a parameter is encoded as a BLOB for (the Oracle types are not among them).
bool IsParamBlobType(TFieldType type) {
  // Depends on the order of TFieldType: an enumerator inserted between these two would be encoded
  // as a BLOB too.
  return type >= ftBlob && type <= ftTypedBinary;
}

// Text types go to the engine in Windows-1252; the binary BLOB types as their bytes.
bool IsTextType(TFieldType type) {
  return IsStringType(type) || type == ftMemo || type == ftFmtMemo;
}

// Sizes must be taken from this result, not from the UTF-8 text: "é" is two bytes in UTF-8 but one
// in Windows-1252.
std::string EngineText(const TArcaParam& param) {
  return IsTextType(param.DataType()) ? Utf8ToAnsi(param.AsString()) : param.AsString();
}

// Being noreturn, it can end ValueSize without a return value.
[[noreturn]] void ParamError(const TArcaParams& params, const std::string& message) {
  throw EDatabaseError(params.OwnerName().empty() ? message : params.OwnerName() + ": " + message);
}

// The value's bytes for ftBytes and ftVarBytes: those of an array; none for another value.
std::string BytesOf(const TArcaParam& param) {
  return param.Value().IsArray() ? param.Value().AsBytes() : std::string();
}

// Width of the value alone, without its flag byte. It depends on the type, and for strings and
// byte arrays on the current value as well, so the parameters must not change between the two
// passes.
uint16_t ValueSize(const TArcaParams& params, const TArcaParam& param) {
  const TFieldType type = param.DataType();
  switch (type) {
    case ftSmallint:
    case ftWord:
    case ftBoolean:
      return 2;
    case ftInteger:
    case ftDate:
    case ftTime:
    case ftAutoInc:
      return 4;
    case ftFloat:
    case ftCurrency:
    case ftDateTime:
    case ftLargeint:
      return 8;
    case ftBCD:
      return BcdSize;
    case ftBytes:
    case ftVarBytes:
      // The result has 16 bits, hence the cap; EncodeParams copies this many bytes, not the
      // array's full length.
      return static_cast<uint16_t>(std::min<size_t>(BytesOf(param).size(), 65535));
    case ftUnknown:
      ParamError(params, "Field '" + param.Name() + "' is of an unknown type");
    default:
      break;
  }
  if (IsParamBlobType(type)) return kParamBlobReferenceSize;
  if (IsStringType(type)) {
    const size_t length = EngineText(param).size();
    // An inline string takes one byte more for its terminating zero, so "abc" needs 4.
    return length > kMaxStringParamLength ? kParamBlobReferenceSize
                                          : static_cast<uint16_t>(length + 1);
  }
  ParamError(params, "Field '" + param.Name() + "' is of an unsupported type");
}

template <typename T>
void Store(uint8_t* target, T value) {
  // Values follow a one-byte flag and so are often unaligned; memcpy is valid there where a typed
  // pointer write is not.
  std::memcpy(target, &value, sizeof(value));
}

}  // namespace

TEncodedParams EncodeParams(const TArcaParams& Params) {
  TEncodedParams encoded;
  const int32_t count = Params.Count();
  std::vector<uint16_t> sizes;
  size_t total = 0;
  for (int32_t i = 0; i < count; ++i) {
    sizes.push_back(ValueSize(Params, Params.Items(i)));
    // The extra byte is the null flag. An ftInteger followed by the string "abc" gives 4 + 1 + 4 +
    // 1 = 10 bytes, with fields at offsets 0 and 5.
    total += sizes.back() + 1u;
  }
  // The zero fill is needed: it terminates inline strings, since only their characters are copied
  // later.
  encoded.Buffer.assign(total, 0);
  encoded.Definitions.resize(static_cast<size_t>(count));
  size_t offset = 0;
  for (int32_t i = 0; i < count; ++i) {
    const TArcaParam& param = Params.Items(i);
    const TFieldType type = param.DataType();
    const uint16_t size = sizes[static_cast<size_t>(i)];
    TFieldDefinition& definition = encoded.Definitions[static_cast<size_t>(i)];
    definition.FieldNum = static_cast<int16_t>(i + 1);
    definition.FieldName = param.Name().substr(0, kMaxParamNameLength);
    auto [dataType, subType] = EngineDataType(type);
    const std::string text = IsStringType(type) || IsParamBlobType(type) ? EngineText(param) : "";
    // Has to match the length test in ValueSize, which reserved just the reference size for such a
    // text.
    if (IsStringType(type) && text.size() > kMaxStringParamLength) {
      dataType = dtBlob;
      subType = stMemo;
    }
    // A type can have a size and still no engine type; 0 from EngineDataType marks that case.
    if (dataType == 0) ParamError(Params, "No parameter type for parameter '" + param.Name() + "'");
    definition.DataType = dataType;
    definition.SubType = subType;
    definition.DataSize = size;
    // Agrees with the 4 decimals passed to CurrencyToBcdField below.
    definition.DataDecimals = type == ftBCD ? 4 : 0;
    definition.Offset = static_cast<uint16_t>(std::min<size_t>(offset, 65535));
    uint8_t* flag = encoded.Buffer.data() + offset;
    uint8_t* value = flag + 1;
    offset += size + 1u;
    // A null parameter still passes through the switch and may store bytes; only the flag tells
    // the reader to ignore them.
    bool present = !param.IsNull();
    switch (dataType) {
      case dtSmallInt:
        Store<int16_t>(value, static_cast<int16_t>(param.AsInteger()));
        break;
      case dtWord:
        Store<uint16_t>(value, static_cast<uint16_t>(param.AsInteger()));
        break;
      case dtBoolean:
        Store<uint16_t>(value, param.AsBoolean() ? 1 : 0);
        break;
      case dtInteger:
        Store<int32_t>(value, param.AsInteger());
        break;
      case dtFloat:
        Store<double>(value, param.AsFloat());
        break;
      case dtBCD:
        CurrencyToBcdField(4, value, param.AsCurrency());
        break;
      case dtDate:
        Store<int32_t>(value, DateTimeToTimeStamp(param.AsDateTime()).Date);
        break;
      case dtTime:
        Store<int32_t>(value, DateTimeToTimeStamp(param.AsDateTime()).Time);
        break;
      case dtTimeStamp: {
        const TTimeStamp stamp = DateTimeToTimeStamp(param.AsDateTime());
        // Milliseconds as a double: day 730120 at noon gives 730120 * 86400000 + 43200000 =
        // 63082411200000. Converting the date first keeps the product out of 32-bit arithmetic.
        Store<double>(value, static_cast<double>(stamp.Date) * MSecsPerDay + stamp.Time);
        break;
      }
      case dtBytes:
      case dtVarBytes:
        if (size > 0) std::memcpy(value, BytesOf(param).data(), size);
        break;
      case dtLargeInt:
        Store<int64_t>(value, param.AsLargeInt());
        break;
      case dtString: {
        std::string_view written = text;
        // Trailing blanks are dropped (not for fixed-char); a text with nothing left is null.
        if (subType != stFixedChar) {
          const size_t end = written.find_last_not_of(' ');
          written = end == std::string_view::npos ? std::string_view() : written.substr(0, end + 1);
        }
        // The slot keeps the width of the untrimmed text: "ab  " has DataSize 5 and holds "ab"
        // followed by zeros. An empty fixed-char text becomes null as well.
        present = present && !written.empty();
        if (!written.empty()) std::memcpy(value, written.data(), written.size());
        break;
      }
      case dtBlob: {
        // Each copy has its own allocation because the vector may grow: a short std::string can
        // keep its characters inside the object, and moving it would invalidate the pointer stored
        // below. An empty BLOB that is not null keeps its flag at 1 with length 0.
        encoded.BlobCopies.push_back(std::make_unique<std::string>(text));
        const std::string& copy = *encoded.BlobCopies.back();
        Store<int32_t>(value, static_cast<int32_t>(copy.size()));
        // The pointer follows the 32-bit length without padding, as kParamBlobReferenceSize counts
        // it and DecodeParams reads it.
        Store<const char*>(value + sizeof(int32_t), copy.data());
        break;
      }
      default:
        break;
    }
    *flag = present ? 1 : 0;
  }
  // Taken only once Definitions has its final size, since a later resize could leave these
  // pointers dangling. Moving the result keeps them valid.
  for (const TFieldDefinition& definition : encoded.Definitions)
    encoded.DefinitionPointers.push_back(&definition);
  return encoded;
}

namespace {

template <typename T>
T Load(const uint8_t* source) {
  T value;
  std::memcpy(&value, source, sizeof(value));
  return value;
}

}  // namespace

void DecodeParams(uint16_t Count, const TFieldDefinition* const* Definitions, const uint8_t* Buffer,
                  TArcaParams& Params) {
  Params.Clear();
  for (uint16_t i = 0; i < Count; ++i) {
    const TFieldDefinition& definition = *Definitions[i];
    // The type comes from the definition's engine type and subtype, so it need not be the type the
    // value had before encoding.
    TArcaParam& param = Params.CreateParam(EngineFieldType(definition.DataType, definition.SubType),
                                           definition.FieldName);
    const uint8_t* field = Buffer + definition.Offset;
    if (field[0] == 0) {
      // The parameter stays in the list as null, keeping positions in step with the definitions.
      param.Clear();
      continue;
    }
    const uint8_t* value = field + 1;
    switch (definition.DataType) {
      case dtString:
        // Reads up to the first zero but no further than DataSize, so a string that fills its slot
        // needs no terminator.
        param.SetValue(AnsiToUtf8(
            std::string(reinterpret_cast<const char*>(value),
                        strnlen(reinterpret_cast<const char*>(value), definition.DataSize))));
        break;
      case dtDate:
        param.SetValue(TVariant::Date(TimeStampToDateTime({0, Load<int32_t>(value)})));
        break;
      case dtTime:
        // The initializer order is time, then date. DateDelta is the day number of date-time zero,
        // so the result is a bare fraction of a day: 21600000 ms gives 0.25.
        param.SetValue(TVariant::Date(TimeStampToDateTime({Load<int32_t>(value), DateDelta})));
        break;
      case dtTimeStamp: {
        const double ms = Load<double>(value);
        // Undoes the encoding: 63082411200000 / 86400000 is 730120.5, cut to day 730120, and the
        // remainder is 43200000 ms.
        const auto days = static_cast<int32_t>(ms / MSecsPerDay);
        const auto time = static_cast<int32_t>(ms - static_cast<double>(days) * MSecsPerDay);
        param.SetValue(TVariant::Date(TimeStampToDateTime({time, days})));
        break;
      }
      case dtBlob: {
        const auto length = Load<int32_t>(value);
        const auto* data = Load<const char*>(value + sizeof(int32_t));
        // The bytes are copied out, so the parameter does not depend on the sender's memory. A
        // null pointer or a length of zero or less gives an empty value, not a null one.
        std::string bytes =
            length > 0 && data != nullptr ? std::string(data, size_t(length)) : std::string();
        param.SetValue(param.DataType() == ftMemo ? AnsiToUtf8(bytes) : std::move(bytes));
        break;
      }
      case dtBoolean:
        param.SetValue(Load<uint16_t>(value) != 0);
        break;
      case dtSmallInt:
        param.SetValue(Load<int16_t>(value));
        break;
      case dtWord:
        param.SetValue(Load<uint16_t>(value));
        break;
      case dtInteger:
        param.SetValue(Load<int32_t>(value));
        break;
      case dtLargeInt:
        param.SetValue(Load<int64_t>(value));
        break;
      case dtFloat:
        // Currency is an integer count of ten-thousandths: 12.34 becomes 123400. Rounding absorbs
        // the binary error of the double, which truncation could turn into 123399.
        if (definition.SubType == stMoney)
          param.SetValue(TVariant::Currency(std::llround(Load<double>(value) * 10000.0)));
        else
          param.SetValue(Load<double>(value));
        break;
      case dtBCD: {
        const int64_t currency = BcdFieldToCurrency(value);
        // Either extreme of the 64-bit range is treated as a value that does not fit and is
        // replaced by zero, not by null.
        const bool fits = currency != INT64_MAX && currency != INT64_MIN;
        param.SetValue(TVariant::Currency(fits ? currency : 0));
        break;
      }
      default:  // byte types are not read
        break;
    }
  }
}

}  // namespace arca
