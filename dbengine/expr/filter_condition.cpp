// An expression filter of a cursor: its text made a prepared tree, its fields read from the
// cursor's records, and the tree's answer for one record.
#include "dbengine/expr/filter_condition.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/expr/exp_tree_helpers.h"
#include "dbengine/expr/expression_evaluator.h"
#include "dbengine/expr/expression_parser.h"
#include "dbengine/expr/expression_verifier.h"
#include "dbengine/expr/filter_preparation.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/errors/engine_error_codes.h"
#include "dbengine/storage/values/data_types.h"

namespace arca {

namespace {

constexpr std::string_view kFilterContext = "filter expression";

// Visits every node of the tree, parents before children, without deepening the stack.
template <typename Visit>
void ForEachNode(TExpToken* Tree, Visit&& VisitNode) {
  // Null links are pushed like the others and dropped when popped, so leaves and a null tree need
  // no special case. Children are read after the visit, so a visitor may exchange a node's
  // operands, as NormalizeFilterExpression does.
  std::vector<TExpToken*> pending{Tree};
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    VisitNode(*node);
    pending.push_back(node->LeftExpToken);
    pending.push_back(node->RightExpToken);
    pending.insert(pending.end(), node->ArgumentExpTokens.begin(), node->ArgumentExpTokens.end());
  }
}

// The verifier's field callback: the physical field of the token's name.
bool BindFilterField(void* Cursor, TExpToken* FieldToken) {
  const TFieldDefinition* field =
      static_cast<TDataCursor*>(Cursor)->DataTable()->GetFieldDefinitionByName(
          FieldToken->FieldName);
  // Returning false makes the verifier raise its error for the field. A definition with number 0
  // is refused like an unknown name.
  if (field == nullptr || field->FieldNum == 0) return false;
  FieldToken->FieldNumber = uint16_t(field->FieldNum);
  FieldToken->SourceAlias.clear();
  FieldToken->DataType = field->DataType;
  FieldToken->SubType = field->SubType;
  FieldToken->SetDataSize(field->DataSize);
  FieldToken->DataDecimals = field->DataDecimals;
  return true;
}

// Comparisons put the side with the fields first: 5 < QTY becomes QTY > 5.
void NormalizeFilterExpression(TExpToken* Tree) {
  ForEachNode(Tree, [](TExpToken& node) {
    // The range test relies on the comparison operators lying together in the enum from eoEQ to
    // eoLE. Comparisons with fields on both sides, or on neither, are left alone.
    if (node.TokenType == etBINARY && node.TokenOperator >= eoEQ && node.TokenOperator <= eoLE &&
        !ContainsFieldReference(node.LeftExpToken) && ContainsFieldReference(node.RightExpToken))
      ReverseComparison(&node);
  });
}

}  // namespace

TActiveIndexScope::TActiveIndexScope(TDataCursor& Cursor)
    : FCursor(Cursor), FSaved(Cursor.IndexPos()) {}

// Selects the index again only if another one became active, and not at all if none was active at
// the start. Exceptions are swallowed because one that left a destructor would end the program.
TActiveIndexScope::~TActiveIndexScope() {
  try {
    if (FCursor.IndexPos() != FSaved && FSaved != kNoIndexPos) FCursor.SelectIndex(FSaved);
  } catch (...) {
    // The index was active before: selecting it again does not fail.
  }
}

TExpressionFilterCondition::TExpressionFilterCondition(TDataCursor& Cursor, TExpTokenTreePtr Tree)
    : FCursor(Cursor), FTree(std::move(Tree)) {
  // Each field node keeps a plain pointer to this condition, so the condition must stay at one
  // address for as long as its tree is used.
  ForEachNode(FTree.get(), [this](TExpToken& node) {
    if (node.TokenType == etFIELD) node.DataSource = this;
  });
}

bool TExpressionFilterCondition::Evaluate(TDataCursor& /*Cursor*/,
                                          std::span<const uint8_t> RecordBuffer,
                                          int32_t /*RecordNumber*/) {
  return EvaluateNode(FTree.get(), RecordBuffer);
}

bool TExpressionFilterCondition::EvaluateNode(TExpToken* Node, std::span<const uint8_t> Record) {
  // LoadField reads the record from FRecord, which keeps its length, rather than from the bare
  // pointer the evaluator hands on. It must be set before the evaluation starts.
  FRecord = Record;
  EvaluateExpression(Node, Record.data(), this, FCursor.LocaleID(), &LoadField);
  // The answer is read as a 16-bit Boolean, copied out so that the buffer's alignment does not
  // matter. NULL or a missing value leaves it 0, which counts as false.
  uint16_t value = 0;
  if (!Node->IsNull && Node->Value() != nullptr) std::memcpy(&value, Node->Value(), sizeof value);
  return value != 0;
}

void TExpressionFilterCondition::LoadField(void* Condition, const void* /*RecordBuffer*/,
                                           TExpToken* FieldToken) {
  auto& self = *static_cast<TExpressionFilterCondition*>(Condition);
  TFieldDefinition& field = *self.FCursor.GetPhysicalFieldDefinition(FieldToken->FieldNumber);
  // A blob's length varies by record, so the token is sized from the value itself, plus one for
  // the terminator: "abc" gives 4. An empty blob counts as NULL.
  if (field.DataType == dtBlob) {
    const std::string value = self.FCursor.BlobFieldValue(field, self.FRecord);
    FieldToken->SetDataSize(int32_t(value.size()) + 1);
    std::memcpy(FieldToken->Value(), value.c_str(), value.size() + 1);
    FieldToken->IsNull = value.empty();
    return;
  }
  // The extra zeroed byte guarantees a terminator even when a text fills the whole field. With a
  // DataSize of 10 the buffer has 11 bytes; "abc" then ends with a size of 4, and a text of 10
  // characters with 11. Types other than dtString go back to the size of the field.
  FieldToken->SetDataSize(field.DataSize + 1);
  std::memset(FieldToken->Value(), 0, size_t(field.DataSize) + 1);
  bool blank = false;
  self.FCursor.GetPhysicalField(
      FieldToken->FieldNumber, self.FRecord,
      std::span<uint8_t>(reinterpret_cast<uint8_t*>(FieldToken->Value()), size_t(field.DataSize)),
      blank);
  FieldToken->SetDataSize(field.DataType == dtString ? int32_t(std::strlen(FieldToken->Value())) + 1
                                                     : field.DataSize);
  FieldToken->IsNull = blank;
}

std::string_view TExpressionFilterCondition::TableName() const {
  return FCursor.TableName();
}

namespace {

std::string_view FieldText(const TExpToken& Field) {
  if (Field.IsNull || Field.Value() == nullptr) return {};
  // The search for the terminator stops at DataSize, so a value without one is not read past its
  // end. The max keeps a negative size from turning into a huge unsigned length.
  return {Field.Value(), strnlen(Field.Value(), size_t(std::max(Field.DataSize(), 0)))};
}

}  // namespace

// The text searched is the value already loaded into the field node; the cursor is given the
// field's name along with it.
bool TExpressionFilterCondition::TextSearch(const TExpToken& Field, const char* SearchText) {
  return FCursor.TextSearch(FCursor.GetPhysicalFieldDefinition(Field.FieldNumber)->FieldName,
                            SearchText, FieldText(Field));
}

int32_t TExpressionFilterCondition::TextOccurs(const TExpToken& Field, const char* SearchText) {
  return FCursor.TextOccurs(FCursor.GetPhysicalFieldDefinition(Field.FieldNumber)->FieldName,
                            SearchText, FieldText(Field));
}

int32_t TExpressionFilterCondition::GetLastAutoIncID() {
  return FCursor.LastAutoIncID();
}

int32_t AddExpressionFilter(TDataCursor& Cursor, std::string_view FilterExpr, bool UseExisting,
                            bool CalculateCosts, bool CaseInsensitive, bool NoPartialMatch) {
  TExpressionParser parser(&Cursor);
  parser.ErrorCode = ARCA_INVALIDFILTER;
  parser.ErrorDBName = Cursor.ProperDataDirectoryName();
  parser.ErrorTableName = Cursor.TableName();
  parser.ErrorContext = std::string(kFilterContext);
  parser.ObjectContext = &Cursor;
  parser.SetExpression(FilterExpr, 1, 1);
  parser.NextToken();
  TParseOptions options;
  options.Include(pmAllowExtPredicates);
  TExpTokenTreePtr parsed = parser.ParseExpression1(options);
  // The parser stops where a complete expression ends. Without this test, anything after it, such
  // as the 6 in "QTY > 5 6", would be silently ignored.
  if (!parser.CheckToken(TExpressionParser::tkEnd)) parser.InvalidExpressionError(false);

  TExpressionVerifier verifier(&Cursor);
  verifier.ErrorCode = ARCA_INVALIDFILTER;
  verifier.ErrorDBName = parser.ErrorDBName;
  verifier.ErrorTableName = parser.ErrorTableName;
  verifier.ErrorContext = parser.ErrorContext;
  verifier.SetFieldCallback(&Cursor, &BindFilterField);
  // The first true turns a bare condition such as ACTIVE into ACTIVE = TRUE, and the second lets
  // untyped operands such as NULL pass. The walk also binds the field numbers that LoadField needs
  // later.
  verifier.VerifyExpression(parsed.get(), true, true);
  // Verification accepts any well-typed expression, so QTY + 1 would get this far; its numeric
  // type is refused here.
  if (parsed->DataType != dtBoolean)
    Cursor.CheckError(ARCA_INVALIDFILTER, "filter expression must be a boolean expression");
  // Runs after verification and before the filter tokens are built, so that BuildFilterTokens
  // meets the field side first.
  NormalizeFilterExpression(parsed.get());
  TExpTokenTreePtr prepared = BuildFilterTokens(parsed.get(), nullptr, nullptr, NoPartialMatch,
                                                CaseInsensitive, Cursor.LocaleID());
  // The condition takes ownership of the prepared tree, while the parsed one is released when this
  // function returns.
  return Cursor.AddFilter(std::make_unique<TExpressionFilterCondition>(Cursor, std::move(prepared)),
                          nullptr, nullptr, UseExisting, CalculateCosts);
}

}  // namespace arca
