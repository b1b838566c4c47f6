// libFuzzer target: any text through the expression lexer, parser and verifier, and what verifies
// through the evaluator, directly and as a prepared filter; or a whole SQL script through the
// parameter scanner and a statement handle. The first byte chooses: with bit 0x10 set the rest is
// a script; otherwise the other bits choose the parse options and the verifier's flags and the
// rest is the expression text. Engine errors are the
// expected answer to bad input; anything else (a crash, a leak, another exception, a hang) is a
// fault. Texts up to kMaxEvaluatedText bytes are evaluated: longer ones could chain enough text
// functions to build results beyond the fuzzer's memory limit without any fault.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "dbengine/components/engine_error.h"
#include "dbengine/components/arca_engine.h"
#include "dbengine/components/sql_param_parser.h"
#include "dbengine/expr/expression_evaluator.h"
#include "dbengine/expr/expression_parser.h"
#include "dbengine/expr/expression_text.h"
#include "dbengine/expr/expression_verifier.h"
#include "dbengine/expr/filter_preparation.h"
#include "dbengine/sql/query_statement.h"
#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/values/bcd.h"
#include "dbengine/storage/values/data_types.h"

namespace {

using namespace arca;

// Columns by their first letter: A..N take the types 1..14 in turn (with a few subtypes), others
// do not exist.
bool BindField(void*, TExpToken* field) {
  if (field->FieldName.empty()) return false;
  const char first = field->FieldName[0];
  if (first < 'A' || first > 'R') return false;
  static constexpr uint8_t kTypes[] = {dtString,    dtDate,   dtBlob,     dtBoolean,  dtSmallInt,
                                       dtInteger,   dtFloat,  dtBCD,      dtBytes,    dtTime,
                                       dtTimeStamp, dtWord,   dtVarBytes, dtLargeInt, dtBlob,
                                       dtFloat,     dtString, dtInteger};
  const uint8_t type = kTypes[first - 'A'];
  field->DataType = type;
  field->SubType = first == 'O' ? stMemo : first == 'P' ? stMoney : first == 'Q' ? stFixedChar : 0;
  field->SetDataSize(type == dtString ? 21 : GetDefaultDataSize(type, field->SubType));
  return true;
}

constexpr size_t kMaxEvaluatedText = 512;

// A value of the field's type; fields whose name holds a "0" are NULL.
void LoadField(void*, const void*, TExpToken* field) {
  field->IsNull = field->FieldName.find('0') != std::string::npos;
  if (field->DataType == dtString || field->DataType == dtBlob) {
    static constexpr char kText[] = "Abc d\xE8%_";
    field->SetDataSize(sizeof kText);
    std::memcpy(field->Value(), kText, sizeof kText);
    return;
  }
  if (field->Value() == nullptr) field->SetDataSize(GetDefaultDataSize(field->DataType, 0));
  if (field->Value() == nullptr) return;
  std::memset(field->Value(), 0, static_cast<size_t>(field->ValueBufferSize()));
  auto store = [&](auto value) { std::memcpy(field->Value(), &value, sizeof value); };
  switch (field->DataType) {
    case dtDate: store(int32_t{738000}); break;
    case dtBoolean: store(uint16_t{1}); break;
    case dtSmallInt: store(int16_t{-32768}); break;
    case dtInteger: store(int32_t{2147483647}); break;
    case dtFloat: store(-2.5); break;
    case dtBCD: CurrencyToBcdField(2, field->Value(), 12345); break;
    case dtTime: store(int32_t{45296789}); break;
    case dtTimeStamp: store(738000.0 * 86400000 + 45296789); break;
    case dtWord: store(uint16_t{65535}); break;
    case dtLargeInt: store(int64_t{-9223372036854775807 - 1}); break;
    default: std::memcpy(field->Value(), "abcd", 4); break;
  }
}

// Each statement of the script, its parameters scanned, prepared on the in-memory database.
void PrepareStatements(std::string_view script) {
  static TDataDirectory* const folder = [] {
    TDataSession* session = nullptr;
    GetDataEngine()->StartDataSession(session);
    return OpenDataDirectory(*session, "Memory", "", false, false, false);
  }();
  TSQLPosition position;
  TArcaParams params;
  while (position.Offset < script.size()) {
    const TSQLPosition start = position;
    const std::string statement = ParseSQLStatement(script, position, &params);
    try {
      TQueryStatement handle(*folder);
      handle.PrepareStatement(statement, start.Line, start.Column);
    } catch (const EArcaEngineError&) {
    }
    if (position.Offset == start.Offset) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool engine = [] {
    InitializeEngineInstance();
    GetEngineInstance()->SetActive(true);
    return true;
  }();
  (void)engine;
  if (size == 0) return 0;
  if ((data[0] & 0x10) != 0) {
    PrepareStatements(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
  }
  TParseOptions options;
  options.Bits = data[0] & 0x2F;  // every option but sub-selects, which need a statement
  const bool transformBooleans = (data[0] & 0x40) != 0;
  const bool allowUnknownTypes = (data[0] & 0x80) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  TExpressionParser parser(nullptr);
  parser.ErrorCode = ARCA_INVALIDFILTER;
  parser.ErrorContext = "filter expression";
  TExpressionVerifier verifier(nullptr);
  verifier.ErrorCode = ARCA_INVALIDFILTER;
  verifier.ErrorContext = "filter expression";
  verifier.SetFieldCallback(nullptr, &BindField);
  try {
    parser.SetExpression(text, 1, 1);
    parser.NextToken();
    TExpTokenTreePtr tree = parser.ParseExpression1(options);
    ExpressionToText(tree.get());
    verifier.VerifyExpression(tree.get(), transformBooleans, allowUnknownTypes);
    ExpressionToText(tree.get());
    if (text.size() <= kMaxEvaluatedText) {
      const int32_t localeID = (data[0] & 0x10) != 0 ? 0x0410 : 0;
      EvaluateExpression(tree.get(), nullptr, nullptr, localeID, &LoadField);
      TExpTokenTreePtr prepared =
          BuildFilterTokens(tree.get(), nullptr, &LoadField, (data[0] & 0x01) != 0,
                            (data[0] & 0x02) != 0, localeID);
      EvaluateExpression(prepared.get(), nullptr, nullptr, localeID, &LoadField);
      ExpressionToText(prepared.get());
    }
  } catch (const EArcaEngineError&) {
  }
  return 0;
}
