/*
 * Gives the expression tests their common tools: a compact text form of a tree, the capture of an
 * engine error as plain data, and a set of custom functions for the parser to find. Shape walks
 * the tree from the root and appends to one string, so a test can compare a whole tree in a single
 * check. The custom functions come from a callback that is registered while the engine instance is
 * inactive.
 */
#include "tests/dbengine/expr/expr_test_support.h"

#include <map>
#include <memory>

#include "dbengine/storage/engine/engine_hooks.h"
#include "dbengine/storage/values/data_types.h"

namespace arca::test_support {

namespace {

std::string OperatorName(TExpOperator op) {
  static const std::map<TExpOperator, std::string> kNames = {
      {eoEQ, "EQ"},           {eoNE, "NE"},
      {eoGT, "GT"},           {eoLT, "LT"},
      {eoGE, "GE"},           {eoLE, "LE"},
      {eoNOT, "NOT"},         {eoAND, "AND"},
      {eoOR, "OR"},           {eoMINUS, "NEG"},
      {eoPLUS, "POS"},        {eoADD, "ADD"},
      {eoSUB, "SUB"},         {eoMUL, "MUL"},
      {eoDIV, "DIV"},         {eoMOD, "MOD"},
      {eoLIKE, "LIKE"},       {eoNOTLIKE, "NOTLIKE"},
      {eoIN, "IN"},           {eoNOTIN, "NOTIN"},
      {eoBETWEEN, "BETWEEN"}, {eoNOTBETWEEN, "NOTBETWEEN"},
      {eoSUBIN, "SUBIN"},     {eoNOTSUBIN, "NOTSUBIN"}};
  const auto it = kNames.find(op);
  // An operator without a name is written as OP and its code, so it still shows up in a failed
  // comparison.
  return it != kNames.end() ? it->second : "OP" + std::to_string(op);
}

// Writes a node before its operands and calls itself for them, so the depth of the tree is limited
// by the stack. A missing operand is written as nil, which keeps the positions of the others
// clear.
void Append(const TExpToken* token, std::string& out) {
  if (token == nullptr) {
    out += "nil";
    return;
  }
  auto operands = [&](std::initializer_list<const TExpToken*> list) {
    out += '(';
    bool first = true;
    for (const TExpToken* t : list) {
      if (!first) out += ',';
      first = false;
      Append(t, out);
    }
    out += ')';
  };
  auto arguments = [&] {
    out += '(';
    for (size_t i = 0; i < token->ArgumentExpTokens.size(); ++i) {
      if (i > 0) out += ',';
      Append(token->ArgumentExpTokens[i], out);
    }
    out += ')';
  };
  switch (token->TokenType) {
    case etUNARY:
      out += OperatorName(token->TokenOperator);
      operands({token->LeftExpToken});
      break;
    case etBINARY:
    case etCOMPARE:
      out += OperatorName(token->TokenOperator);
      operands({token->LeftExpToken, token->RightExpToken});
      break;
    case etEXTBINARY:
      out += OperatorName(token->TokenOperator);
      arguments();
      break;
    case etFUNC:
      out += "F" + std::to_string(token->TokenOperator);
      arguments();
      break;
    case etFIELD:
      if (!token->SourceAlias.empty()) out += token->SourceAlias + ".";
      // The holder of an IN sub-query has no name: its literal is the sub-query's text.
      out += token->FieldName.empty() ? token->TokenLiteral : token->FieldName;
      break;
    case etCONST:
      // The null flag goes before the literal, so a NULL constant reads the same whatever text it
      // was parsed from.
      out += token->IsNull ? std::string("NULL") : token->TokenLiteral;
      out += ":" + std::to_string(token->DataType);
      break;
    default:
      out += "?" + token->TokenLiteral;
      break;
  }
}

}  // namespace

std::string Shape(const TExpToken* token) {
  std::string out;
  Append(token, out);
  return out;
}

TErrorReport CatchEngineError(const std::function<void()>& step) {
  try {
    step();
  } catch (const EArcaEngineError& e) {
    return {e.ErrorMessage(), e.ErrorLine(), e.ErrorColumn(), e.ErrorCode()};
  }
  // Reached only when the step raised no engine error. The failure isn't fatal: the caller goes on
  // with an empty report. Exceptions of other types are not caught here and pass through to the
  // caller.
  ADD_FAILURE() << "no engine error raised";
  return {};
}

void ExprTest::InstallCustomFunctions() {
  // The instance is stopped before the callback is set and started again afterwards, so the new
  // definitions apply from that start on.
  Instance().SetActive(false);
  Engine().SetGetCustomFunctionsCallback(
      nullptr, [](void*, uint16_t& count, TFunctionDefinitionTable& table) {
        auto define = [&](uint16_t slot, const char* name, uint8_t resultType,
                          std::initializer_list<uint8_t> params) {
          auto definition = std::make_unique<TFunctionDefinition>();
          definition->SetFunctionName(name);
          definition->ResultType = resultType;
          // ParamCount serves as the next index and as the running total: two parameters fill
          // entries 0 and 1 and leave it at 2.
          for (const uint8_t type : params)
            definition->ParamDefinitions[definition->ParamCount++] = {type, 0};
          table[slot] = std::move(definition);
        };
        define(0, "Pad", dtString, {dtString, dtInteger});
        define(1, "NOW", dtDate, {});
        define(2, "ODD", dtBoolean, {dtInteger});
        // Must agree with the slots filled above, 0 to 2; a further function needs the next slot
        // and a higher count.
        count = 3;
        return true;
      });
  Instance().SetActive(true);
}

}  // namespace arca::test_support
