// The SQL data types of CAST and of column definitions.
#include <cstdint>

#include "dbengine/expr/expression_grammar_support.h"
#include "dbengine/expr/expression_parser.h"
#include "dbengine/storage/values/data_types.h"

namespace arca {

namespace {

// Tells ParseDataTypeExpression what may follow the type word. With kNone a parenthesis is not
// read at all and stays the current token for the caller.
enum class TLengthPart : uint8_t {
  kNone,
  kPrecisionScale,  // optional ( precision , scale )
  kLength           // ( length ) required
};

// SubType 0 and -1 differ: VARCHAR and BLOB carry 0 and so overwrite a subtype the node already
// has, while -1 keeps it.
struct TDataTypeWord {
  std::string_view Word;
  uint8_t DataType;
  int16_t SubType;  // -1 leaves the subtype unchanged
  TLengthPart Length;
};

using L = TLengthPart;

// In recognition order.
constexpr TDataTypeWord kDataTypeWords[] = {
    {"SMALLINT", dtSmallInt, -1, L::kNone},
    {"WORD", dtWord, -1, L::kNone},
    {"INTEGER", dtInteger, -1, L::kNone},
    {"INT", dtInteger, -1, L::kNone},
    {"LARGEINT", dtLargeInt, -1, L::kNone},
    {"AUTOINC", dtInteger, stAutoInc, L::kNone},
    {"DECIMAL", dtBCD, -1, L::kPrecisionScale},
    {"NUMERIC", dtBCD, -1, L::kPrecisionScale},
    {"FLOAT", dtFloat, -1, L::kPrecisionScale},
    {"MONEY", dtFloat, stMoney, L::kNone},
    {"CHARACTER", dtString, stFixedChar, L::kLength},
    {"CHAR", dtString, stFixedChar, L::kLength},
    {"VARCHAR", dtString, 0, L::kLength},
    {"WIDECHAR", dtString, stWideChar, L::kLength},
    {"GUID", dtString, stGUID, L::kNone},
    {"BYTES", dtBytes, -1, L::kLength},
    {"BINARY", dtBytes, -1, L::kLength},
    {"VARBYTES", dtVarBytes, -1, L::kLength},
    {"VARBINARY", dtVarBytes, -1, L::kLength},
    {"DATE", dtDate, -1, L::kNone},
    {"TIME", dtTime, -1, L::kNone},
    {"TIMESTAMP", dtTimeStamp, -1, L::kNone},
    {"BOOLEAN", dtBoolean, -1, L::kNone},
    {"BOOL", dtBoolean, -1, L::kNone},
    {"BIT", dtBoolean, -1, L::kNone},
    {"BLOB", dtBlob, 0, L::kNone},
    {"LONGVARBINARY", dtBlob, 0, L::kNone},
    {"LONGVARCHAR", dtBlob, stMemo, L::kNone},
    {"MEMO", dtBlob, stMemo, L::kNone},
    {"GRAPHIC", dtBlob, stGraphic, L::kNone},
};

// Empties the slot before the new node goes in; release() hands the ownership to the node.
void SetArgument(TExpToken& node, int32_t index, TExpTokenTreePtr argument) {
  node.SetArgumentExpToken(index, nullptr);
  node.SetArgumentExpToken(index, argument.release());
}

}  // namespace

// Reads the type at the current token into fieldToken. It returns false only when no type word is
// found and ignoreMissing is set, and then neither the node nor the token position has changed.
// Slot 0 of the arguments is left to the caller, slot 1 takes the length or precision and slot 2
// the scale.
bool TExpressionParser::ParseDataTypeExpression(TExpToken& fieldToken, TParseOptions options,
                                                bool ignoreMissing) {
  const TDataTypeWord* type = nullptr;
  for (const TDataTypeWord& word : kDataTypeWords) {
    if (CheckTokenSymbol(word.Word)) {
      type = &word;
      break;
    }
  }
  if (type == nullptr) {
    if (ignoreMissing) return false;
    // Must not return, because type is dereferenced right below.
    ExpectedExpressionError("SQL data type", false);
  }
  fieldToken.DataType = type->DataType;
  if (type->SubType >= 0) fieldToken.SubType = static_cast<uint8_t>(type->SubType);
  NextToken();
  // Accepted after INTEGER and INT only: LARGEINT has another data type, and AUTOINC already
  // brings its subtype.
  if (type->DataType == dtInteger && type->SubType < 0 && CheckTokenSymbol("IDENTITY")) {
    fieldToken.SubType = stAutoInc;
    NextToken();
  }
  const TParseOptions operand = WithoutAllFields(options);
  // DECIMAL alone is complete, but an opened parenthesis needs both numbers: DECIMAL(10, 2) stores
  // 10 in slot 1 and 2 in slot 2. The kLength types need their parenthesis in any case.
  if (type->Length == L::kLength || (type->Length == L::kPrecisionScale && CheckToken('('))) {
    ErrorIfNotSkipToken('(');
    SetArgument(fieldToken, 1, ParseExpression8(operand));
    if (type->Length == L::kPrecisionScale) {
      ErrorIfNotSkipToken(',');
      SetArgument(fieldToken, 2, ParseExpression8(operand));
    }
    ErrorIfNotSkipToken(')');
  }
  return true;
}

}  // namespace arca
