// Aggregate values of group rows: start values, folding a row into its group, the finish of
// averages and standard deviations, expressions over aggregates, running sums and HAVING.
//
// A STDDEV column keeps, while rows are folded, the sum of squared deviations from the mean, its
// sum column the running mean and its count column the count (the pairwise update of Chan and
// others), so that equal values give exactly 0 and no square root of a negative number is taken.
// An AVG whose sum is a 32-bit type keeps its sum in a floating helper column, which does not
// overflow where the column's own type would.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "dbengine/expr/expression_evaluator.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/sql/select_rows.h"
#include "dbengine/sql/statement_model.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/values/bcd.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"
#include "dbengine/storage/values/value_convert.h"

namespace arca {

namespace {

// The most bytes ReadValue takes from one field.
constexpr size_t kValueRoom = 1024;

// One column value held outside its row. A new one counts as NULL, which ApplyRunningSums uses for
// totals that have not started; Store fills the bytes but leaves IsNull alone.
struct TRowValue {
  uint8_t Bytes[kValueRoom];
  bool IsNull = true;
};

// The zero byte after the value ends a string, which CompareValues hands on as a C string without
// a length.
TRowValue ReadValue(TDataCursor& Result, uint16_t Number, std::span<uint8_t> Row) {
  TRowValue value;
  const TFieldDefinition& field = *Result.GetFieldDefinition(Number);
  const size_t size = std::min<size_t>(field.DataSize, kValueRoom);
  // The value and a zero byte after it: the rest of the room is never read.
  std::memset(value.Bytes, 0, std::min(size + 1, kValueRoom));
  bool blank = true;
  Result.GetField(Number, Row, std::span<uint8_t>(value.Bytes, size), blank);
  value.IsNull = blank;
  return value;
}

// The length comes from the field definition, not from the caller, so Bytes must point to at least
// DataSize readable bytes.
void WriteValue(TDataCursor& Result, uint16_t Number, std::span<uint8_t> Row, const void* Bytes) {
  const TFieldDefinition& field = *Result.GetFieldDefinition(Number);
  Result.PutField(Number, Row,
                  std::span<const uint8_t>(static_cast<const uint8_t*>(Bytes), field.DataSize),
                  false, false);
}

// An empty span in place of the value bytes is what marks the field as NULL.
void WriteNull(TDataCursor& Result, uint16_t Number, std::span<uint8_t> Row) {
  Result.PutField(Number, Row, {}, false, false);
}

template <typename T>
T Load(const TRowValue& value) {
  return LoadFieldValue<T>(value.Bytes);
}

template <typename T>
void Store(TRowValue& value, T number) {
  StoreFieldValue<T>(value.Bytes, number);
}

// Both values must be non-NULL; callers test that first. Types without a case, such as dtSmallInt
// and dtWord, leave Sum unchanged.
void Add(uint8_t Type, uint8_t Decimals, TRowValue& Sum, const TRowValue& Value) {
  switch (Type) {
    case dtDate:
    case dtInteger:
    case dtTime:
      // Signed overflow is undefined in C++, so the addition is done unsigned and wraps:
      // 2147483647 + 1 gives -2147483648.
      Store<int32_t>(Sum, static_cast<int32_t>(static_cast<uint32_t>(Load<int32_t>(Sum)) +
                                               static_cast<uint32_t>(Load<int32_t>(Value))));
      break;
    case dtFloat:
    case dtTimeStamp:
      Store<double>(Sum, Load<double>(Sum) + Load<double>(Value));
      break;
    case dtBCD:
      // Decimals are added as scaled 64-bit integers, with no binary rounding, and converted back
      // with the column's number of decimals.
      CurrencyToBcdField(Decimals, Sum.Bytes,
                         BcdFieldToCurrency(Sum.Bytes) + BcdFieldToCurrency(Value.Bytes));
      break;
    case dtLargeInt:
      Store<int64_t>(Sum, static_cast<int64_t>(static_cast<uint64_t>(Load<int64_t>(Sum)) +
                                               static_cast<uint64_t>(Load<int64_t>(Value))));
      break;
    default:
      break;
  }
}

// -1, 0 or 1; 0 for types without an order.
int CompareValues(uint8_t Type, int32_t LocaleID, const TRowValue& A, const TRowValue& B) {
  // A NaN is neither less nor greater, so it compares as 0, and MIN and MAX then keep the value
  // they already have.
  auto sign = [](auto a, auto b) { return a < b ? -1 : (a > b ? 1 : 0); };
  switch (Type) {
    case dtString:
      return LocaleCompareStr(LocaleID, reinterpret_cast<const char*>(A.Bytes),
                              reinterpret_cast<const char*>(B.Bytes), 0, false);
    case dtSmallInt:
      return sign(Load<int16_t>(A), Load<int16_t>(B));
    case dtWord:
      return sign(Load<uint16_t>(A), Load<uint16_t>(B));
    case dtDate:
    case dtInteger:
    case dtTime:
      return sign(Load<int32_t>(A), Load<int32_t>(B));
    case dtLargeInt:
      return sign(Load<int64_t>(A), Load<int64_t>(B));
    case dtFloat:
    case dtTimeStamp:
      return sign(Load<double>(A), Load<double>(B));
    case dtBCD:
      return sign(BcdFieldToCurrency(A.Bytes), BcdFieldToCurrency(B.Bytes));
    default:
      return 0;
  }
}

// Appends the separator and the new row's text to the group row's LIST value.
void AppendListValue(TDataCursor& Result, const TResultField& Column, std::span<uint8_t> NewRow,
                     std::span<uint8_t> GroupRow) {
  // The group's blob is extended at its end, so the list follows the order in which rows are
  // folded.
  const uint16_t number = Column.FResultNum;
  bool blank = true;
  // The empty span asks for the NULL flag only. A NULL adds neither text nor separator.
  Result.GetField(number, NewRow, {}, blank);
  if (blank) return;
  int32_t size = 0;
  if (!Result.ValidBlobHandle(number, NewRow, false))
    Result.OpenBlob(number, NewRow, TDataCursor::kBlobOpenRead, false, false, size);
  Result.GetBlobSize(number, NewRow, size, false);
  // Separator and value are put in one buffer so that a single write appends both. With "," and
  // the new text "b", the buffer holds ",b".
  std::vector<uint8_t> text(Column.FListSeparator.begin(), Column.FListSeparator.end());
  const size_t start = text.size();
  text.resize(start + static_cast<size_t>(std::max(size, 0)));
  int32_t read = 0;
  if (size > 0) Result.GetBlob(number, NewRow, 0, text.data() + start, size, read, false);
  bool groupBlank = true;
  Result.GetField(number, GroupRow, {}, groupBlank);
  int32_t groupSize = 0;
  if (!Result.ValidBlobHandle(number, GroupRow, false))
    Result.OpenBlob(number, GroupRow, TDataCursor::kBlobOpenReadWrite, false, false, groupSize);
  Result.GetBlobSize(number, GroupRow, groupSize, false);
  // With nothing in the group yet, the write starts behind the separator. Group "a" plus ",b"
  // gives "a,b", while an empty group gives "b". A first value that is an empty text counts as
  // nothing too, so no comma follows it.
  const size_t skip = groupBlank || groupSize == 0 ? start : 0;
  Result.PutBlob(number, GroupRow, groupSize, text.data() + skip,
                 static_cast<int32_t>(text.size() - skip), false);
}

// Merges two partial results, each made of a count, a mean and a sum of squared deviations. A new
// row is a group of one: count 1, its value as the mean, deviations 0.
void FoldStdDev(TDataCursor& Result, const TResultField& Column, std::span<uint8_t> NewRow,
                std::span<uint8_t> GroupRow) {
  const TRowValue newCount = ReadValue(Result, Column.FCountNum, NewRow);
  // A NULL count means that the row had no value for this column, so the group keeps its three
  // numbers.
  if (newCount.IsNull) return;
  const TRowValue groupCount = ReadValue(Result, Column.FCountNum, GroupRow);
  // The first value of the group has nothing to merge with, so all three columns are copied
  // together. They must stay in step, because the count alone decides whether the others are used.
  if (groupCount.IsNull) {
    for (uint16_t number : {Column.FResultNum, Column.FSumNum, Column.FCountNum}) {
      const TRowValue value = ReadValue(Result, number, NewRow);
      WriteValue(Result, number, GroupRow, value.Bytes);
    }
    return;
  }
  const double na = Load<int32_t>(groupCount);
  const double nb = Load<int32_t>(newCount);
  // The old mean and deviations are all read before the first write, since the update of the
  // deviations needs the old means.
  const double meanA = Load<double>(ReadValue(Result, Column.FSumNum, GroupRow));
  const double meanB = Load<double>(ReadValue(Result, Column.FSumNum, NewRow));
  const double m2a = Load<double>(ReadValue(Result, Column.FResultNum, GroupRow));
  const double m2b = Load<double>(ReadValue(Result, Column.FResultNum, NewRow));
  const double n = na + nb;
  const double delta = meanB - meanA;
  TRowValue value;
  // For the values 2 and 4, na and nb are 1 and delta is 2. The mean becomes 2 + 2 * 1 / 2 = 3 and
  // the deviations 0 + 0 + 4 * 1 * 1 / 2 = 2. FinishAverages then gives the square root of 2 / 1,
  // about 1.414.
  Store<double>(value, meanA + delta * nb / n);
  WriteValue(Result, Column.FSumNum, GroupRow, value.Bytes);
  Store<double>(value, m2a + m2b + delta * delta * na * nb / n);
  WriteValue(Result, Column.FResultNum, GroupRow, value.Bytes);
  Store<int32_t>(value, static_cast<int32_t>(n));
  WriteValue(Result, Column.FCountNum, GroupRow, value.Bytes);
}

// The bytes a sum of Type takes: 4 or 8 for the types added in place, else 0.
uint16_t InPlaceSumSize(uint8_t Type) {
  switch (Type) {
    case dtDate:
    case dtInteger:
    case dtTime:
      return 4;
    case dtFloat:
    case dtTimeStamp:
    case dtLargeInt:
      return 8;
    // dtBCD lands here because its sum needs a conversion, so it takes the slower path through
    // Add.
    default:
      return 0;
  }
}

// The sum folded straight in the rows' bytes, as Add and WriteValue would: for a plain column of
// a table without computed columns whose stored type is the sum's. False when it does not apply.
bool FoldSumInPlace(TDataCursor& Result, uint16_t Number, uint8_t Type, std::span<uint8_t> NewRow,
                    std::span<uint8_t> GroupRow) {
  // A shortcut for FoldSum that avoids copying through TRowValue. All conditions are tested before
  // a byte changes, so after a false the caller can start afresh.
  const uint16_t size = InPlaceSumSize(Type);
  if (size == 0 || Result.HasExpressionFields()) return false;
  const TFieldDefinition& field = *Result.GetFieldDefinition(Number);
  if (field.ExpressionField || field.FieldNum < 1 || field.DataSize != size ||
      InPlaceSumSize(field.DataType) != size)
    return false;
  // A stored field is one marker byte followed by the value. A 4-byte field at offset 10 has its
  // marker at 10 and its value at 11 to 14, so end is 15 and both rows must be that long.
  const size_t end = size_t(field.Offset) + size + 1;
  if (end > NewRow.size() || end > GroupRow.size()) return false;
  const uint8_t* value = NewRow.data() + field.Offset;
  // Marker 0 means NULL. True is still right here, as there is nothing to add and the slower path
  // would not change the group either.
  if (value[0] == 0) return true;
  uint8_t* sum = GroupRow.data() + field.Offset;
  if (sum[0] == 0) {
    // The first value of the group is copied together with its marker, which is then set to 1
    // whatever nonzero value it had.
    std::memcpy(sum, value, size + 1u);
    sum[0] = 1;
    return true;
  }
  switch (Type) {
    case dtFloat:
    case dtTimeStamp:
      StoreFieldValue<double>(sum + 1,
                              LoadFieldValue<double>(sum + 1) + LoadFieldValue<double>(value + 1));
      break;
    case dtLargeInt:
      StoreFieldValue<int64_t>(
          sum + 1, static_cast<int64_t>(static_cast<uint64_t>(LoadFieldValue<int64_t>(sum + 1)) +
                                        static_cast<uint64_t>(LoadFieldValue<int64_t>(value + 1))));
      break;
    // Only the 4-byte types get this far, because types with size 0 were turned away at the top.
    default:
      StoreFieldValue<int32_t>(
          sum + 1, static_cast<int32_t>(static_cast<uint32_t>(LoadFieldValue<int32_t>(sum + 1)) +
                                        static_cast<uint32_t>(LoadFieldValue<int32_t>(value + 1))));
      break;
  }
  return true;
}

// The sum of a helper or value column of NewRow folded into GroupRow.
void FoldSum(TDataCursor& Result, uint16_t Number, uint8_t Type, uint8_t Decimals,
             std::span<uint8_t> NewRow, std::span<uint8_t> GroupRow) {
  // The slower path below has to give the same result as the shortcut. In both, NULLs are skipped
  // and the first value is copied, so a sum over nothing but NULLs stays NULL and does not become
  // 0.
  if (FoldSumInPlace(Result, Number, Type, NewRow, GroupRow)) return;
  const TRowValue value = ReadValue(Result, Number, NewRow);
  if (value.IsNull) return;
  TRowValue sum = ReadValue(Result, Number, GroupRow);
  if (sum.IsNull) {
    WriteValue(Result, Number, GroupRow, value.Bytes);
    return;
  }
  Add(Type, Decimals, sum, value);
  WriteValue(Result, Number, GroupRow, sum.Bytes);
}

}  // namespace

// Gives the value a column has when its group consists of one row, so that AccumulateRow can merge
// rows without treating the first one differently.
void InitialAggregateValue(const TResultField& Column, const uint8_t* Value, uint8_t* Target) {
  switch (Column.FCalculationType) {
    case rcCount:
      // The value does not matter for a count. One row counts 1, and folding adds these ones up.
      StoreFieldValue<int32_t>(Target, 1);
      return;
    case rcSum:
    case rcRunSum:
    case rcAvg:
    case rcStdDev:
    case rcStdDevSum: {
      // The source value is copied first and then converted where it lies. Target therefore needs
      // room for the source as well as for the result, with up to 64 bytes copied.
      std::memcpy(Target, Value, std::min<size_t>(Column.FDataSize, 64));
      // STDDEV works in floating point whatever type the argument has; the other kinds use the
      // column's result type.
      const uint8_t target = Column.FCalculationType == rcStdDev ? dtFloat : Column.FResultDataType;
      if (Column.FDataType == dtInteger && target == dtLargeInt && Column.FResultDataSize == 8)
        // The common widening of a SUM, as the conversion does it.
        StoreFieldValue<int64_t>(Target, LoadFieldValue<int32_t>(Target));
      else if (Column.FDataType != target)
        ConvertFieldValue(Column.FDataType, Column.FDataSize, Column.FDataDecimals, target,
                          target == dtFloat ? 8 : Column.FResultDataSize,
                          Column.FResultDataDecimals, Target);
      // A STDDEV column starts as the sum of squared deviations of one value.
      if (Column.FCalculationType == rcStdDev) StoreFieldValue<double>(Target, 0.0);
      return;
    }
    // MIN, MAX and the remaining kinds keep the source bytes as they are, with no conversion.
    default:
      std::memcpy(Target, Value, std::min<size_t>(Column.FDataSize, 64));
      return;
  }
}

// Merges a row into its group, column by column. Both rows have the layout of the result table,
// and NewRow already holds start values, so a count is added rather than incremented: 3 in the
// group and 1 in the new row give 4.
void AccumulateRow(TDataQuery& Query, std::span<uint8_t> NewRow, std::span<uint8_t> GroupRow) {
  TDataCursor& result = *Query.FResultTable;
  for (const auto& owned : Query.FResultFields) {
    const TResultField& column = *owned;
    const uint16_t number = column.FResultNum;
    const uint8_t type = column.FResultDataType;
    switch (column.FCalculationType) {
      // Plain columns and expressions over aggregates keep what the group row has. The latter are
      // filled in later by FillAggregateExpressions.
      case rcNone:
        break;
      case rcList:
        AppendListValue(result, column, NewRow, GroupRow);
        break;
      case rcStdDev:
        FoldStdDev(result, column, NewRow, GroupRow);
        break;
      case rcCount:
        FoldSum(result, number, dtInteger, 0, NewRow, GroupRow);
        break;
      case rcAvg:
        // The column's own sum is folded even when a helper sum exists. It may wrap, but
        // FinishAverages still needs its NULL flag to recognise a group without values.
        FoldSum(result, number, type, column.FResultDataDecimals, NewRow, GroupRow);
        FoldSum(result, column.FCountNum, dtInteger, 0, NewRow, GroupRow);
        if (column.FSumNum != 0) FoldSum(result, column.FSumNum, dtFloat, 0, NewRow, GroupRow);
        break;
      case rcSum:
      case rcRunSum:
        FoldSum(result, number, type, column.FResultDataDecimals, NewRow, GroupRow);
        break;
      case rcMin:
      case rcMax: {
        const TRowValue value = ReadValue(result, number, NewRow);
        // NULLs take no part in MIN and MAX; the result is NULL only while no value has been seen.
        if (value.IsNull) break;
        const TRowValue current = ReadValue(result, number, GroupRow);
        const int order = current.IsNull ? 0 : CompareValues(type, Query.FLocaleID, value, current);
        // The first value is taken without a comparison. After that only a strictly smaller or
        // larger one replaces it, so among texts that compare equal the earliest stays.
        if (current.IsNull || (column.FCalculationType == rcMin ? order < 0 : order > 0))
          WriteValue(result, number, GroupRow, value.Bytes);
        break;
      }
      default:
        break;
    }
  }
}

// Replaces the working values in the result columns with the final ones. Run it once per group
// row, after the last fold: a second run would divide an average again, and a later fold would add
// to a finished value.
void FinishAverages(TDataQuery& Query, std::span<uint8_t> Row) {
  TDataCursor& result = *Query.FResultTable;
  for (const auto& owned : Query.FResultFields) {
    const TResultField& column = *owned;
    if (column.FCalculationType == rcStdDev) {
      const TRowValue squares = ReadValue(result, column.FResultNum, Row);
      if (squares.IsNull) continue;
      const int32_t count = Load<int32_t>(ReadValue(result, column.FCountNum, Row));
      TRowValue value;
      // Divides by count - 1, the sample form, so a single value is given 0 instead of a division
      // by zero. The lower bound of 0 guards the square root.
      Store<double>(value, count <= 1 ? 0.0
                                      : std::sqrt(std::max(Load<double>(squares), 0.0) /
                                                  static_cast<double>(count - 1)));
      WriteValue(result, column.FResultNum, Row, value.Bytes);
      continue;
    }
    if (column.FCalculationType != rcAvg) continue;
    TRowValue sum = ReadValue(result, column.FResultNum, Row);
    // Without any value the average stays NULL.
    if (sum.IsNull) continue;
    const int32_t count = Load<int32_t>(ReadValue(result, column.FCountNum, Row));
    switch (column.FResultDataType) {
      case dtDate:
      case dtInteger:
      case dtTime: {
        // The floating helper is preferred because the 32-bit sum may have wrapped.
        const double total = column.FSumNum != 0
                                 ? Load<double>(ReadValue(result, column.FSumNum, Row))
                                 : static_cast<double>(Load<int32_t>(sum));
        // Rounds toward zero: a total of -7 over 2 rows is -3.5 and becomes -3.
        Store<int32_t>(sum, count == 0 ? 0 : static_cast<int32_t>(std::trunc(total / count)));
        break;
      }
      case dtFloat:
      case dtTimeStamp:
        Store<double>(sum, count == 0 ? 0.0 : Load<double>(sum) / count);
        break;
      case dtBCD: {
        const int64_t currency = BcdFieldToCurrency(sum.Bytes);
        int64_t average = 0;
        if (count != 0) {
          const int64_t quotient = currency / count;
          const int64_t remainder = currency % count;
          // Rounds halves away from zero, since integer division only cuts off. For -7 and a count
          // of 2, the quotient is -3 and the remainder -1; 2 * 1 >= 2 holds, so 1 is subtracted
          // and the average is -4.
          average = quotient + (2 * std::llabs(remainder) >= count ? (currency < 0 ? -1 : 1) : 0);
        }
        CurrencyToBcdField(column.FResultDataDecimals, sum.Bytes, average);
        break;
      }
      case dtLargeInt:
        // Integer division drops the fraction, so the result is cut toward zero as in the 32-bit
        // case, not rounded as for dtBCD.
        Store<int64_t>(sum, count == 0 ? 0 : Load<int64_t>(sum) / count);
        break;
      default:
        break;
    }
    WriteValue(result, column.FResultNum, Row, sum.Bytes);
  }
}

// Evaluates each expression on the finished row. Its calls are references to hidden columns by
// now, so FinishAverages must have run before, or an expression over AVG would read the plain sum.
void FillAggregateExpressions(TDataQuery& Query, std::span<uint8_t> Row) {
  TDataCursor& result = *Query.FResultTable;
  for (const auto& owned : Query.FResultFields) {
    const TResultField& column = *owned;
    if (!column.FIsAggregateExpression) continue;
    TExpToken* tree = column.FExpressionTokens;
    EvaluateExpression(tree, Row.data(), &Query, Query.FLocaleID,
                       &TDataQuery::ReadResultRowFieldValue);
    if (tree->IsNull) {
      WriteNull(result, column.FResultNum, Row);
      continue;
    }
    const bool text =
        tree->DataType == dtString || (tree->DataType == dtBlob && tree->SubType == stMemo);
    // The size of a text includes its closing zero byte, which must not be stored in a blob: "abc"
    // has size 4 and 3 bytes are written.
    const int32_t size = std::max(tree->DataSize() - (text ? 1 : 0), 0);
    if (column.FResultDataType == dtBlob) {
      int32_t opened = 0;
      result.OpenBlob(column.FResultNum, Row, TDataCursor::kBlobOpenReadWrite, false, false,
                      opened);
      // The old content goes first; otherwise a shorter text would keep the tail of a longer one.
      result.TruncateBlob(column.FResultNum, Row, 0, false);
      if (size > 0) result.PutBlob(column.FResultNum, Row, 0, tree->Value(), size, false);
      continue;
    }
    TRowValue value;
    // WriteValue copies the full width of the column, which can exceed the size of the
    // expression's value. The zeros fill the rest and end a text.
    std::memset(value.Bytes, 0, sizeof(value.Bytes));
    std::memcpy(value.Bytes, tree->Value(), std::min<size_t>(size_t(tree->DataSize()), 512));
    // Text is written as it is. Other types are converted in place when the expression and the
    // column differ.
    if (tree->DataType != column.FResultDataType && !text)
      ConvertFieldValue(tree->DataType, static_cast<uint16_t>(tree->DataSize()), tree->DataDecimals,
                        column.FResultDataType, column.FResultDataSize, column.FResultDataDecimals,
                        value.Bytes);
    WriteValue(result, column.FResultNum, Row, value.Bytes);
  }
}

// A query without HAVING keeps every group. The condition reads result columns, so the row must
// already have its final averages and expressions.
bool HavingHolds(TDataQuery& Query, std::span<uint8_t> Row) {
  TExpToken* having = Query.FHavingExpressionTokens;
  if (having == nullptr) return true;
  EvaluateExpression(having, Row.data(), &Query, Query.FLocaleID,
                     &TDataQuery::ReadResultRowFieldValue);
  // A condition that evaluates to NULL drops the group, just as false does.
  return !having->IsNull && LoadFieldValue<uint16_t>(having->Value()) != 0;
}

// Replaces each RUNSUM value by the total up to and including its row. The group rows must be
// complete first, and a second run would sum the sums.
void ApplyRunningSums(TDataQuery& Query) {
  TDataCursor& result = *Query.FResultTable;
  const uint8_t active = result.IndexPos();
  result.ForceRefresh();
  // The totals depend on the order of the scan, which index position 0 fixes whatever index was
  // active. The rows are also modified during the scan, and moving along an index on a changed
  // column could skip or repeat rows.
  result.SetIndexPos(0);
  std::vector<const TResultField*> columns;
  for (const auto& column : Query.FResultFields)
    if (column->FCalculationType == rcRunSum) columns.push_back(column.get());
  // One total for each entry of columns, at the same position. All start as NULL.
  std::vector<TRowValue> totals(columns.size());
  std::vector<uint8_t> row(result.RecordSize());
  result.SetToBegin();
  while (result.GetNextRecord(row) == 0) {
    for (size_t i = 0; i < columns.size(); ++i) {
      const TResultField& column = *columns[i];
      const TRowValue value = ReadValue(result, column.FResultNum, row);
      if (!value.IsNull) {
        // The first value starts the total, and a NULL row leaves it unchanged.
        if (totals[i].IsNull)
          totals[i] = value;
        else
          Add(column.FResultDataType, column.FResultDataDecimals, totals[i], value);
      }
      // A NULL row shows the total so far: 5, NULL, 3 becomes 5, 5, 8. Rows before the first value
      // stay NULL.
      if (totals[i].IsNull)
        WriteNull(result, column.FResultNum, row);
      else
        WriteValue(result, column.FResultNum, row, totals[i].Bytes);
    }
    // Written once per row, after all its running sums are in place.
    result.ModifyRecord(row, false, false, false);
  }
  // Gives the table back with the index that was active before.
  result.SetIndexPos(active);
}

}  // namespace arca
