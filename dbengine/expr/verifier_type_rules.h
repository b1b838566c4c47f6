// The sets of (type, subtype) pairs that the verifier's checks and operand rules accept.
#pragma once

#include "dbengine/expr/data_type_sets.h"
#include "dbengine/storage/values/data_types.h"

namespace arca::verifier_rules {

// Subtype lists.
inline constexpr std::initializer_list<uint8_t> kNone = {0};
// The 0 entry stands for a value without a subtype. Without it, a plain number would be missing
// from every set built on this list.
inline constexpr std::initializer_list<uint8_t> kNumberSubTypes = {0, stMoney, stAutoInc};
// Money is left out, so a set built on this list does not list a money subtype even for an integer
// type code.
inline constexpr std::initializer_list<uint8_t> kIntegerSubTypes = {0, stAutoInc};
inline constexpr std::initializer_list<uint8_t> kStringSubTypes = {0, stFixedChar, stGUID};

inline constexpr TDataTypeSet kIntegers{{dtSmallInt, dtInteger, dtWord, dtLargeInt},
                                        kIntegerSubTypes};
inline constexpr TDataTypeSet kNumerics{{dtSmallInt, dtInteger, dtFloat, dtBCD, dtWord, dtLargeInt},
                                        kNumberSubTypes};
// Takes the subtype 0 only, so this set is narrower than the boolean part of the two combined sets
// below.
inline constexpr TDataTypeSet kBooleans{{dtBoolean}, kNone};
inline constexpr TDataTypeSet kBooleansOrIntegers{
    {dtBoolean, dtSmallInt, dtInteger, dtWord, dtLargeInt}, kIntegerSubTypes};
// Built as a union because kNumerics already exists; booleans are given the number subtypes so
// that both halves list the same ones.
inline constexpr TDataTypeSet kBooleansOrNumerics =
    TDataTypeSet{{dtBoolean}, kNumberSubTypes} | kNumerics;
inline constexpr TDataTypeSet kDateTimes{{dtDate, dtTime, dtTimeStamp}, kNone};
inline constexpr TDataTypeSet kDatesOrTimestamps{{dtDate, dtTimeStamp}, kNone};
inline constexpr TDataTypeSet kTimes{{dtTime}, kNone};
inline constexpr TDataTypeSet kByteStrings{{dtBytes, dtVarBytes}, kNone};
// The date and time types carry the number subtypes here, while kDateTimes lists them with 0 only,
// so the two sets are not interchangeable.
inline constexpr TDataTypeSet kNumericDateTimes =
    kNumerics | TDataTypeSet{{dtDate, dtTime, dtTimeStamp}, kNumberSubTypes};
// Booleans, byte strings and blobs are absent, so a memo is not accepted where this set is used,
// although a string is.
inline constexpr TDataTypeSet kStringNumericDateTimes{
    {dtString, dtDate, dtSmallInt, dtInteger, dtFloat, dtBCD, dtTime, dtTimeStamp, dtWord,
     dtLargeInt},
    {0, stMoney, stAutoInc, stFixedChar, stGUID}};

// Texts: a String (none, FixedChar, GUID) or a Memo.
inline constexpr TDataTypeSet kPlainStrings{{dtString}, kStringSubTypes};
// There is no 0 in the list: a blob without a subtype is not a memo, and therefore not a text in
// kTexts either.
inline constexpr TDataTypeSet kMemos{{dtBlob}, {stMemo}};
inline constexpr TDataTypeSet kTexts = kPlainStrings | kMemos;
// Wider than kTexts, since a blob with subtype 0 is listed too. Graphic blobs stay out.
inline constexpr TDataTypeSet kStringsOrBlobs{{dtString, dtBlob}, {0, stMemo, stFixedChar, stGUID}};
inline constexpr TDataTypeSet kBlobs{{dtBlob}, {0, stMemo, stGraphic}};

// Every type code that names a type.
inline constexpr TDataTypeSet kKnownTypes{
    {dtString, dtDate, dtBlob, dtBoolean, dtSmallInt, dtInteger, dtFloat, dtBCD, dtBytes, dtTime,
     dtTimeStamp, dtWord, dtVarBytes, dtLargeInt},
    {0, stMoney, stMemo, stGraphic, stAutoInc, stFixedChar, stGUID}};

// Left operands of the operators.
inline constexpr TDataTypeSet kEqualityOperands = kKnownTypes;
// Booleans and byte strings have no order.
inline constexpr TDataTypeSet kOrderingOperands{
    {dtString, dtDate, dtBlob, dtSmallInt, dtInteger, dtFloat, dtBCD, dtTime, dtTimeStamp, dtWord,
     dtLargeInt},
    {0, stMoney, stMemo, stAutoInc, stFixedChar, stGUID}};
// Differs from kOrderingOperands by stGraphic alone: a graphic blob may stand on the left of an
// addition but has no order.
inline constexpr TDataTypeSet kAddOperands{
    {dtString, dtDate, dtBlob, dtSmallInt, dtInteger, dtFloat, dtBCD, dtTime, dtTimeStamp, dtWord,
     dtLargeInt},
    {0, stMoney, stMemo, stGraphic, stAutoInc, stFixedChar, stGUID}};
// Strings and blobs, which addition takes, are absent here.
inline constexpr TDataTypeSet kSubtractOperands{
    {dtDate, dtSmallInt, dtInteger, dtFloat, dtBCD, dtTime, dtTimeStamp, dtWord, dtLargeInt},
    kNumberSubTypes};

// Right operands of subtraction by the left type.
inline constexpr TDataTypeSet kDatesOrIntegers = kIntegers | TDataTypeSet{{dtDate}, kNone};
// Each left type has its own set. A time takes a time or an integer, a date takes a date or an
// integer, and only the timestamp set below mixes all three date and time types.
inline constexpr TDataTypeSet kTimesOrIntegers = kIntegers | kTimes;
inline constexpr TDataTypeSet kTimestampSubtrahends = kIntegers | kDateTimes;

// Sources of CAST by the target type.
inline constexpr TDataTypeSet kCastToDate{{dtString, dtDate, dtBytes, dtTimeStamp, dtVarBytes},
                                          {0, stFixedChar}};
// Dates and times are no source for a number, and stGUID is missing, so a GUID string is not one
// either.
inline constexpr TDataTypeSet kCastToNumber{{dtString, dtBoolean, dtSmallInt, dtInteger, dtFloat,
                                             dtBCD, dtWord, dtLargeInt, dtBytes, dtVarBytes},
                                            {0, stMoney, stAutoInc, stFixedChar}};
// dtDate is absent here just as dtTime is absent from kCastToDate, because neither holds the
// other's part. The timestamp set accepts both.
inline constexpr TDataTypeSet kCastToTime{{dtString, dtBytes, dtTime, dtTimeStamp, dtVarBytes},
                                          {0, stFixedChar}};
inline constexpr TDataTypeSet kCastToTimestamp{
    {dtString, dtDate, dtBytes, dtTime, dtTimeStamp, dtVarBytes}, {0, stFixedChar}};

}  // namespace arca::verifier_rules
