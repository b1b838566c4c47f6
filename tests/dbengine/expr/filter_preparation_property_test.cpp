// Property: for random conditions over a small table with NULLs, accents and duplicates, the
// prepared condition selects exactly the rows that direct evaluation selects.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dbengine/expr/expression_evaluator.h"
#include "dbengine/expr/filter_preparation.h"
#include "tests/dbengine/expr/evaluator_test_support.h"

namespace arca::test_support {
namespace {

// Generates SQL conditions from a fixed seed and runs each one twice over the rows of kRows, once
// as verified and once after BuildFilterTokens. ConditionGenerator joins atoms drawn from the
// constant lists with AND, OR and NOT, at most two levels deep here. Both trees read their fields
// from the one shared Record, so a row has to be loaded before a tree is evaluated, and the answer
// is then read from the tree's root token. Each run is reduced to a string with one digit per row,
// and the two strings must be equal.
struct TRow {
  const char* S;
  const char* QTA;
  const char* SI;
  const char* W;
  const char* F;
  const char* DT;
};

// NULL is the empty text.
const TRow kRows[] = {
    {"abc", "2", "32767", "0", "2.5", "2024-01-01"},
    {"abc", "2", "-32768", "65535", "-2.5", "2024-01-01"},
    {"\xE0"
     "bc",
     "3", "0", "1", "0", "2024-01-02"},
    {"ABC", "-3", "1", "2", "3", "2023-12-31"},
    {"ab", "", "", "", "", ""},
    {"", "0", "2", "3", "0.5", "2024-02-29"},
    {"b", "100000", "-1", "32767", "1E10", "2024-01-01"},
    {"\xC0"
     "B",
     "-2147483648", "5", "5", "-0.5", "1999-12-31"},
    {"a_c", "2147483647", "32766", "40000", "2", "2024-01-03"},
    {"a%c", "1", "-2", "6", "1", ""},
    {"abc", "1", "3", "7", "", "2024-01-02"},
};

const char* const kNumberFields[] = {"QTA", "SI", "W", "F"};
// Many values sit on or just past the limits of 16-bit and 32-bit integers, or between two
// integers. With SI < 32767.5, for example, the first row (SI 32767) must be selected; cutting the
// constant to 32767 and keeping < would lose it.
const char* const kNumbers[] = {"-100000", "-32769",     "-32768",
                                "-2.5",    "-1",         "0",
                                "0.5",     "1",          "2",
                                "2.5",     "3",          "32767",
                                "32767.5", "65535",      "65536",
                                "100000",  "1 + 1",      "CAST('2.5' AS FLOAT)",
                                "NULL",    "2147483648", "-2147483648.5"};
const char* const kDates[] = {"'2024-01-01'",
                              "'2024-01-02'",
                              "CAST('2024-01-01 00:00' AS TIMESTAMP)",
                              "CAST('2024-01-01 12:00' AS TIMESTAMP)",
                              "DT",
                              "NULL"};
// The literal is split after \xE0 because b and c are hex digits and would otherwise be read as
// part of the escape.
const char* const kTexts[] = {"'abc'",
                              "'\xE0"
                              "bc'",
                              "'ABC'",
                              "'ab'",
                              "''",
                              "'b'",
                              "'abc*'",
                              "'ab' || 'c'"};
// The ESCAPE entry reaches SQL as 'a\%%': a literal "a%" followed by anything, which of these rows
// only a%c satisfies.
const char* const kPatterns[] = {"'a%'",  "'\xE0%'", "'ab%'", "'%'",
                                 "'a_c'", "'%b%'",   "'A%'",  "'a\\%%' ESCAPE '\\'",
                                 "'ab'",  "''"};
const char* const kComparisons[] = {"=", "<>", "<", "<=", ">", ">="};

class ConditionGenerator {
 public:
  explicit ConditionGenerator(uint32_t seed) : FRandom(seed) {}

  std::string Condition(int depth) {
    // Choices 0 to 7 are atoms and 8 to 10 nest. At depth 0 only atoms can be drawn, which is what
    // ends the recursion.
    const int choice = Pick(depth > 0 ? 11 : 8);
    switch (choice) {
      case 8:
        return "(" + Condition(depth - 1) + ") AND (" + Condition(depth - 1) + ")";
      case 9:
        return "(" + Condition(depth - 1) + ") OR (" + Condition(depth - 1) + ")";
      case 10:
        return "NOT (" + Condition(depth - 1) + ")";
      default:
        return Atom(choice);
    }
  }

 private:
  template <size_t N>
  const char* From(const char* const (&items)[N]) {
    return items[Pick(N)];
  }
  // The standard fixes the output of mt19937 for a seed but not that of its distributions, hence
  // the plain remainder. n must not be 0.
  int Pick(size_t n) { return static_cast<int>(FRandom() % n); }

  std::string Atom(int kind) {
    switch (kind) {
      case 0: {
        const std::string field = From(kNumberFields);
        const std::string op = From(kComparisons);
        return Pick(4) == 0 ? std::string(From(kNumbers)) + " " + op + " " + field
                            : field + " " + op + " " + From(kNumbers);
      }
      case 1:
        return std::string(From(kNumberFields)) + " IN (" + From(kNumbers) + ", " + From(kNumbers) +
               ")";
      case 2:
        // The bounds are drawn independently, so reversed ranges such as 3 AND 1 and NULL bounds
        // occur too.
        return std::string(From(kNumberFields)) + (Pick(2) ? " NOT" : "") + " BETWEEN " +
               From(kNumbers) + " AND " + From(kNumbers);
      case 3:
        return std::string("DT ") + From(kComparisons) + " " + From(kDates);
      case 4:
        return std::string(Pick(3) == 0 ? "UPPER(S) " : "S ") + From(kComparisons) + " " +
               (Pick(3) == 0 ? std::string("UPPER(") + From(kTexts) + ")" : From(kTexts));
      case 5:
        return std::string("S") + (Pick(2) ? " NOT" : "") + " LIKE " + From(kPatterns);
      case 6:
        return std::string(From(kNumberFields)) + (Pick(2) ? " IS NULL" : " IS NOT NULL");
      default:
        // An integer alone: X = TRUE.
        return Pick(2) ? "QTA" : "SI";
    }
  }

  std::mt19937 FRandom;
};

class FilterPreparationPropertyTest : public EvaluatorTest {
 protected:
  void LoadRow(const TRow& row) {
    Record.Set("S", row.S);
    Record.Set("QTA", row.QTA);
    Record.Set("SI", row.SI);
    Record.Set("W", row.W);
    Record.Set("F", row.F);
    Record.Set("DT", row.DT);
  }

  // The rows the tree selects, as a string of 0 and 1.
  std::string Selection(TExpToken* tree, int32_t localeID) {
    std::string selected;
    for (const TRow& row : kRows) {
      LoadRow(row);
      EvaluateExpression(tree, nullptr, &Record, localeID, &TTestRecord::Load);
      // FALSE and NULL both give 0, since a filter selects a row only on TRUE.
      selected += ValueText(*tree) == "TRUE" ? '1' : '0';
    }
    return selected;
  }
};

TEST_F(FilterPreparationPropertyTest, PreparedSelectsWhatDirectEvaluationSelects) {
  ConditionGenerator generator(20261227);
  int checked = 0;
  for (int i = 0; i < 1500; ++i) {
    const std::string text = generator.Condition(2);
    TExpTokenTreePtr tree;
    try {
      tree = Verified(text, true);
    } catch (const EArcaEngineError&) {
      continue;  // a combination the verifier refuses
    }
    for (const int32_t localeID : {0, 0x0410}) {
      // The first flag turns partial matching off. Otherwise S = 'abc*' would be prepared as a
      // comparison of the first three characters instead of the whole text.
      TExpTokenTreePtr prepared =
          BuildFilterTokens(tree.get(), &Record, &TTestRecord::Load, true, false, localeID);
      ASSERT_NE(prepared, nullptr) << text;
      // The source tree is evaluated after it was prepared and is prepared again for the second
      // locale, so preparation has to leave it usable.
      ASSERT_EQ(Selection(prepared.get(), localeID), Selection(tree.get(), localeID))
          << text << " with locale " << localeID;
    }
    ++checked;
  }
  // Refused texts are not counted, so this keeps the test from passing when the verifier turns
  // down most of the 1500.
  EXPECT_GT(checked, 1000);
}

}  // namespace
}  // namespace arca::test_support
