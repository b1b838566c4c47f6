/*
 * Checks that errors leave the dataset in a known state and reach the caller. It covers the
 * handler that decides what follows a failed post, an exception thrown while a record is being
 * created, temporary states, and exceptions passed to the application's hook.
 */
#include <gtest/gtest.h>

#include "dataset_fixture.h"
#include "platform/rtl/exception_hook.h"
#include "platform/rtl/silent_abort.h"

namespace platform {
namespace {

TEST(DataSetErrors, ThePostErrorEventFailsAbortsOrRetries) {
  TVectorDataSet dataSet(nullptr, {{"ID", ftInteger, 0, true}});
  dataSet.Open();
  // The first failed post takes daRetry, where the handler fills the required ID and the post is
  // tried again. The second takes daFail and raises the original kind of error.
  std::vector<TDataAction> answers = {daRetry, daFail};
  int calls = 0;
  dataSet.OnPostError = [&](TDataSet* sender, EDatabaseError&, TDataAction& action) {
    action = answers[size_t(calls++)];
    if (action == daRetry) sender->FieldByName("ID")->SetAsInteger(1);  // mends the record
  };
  dataSet.Append();
  dataSet.Post();  // the retry succeeds
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(dataSet.RecordCount(), 1);

  dataSet.Append();
  EXPECT_THROW(dataSet.Post(), EDatabaseError);
  // A failed post keeps the record in insert state, so the next Post() can try the same one again.
  EXPECT_EQ(dataSet.State(), dsInsert);
  answers = {daAbort};
  // The handler indexes answers by calls, so both have to be reset together.
  calls = 0;
  EXPECT_THROW(dataSet.Post(), EAbort);
  dataSet.Cancel();
  EXPECT_EQ(dataSet.RecordCount(), 1);
}

TEST(DataSetErrors, AFailingOnNewRecordLeavesTheDatasetBrowsingWhereItWas) {
  auto dataSet = MakePeople(3);
  dataSet->Next();
  // The handler throws when the insert is already under way, so the dataset has to undo it and
  // return to ID 2.
  dataSet->OnNewRecord = [](TDataSet*) { throw EDatabaseError("no"); };
  EXPECT_THROW(dataSet->Insert(), EDatabaseError);
  EXPECT_EQ(dataSet->State(), dsBrowse);
  EXPECT_EQ(dataSet->FieldByName("ID")->AsInteger(), 2);
  EXPECT_EQ(dataSet->RecordCount(), 3);
}

TEST(DataSetErrors, TemporaryStatesSendNoEventsAndKeepTheOuterModifiedFlag) {
  auto dataSet = MakePeople(1);
  TEventRecorder recorder(*dataSet);
  dataSet->Edit();
  dataSet->FieldByName("NAME")->SetAsString("X");
  // Drops the events of the edit and the first change, so that the later check sees just those of
  // the temporary state.
  recorder.Take();
  const TDataSetState saved = dataSet->SetTempState(dsNewValue);
  EXPECT_FALSE(dataSet->Modified());
  dataSet->FieldByName("NAME")->SetAsString("Y");
  dataSet->RestoreState(saved);
  EXPECT_TRUE(recorder.Take().empty());
  EXPECT_EQ(dataSet->State(), dsEdit);
  EXPECT_TRUE(dataSet->Modified());
  // Restoring the state brings back dsEdit and the Modified flag but not the old value: what was
  // written in between stays.
  EXPECT_EQ(dataSet->FieldByName("NAME")->AsString(), "Y");
}

TEST(DataSetErrors, HandledExceptionsReachTheHookAndAreNeverSwallowed) {
  auto dataSet = MakePeople(1);
  std::vector<std::string> shown;
  const TShowExceptionHook previous =
      SetShowExceptionHook([&](const std::exception& error) { shown.push_back(error.what()); });
  try {
    dataSet->FieldByName("NOPE");
  } catch (...) {
    // Called inside the catch block, while the exception is still the current one. With a hook set
    // the hook receives it; without one it is thrown on to the caller.
    dataSet->InternalHandleException();
  }
  EXPECT_EQ(shown, std::vector<std::string>{"Field 'NOPE' not found"});
  SetShowExceptionHook(nullptr);
  EXPECT_THROW(
      {
        try {
          dataSet->FieldByName("NOPE");
        } catch (...) {
          dataSet->InternalHandleException();
        }
      },
      EDatabaseError);
  // The first hook captured the local vector by reference, so it must not remain set after the
  // test.
  SetShowExceptionHook(previous);
}

}  // namespace
}  // namespace platform
