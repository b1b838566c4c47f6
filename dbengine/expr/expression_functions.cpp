// The aggregate, function and keyword words of level 8 of TExpressionParser, and the engine's
// custom functions.
#include <array>
#include <string>

#include "dbengine/expr/exp_tree_helpers.h"
#include "dbengine/expr/expression_grammar_support.h"
#include "dbengine/expr/expression_parser.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/values/data_types.h"

namespace arca {

namespace {

// A keyword and the operator it selects, used for the aggregates, the TRIM sides and the EXTRACT
// parts.
struct TWord {
  std::string_view Word;
  TExpOperator Operator;
};

constexpr std::array<TWord, 8> kAggregates = {{{"SUM", eoSUM},
                                               {"RUNSUM", eoRUNSUM},
                                               {"AVG", eoAVG},
                                               {"STDDEV", eoSTDDEV},
                                               {"MIN", eoMIN},
                                               {"MAX", eoMAX},
                                               {"COUNT", eoCOUNT},
                                               {"LIST", eoLIST}}};

// The argument syntax after a function word; e1, e5 and e8 are expressions of levels 1, 5 and 8.
enum class TSyntax : uint8_t {
  kOne,          // ( e5 )
  kTwo,          // ( e5 sep e5 ); sep is "<word> or ," or, without a word, ","
  kSubstring,    // ( e5 FROM or , e5 [ FOR or , e5 ] )
  kReplace,      // ( e5 WITH or , e5 IN or , e5 )
  kCast,         // ( e1 AS or , type )
  kTrim,         // ( LEADING or TRAILING or BOTH e8 FROM or , e5 )
  kBlankTrim,    // ( e5 ), with a constant " " before the argument
  kExtract,      // ( part FROM or , e5 )
  kRound,        // ( e5 [ TO or , e8 ] )
  kNoArguments,  // optional ( )
  kRand,         // optional ( [ [RANGE] e5 ] )
  kIf,           // ( e1 THEN or , e1 ELSE or , e1 ), predicates allowed
  kIfNull,       // ( e1 THEN or , e1 ELSE or , e1 )
  kNullIf,       // ( e1 , e1 )
  kCase,         // CASE [e1] WHEN e1 THEN e1 ... [ELSE e1] END
  kCoalesce,     // ( e1 { , e1 } )
  kTextSearch,   // ( e5 IN or , e8 )
  kTableName     // ( e8 )
};

// Separator matters for kTwo only; the other syntaxes name their words in TArgumentReader::Read. A
// DataSize of 0 leaves the size of the new node alone. The operators of the TRIM and EXTRACT rows
// are starting values, replaced once the side or part has been read.
struct TFunctionWord {
  std::string_view Word;
  TExpOperator Operator;
  TSyntax Syntax;
  std::string_view Separator;
  uint8_t DataType;
  int32_t DataSize;
};

using S = TSyntax;

// In recognition order.
constexpr TFunctionWord kFunctionWords[] = {
    {"LOWER", eoLOWER, S::kOne, {}, dtString, 0},
    {"LCASE", eoLOWER, S::kOne, {}, dtString, 0},
    {"UPPER", eoUPPER, S::kOne, {}, dtString, 0},
    {"UCASE", eoUPPER, S::kOne, {}, dtString, 0},
    {"LEFT", eoLEFT, S::kTwo, "FOR", dtString, 0},
    {"RIGHT", eoRIGHT, S::kTwo, "FOR", dtString, 0},
    {"REPEAT", eoREPEAT, S::kTwo, "FOR", dtString, 0},
    {"CONCAT", eoCONCAT, S::kTwo, "WITH", dtString, 0},
    {"LENGTH", eoLENGTH, S::kOne, {}, dtInteger, 4},
    {"SUBSTRING", eoSUBSTRING, S::kSubstring, {}, dtString, 0},
    {"REPLACE", eoREPLACE, S::kReplace, {}, dtString, 0},
    {"POS", eoPOS, S::kTwo, "IN", dtInteger, 4},
    {"POSITION", eoPOS, S::kTwo, "IN", dtInteger, 4},
    {"OCCURS", eoOCCURS, S::kTwo, "IN", dtInteger, 4},
    {"CAST", eoCAST, S::kCast, {}, 0, 0},
    {"TRIM", eoTRIMBOTH, S::kTrim, {}, dtString, 0},
    {"ALLTRIM", eoTRIMBOTH, S::kBlankTrim, {}, dtString, 0},
    {"LTRIM", eoTRIMLEADING, S::kBlankTrim, {}, dtString, 0},
    {"RTRIM", eoTRIMTRAILING, S::kBlankTrim, {}, dtString, 0},
    {"EXTRACT", eoEXTRACTYEAR, S::kExtract, {}, dtInteger, 4},
    {"YEARSFROMMSECS", eoMSECSYEARS, S::kOne, {}, dtInteger, 4},
    {"DAYSFROMMSECS", eoMSECSDAYS, S::kOne, {}, dtInteger, 4},
    {"HOURSFROMMSECS", eoMSECSHOURS, S::kOne, {}, dtInteger, 4},
    {"MINSFROMMSECS", eoMSECSMINS, S::kOne, {}, dtInteger, 4},
    {"SECSFROMMSECS", eoMSECSSECS, S::kOne, {}, dtInteger, 4},
    {"MSECSFROMMSECS", eoMSECSMSECS, S::kOne, {}, dtInteger, 4},
    {"ABS", eoABS, S::kOne, {}, 0, 0},
    {"ROUND", eoROUND, S::kRound, {}, 0, 0},
    {"MOD", eoMOD, S::kTwo, {}, 0, 0},
    {"ACOS", eoACOS, S::kOne, {}, dtFloat, 8},
    {"ASIN", eoASIN, S::kOne, {}, dtFloat, 8},
    {"ATAN", eoATAN, S::kOne, {}, dtFloat, 8},
    {"ATAN2", eoATAN2, S::kTwo, {}, dtFloat, 8},
    {"CEILING", eoCEILING, S::kOne, {}, dtLargeInt, 8},
    {"CEIL", eoCEILING, S::kOne, {}, dtLargeInt, 8},
    {"COS", eoCOS, S::kOne, {}, dtFloat, 8},
    {"COT", eoCOT, S::kOne, {}, dtFloat, 8},
    {"DEGREES", eoDEGREES, S::kOne, {}, dtFloat, 8},
    {"EXP", eoEXP, S::kOne, {}, dtFloat, 8},
    {"FLOOR", eoFLOOR, S::kOne, {}, dtLargeInt, 8},
    {"LOG", eoLOG, S::kOne, {}, dtFloat, 8},
    {"LOG10", eoLOG10, S::kOne, {}, dtFloat, 8},
    {"PI", eoPI, S::kNoArguments, {}, dtFloat, 8},
    {"POWER", eoPOWER, S::kTwo, "TO", dtFloat, 8},
    {"RADIANS", eoRADIANS, S::kOne, {}, dtFloat, 8},
    {"RAND", eoRAND, S::kRand, {}, dtFloat, 8},
    {"SIGN", eoSIGN, S::kOne, {}, dtInteger, 4},
    {"SIN", eoSIN, S::kOne, {}, dtFloat, 8},
    {"SQRT", eoSQRT, S::kOne, {}, dtFloat, 8},
    {"TAN", eoTAN, S::kOne, {}, dtFloat, 8},
    {"TRUNCATE", eoTRUNCATE, S::kRound, {}, 0, 0},
    {"TRUNC", eoTRUNCATE, S::kRound, {}, 0, 0},
    {"IF", eoIF, S::kIf, {}, 0, 0},
    {"IFNULL", eoIFNULL, S::kIfNull, {}, 0, 0},
    {"NULLIF", eoNULLIF, S::kNullIf, {}, 0, 0},
    {"CASE", eoCASE, S::kCase, {}, 0, 0},
    {"COALESCE", eoCOALESCE, S::kCoalesce, {}, 0, 0},
    {"TEXTSEARCH", eoTEXTSEARCH, S::kTextSearch, {}, dtBoolean, 0},
    {"TEXTOCCURS", eoTEXTOCCURS, S::kTextSearch, {}, dtWord, 0},
    {"LASTAUTOINC", eoLASTAUTOINC, S::kTableName, {}, dtInteger, 4},
    {"IDENT_CURRENT", eoIDENTCURRENT, S::kTableName, {}, dtInteger, 4},
    {"CURRENT_DATE", eoCURDATE, S::kNoArguments, {}, dtDate, 4},
    {"CURRENT_TIME", eoCURTIME, S::kNoArguments, {}, dtTime, 4},
    {"CURRENT_TIMESTAMP", eoCURTIMESTAMP, S::kNoArguments, {}, dtTimeStamp, 8},
    {"CURRENT_GUID", eoCURGUID, S::kNoArguments, {}, dtString, 39},
};

constexpr std::array<TWord, 3> kTrimWords = {
    {{"LEADING", eoTRIMLEADING}, {"TRAILING", eoTRIMTRAILING}, {"BOTH", eoTRIMBOTH}}};

constexpr std::array<TWord, 10> kExtractParts = {{{"YEAR", eoEXTRACTYEAR},
                                                  {"MONTH", eoEXTRACTMONTH},
                                                  {"WEEK", eoEXTRACTWEEK},
                                                  {"DAY", eoEXTRACTDAY},
                                                  {"DAYOFWEEK", eoEXTRACTDAYOFWEEK},
                                                  {"DAYOFYEAR", eoEXTRACTDAYOFYEAR},
                                                  {"HOUR", eoEXTRACTHOUR},
                                                  {"MINUTE", eoEXTRACTMINUTE},
                                                  {"SECOND", eoEXTRACTSECOND},
                                                  {"MSECOND", eoEXTRACTMSECOND}}};

// Reads the arguments of one function word into its node.
class TArgumentReader {
 public:
  TArgumentReader(TExpressionParser& parser, TExpToken& node, TParseOptions options)
      : P(parser), Node(node), Inner(WithoutAllFields(options)), Caller(options) {}

  // Starts at the token after the function word and reads through the closing parenthesis, adding
  // the arguments to Node in the order of the text. Cases that may end without a parenthesis
  // return early; those that break out of the switch share the check for ')' at the end.
  void Read(const TFunctionWord& word) {
    switch (word.Syntax) {
      case S::kOne:
        Open();
        Add(P.ParseExpression5(Inner));
        break;
      case S::kTwo:
        Open();
        Add(P.ParseExpression5(Inner));
        Separator(word.Separator);
        Add(P.ParseExpression5(Inner));
        break;
      case S::kSubstring:
        Open();
        Add(P.ParseExpression5(Inner));
        Separator("FROM");
        Add(P.ParseExpression5(Inner));
        // The node ends up with two or three arguments, so their count tells whether a length was
        // given.
        if (OptionalSeparator("FOR")) Add(P.ParseExpression5(Inner));
        break;
      case S::kReplace:
        Open();
        Add(P.ParseExpression5(Inner));
        Separator("WITH");
        Add(P.ParseExpression5(Inner));
        Separator("IN");
        Add(P.ParseExpression5(Inner));
        break;
      case S::kCast:
        Open();
        Add(P.ParseExpression1(Inner));
        Separator("AS");
        // Writes into the CAST node itself, so the node's own type becomes the requested one. The
        // operand has to be added first, since the length goes to slot 1: CAST(X AS VARCHAR(20))
        // holds X in slot 0 and 20 in slot 1.
        P.ParseDataTypeExpression(Node, Inner, false);
        break;
      case S::kTrim:
        Open();
        // Replaces the eoTRIMBOTH of the word table. The side is required here: TRIM(X) without
        // one is an error.
        Node.TokenOperator = Choose(kTrimWords, "LEADING, TRAILING, or BOTH");
        Add(P.ParseExpression8(Inner));
        Separator("FROM");
        Add(P.ParseExpression5(Inner));
        break;
      case S::kBlankTrim: {
        Open();
        // The blank goes in before the operand so that LTRIM(X) gets the same operator and
        // argument order as TRIM(LEADING ' ' FROM X).
        TExpTokenTreePtr blank = NewConstantToken(Node, " ");
        SetStringValue(*blank, " ");
        Add(std::move(blank));
        Add(P.ParseExpression5(Inner));
        break;
      }
      case S::kExtract:
        Open();
        // The part is kept as the operator, not as an argument: EXTRACT(MONTH FROM D) becomes
        // eoEXTRACTMONTH with D as its single argument.
        Node.TokenOperator = Choose(
            kExtractParts,
            "YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND");
        Separator("FROM");
        Add(P.ParseExpression5(Inner));
        break;
      case S::kRound:
        Open();
        Add(P.ParseExpression5(Inner));
        // Without the second operand the node keeps one argument.
        if (OptionalSeparator("TO")) Add(P.ParseExpression8(Inner));
        break;
      case S::kNoArguments:
        // CURRENT_DATE and CURRENT_DATE() are both complete. Without the parenthesis the method
        // has to leave here, or the shared check below would demand a ')'.
        if (!P.SkipToken('(')) return;
        break;
      case S::kRand:
        if (!P.SkipToken('(')) return;
        if (!P.CheckToken(')')) {
          // RANGE is read and dropped, so RAND(RANGE 10) and RAND(10) give the same tree. RAND and
          // RAND() give a node without arguments.
          if (P.CheckTokenSymbol("RANGE")) P.NextToken();
          Add(P.ParseExpression5(Inner));
        }
        break;
      case S::kIf:
      case S::kIfNull: {
        TParseOptions options = Inner;
        // IF switches the extended predicates on for its three operands even where the caller does
        // not allow them, so IF(X IS NULL THEN 0 ELSE X) parses everywhere. IFNULL stays with what
        // the caller permits.
        if (word.Syntax == S::kIf) {
          options = Caller;
          options.Include(pmAllowExtPredicates);
        }
        Open();
        Add(P.ParseExpression1(options));
        Separator("THEN");
        Add(P.ParseExpression1(options));
        Separator("ELSE");
        Add(P.ParseExpression1(options));
        break;
      }
      case S::kNullIf:
        Open();
        Add(P.ParseExpression1(Inner));
        Separator({});
        Add(P.ParseExpression1(Inner));
        break;
      case S::kCase:
        // CASE is closed by END, not by a parenthesis, so it must not reach the shared check
        // below.
        ReadCase();
        return;
      case S::kCoalesce:
        Open();
        // One argument is enough; each further comma adds another.
        Add(P.ParseExpression1(Inner));
        while (P.SkipToken(',')) Add(P.ParseExpression1(Inner));
        break;
      case S::kTextSearch:
        Open();
        Add(P.ParseExpression5(Inner));
        Separator("IN");
        Add(P.ParseExpression8(Inner));
        break;
      case S::kTableName:
        Open();
        Add(P.ParseExpression8(Inner));
        break;
    }
    P.ErrorIfNotSkipToken(')');
  }

  // Reads the parenthesised argument of an aggregate, choosing by the operator already set in
  // Node.
  void ReadAggregate() {
    Open();
    TParseOptions argument = Inner;
    // COUNT alone may take * as its argument; for the other aggregates the permission stays
    // removed.
    if (Node.TokenOperator == eoCOUNT) argument.Include(pmAllowAllFields);
    Add(P.ParseExpression5(argument));
    // LIST may have a second argument after a comma. For any other aggregate a comma fails at the
    // check for ')'.
    if (Node.TokenOperator == eoLIST && P.SkipToken(',')) Add(P.ParseExpression5(Inner));
    P.ErrorIfNotSkipToken(')');
  }

  // Takes exactly paramCount arguments: one too few fails at the missing comma, one too many at
  // the check for ')'. A function without parameters still needs its empty parentheses.
  void ReadCustom(uint8_t paramCount) {
    Open();
    for (uint8_t i = 0; i < paramCount; ++i) {
      if (i > 0) P.ErrorIfNotSkipToken(',');
      Add(P.ParseExpression1(Inner));
    }
    P.ErrorIfNotSkipToken(')');
  }

 private:
  void Open() { P.ErrorIfNotSkipToken('('); }

  void Add(TExpTokenTreePtr argument) { AddArgument(Node, std::move(argument)); }

  // "<word> or ," (a comma alone without a word) must follow; read past it.
  void Separator(std::string_view word) {
    if (word.empty()) {
      P.ErrorIfNotSkipToken(',');
    } else if (!OptionalSeparator(word)) {
      P.ExpectedExpressionError(std::string(word) + " or ,", false);
    }
  }

  // Reads past the word or a comma, whichever stands there; otherwise it returns false and the
  // token stays. The tree does not record which was used: LEFT(NAME FOR 3) and LEFT(NAME, 3) come
  // out with the same arguments.
  bool OptionalSeparator(std::string_view word) {
    if (!P.CheckTokenSymbol(word) && !P.CheckToken(',')) return false;
    P.NextToken();
    return true;
  }

  // Returns the operator of the matching word and reads past it. No value is returned after the
  // loop, so ExpectedExpressionError must not come back.
  template <size_t N>
  TExpOperator Choose(const std::array<TWord, N>& words, std::string_view expected) {
    for (const TWord& w : words) {
      if (P.CheckTokenSymbol(w.Word)) {
        P.NextToken();
        return w.Operator;
      }
    }
    P.ExpectedExpressionError(expected, false);
  }

  // Builds two lists matched by index: condition i belongs to value i, and the value list is one
  // longer because its last entry is the ELSE result. CASE WHEN A THEN 1 WHEN B THEN 2 END gives
  // the conditions A, B and the values 1, 2, NULL. Code that adds or removes a branch has to
  // change both lists.
  void ReadCase() {
    // Argument 0 collects the WHEN conditions, argument 1 the THEN values and the ELSE value.
    TExpTokenTreePtr options = P.GetNewExpToken();
    options->TokenType = etFUNC;
    options->TokenOperator = eoCASEOPTION;
    TExpTokenTreePtr results = P.GetNewExpToken();
    results->TokenType = etFUNC;
    results->TokenOperator = eoCASERESULT;
    options->TokenLiteral = results->TokenLiteral = Node.TokenLiteral;
    // Taken before the moves below empty the two pointers. From then on the nodes belong to Node,
    // so an error further down releases them together with it.
    TExpToken& conditions = *options;
    TExpToken& values = *results;
    Add(std::move(options));
    Add(std::move(results));

    // Set only for the form CASE X WHEN 1 THEN ..., where an expression precedes the first WHEN.
    // It serves as a pattern for copies and is itself freed when the method ends.
    TExpTokenTreePtr operand;
    if (!P.CheckTokenSymbol("WHEN")) operand = P.ParseExpression1(Inner);
    // Demands at least one branch. The check does not read past the word, which the loop then
    // tests again.
    P.ErrorIfNotSymbol("WHEN");
    while (P.CheckTokenSymbol("WHEN")) {
      if (operand) {
        TExpTokenTreePtr equal = NewOperatorNode(P, etBINARY, eoEQ);
        // No equals sign stands in the text at this point, so the literal is set by hand.
        equal->TokenLiteral = "=";
        equal->DataType = dtBoolean;
        P.NextToken();
        // CASE X WHEN 1 ... WHEN 2 ... turns into the conditions X = 1 and X = 2. Each comparison
        // owns its operands, so every branch needs its own deep copy of X.
        equal->LeftExpToken = CopyExpTokenTree(operand.get());
        equal->RightExpToken = P.ParseExpression1(Inner).release();
        AddArgument(conditions, std::move(equal));
      } else {
        P.NextToken();
        AddArgument(conditions, P.ParseExpression1(Inner));
      }
      P.ErrorIfNotSymbol("THEN");
      P.NextToken();
      AddArgument(values, P.ParseExpression1(Inner));
    }
    if (P.CheckTokenSymbol("ELSE")) {
      P.NextToken();
      AddArgument(values, P.ParseExpression1(Inner));
    } else {
      // A missing ELSE is stored as a NULL constant, which keeps the value list one entry longer
      // than the conditions.
      TExpTokenTreePtr null = NewConstantToken(Node, "NULL");
      null->IsNull = true;
      AddArgument(values, std::move(null));
    }
    P.ErrorIfNotSymbol("END");
    P.NextToken();
  }

  TExpressionParser& P;
  TExpToken& Node;
  // The caller's options without the permission for *, used for nearly all arguments. Caller keeps
  // them unreduced and is read only for IF.
  const TParseOptions Inner;
  const TParseOptions Caller;
};

// The callers make the node while the parser still stands at the function's word, and move on only
// afterwards.
TExpTokenTreePtr NewFunctionNode(TExpressionParser& parser, TExpOperator op) {
  TExpTokenTreePtr node = parser.GetNewExpToken();
  node->TokenType = etFUNC;
  node->TokenOperator = op;
  return node;
}

}  // namespace

// Returns null with the token unmoved when the word is no aggregate, so another reading can be
// tried. An aggregate word where aggregates are not allowed is an error, not a null.
TExpTokenTreePtr TExpressionParser::ParseAggregate(TParseOptions options) {
  for (const TWord& aggregate : kAggregates) {
    if (!CheckTokenSymbol(aggregate.Word)) continue;
    if (!options.Contains(pmAllowAggregates)) InvalidExpressionError(false);
    TExpTokenTreePtr node = NewFunctionNode(*this, aggregate.Operator);
    NextToken();
    TArgumentReader(*this, *node, options).ReadAggregate();
    return node;
  }
  return nullptr;
}

// Returns null with the token unmoved when no table word matches. Type and size come from the
// table before the arguments are read, since CAST then overwrites the type with the one it parses.
TExpTokenTreePtr TExpressionParser::ParseFunctionWord(TParseOptions options) {
  for (const TFunctionWord& word : kFunctionWords) {
    if (!CheckTokenSymbol(word.Word)) continue;
    TExpTokenTreePtr node = NewFunctionNode(*this, word.Operator);
    node->DataType = word.DataType;
    // Rows without a fixed size, such as the String functions, leave the node's size as it is.
    if (word.DataSize > 0) node->SetDataSize(word.DataSize);
    NextToken();
    TArgumentReader(*this, *node, options).Read(word);
    return node;
  }
  return nullptr;
}

// Looks the current word up among the engine's functions and returns null, token unmoved, when it
// is not one of them. The result type, subtype and parameter count come from the definition, the
// size from the default for that type.
TExpTokenTreePtr TExpressionParser::ParseCustomFunction(TParseOptions options) {
  const TFunctionDefinition* definition =
      GetDataEngine()->GetFunctionDefinitionByName(TokenLiteralString());
  if (definition == nullptr) return nullptr;
  TExpTokenTreePtr node = NewFunctionNode(*this, eoCUSTOMFUNC);
  node->DataType = definition->ResultType;
  node->SubType = definition->ResultSubType;
  node->SetDataSize(GetDefaultDataSize(definition->ResultType, definition->ResultSubType));
  // Copied so that the definition is no longer needed while the arguments are parsed, which may
  // themselves look up custom functions.
  const uint8_t paramCount = definition->ParamCount;
  NextToken();
  TArgumentReader(*this, *node, options).ReadCustom(paramCount);
  return node;
}

}  // namespace arca
