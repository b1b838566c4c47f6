// BuildFilterTokens: the evaluation copy of a verified condition that serves many records (cursor
// filters, SQL WHERE, join and scan conditions). Every sub-expression that reads no field is
// computed once and becomes a constant typed like the value it is compared with; text equalities
// become case-insensitive or prefix comparisons where the filter options or a trailing "*" ask
// for it; a LIKE with a plain prefix pattern becomes a prefix comparison.
//
// Preparation never changes which rows a condition selects, with one intended exception: with
// partial matching allowed, a text constant ending in "*" compares only the text before it. A
// constant that has no exact counterpart in the type it meets (a fraction against an integer or a
// date, a value outside a small type's range) adjusts the comparison instead: QTA >= 2.5 becomes
// QTA > 2, SMALLFIELD < 100000 becomes SMALLFIELD <= 32767 (the constant flagged InvalidValue),
// QTA = 5.7 becomes TRUE <> TRUE; in IN lists and BETWEEN bounds such a constant keeps its own
// type.
//
// The copy is new nodes owned by the caller; the verified tree is not changed, except for the
// values that evaluating its field-free parts writes into them. Errors raised while a field-free
// part is computed pass to the caller.
#pragma once

#include <cstdint>
#include <string_view>

#include "dbengine/expr/exp_token.h"
#include "dbengine/expr/expression_evaluator.h"

namespace arca {

// The prepared copy of token; null for a node of kind etCOMPARE, etTUPLE or etNULL (a tree is
// prepared once). clientData and fieldCallback go to the evaluation of field-free parts.
// noPartialMatch: a trailing "*" is an ordinary character; caseInsensitive: text equalities with
// a constant ignore case.
TExpTokenTreePtr BuildFilterTokens(TExpToken* token, void* clientData,
                                   pEvaluateFieldCallback fieldCallback, bool noPartialMatch,
                                   bool caseInsensitive, int32_t localeID);

// A new constant holding source's value (source evaluated without a record) converted to the
// type, subtype, size and decimals of templateToken; a String value, or one already of the
// template's type, is kept as it is. InvalidValue is set when the conversion clamped. Its
// ParamExpToken is source.
TExpTokenTreePtr EvaluateToConstant(const TExpToken& templateToken, TExpToken* source,
                                    const void* recordBuffer, int32_t localeID,
                                    pEvaluateFieldCallback fieldCallback, void* clientData);

// Converts a constant's value between the number, Boolean, Date and Timestamp types: Float and
// BCD are truncated toward zero into integers, values outside the target's range are clamped to
// it (invalid set), integers become Float or BCD, a Timestamp its Date and a Date its midnight.
// Any other pair leaves the target zero.
void ConvertConstantValue(uint8_t sourceType, const void* sourceValue, uint8_t targetType,
                          bool& invalid, void* targetBuffer, uint8_t targetDecimals);

// The text ends in a run of wildcard characters and holds no other unescaped wildcard (escape 0:
// none).
bool IsTrailingWildcard(std::string_view text, char wildcard, char escape);

}  // namespace arca
