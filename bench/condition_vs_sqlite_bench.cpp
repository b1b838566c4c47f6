// A three-term condition evaluated per record against SQLite evaluating the same WHERE over the
// same rows without an index (bench_tables.h rows: an integer, a text and a day number), in the
// same run. The engine prepares the condition as the SQL engine does (BuildFilterTokens) and
// evaluates it on each record image in memory through a field callback; SQLite counts the
// matching rows of an in-memory table with case-sensitive LIKE, so both select the same rows.
// Each side runs the scan kPasses times and reports the time per row.
//
// Sizes: ARCA_BENCH_ROWS (100000) rows.
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "bench/comparison_report.h"
#include "dbengine/components/arca_engine.h"
#include "dbengine/expr/expression_evaluator.h"
#include "dbengine/expr/expression_parser.h"
#include "dbengine/expr/expression_verifier.h"
#include "dbengine/expr/filter_preparation.h"
#include "dbengine/storage/values/data_types.h"

namespace arca_bench {
namespace {

using arca::TExpToken;

constexpr int kPasses = 20;
constexpr int32_t kTextSize = 61;

struct TCondition {
  const char* Workload;
  const char* Filter;  // the engine's text: NUM, TXT and DAY
  const char* Where;   // SQLite's
};

const TCondition kConditions[] = {
    {"integer, date, prefix LIKE", "NUM >= 100000 AND DAY < 738000 AND TXT LIKE 'b%'",
     "num >= 100000 AND day < 738000 AND txt LIKE 'b%'"},
    {"text range, BETWEEN, IN",
     "TXT >= 'm' AND NUM BETWEEN 1000 AND 900000 AND DAY IN (735000, 736000, 737000)",
     "txt >= 'm' AND num BETWEEN 1000 AND 900000 AND day IN (735000, 736000, 737000)"},
};

// A record image: a null-flag byte before each value; the day is its number, as in SQLite.
struct TRecord {
  char NumNull;
  int32_t Num;
  char DayNull;
  int32_t Day;
  char TextNull;
  char Text[kTextSize];
};

bool BindField(void*, TExpToken* field) {
  const std::string& name = field->FieldName;
  if (name == "NUM" || name == "DAY") {
    field->FieldNumber = name == "NUM" ? 1 : 2;
    field->DataType = arca::dtInteger;
    field->SetDataSize(4);
    return true;
  }
  if (name != "TXT") return false;
  field->FieldNumber = 3;
  field->DataType = arca::dtString;
  field->SetDataSize(kTextSize);
  return true;
}

void LoadField(void*, const void* recordData, TExpToken* field) {
  const auto& record = *static_cast<const TRecord*>(recordData);
  switch (field->FieldNumber) {
    case 1:
      std::memcpy(field->Value(), &record.Num, 4);
      field->IsNull = record.NumNull == 0;
      break;
    case 2:
      std::memcpy(field->Value(), &record.Day, 4);
      field->IsNull = record.DayNull == 0;
      break;
    default: {
      const size_t length = strnlen(record.Text, kTextSize);
      field->SetDataSize(static_cast<int32_t>(length) + 1);
      std::memcpy(field->Value(), record.Text, length + 1);
      field->IsNull = record.TextNull == 0;
      break;
    }
  }
}

std::vector<TRecord> RecordImages() {
  std::vector<TRecord> records;
  for (const TBenchRow& row : GenerateRows(EnvCount("ARCA_BENCH_ROWS", 100000))) {
    TRecord record{1, row.Number, 1, row.Day, 1, {}};
    std::memcpy(record.Text, row.Text.c_str(), std::min(row.Text.size() + 1, sizeof record.Text));
    records.push_back(record);
  }
  return records;
}

TMeasured EngineCondition(const TCondition& condition) {
  arca::InitializeEngineInstance();
  arca::GetEngineInstance()->SetActive(true);
  const std::vector<TRecord> records = RecordImages();
  arca::TExpressionParser parser(nullptr);
  parser.ErrorCode = arca::ARCA_SQLPARSE;
  parser.ErrorContext = "SQL statement";
  parser.SetExpression(condition.Filter, 1, 1);
  parser.NextToken();
  arca::TExpTokenTreePtr tree = parser.ParseExpression1({arca::pmAllowExtPredicates});
  arca::TExpressionVerifier verifier(nullptr);
  verifier.ErrorCode = arca::ARCA_SQLPARSE;
  verifier.ErrorContext = "SQL statement";
  verifier.SetFieldCallback(nullptr, &BindField);
  verifier.VerifyExpression(tree.get(), true, false);

  TMeasured measured;
  const auto start = std::chrono::steady_clock::now();
  arca::TExpTokenTreePtr prepared =
      arca::BuildFilterTokens(tree.get(), nullptr, &LoadField, true, false, 0);
  for (int pass = 0; pass < kPasses; ++pass) {
    for (const TRecord& record : records) {
      arca::EvaluateExpression(prepared.get(), &record, nullptr, 0, &LoadField);
      if (*reinterpret_cast<const uint16_t*>(prepared->Value()) != 0) ++measured.Checksum;
    }
  }
  measured.Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  measured.Operations = static_cast<int64_t>(records.size()) * kPasses;
  prepared.reset();
  tree.reset();
  arca::FinalizeEngineInstance();
  return measured;
}

TMeasured SqliteCondition(const TCondition& condition) {
  TSqliteDatabase database(":memory:", "OFF");
  database.Exec("PRAGMA case_sensitive_like=ON");
  CreateSqliteRowTable(database, false);
  database.Exec("BEGIN");
  {
    TSqliteStatement insert(database.Get(), "INSERT INTO rows (num, txt, day) VALUES (?, ?, ?)");
    for (const TBenchRow& row : GenerateRows(EnvCount("ARCA_BENCH_ROWS", 100000))) {
      insert.BindInt(1, row.Number);
      insert.BindText(2, row.Text);
      insert.BindInt(3, row.Day);
      insert.Step();
      insert.Reset();
    }
  }
  database.Exec("COMMIT");
  TSqliteStatement count(
      database.Get(), (std::string("SELECT count(*) FROM rows WHERE ") + condition.Where).c_str());
  TMeasured measured;
  const auto start = std::chrono::steady_clock::now();
  for (int pass = 0; pass < kPasses; ++pass) {
    count.Step();
    measured.Checksum += count.Int(0);
    count.Reset();
  }
  measured.Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  measured.Operations = static_cast<int64_t>(EnvCount("ARCA_BENCH_ROWS", 100000)) * kPasses;
  return measured;
}

}  // namespace

void RegisterConditionComparisons(TComparisonReport& Report) {
  for (const TCondition& condition : kConditions) {
    const TComparisonReport::TKey key{"condition per record", condition.Workload,
                                      "prepared / no index"};
    RegisterComparison(Report, key, TFigure::PerOperation, TSide::Engine,
                       [&condition] { return EngineCondition(condition); });
    RegisterComparison(Report, key, TFigure::PerOperation, TSide::Sqlite,
                       [&condition] { return SqliteCondition(condition); });
  }
}

}  // namespace arca_bench
