// libFuzzer target: any text through the expression lexer, parser and verifier. The first byte
// chooses the parse options and the verifier's flags; the rest is the expression text. Engine
// errors are the expected answer to bad input; anything else (a crash, a leak, another
// exception, a hang) is a fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dbengine/components/engine_error.h"
#include "dbengine/components/engine_instance.h"
#include "dbengine/expr/expression_parser.h"
#include "dbengine/expr/expression_text.h"
#include "dbengine/expr/expression_verifier.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool engine = [] {
    InitializeEngineInstance();
    GetEngineInstance()->SetActive(true);
    return true;
  }();
  (void)engine;
  if (size == 0) return 0;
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
  } catch (const EArcaEngineError&) {
  }
  return 0;
}
