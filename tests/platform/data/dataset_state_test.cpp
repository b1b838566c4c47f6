/*
 * Drives a TVectorDataSet from one state to another and checks both the state it ends in and the
 * exact order of the events fired on the way. Each table row names a setup, an operation and the
 * expected result; the loop builds a fresh dataset per row, so no row depends on another.
 * TEventRecorder collects the events, and Join turns them into one string so that a mismatch
 * prints as readable text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dataset_fixture.h"

namespace platform {
namespace {

// Puts a space before each event except the first, so "A" and "B" give "A B". An empty list gives
// an empty string, which the cases that expect no events compare against.
std::string Join(const std::vector<std::string>& events) {
  std::string text;
  for (const std::string& event : events) text += (text.empty() ? "" : " ") + event;
  return text;
}

struct StateCase {
  const char* name;
  std::function<void(TVectorDataSet&)> setup;  // from an open dataset on its first of 3 rows
  std::function<void(TVectorDataSet&)> operation;
  TDataSetState state;
  // Events of the operation alone, separated by single spaces; a field change carries its field
  // name, as in DataChange:NAME.
  const char* events;
};

void Nothing(TVectorDataSet&) {}
// Leaves the dataset in dsEdit with a changed field. The change matters: Next posts a modified
// edit but cancels an unmodified one, and the two cases expect different events.
void EditName(TVectorDataSet& d) {
  d.Edit();
  d.FieldByName("NAME")->SetAsString("X");
}

TEST(DataSetStates, EachOperationInEachStateGivesTheStateAndTheEventsInOrder) {
  // The case that raises catches the exception inside its own lambda, so the loop still goes on to
  // check that the state stayed dsBrowse and that nothing was fired.
  const std::vector<StateCase> cases = {
      {"close", Nothing, [](TVectorDataSet& d) { d.Close(); }, dsInactive,
       "BeforeClose StateChange AfterClose"},
      {"reopen", [](TVectorDataSet& d) { d.Close(); }, [](TVectorDataSet& d) { d.Open(); },
       dsBrowse, "BeforeOpen StateChange AfterOpen AfterScroll"},
      {"edit", Nothing, [](TVectorDataSet& d) { d.Edit(); }, dsEdit,
       "BeforeEdit StateChange DataChange AfterEdit"},
      {"insert", Nothing, [](TVectorDataSet& d) { d.Insert(); }, dsInsert,
       "BeforeInsert BeforeScroll StateChange OnNewRecord DataChange AfterInsert AfterScroll"},
      {"append", Nothing, [](TVectorDataSet& d) { d.Append(); }, dsInsert,
       "BeforeInsert BeforeScroll StateChange OnNewRecord DataChange AfterInsert AfterScroll"},
      {"next", Nothing, [](TVectorDataSet& d) { d.Next(); }, dsBrowse,
       "BeforeScroll DataChange AfterScroll"},
      {"delete", Nothing, [](TVectorDataSet& d) { d.Delete(); }, dsBrowse,
       "BeforeDelete BeforeScroll DataChange AfterDelete AfterScroll"},
      {"post in browse raises", Nothing,
       [](TVectorDataSet& d) { EXPECT_THROW(d.Post(), EDatabaseError); }, dsBrowse, ""},
      {"cancel in browse does nothing", Nothing, [](TVectorDataSet& d) { d.Cancel(); }, dsBrowse,
       ""},
      {"field change in edit", [](TVectorDataSet& d) { d.Edit(); },
       [](TVectorDataSet& d) { d.FieldByName("NAME")->SetAsString("X"); }, dsEdit,
       "DataChange:NAME"},
      {"post of an edit", EditName, [](TVectorDataSet& d) { d.Post(); }, dsBrowse,
       "BeforePost StateChange DataChange AfterPost"},
      {"cancel of an edit", EditName, [](TVectorDataSet& d) { d.Cancel(); }, dsBrowse,
       "BeforeCancel StateChange DataChange AfterCancel"},
      {"next in a modified edit posts", EditName, [](TVectorDataSet& d) { d.Next(); }, dsBrowse,
       "BeforePost StateChange DataChange AfterPost BeforeScroll DataChange AfterScroll"},
      {"next in an unmodified edit cancels", [](TVectorDataSet& d) { d.Edit(); },
       [](TVectorDataSet& d) { d.Next(); }, dsBrowse,
       "BeforeCancel StateChange DataChange AfterCancel BeforeScroll DataChange AfterScroll"},
      {"edit in edit does nothing", [](TVectorDataSet& d) { d.Edit(); },
       [](TVectorDataSet& d) { d.Edit(); }, dsEdit, ""},
      {"post of an insert", [](TVectorDataSet& d) { d.Insert(); },
       [](TVectorDataSet& d) { d.Post(); }, dsBrowse,
       "BeforePost StateChange DataChange AfterPost"},
      {"cancel of an insert", [](TVectorDataSet& d) { d.Insert(); },
       [](TVectorDataSet& d) { d.Cancel(); }, dsBrowse,
       "BeforeCancel StateChange DataChange AfterCancel"},
      {"delete in insert cancels", [](TVectorDataSet& d) { d.Insert(); },
       [](TVectorDataSet& d) { d.Delete(); }, dsBrowse,
       "BeforeCancel StateChange DataChange AfterCancel"},
      {"close in edit cancels", [](TVectorDataSet& d) { d.Edit(); },
       [](TVectorDataSet& d) { d.Close(); }, dsInactive, "BeforeClose StateChange AfterClose"},
  };
  for (const StateCase& c : cases) {
    auto dataSet = MakePeople(3);
    TEventRecorder recorder(*dataSet);
    c.setup(*dataSet);
    // Drops the events the setup fired; without this, the edit in edit case would see those of the
    // first Edit.
    recorder.Take();
    c.operation(*dataSet);
    EXPECT_EQ(dataSet->State(), c.state) << c.name;
    EXPECT_EQ(Join(recorder.Take()), c.events) << c.name;
  }
}

}  // namespace
}  // namespace platform
