/*
 * Appends an expression tree to one string, TTextWriter::Text, which every writing method shares,
 * so the order of the calls is the order of the words in the result. Write chooses a form by node
 * type, and the methods it calls come back to it for operands and arguments. Node types without a
 * form of their own contribute just their stored literal. Chains of binary operators are unrolled
 * in a loop, while right operands and arguments recurse. ExpressionToText creates a new writer for
 * each tree, so nothing carries over between calls.
 */
#include "dbengine/expr/expression_text.h"

#include <string_view>
#include <vector>

#include "dbengine/storage/values/data_types.h"

namespace arca {

namespace {

std::string_view TrimWord(TExpOperator op) {
  switch (op) {
    case eoTRIMLEADING:
      return "LEADING";
    case eoTRIMTRAILING:
      return "TRAILING";
    default:
      return "BOTH";
  }
}

// The operator's distance from eoEXTRACTYEAR is the array index, so the names must stay in the
// order of the enumerators: eoEXTRACTYEAR itself gives index 0, "YEAR". There is no bounds check;
// the caller tests IsExtract first.
std::string_view ExtractPart(TExpOperator op) {
  static constexpr std::string_view kParts[] = {"YEAR",      "MONTH",     "WEEK", "DAY",
                                                "DAYOFWEEK", "DAYOFYEAR", "HOUR", "MINUTE",
                                                "SECOND",    "MSECOND"};
  return kParts[op - eoEXTRACTYEAR];
}

bool IsExtract(TExpOperator op) {
  return op >= eoEXTRACTYEAR && op <= eoEXTRACTMSECOND;
}

class TTextWriter {
 public:
  std::string Text;

  void Write(const TExpToken* token) {
    if (token == nullptr) return;
    switch (token->TokenType) {
      case etUNARY:
        Text += token->TokenLiteral;
        if (token->TokenOperator == eoNOT) {
          Text += ' ';
          Write(token->LeftExpToken);
        }
        break;
      case etBINARY:
      case etCOMPARE:
        WriteOperatorChain(token);
        break;
      case etEXTBINARY:
        WritePredicate(token);
        break;
      case etFUNC:
        WriteFunction(token);
        break;
      default:
        Text += token->TokenLiteral;
        break;
    }
  }

 private:
  // A left-deep chain is written from its innermost left operand up, without recursing down it.
  void WriteOperatorChain(const TExpToken* token) {
    // For A AND B AND C the vector holds the outer AND, then the inner one, and token ends on A.
    // Writing A and then walking the vector backwards gives "A AND B AND C".
    std::vector<const TExpToken*> chain;
    while (token != nullptr && (token->TokenType == etBINARY || token->TokenType == etCOMPARE)) {
      chain.push_back(token);
      token = token->LeftExpToken;
    }
    // The loop stopped on a node that is neither etBINARY nor etCOMPARE, or on null, so this call
    // cannot re-enter the chain for the same node.
    Write(token);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      Text += ' ';
      Text += (*it)->TokenLiteral;
      Text += ' ';
      Write((*it)->RightExpToken);
    }
  }

  void WriteArguments(const TExpToken* token, size_t first, std::string_view separator) {
    for (size_t i = first; i < token->ArgumentExpTokens.size(); ++i) {
      if (i > first) Text += separator;
      Write(token->ArgumentExpTokens[i]);
    }
  }

  // Argument 0 is the tested value and the rest are what it is tested against. With QTY, 1 and 2
  // under eoIN and the literal IN, the text is "QTY IN (1 , 2)".
  void WritePredicate(const TExpToken* token) {
    Write(token->GetArgumentExpToken(0));
    Text += ' ';
    Text += token->TokenLiteral;
    switch (token->TokenOperator) {
      case eoIN:
      case eoNOTIN:
        Text += " (";
        WriteArguments(token, 1, " , ");
        Text += ')';
        break;
      case eoBETWEEN:
      case eoNOTBETWEEN:
        Text += ' ';
        Write(token->GetArgumentExpToken(1));
        Text += " AND ";
        Write(token->GetArgumentExpToken(2));
        break;
      default:
        for (size_t i = 1; i < token->ArgumentExpTokens.size(); ++i) {
          Text += ' ';
          Write(token->ArgumentExpTokens[i]);
        }
        break;
    }
  }

  void WriteFunction(const TExpToken* token) {
    Text += token->TokenLiteral;
    Text += '(';
    const TExpOperator op = token->TokenOperator;
    if (op == eoTRIMLEADING || op == eoTRIMTRAILING || op == eoTRIMBOTH) {
      Text += TrimWord(op);
      Text += ' ';
      WriteArguments(token, 0, ",");
    } else if (op == eoCAST) {
      Write(token->GetArgumentExpToken(0));
      Text += ',';
      // The length is passed as 16 bits. Without the cap, a size of 70000 would wrap to 4464
      // instead of being written as 65535.
      const int32_t size = token->DataSize();
      Text += DataTypeToSQLStr(token->DataType, token->SubType,
                               static_cast<uint16_t>(size > 0xFFFF ? 0xFFFF : size),
                               token->DataDecimals);
    } else if (IsExtract(op)) {
      Text += ExtractPart(op);
      Text += ',';
      Write(token->GetArgumentExpToken(0));
    } else {
      WriteArguments(token, 0, ",");
    }
    Text += ')';
  }
};

}  // namespace

std::string ExpressionToText(const TExpToken* tree) {
  TTextWriter writer;
  writer.Write(tree);
  // Text is a member of a local object, which a return statement does not move by itself, so
  // std::move saves a copy.
  return std::move(writer.Text);
}

}  // namespace arca
