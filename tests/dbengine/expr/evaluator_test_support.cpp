/*
 * Runs filter expressions against a single in-memory record and renders the results as text that
 * tests can compare. The expression is parsed, then verified with Bind giving each field token its
 * type and size, and finally evaluated with Load copying the field's current value into the token.
 * Fields must therefore be set before the evaluation, while their types are fixed by the
 * constructor. Evaluate keeps the tree in the fixture's Tree member, and ValueText or TypedValue
 * turn its root token into text.
 */
#include "tests/dbengine/expr/evaluator_test_support.h"

#include <cstdio>
#include <cstring>

#include "dbengine/expr/expression_evaluator.h"
#include "dbengine/storage/values/bcd.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/value_convert.h"
#include "dbengine/storage/values/value_text.h"
#include "platform/rtl/date_time.h"

namespace arca::test_support {

// Every field starts out NULL with a zeroed buffer one byte longer than its size. D keeps two
// decimals, so 1.2345 stored in it reads back as 1.23.
TTestRecord::TTestRecord() {
  auto add = [&](const char* name, uint8_t type, uint8_t subType, int32_t size,
                 uint8_t decimals = 0) {
    FFields[name] = TField{type, subType, size, decimals, std::vector<char>(size + 1, 0), true};
  };
  add("S", dtString, 0, 21);
  add("T", dtString, 0, 21);
  add("M", dtBlob, stMemo, 8);
  add("B", dtBoolean, 0, 2);
  add("SI", dtSmallInt, 0, 2);
  add("W", dtWord, 0, 2);
  add("I", dtInteger, 0, 4);
  add("QTA", dtInteger, 0, 4);
  add("L", dtLargeInt, 0, 8);
  add("F", dtFloat, 0, 8);
  add("C", dtFloat, stMoney, 8);
  add("D", dtBCD, 0, BcdSize, 2);
  add("DT", dtDate, 0, 4);
  add("TM", dtTime, 0, 4);
  add("TS", dtTimeStamp, 0, 8);
  add("BY", dtBytes, 0, 4);
}

// Raises on an unknown name, so a misspelt field in a test does not pass for a NULL one.
TTestRecord::TField& TTestRecord::Field(const std::string& name) {
  const auto it = FFields.find(name);
  if (it == FFields.end()) throw std::invalid_argument("no test field " + name);
  return it->second;
}

// Empty text makes the field NULL. Texts, blobs and bytes are stored as given; other types go
// through the engine's own conversion from text, and input it rejects raises.
void TTestRecord::Set(const std::string& name, std::string_view text) {
  if (text.empty()) return SetNull(name);
  TField& field = Field(name);
  if (field.DataType == dtString || field.DataType == dtBlob || field.DataType == dtBytes) {
    field.Value.assign(text.begin(), text.end());
    field.Value.push_back('\0');
    field.IsNull = text.empty();
    return;
  }
  // The conversion works in place: the buffer holds the text going in and the binary value coming
  // out. The text may have at most 512 characters, so that a terminating zero remains.
  std::vector<char> buffer(513, 0);
  std::memcpy(buffer.data(), text.data(), text.size());
  if (!ConvertFieldValue(dtString, static_cast<uint16_t>(text.size() + 1), 0, field.DataType,
                         static_cast<uint16_t>(field.DataSize), field.DataDecimals, buffer.data()))
    throw std::invalid_argument("no value: " + std::string(text));
  field.Value.assign(buffer.begin(), buffer.begin() + field.DataSize);
  // Reduces any true value to exactly 1 in the two-byte Boolean, the value that the comparisons of
  // B with integers start from.
  if (field.DataType == dtBoolean) field.Value[0] = field.Value[0] != 0 ? 1 : 0, field.Value[1] = 0;
  field.IsNull = false;
}

// The amount is scaled by 10000, so 12345 means 1.2345. Meant for BCD fields, since the buffer is
// resized to BcdSize whatever the field's type.
void TTestRecord::SetCurrency(const std::string& name, int64_t currency) {
  TField& field = Field(name);
  field.Value.assign(BcdSize, 0);
  CurrencyToBcdField(field.DataDecimals, field.Value.data(), currency);
  field.IsNull = false;
}

void TTestRecord::SetNull(const std::string& name) {
  TField& field = Field(name);
  // Clearing the bytes matters as well as the flag: text comparisons that ignore the flag then see
  // an empty text, not the former value.
  std::fill(field.Value.begin(), field.Value.end(), 0);
  field.IsNull = true;
}

void TTestRecord::ClearAll() {
  for (auto& [name, field] : FFields) SetNull(name);
}

// An unknown name returns false here, whereas Field raises, so the caller decides how to report
// it.
bool TTestRecord::Bind(void* record, TExpToken* token) {
  auto& fields = static_cast<TTestRecord*>(record)->FFields;
  const auto it = fields.find(token->FieldName);
  if (it == fields.end()) return false;
  token->DataType = it->second.DataType;
  token->SubType = it->second.SubType;
  token->SetDataSize(it->second.DataSize);
  token->DataDecimals = it->second.DataDecimals;
  return true;
}

void TTestRecord::Load(void* record, const void*, TExpToken* token) {
  auto* self = static_cast<TTestRecord*>(record);
  ++self->Loads;
  const TField& field = self->Field(token->FieldName);
  if (field.DataType == dtString || field.DataType == dtBlob) {
    const size_t length = strnlen(field.Value.data(), field.Value.size());
    // The token is sized to the actual text before the copy, not to the declared width: "abc"
    // gives 4 with its zero.
    token->SetDataSize(static_cast<int32_t>(length) + 1);
    std::memcpy(token->Value(), field.Value.data(), length + 1);
  } else {
    token->SetDataSize(field.DataSize);
    std::memcpy(token->Value(), field.Value.data(), static_cast<size_t>(field.DataSize));
  }
  // The value bytes are copied even for a NULL field; the flag alone marks it.
  token->IsNull = field.IsNull;
}

namespace {

std::string TypeName(const TExpToken& token) {
  switch (token.DataType) {
    case 0:
      return "None";
    case dtString:
      return "String";
    case dtDate:
      return "Date";
    case dtBlob:
      return token.SubType == stMemo ? "Memo" : "BLOB";
    case dtBoolean:
      return "Boolean";
    case dtSmallInt:
      return "SmallInt";
    case dtInteger:
      return "Integer";
    case dtFloat:
      return token.SubType == stMoney ? "Money" : "Float";
    case dtBCD:
      return "BCD";
    case dtBytes:
      return "Bytes";
    case dtTime:
      return "Time";
    case dtTimeStamp:
      return "Timestamp";
    case dtWord:
      return "Word";
    case dtLargeInt:
      return "LargeInt";
    default:
      return "Type" + std::to_string(token.DataType);
  }
}

// Copies the bytes, so the token's buffer needs no particular alignment, and gives zero if there
// is no buffer.
template <class T>
T Read(const TExpToken& token) {
  T value{};
  if (token.Value() != nullptr) std::memcpy(&value, token.Value(), sizeof value);
  return value;
}

}  // namespace

std::string ValueText(const TExpToken& token) {
  // Tested first, so the bytes of a NULL token are not interpreted.
  if (token.IsNull) return "NULL";
  switch (token.DataType) {
    case dtString:
    case dtBlob:
      return "'" + std::string(token.Value() != nullptr ? token.Value() : "") + "'";
    case dtBoolean:
      return Read<uint16_t>(token) != 0 ? "TRUE" : "FALSE";
    case dtSmallInt:
      return std::to_string(Read<int16_t>(token));
    case dtWord:
      return std::to_string(Read<uint16_t>(token));
    case dtInteger:
      return std::to_string(Read<int32_t>(token));
    case dtLargeInt:
      return std::to_string(Read<int64_t>(token));
    case dtFloat: {
      char text[40];
      // Fifteen significant digits hide binary rounding noise, so pi prints as 3.14159265358979
      // and 2.5 stays 2.5.
      std::snprintf(text, sizeof text, "%.15g", Read<double>(token));
      return text;
    }
    case dtBCD:
      return CurrToAnsiStr(BcdFieldToCurrency(token.Value()));
    case dtDate:
      // Stored dates count from a different day than DateToAnsiStr expects; DateDelta is the
      // distance.
      return DateToAnsiStr(Read<int32_t>(token) - platform::DateDelta);
    case dtTime:
      // Left as a plain number of milliseconds, so 10:00 appears as 36000000.
      return std::to_string(Read<int32_t>(token));
    case dtTimeStamp: {
      const double stamp = Read<double>(token);
      // The stored value is in milliseconds, so it is divided down to days before the same shift
      // is applied.
      return DateTimeToAnsiStr(stamp / platform::MSecsPerDay - platform::DateDelta, true);
    }
    default:
      return "?";
  }
}

std::string TypedValue(const TExpToken& token) {
  return TypeName(token) + ":" + ValueText(token);
}

EvaluatorTest::EvaluatorTest() : Verifier(nullptr) {
  Verifier.ErrorCode = ARCA_INVALIDFILTER;
  Verifier.ErrorContext = "filter expression";
  Verifier.SetFieldCallback(&Record, &TTestRecord::Bind);
}

TExpTokenTreePtr EvaluatorTest::Verified(std::string_view text, bool condition) {
  // Everything but sub-selects is allowed.
  TParseOptions options = kAllOptions;
  options.Exclude(pmAllowSubSelects);
  TExpTokenTreePtr tree = Parse(text, options);
  Verifier.VerifyExpression(tree.get(), condition, true);
  return tree;
}

// The returned token belongs to Tree, so the reference is valid only until Tree is next replaced.
const TExpToken& EvaluatorTest::Evaluate(std::string_view text, int32_t localeID) {
  Tree = Verified(text);
  EvaluateExpression(Tree.get(), nullptr, &Record, localeID, &TTestRecord::Load);
  return *Tree;
}

}  // namespace arca::test_support
