// The function rules of TExpressionVerifier and the sizes of SQL data types.
#include <algorithm>
#include <cstring>
#include <string>

#include "dbengine/expr/exp_tree_helpers.h"
#include "dbengine/expr/expression_verifier.h"
#include "dbengine/expr/verifier_results.h"
#include "dbengine/expr/verifier_type_rules.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/value_checks.h"
#include "dbengine/storage/values/value_convert.h"

namespace arca {

namespace {

// Upper bound of a declared String or byte length. It counts single-byte units, so a wide String
// reaches it at 256 characters.
constexpr int32_t kMaxLengthArgument = 512;
// The scale error in VerifyDataTypeToken spells this limit out as a literal 4, so the constant and
// the message must change together.
constexpr uint8_t kMaxScaleArgument = 4;
// REPEAT of a constant count presizes its result up to this size; a longer result is sized when
// it is computed, as for a count that is not a constant.
constexpr int64_t kMaxPresizedRepeat = 1 << 20;

// Sets the four type properties together, so that a token never keeps a size or decimals belonging
// to the type it had before.
void SetResult(TExpToken& token, uint8_t type, uint8_t subType, int32_t size, uint8_t decimals) {
  token.DataType = type;
  token.SubType = subType;
  token.SetDataSize(size);
  token.DataDecimals = decimals;
}

// Short form for results with a fixed size: the size comes from the type alone, with subtype 0 and
// no decimals.
void SetResult(TExpToken& token, uint8_t type) {
  SetResult(token, type, 0, GetDefaultDataSize(type, 0), 0);
}

// The result takes the argument's type, subtype (a BLOB becomes a Memo), size and decimals.
void SetResultLike(TExpToken& token, const TExpToken& argument, bool keepDecimals = true) {
  const uint8_t subType = argument.DataType == dtBlob ? stMemo : argument.SubType;
  SetResult(token, argument.DataType, subType, argument.DataSize(),
            keepDecimals ? argument.DataDecimals : 0);
}

// True just for a NULL written as a constant. A column or expression that may turn out NULL at run
// time does not count, because its type is still known.
bool IsNullConstant(const TExpToken& token) {
  return token.TokenType == etCONST && token.IsNull;
}

// The value of an integer constant.
bool IntegerConstant(const TExpToken& token, int64_t& value) {
  // On failure value stays untouched, so callers set it to a default beforehand. A NULL constant
  // fails too and leaves that default in force.
  if (token.TokenType != etCONST || token.IsNull || token.Value() == nullptr) return false;
  switch (token.DataType) {
    case dtSmallInt: {
      int16_t v;
      std::memcpy(&v, token.Value(), sizeof(v));
      value = v;
      return true;
    }
    // Word is read as unsigned: a stored 40000 must come out as 40000, which a signed 16-bit read
    // would turn into a negative count.
    case dtWord: {
      uint16_t v;
      std::memcpy(&v, token.Value(), sizeof(v));
      value = v;
      return true;
    }
    case dtInteger: {
      int32_t v;
      std::memcpy(&v, token.Value(), sizeof(v));
      value = v;
      return true;
    }
    case dtLargeInt:
      std::memcpy(&value, token.Value(), sizeof(value));
      return true;
    default:
      return false;
  }
}

}  // namespace

// Works bottom-up: the arguments must have their types before any rule of the parent can check
// them or derive a result from them. The parent is passed along with each argument.
void TExpressionVerifier::VerifyArguments(TExpToken& token) {
  for (TExpToken* argument : token.ArgumentExpTokens) VerifyExpToken(argument, &token);
}

// Picks the rule group for a function token. Each group verifies the arguments itself instead of
// having it done here, because CAST, the EXTRACT operators, the identity functions and custom
// functions handle theirs one at a time and mix in checks of their own.
void TExpressionVerifier::VerifyFunction(TExpToken& token) {
  const TExpOperator op = token.TokenOperator;
  if (IsAggregateToken(&token)) return VerifyAggregate(token);
  switch (op) {
    case eoUPPER:
    case eoLOWER:
    case eoSUBSTRING:
    case eoREPLACE:
    case eoPOS:
    case eoOCCURS:
    case eoLENGTH:
    case eoTRIMLEADING:
    case eoTRIMTRAILING:
    case eoTRIMBOTH:
    case eoLEFT:
    case eoRIGHT:
    case eoREPEAT:
    case eoCONCAT:
    case eoTEXTSEARCH:
    case eoTEXTOCCURS:
      return VerifyTextFunction(token);
    case eoCAST: {
      TExpToken& source = Argument(token, 0);
      VerifyExpToken(&source, &token);
      // A NULL constant has no value to convert, so its type is not held against the target. The
      // length and scale that follow are still checked.
      if (!IsNullConstant(source)) CheckCastTypes(source, token);
      VerifyDataTypeToken(token);
      TransformBooleanToken(token);
      return;
    }
    case eoIF:
    case eoIFNULL:
    case eoCOALESCE:
    case eoNULLIF:
    case eoCASE:
    case eoCASEOPTION:
    case eoCASERESULT:
      return VerifyBranchFunction(token);
    case eoLASTAUTOINC:
    case eoIDENTCURRENT:
      return VerifyIdentityFunction(token);
    case eoCUSTOMFUNC:
      return VerifyCustomFunction(token);
    case eoCURDATE:
    case eoCURTIME:
    case eoCURTIMESTAMP:
    case eoCURGUID:
      // Nothing is verified or set for these, so the token keeps the type it arrived with.
      return;
    default:
      // The range test relies on the EXTRACT operators standing side by side in TExpOperator. An
      // operator that no case names ends up in VerifyNumericFunction, so a new function without a
      // case would be held to the numeric rules.
      if (op >= eoEXTRACTYEAR && op <= eoEXTRACTMSECOND) return VerifyExtract(token);
      return VerifyNumericFunction(token);
  }
}

// Types an aggregate from its first argument. The argument checks come before the result is set,
// so a wrong argument is reported by its own text and position.
void TExpressionVerifier::VerifyAggregate(TExpToken& token) {
  VerifyArguments(token);
  const TExpToken& argument = Argument(token, 0);
  // Widens the result so that a total has more room than a single value: SmallInt and Word give
  // Integer, Integer gives LargeInt. Float, BCD and LargeInt keep their type, and so do the dates
  // that AVG lets through. An untyped argument gives Float.
  auto sumLike = [&] {
    switch (argument.DataType) {
      case 0:
        return SetResult(token, dtFloat);
      case dtSmallInt:
      case dtWord:
        return SetResult(token, dtInteger);
      case dtInteger:
        return SetResult(token, dtLargeInt);
      default:
        return SetResultLike(token, argument);
    }
  };
  switch (token.TokenOperator) {
    case eoSUM:
    case eoRUNSUM:
      CheckNumericTypes(argument);
      return sumLike();
    // COUNT has no type check because the result does not depend on the argument's type.
    case eoCOUNT:
      return SetResult(token, dtInteger);
    case eoMIN:
    case eoMAX:
      CheckStringNumericDateTimeTypes(argument);
      if (argument.DataType == 0) return SetResult(token, dtFloat);
      SetResultLike(token, argument);
      // The subtype was copied from the column, but the smallest or largest value of an
      // autoincrement column is an ordinary number.
      if (token.SubType == stAutoInc) token.SubType = 0;
      return;
    case eoAVG:
      CheckNumericDateTimeTypes(argument);
      return sumLike();
    case eoSTDDEV:
      CheckNumericTypes(argument);
      return SetResult(token, dtFloat);
    default:  // LIST
      CheckStringTypes(argument);
      // The second argument is optional, but must be a text when given.
      if (token.ArgumentExpTokens.size() > 1) CheckStringTypes(Argument(token, 1));
      // The 8 is the size of a BLOB reference, the same that ResultDataSize gives; the length of
      // the list plays no part.
      return SetResult(token, dtBlob, stMemo, 8, 0);
  }
}

// Checks arguments by position: the leading ones must be texts and whatever follows must be
// integers. The result then takes its type from whichever argument supplies the text, which is not
// always the first.
void TExpressionVerifier::VerifyTextFunction(TExpToken& token) {
  VerifyArguments(token);
  const TExpOperator op = token.TokenOperator;
  const size_t count = token.ArgumentExpTokens.size();
  // The text arguments, then the integer ones.
  size_t texts = 1;
  // REPLACE thus checks arguments 0 to 2 as texts, while SUBSTRING, with the default of 1, checks
  // argument 0 as text and its start and count as integers.
  if (op == eoREPLACE) texts = 3;
  if (op == eoPOS || op == eoOCCURS || op == eoCONCAT || op == eoTEXTSEARCH || op == eoTEXTOCCURS ||
      op == eoTRIMLEADING || op == eoTRIMTRAILING || op == eoTRIMBOTH)
    texts = 2;
  for (size_t i = 0; i < texts; ++i) CheckStringTypes(Argument(token, i));
  for (size_t i = texts; i < count; ++i) CheckIntegerTypes(Argument(token, i));
  // The type loops above accept a missing count, since they visit just the arguments that exist.
  // The third argument of SUBSTRING stays optional.
  if ((op == eoLEFT || op == eoRIGHT || op == eoREPEAT || op == eoSUBSTRING) && count < 2)
    ExpectedExpressionError(token, "expression");

  const TExpToken& first = Argument(token, 0);
  switch (op) {
    case eoPOS:
    case eoOCCURS:
    case eoLENGTH:
      return SetResult(token, dtInteger);
    case eoREPLACE:
      // The result is typed and sized after the third argument, not the first, and its decimals
      // are dropped.
      return SetResultLike(token, Argument(token, 2), false);
    case eoTRIMLEADING:
    case eoTRIMTRAILING:
    case eoTRIMBOTH:
      // For the trims the second argument gives the type and size.
      return SetResultLike(token, Argument(token, 1), false);
    case eoREPEAT: {
      SetResultLike(token, first);
      // This count is the number of repetitions and hides the number of arguments declared at the
      // top of the method.
      int64_t count = 0;
      if (IntegerConstant(Argument(token, 1), count)) {
        // A text size includes one terminator, which is taken off before multiplying and added
        // once at the end: size 11 repeated 3 times gives 10 * 3 + 1 = 31. A count of 0 or less is
        // sized as one copy. When the total passes the limit, the argument's own size stays in
        // place.
        const int64_t size = (int64_t{first.DataSize()} - 1) * std::max<int64_t>(count, 1) + 1;
        if (size <= kMaxPresizedRepeat) token.SetDataSize(static_cast<int32_t>(size));
      }
      return;
    }
    case eoCONCAT: {
      const TExpToken& second = Argument(token, 1);
      // CONCAT follows the type rules of the + operator, so the two spellings agree: a BLOB on
      // either side makes the result a BLOB.
      const uint8_t type = GetBinaryResultType(eoADD, first, second);
      SetResult(token, type, GetBinaryResultSubType(eoADD, first, second, type),
                std::max(first.DataSize() + second.DataSize() - 1, 0), 0);
      return;
    }
    case eoTEXTSEARCH:
      // Being a text is not enough here: the second argument must be a column itself, so a
      // constant or a computed text is refused.
      CheckFieldTokenType(Argument(token, 1));
      SetResult(token, dtBoolean);
      return TransformBooleanToken(token);
    case eoTEXTOCCURS:
      CheckFieldTokenType(Argument(token, 1));
      return SetResult(token, dtInteger);
    default:  // UPPER, LOWER, SUBSTRING, LEFT, RIGHT
      // The full size of the argument is kept as the bound, even where LEFT or SUBSTRING has a
      // small constant count.
      return SetResultLike(token, first, false);
  }
}

// Works in two stages. The first switch finishes the functions that may have no argument, take
// two, or insist on integers. What remains is assumed to have a number as its first argument, so a
// function without one has to return from the first switch.
void TExpressionVerifier::VerifyNumericFunction(TExpToken& token) {
  VerifyArguments(token);
  const TExpOperator op = token.TokenOperator;
  switch (op) {
    case eoPI:
      return SetResult(token, dtFloat);
    case eoRAND:
      if (!token.ArgumentExpTokens.empty()) CheckIntegerTypes(Argument(token, 0));
      return SetResult(token, dtFloat);
    case eoMOD: {
      const TExpToken& dividend = Argument(token, 0);
      const TExpToken& divisor = Argument(token, 1);
      CheckIntegerTypes(dividend);
      CheckIntegerTypes(divisor);
      // One LargeInt operand is enough to make the result a LargeInt; SmallInt and Word operands
      // give an Integer.
      const bool large = dividend.DataType == dtLargeInt || divisor.DataType == dtLargeInt;
      return SetResult(token, large ? dtLargeInt : dtInteger);
    }
    case eoATAN2:
    case eoPOWER:
      CheckNumericTypes(Argument(token, 0));
      CheckNumericTypes(Argument(token, 1));
      return SetResult(token, dtFloat);
    default:
      break;
  }
  const TExpToken& number = Argument(token, 0);
  CheckNumericTypes(number);
  switch (op) {
    case eoABS:
      return SetResultLike(token, number);
    case eoROUND:
    case eoTRUNCATE:
      if (token.ArgumentExpTokens.size() > 1) CheckIntegerTypes(Argument(token, 1));
      // The result keeps the type, size and decimals of the number whatever digit count is asked
      // for, so rounding a BCD gives a BCD with the same decimals.
      return SetResultLike(token, number);
    case eoCEILING:
    case eoFLOOR:
      // The whole part of a Float or BCD can exceed the Integer range, so the result is a LargeInt
      // even for small arguments.
      return SetResult(token, dtLargeInt);
    case eoSIGN:
    case eoMSECSYEARS:
    case eoMSECSDAYS:
    case eoMSECSHOURS:
    case eoMSECSMINS:
    case eoMSECSSECS:
    case eoMSECSMSECS:
      return SetResult(token, dtInteger);
    default:  // the float functions
      return SetResult(token, dtFloat);
  }
}

// Accepts a date or time value, or a string constant in ANSI form. Such a constant is converted
// once, here, and the argument token is changed for good, so later code meets a date or time value
// and no text.
void TExpressionVerifier::VerifyExtract(TExpToken& token) {
  TExpToken& value = Argument(token, 0);
  VerifyExpToken(&value, &token);
  if (value.DataType == dtString && value.TokenType == etCONST && !value.IsNull) {
    const std::string_view text(value.Value());
    // The three ANSI forms are tried in turn, and the one that matches tells the converter which
    // type to produce. 0 means that none did.
    uint8_t type = 0;
    if (IsAnsiDateStr(text))
      type = dtDate;
    else if (IsAnsiTimeStr(text))
      type = dtTime;
    else if (IsAnsiDateTimeStr(text))
      type = dtTimeStamp;
    if (type == 0) ExpectedTypesError(value, verifier_rules::kDateTimes);
    // The conversion overwrites the text inside the token. The new type has to be set directly
    // afterwards, because until then the token still declares a String over bytes that are no
    // longer text.
    TextToDateTimeValue(value.Value(), type);
    SetResult(value, type);
  }
  CheckDateTimeTypes(value);
  SetResult(token, dtInteger);
}

// Handles the functions that yield one of several arguments. VerifyArguments runs first, so nested
// CASE parts already carry their types when the CASE token itself is reached.
void TExpressionVerifier::VerifyBranchFunction(TExpToken& token) {
  VerifyArguments(token);
  switch (token.TokenOperator) {
    case eoIF:
      CheckBooleanTypes(Argument(token, 0));
      // Argument 0 is the condition, so the branches that must agree in type start at index 1.
      return SetBranchResultType(token, "IF", 1);
    case eoIFNULL:
      // The tested argument 0 is left out: its type is not compared with the others and has no
      // influence on the result.
      return SetBranchResultType(token, "IFNULL", 1);
    case eoCOALESCE:
      return SetBranchResultType(token, "COALESCE", 0);
    case eoNULLIF: {
      Argument(token, 1);
      SetBranchResultType(token, "NULLIF", 0);
      // The evaluator's scratch value for comparing the two arguments.
      TExpTokenTreePtr scratch(new TExpToken);
      scratch->UpperExpToken = &token;
      // The scratch is attached after SetBranchResultType has run, since that method treats every
      // argument from its start index on as a branch. release() passes ownership to the argument
      // list.
      SetBooleanValue(*scratch, false);
      token.SetArgumentExpToken(2, nullptr);
      token.SetArgumentExpToken(2, scratch.release());
      return;
    }
    case eoCASE: {
      // Argument 1 has been given its common type by the time control arrives here, so CASE copies
      // it without comparing branches again.
      const TExpToken& results = Argument(token, 1);
      return SetResult(token, results.DataType, results.SubType, results.DataSize(),
                       results.DataDecimals);
    }
    case eoCASEOPTION:
      // Each condition may be a Boolean or an integer. The token receives no result type of its
      // own.
      for (size_t i = 0; i < token.ArgumentExpTokens.size(); ++i)
        CheckBooleanTypes(Argument(token, i));
      return;
    default:  // eoCASERESULT
      return SetBranchResultType(token, "CASE..THEN", 0);
  }
}

// Finds one type for the arguments from index first onwards. It makes neighbouring arguments
// compatible, converting date literals on the way, and then picks the widest. name is used in the
// error text and nowhere else.
void TExpressionVerifier::SetBranchResultType(TExpToken& token, std::string_view name,
                                              size_t first) {
  const size_t count = token.ArgumentExpTokens.size();
  const TExpToken& firstArgument = Argument(token, first);
  bool typed = false;
  // At least one branch must be something other than a NULL constant, otherwise there is nothing
  // to take a type from.
  for (size_t i = first; i < count; ++i) typed = typed || !IsNullConstant(Argument(token, i));
  if (!typed)
    GeneralError(firstArgument, "At least one of the " + std::string(name) +
                                    " expression arguments must be a non-NULL value");
  const bool allowUnknown = FAllowUnknownTypes;
  // Untyped arguments are let through while the pairs are compared, so that a NULL branch fits
  // beside any type. The earlier setting returns after the loop, since the flag is shared by all
  // checks of the verifier.
  FAllowUnknownTypes = true;
  for (size_t i = first; i + 1 < count; ++i) {
    TExpToken& earlier = Argument(token, i);
    TExpToken& later = Argument(token, i + 1);
    // Called in both directions because the literal may stand on either side of the date: a date
    // column before a string constant, or after it. It must precede the type check, which would
    // see a String beside a Date.
    VerifyDateTimeLiteral(earlier, later);
    VerifyDateTimeLiteral(later, earlier);
    CheckArgumentTypes(earlier.DataType, earlier.SubType, later);
  }
  FAllowUnknownTypes = allowUnknown;
  SetResult(token, firstArgument.DataType, firstArgument.SubType, firstArgument.DataSize(),
            firstArgument.DataDecimals);
  for (size_t i = first + 1; i < count; ++i) {
    const TExpToken& later = Argument(token, i);
    // Compares with the running result, so the largest size so far wins and brings its whole type
    // along: SmallInt, Integer and Float have sizes 2, 4 and 8 and give Float. More decimals win
    // as well. On a tie the earlier argument stays.
    if (later.DataSize() > token.DataSize() || later.DataDecimals > token.DataDecimals)
      SetResult(token, later.DataType, later.SubType, later.DataSize(), later.DataDecimals);
  }
  TransformBooleanToken(token);
}

// The argument names a table and must be a constant text, because the table is looked at during
// verification and not for each row.
void TExpressionVerifier::VerifyIdentityFunction(TExpToken& token) {
  TExpToken& table = Argument(token, 0);
  VerifyExpToken(&table, &token);
  CheckConstantTokenType(table);
  CheckStringTypes(table);
  SetResult(token, dtInteger);
  // FQuery may be null; the result type is set either way, but there is then no query to register
  // the table with.
  if (token.DataSource == nullptr && FQuery != nullptr && !table.IsNull)
    FQuery->AddIdentitySourceTable(token, table.Value());
}

// Looks the function up by the token's text and checks the arguments against its declared
// parameters. The result type is not derived from the arguments; the token keeps the one it
// carries.
void TExpressionVerifier::VerifyCustomFunction(TExpToken& token) {
  const TFunctionDefinition* definition =
      GetDataEngine()->GetFunctionDefinitionByName(token.TokenLiteral);
  if (definition == nullptr) ExpectedTokenTypesError(token, {etFUNC});
  for (uint8_t i = 0; i < definition->ParamCount; ++i) {
    TExpToken& argument = Argument(token, i);
    VerifyExpToken(&argument, &token);
    const TFunctionParamDefinition& param = definition->ParamDefinitions[i];
    // The declared parameter plays the part of the first value, so the same tolerance applies as
    // between CASE branches: a Float parameter takes any numeric type. A parameter of type 0
    // accepts everything.
    CheckArgumentTypes(param.DataType, param.SubType, argument);
  }
  TransformBooleanToken(token);
}

// Gives a data type its size. Argument 0 is the value being cast, 1 the length and 2 the scale;
// any of them may be absent. For CAST the source has been verified by then, so its size can stand
// in for a missing length.
void TExpressionVerifier::VerifyDataTypeToken(TExpToken& token) {
  const TExpToken* source = token.GetArgumentExpToken(0);
  TExpToken* length = token.GetArgumentExpToken(1);
  // Reads a length or scale, which must be an integer constant because sizes are fixed before any
  // row is read. A NULL constant yields 0, which the length checks of String and byte types
  // reject.
  auto lengthValue = [&](TExpToken& argument) {
    VerifyExpToken(&argument, &token);
    CheckConstantTokenType(argument);
    CheckIntegerTypes(argument);
    int64_t value = 0;
    IntegerConstant(argument, value);
    return value;
  };
  auto lengthError = [&](const TExpToken& at) {
    GeneralError(at, "Length argument must be greater than 0 and less than or equal to " +
                         std::to_string(kMaxLengthArgument));
  };
  switch (token.DataType) {
    case dtString: {
      if (token.SubType == stGUID) {
        // The size of a GUID is fixed, so a length argument is not even looked at.
        token.SetDataSize(39);
      } else if (length != nullptr) {
        const int64_t n = lengthValue(*length);
        // The limit applies to bytes and the stored size to characters: a wide String of 256 uses
        // 512 units and passes with size 257, while 257 needs 514 and fails.
        const int64_t units = token.SubType == stWideChar ? 2 * n : n;
        if (units < 1 || units > kMaxLengthArgument) lengthError(*length);
        token.SetDataSize(static_cast<int32_t>(n + 1));
      } else {
        // Without a length the String is as large as its source, terminator included.
        token.SetDataSize(source != nullptr ? source->DataSize() : 10);
      }
      break;
    }
    case dtBCD: {
      token.SetDataSize(34);
      TExpToken* scale = token.GetArgumentExpToken(2);
      // Decimals are taken when length and scale are both present; otherwise DataDecimals stays as
      // it was.
      if (length != nullptr && scale != nullptr) {
        // Called for its checks alone: the length must be an integer constant, but its value does
        // not change the fixed BCD size.
        lengthValue(*length);
        const int64_t decimals = lengthValue(*scale);
        if (decimals < 0 || decimals > kMaxScaleArgument)
          GeneralError(*scale,
                       "Scale argument must be an integer less than or equal to 4 but greater "
                       "than or equal to 0");
        token.DataDecimals = static_cast<uint8_t>(decimals);
      }
      break;
    }
    case dtBlob:
      if (source != nullptr) token.SetDataSize(source->DataSize());
      break;
    case dtBytes:
    case dtVarBytes: {
      int64_t size = 10;
      if (length != nullptr)
        size = lengthValue(*length);
      else if (source != nullptr)
        size = source->DataSize();
      // The limit also covers a size inherited from the source, so a source of 600 without a
      // length is refused. The error then points at the type itself, as there is no length to
      // point at.
      if (size < 1 || size > kMaxLengthArgument) lengthError(length != nullptr ? *length : token);
      // Byte values have no terminator, so unlike a String the size equals the length.
      token.SetDataSize(static_cast<int32_t>(size));
      break;
    }
    default:
      token.SetDataSize(GetDefaultDataSize(token.DataType, token.SubType));
      break;
  }
}

}  // namespace arca
