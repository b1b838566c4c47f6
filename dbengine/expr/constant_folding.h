// The steps of folding a field-free sub-expression into a constant, and the folds of comparison
// and list constants that keep a condition's meaning exact (filter preparation's own parts).
#pragma once

#include <cstdint>

#include "dbengine/expr/exp_token.h"
#include "dbengine/expr/expression_evaluator.h"

namespace arca {

// A new constant holding source's value in source's own type; ParamExpToken is source.
TExpTokenTreePtr EvaluateRawConstant(TExpToken* source, const void* recordBuffer, int32_t localeID,
                                     pEvaluateFieldCallback fieldCallback, void* clientData);

// The constant takes the template's type, subtype, size and decimals, its value converted by
// ConvertConstantValue (InvalidValue when clamped); a String value, a NULL, or a value already of
// the template's type keeps its value.
void ConvertToTemplateType(TExpToken& constant, const TExpToken& templateToken);

// What a comparison of a value of the template's type with the constant answers for every row.
enum class TConstantAnswer : uint8_t { None, Always, Never };

// The constant side of "value op constant" for a value of the template's type, and the operator
// to compare it with, selecting exactly the rows that the unfolded comparison selects. A value
// with no exact counterpart in the template's type (a fraction against an integer or a date, a
// value outside the type's range) moves to the nearest one in the direction the operator needs,
// flagged InvalidValue when it was outside the range; = and <> of a constant that no value of
// the type can equal answer Never and Always. A constant that converts inexactly in any other
// way keeps its own type.
struct TComparedConstant {
  TExpTokenTreePtr Constant;
  TExpOperator Operator;
  TConstantAnswer Answer;
};
TComparedConstant FoldComparedConstant(TExpOperator op, const TExpToken& templateToken,
                                       TExpTokenTreePtr raw);

// An item of an IN list or a BETWEEN bound: converted to the template's type when that is exact,
// otherwise kept in its own type.
TExpTokenTreePtr FoldListedConstant(const TExpToken& templateToken, TExpTokenTreePtr raw);

}  // namespace arca
