// The dispatch of function nodes, the aggregates' per-row values, the conditional functions,
// CAST and the table functions.
#include <string_view>
#include <utility>

#include "dbengine/expr/evaluation_links.h"
#include "dbengine/expr/evaluator_internal.h"
#include "dbengine/expr/evaluator_values.h"
#include "dbengine/storage/locale/locale_compare.h"

namespace arca {

namespace {

// Reads the 16-bit Boolean and ignores the null flag, so a NULL condition counts by the value
// stored in its buffer.
bool IsTrue(const TExpToken& token) {
  return ReadValue<uint16_t>(token) != 0;
}

// Evaluates argument index of holder and assigns it to target converted to target's type.
void AssignArgument(TExpToken& target, TExpToken& holder, size_t index,
                    const TEvaluation& evaluation) {
  if (const TExpToken* argument = EvaluatedArgument(holder, index, evaluation))
    AssignConvertedValue(target, *argument);
}

// Arguments are evaluated from left to right up to the first that is not NULL; those after it are
// not evaluated.
void EvaluateCoalesce(TExpToken& token, const TEvaluation& evaluation) {
  for (size_t i = 0; i < token.ArgumentExpTokens.size(); ++i) {
    const TExpToken* argument = EvaluatedArgument(token, i, evaluation);
    if (argument != nullptr && !argument->IsNull) return AssignConvertedValue(token, *argument);
  }
  SetNullResult(token);
}

void EvaluateNullIf(TExpToken& token, const TEvaluation& evaluation) {
  const TExpToken* a = EvaluatedArgument(token, 0, evaluation);
  const TExpToken* b = EvaluatedArgument(token, 1, evaluation);
  // Argument 2 is a spare node that receives the Boolean of the comparison. It must exist, and it
  // is not evaluated.
  TExpToken* scratch = token.GetArgumentExpToken(2);
  if (a == nullptr || b == nullptr || scratch == nullptr) return;
  // Two NULLs compare as equal here, which leads to NULL as well. If the values differ, the first
  // one is copied without the conversion that the other conditional functions use.
  ApplyBinaryOperator(eoEQ, *a, *b, evaluation.LocaleID, *scratch);
  if (IsTrue(*scratch)) return SetNullResult(token);
  token.CopyValue(*a);
}

// Argument 0 holds the WHEN conditions and argument 1 the THEN values, matched by index.
// Conditions are evaluated in order until one is true, and only its value is evaluated. With two
// conditions, results 0 and 1 belong to them and result 2 is the ELSE value.
void EvaluateCase(TExpToken& token, const TEvaluation& evaluation) {
  TExpToken* options = token.GetArgumentExpToken(0);
  TExpToken* results = token.GetArgumentExpToken(1);
  if (options == nullptr || results == nullptr) return;
  const size_t count = options->ArgumentExpTokens.size();
  for (size_t i = 0; i < count; ++i) {
    const TExpToken* condition = EvaluatedArgument(*options, i, evaluation);
    if (condition != nullptr && IsTrue(*condition))
      return AssignArgument(token, *results, i, evaluation);
  }
  // The ELSE value follows the last THEN value.
  if (results->ArgumentExpTokens.size() > count) AssignArgument(token, *results, count, evaluation);
}

// Used when a list of conditions or results is itself evaluated as a node. EvaluateCase does not
// come this way, which lets it skip the branches not taken.
void EvaluateAllArguments(TExpToken& token, const TEvaluation& evaluation) {
  for (size_t i = 0; i < token.ArgumentExpTokens.size(); ++i)
    EvaluatedArgument(token, i, evaluation);
}

// TEXTSEARCH and TEXTOCCURS through the table of the field (argument 1).
void EvaluateTextSearch(TExpToken& token, const TEvaluation& evaluation) {
  // The field is evaluated before the search because the table link works on the node's current
  // value. Without a table or a search text the answer is FALSE or 0.
  const TExpToken* search = EvaluatedArgument(token, 0, evaluation);
  const TExpToken* field = EvaluatedArgument(token, 1, evaluation);
  TSourceTableLink* table = field != nullptr ? field->DataSource : nullptr;
  const char* text = search != nullptr ? TextOf(*search).data() : nullptr;
  if (token.TokenOperator == eoTEXTSEARCH) {
    SetBooleanResult(token, table != nullptr && text != nullptr && table->TextSearch(*field, text));
  } else {
    SetIntegerResult(token,
                     table != nullptr && text != nullptr ? table->TextOccurs(*field, text) : 0);
  }
}

}  // namespace

// Evaluates the argument in place and returns its node, which stays part of the tree. A missing
// argument gives nullptr, which callers must test before reading a value.
TExpToken* EvaluatedArgument(TExpToken& token, size_t index, const TEvaluation& evaluation) {
  TExpToken* argument = token.GetArgumentExpToken(static_cast<int32_t>(index));
  if (argument != nullptr) evaluation.Evaluate(argument);
  return argument;
}

void EvaluateFunction(TExpToken& token, const TEvaluation& evaluation) {
  // Each group reports whether the operator is its own, and || stops at the first that does. Only
  // operators claimed by none of them reach the switch.
  if (EvaluateTextFunction(token, evaluation) || EvaluateNumericFunction(token, evaluation) ||
      EvaluateDateTimeFunction(token, evaluation))
    return NormalizeBooleanResult(token);
  switch (token.TokenOperator) {
    case eoSUM:
    case eoRUNSUM:
    case eoCOUNT:
    case eoMIN:
    case eoMAX:
    case eoAVG:
    case eoSTDDEV:
    case eoLIST:
      // The per-row value; the SQL engine accumulates it over the rows.
      if (const TExpToken* argument = EvaluatedArgument(token, 0, evaluation))
        token.CopyValue(*argument);
      // The second argument of LIST is only evaluated; its value stays in its own node and is not
      // copied into the token.
      if (token.TokenOperator == eoLIST) EvaluatedArgument(token, 1, evaluation);
      break;
    case eoCAST:
      // The token is both the target and the holder of the argument, so the value is converted to
      // the type that the CAST node carries.
      AssignArgument(token, token, 0, evaluation);
      break;
    case eoIF: {
      const TExpToken* condition = EvaluatedArgument(token, 0, evaluation);
      // Argument 1 is taken for a true condition and argument 2 otherwise. Only the chosen one is
      // evaluated.
      if (condition != nullptr)
        AssignArgument(token, token, IsTrue(*condition) ? 1 : 2, evaluation);
      break;
    }
    case eoIFNULL: {
      const TExpToken* tested = EvaluatedArgument(token, 0, evaluation);
      // Argument 0 is only tested: if it is NULL the result is argument 1, otherwise argument 2.
      if (tested != nullptr) AssignArgument(token, token, tested->IsNull ? 1 : 2, evaluation);
      break;
    }
    case eoCOALESCE:
      EvaluateCoalesce(token, evaluation);
      break;
    case eoNULLIF:
      EvaluateNullIf(token, evaluation);
      break;
    case eoCASE:
      EvaluateCase(token, evaluation);
      break;
    case eoCASEOPTION:
    case eoCASERESULT:
      EvaluateAllArguments(token, evaluation);
      break;
    case eoTEXTSEARCH:
    case eoTEXTOCCURS:
      EvaluateTextSearch(token, evaluation);
      break;
    case eoLASTAUTOINC:
    case eoIDENTCURRENT:
      // The value comes from the table linked to this node itself, not to an argument; without a
      // link it is 0.
      SetIntegerResult(token,
                       token.DataSource != nullptr ? token.DataSource->GetLastAutoIncID() : 0);
      break;
    case eoCUSTOMFUNC:
      // The custom function receives the record buffer, locale and callbacks of the current
      // evaluation.
      CallCustomFunction(&token, evaluation.RecordBuffer, evaluation.CallbackOwner,
                         evaluation.LocaleID, evaluation.FieldCallback);
      break;
    default:
      // An unknown operator leaves the token as it was, without the final normalization.
      return;
  }
  NormalizeBooleanResult(token);
}

// Finds the aggregate by name without regard to case, so "sum" gives eoSUM. eoNOTDEFINED tells the
// caller that the name is not an aggregate.
TExpOperator AggregateOperatorFromName(std::string_view name) {
  static constexpr std::pair<std::string_view, TExpOperator> kAggregates[] = {
      {"SUM", eoSUM}, {"RUNSUM", eoRUNSUM}, {"AVG", eoAVG},     {"STDDEV", eoSTDDEV},
      {"MIN", eoMIN}, {"MAX", eoMAX},       {"COUNT", eoCOUNT}, {"LIST", eoLIST}};
  for (const auto& [word, op] : kAggregates) {
    if (CompareTextInsensitive(name, word) == 0) return op;
  }
  return eoNOTDEFINED;
}

}  // namespace arca
