// EvaluateExpression: the value of a verified expression tree for one record. Cursor filters and
// computed fields, the filter optimiser and every expression of SQL evaluate through it.
//
// Each node's result goes into the node's own value buffer (Value, IsNull), so after a call the
// root holds the result and every inner node its intermediate value. Types, subtypes and sizes
// are those the verifier set; the evaluator writes into them, resizing only text and BLOB values.
//
// NULL rules: two NULLs compare equal; a NULL against a value is false for every comparison but
// <>; NOT, AND and OR look only at the stored values; arithmetic with a NULL gives NULL; division
// or MOD by zero gives NULL. Text comparisons, LIKE and UPPER/LOWER use the locale id given (0:
// byte order). A comparison result is never NULL; AND and OR skip their right operand when the
// left decides, IN stops at the first match and BETWEEN skips its upper test when the lower fails.
//
// Failures: a field node evaluated without a field callback raises ARCA_SQLPARSE "Internal
// error: Column "<name>" specified illegally". Math functions outside their domain, failing
// conversions and failing custom functions give NULL. Exceptions of the field callback and of a
// sub-query pass through unchanged; the values already written into the tree stay.
#pragma once

#include <cstdint>
#include <string_view>

#include "dbengine/expr/exp_token.h"

namespace arca {

// Loads a field node's current value into its buffer and sets IsNull (a String resized to the
// text length + 1; a Memo to its content + 1 with a terminating NUL).
using pEvaluateFieldCallback = void (*)(void* ClientData, const void* RecordData,
                                        TExpToken* FieldToken);

// recordBuffer and callbackOwner are passed to the field callback unchanged; the callback may be
// null for a tree without fields.
void EvaluateExpression(TExpToken* token, const void* recordBuffer, void* callbackOwner,
                        int32_t localeID, pEvaluateFieldCallback fieldCallback);

// eoNOT, eoMINUS or eoPLUS of the operand into result.
void ApplyUnaryOperator(TExpOperator op, const TExpToken& operand, TExpToken& result);

// A comparison, AND, OR or arithmetic operator of two evaluated operands into result, by the
// operands' types and the result type; any other operator leaves result unchanged.
void ApplyBinaryOperator(TExpOperator op, const TExpToken& left, const TExpToken& right,
                         int32_t localeID, TExpToken& result);

// Equality or inequality of two String or BLOB values, on at most partialLength characters (0:
// whole texts), ignoring case when asked; other operators write nothing.
void ApplyStringCompare(TExpOperator op, int32_t partialLength, bool caseInsensitive,
                        int32_t localeID, TExpToken& result, const TExpToken& right,
                        const TExpToken& left);

// The EXTRACT part of the target's operator from the evaluated Date, Time or Timestamp source.
void EvaluateExtract(const TExpToken& source, TExpToken& target);

// Target takes source's value converted to target's type and size; a value that does not convert
// makes target NULL.
void AssignConvertedValue(TExpToken& target, const TExpToken& source);

// Evaluates the arguments of a custom-function node and calls the engine's function hook.
void CallCustomFunction(TExpToken* token, const void* recordBuffer, void* callbackOwner,
                        int32_t localeID, pEvaluateFieldCallback fieldCallback);

// The aggregate operator of a name (SUM, RUNSUM, AVG, STDDEV, MIN, MAX, COUNT, LIST, ignoring
// case); eoNOTDEFINED for any other name.
TExpOperator AggregateOperatorFromName(std::string_view name);

}  // namespace arca
