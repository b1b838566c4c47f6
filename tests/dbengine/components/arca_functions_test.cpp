/*
 * Follows user-declared SQL functions from their declaration to their call. The TArcaFunctions
 * list of the engine instance is turned into a TFunctionDefinitionTable, and a call in an
 * expression then reaches the one custom-function handler, which tells functions apart by name.
 * The handler reads its arguments from TArcaParams and answers through a TVariant that is
 * converted to the declared result type. Declarations belong to the inactive instance, so the
 * tests deactivate it before they declare, and the calling test activates it again before it
 * evaluates.
 */
#include "dbengine/components/arca_functions.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/components/arca_params.h"
#include "dbengine/storage/values/data_types.h"
#include "platform/data/database_error.h"
#include "tests/dbengine/expr/evaluator_test_support.h"

namespace arca {
namespace {

using namespace platform;

class FunctionsTest : public test_support::EvaluatorTest {
 protected:
  // Declares the functions on the instance and restarts the engine so that it takes them.
  void Declare(const std::function<void(TArcaFunctions&)>& declare) {
    // The function list refuses changes while the engine is active, so declare has to run between
    // these two calls.
    Instance().SetActive(false);
    declare(Instance().Functions());
    Instance().SetActive(true);
  }
};

TEST_F(FunctionsTest, DeclarationsBecomeEngineDefinitions) {
  Instance().SetActive(false);
  TArcaFunctions& functions = Instance().Functions();
  TArcaFunction& memo = functions.CreateFunction(ftMemo, "Notes");
  memo.Params().CreateFunctionParam(ftString);
  memo.Params().CreateFunctionParam(ftBlob);
  // Names match without regard to case, so this makes a second entry under "Notes", and the
  // ftInteger asked for here is not what it reports.
  TArcaFunction& twin = functions.CreateFunction(ftInteger, "NOTES");
  // Name and result type are those of the first function of the name.
  EXPECT_EQ(twin.Name(), "Notes");
  EXPECT_EQ(twin.ResultType(), ftMemo);
  // The result type is shared in both directions: a write through the second entry shows in the
  // first, and the write through memo puts ftMemo back for the definitions checked below.
  twin.SetResultType(ftString);
  EXPECT_EQ(memo.ResultType(), ftString);
  memo.SetResultType(ftMemo);
  EXPECT_EQ(&functions.FunctionByName("notes"), &memo);
  try {
    functions.FunctionByName("missing");
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Function 'missing' not found");
  }

  TFunctionDefinitionTable table;
  // Both entries of the shared name are counted, so BuildDefinitions returns 2 and not the number
  // of distinct names.
  ASSERT_EQ(functions.BuildDefinitions(table), 2);
  EXPECT_EQ(table[0]->FunctionName(), "Notes");
  // ftMemo becomes a dtBlob with the sub type stMemo. A caller that looks at ResultType alone
  // cannot tell a memo from another blob.
  EXPECT_EQ(table[0]->ResultType, dtBlob);
  EXPECT_EQ(table[0]->ResultSubType, stMemo);
  ASSERT_EQ(table[0]->ParamCount, 2);
  EXPECT_EQ(table[0]->ParamDefinitions[0].DataType, dtString);
  EXPECT_EQ(table[0]->ParamDefinitions[1].DataType, dtBlob);

  // Every change is refused while the engine is active.
  Instance().SetActive(true);
  // The changes cover the list, a function, its parameter list and a single parameter, since each
  // level has to make the check itself. The count of 2 afterwards shows that neither the refused
  // CreateFunction nor the refused Clear took effect.
  for (const auto& change : std::vector<std::function<void()>>{
           [&] { functions.CreateFunction(ftInteger, "X"); }, [&] { memo.SetName("Other"); },
           [&] { memo.Params().CreateFunctionParam(ftInteger); },
           [&] { memo.Params().Items(0).SetDataType(ftInteger); }, [&] { functions.Clear(); }}) {
    EXPECT_THROW(change(), EDatabaseError);
  }
  EXPECT_EQ(functions.Count(), 2);
  // Writing the current value is no change.
  memo.SetName("Notes");
}

TEST_F(FunctionsTest, TypesWithoutAnEngineTypeAreRefusedAtActivation) {
  Instance().SetActive(false);
  // CreateFunction accepts ftCursor without complaint; the type is checked when the definitions
  // are built.
  Instance().Functions().CreateFunction(ftCursor, "BAD");
  TFunctionDefinitionTable table;
  EXPECT_THROW(Instance().Functions().BuildDefinitions(table), EDatabaseError);
  Instance().Functions().Clear();
  // The result type is valid here, so the error must come from the ftADT parameter, and its
  // message names the function that owns it.
  Instance().Functions().CreateFunction(ftInteger, "BAD").Params().CreateFunctionParam(ftADT);
  try {
    Instance().Functions().BuildDefinitions(table);
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Function parameter data type missing for function 'BAD'");
  }
  // More parameters than a definition holds are refused, not written past it.
  Instance().Functions().Clear();
  TArcaFunction& wide = Instance().Functions().CreateFunction(ftInteger, "WIDE");
  // The loop includes kMaxFunctionParams itself, so it declares exactly one parameter more than
  // the limit.
  for (int i = 0; i <= kMaxFunctionParams; ++i) wide.Params().CreateFunctionParam(ftInteger);
  EXPECT_THROW(Instance().Functions().BuildDefinitions(table), EDatabaseError);
  Instance().Functions().Clear();
}

TEST_F(FunctionsTest, ExpressionsCallTheHandlerAndTakeItsConvertedResult) {
  Declare([](TArcaFunctions& functions) {
    functions.CreateFunction(ftInteger, "ANSWER").Params().CreateFunctionParam(ftString);
    functions.CreateFunction(ftString, "GREET").Params().CreateFunctionParam(ftString);
    functions.CreateFunction(ftBoolean, "NOTHING");
  });
  // Collects the names in call order. It must outlive the handler's use because the lambda holds
  // it by reference.
  std::vector<std::string> seen;
  Instance().SetOnCustomFunction(
      [&](TArcaEngineInstance&, const std::string& name, TArcaParams& params, TVariant& result) {
        seen.push_back(name);
        if (name == "ANSWER") {
          EXPECT_EQ(params.Count(), 1);
          // The parameter was declared without a name and gets one that counts from 1, although
          // Items counts from 0.
          EXPECT_EQ(params.Items(0).Name(), "Param_1");
          EXPECT_EQ(params.Items(0).DataType(), ftString);
          // Text on purpose: ANSWER is declared ftInteger, so "42" has to become the integer 42
          // before the expression adds 0 to it.
          result = TVariant(std::string("42"));
        } else if (name == "GREET") {
          // The engine's 8-bit text arrives as UTF-8 and goes back as 8-bit.
          EXPECT_EQ(params.Items(0).AsString(), "perché");
          result = TVariant("ciao " + params.Items(0).AsString());
        } else {
          result = TVariant();
        }
      });
  // The lower-case call still reaches the handler as "ANSWER", the declared spelling, as the check
  // of seen below shows.
  EXPECT_EQ(Typed("answer('x') + 0"), "Integer:42");
  EXPECT_EQ(Value("GREET('perch\xE9')"), "'ciao perch\xE9'");
  EXPECT_EQ(Value("NOTHING()"), "NULL");
  EXPECT_EQ(seen, (std::vector<std::string>{"ANSWER", "GREET", "NOTHING"}));

  // A result that does not convert, and a failing handler, give NULL.
  Instance().SetOnCustomFunction(
      [&](TArcaEngineInstance&, const std::string& name, TArcaParams&, TVariant& result) {
        // The exception must not leave the evaluation; the expression gets NULL in its place.
        if (name == "GREET") throw std::runtime_error("no greeting");
        result = TVariant(std::string("forty-two"));
      });
  EXPECT_EQ(Value("ANSWER('x')"), "NULL");
  EXPECT_EQ(Value("GREET('x')"), "NULL");

  // Without a handler the engine has no function callback: the value is NULL.
  Instance().SetOnCustomFunction(nullptr);
  EXPECT_EQ(Value("ANSWER('x')"), "NULL");
}

}  // namespace
}  // namespace arca
