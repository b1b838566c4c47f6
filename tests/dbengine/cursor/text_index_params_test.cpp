/*
 * Exercises the full-text parameters of a table: stop words, space characters and include
 * characters, kept in a chain of index pages. Parameters set on an open cursor answer at once but
 * reach the chain only on close, so the tests store through an exclusive cursor and read back
 * after reopening. A chain page number of 0 means that nothing is stored and the defaults apply.
 * Later tests read or alter raw pages to check the layout and the reporting of a damaged chain.
 */
#include "dbengine/cursor/text_index_params.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/engine/text_index_words.h"
#include "dbengine/storage/tablefiles/index_page.h"
#include "platform/rtl/string_list.h"
#include "tests/dbengine/support/data_cursor_fixture.h"

namespace arca::test_support {
namespace {

class TextIndexParamsTest : public DataCursorTest {
 protected:
  void SetUp() override {
    DataCursorTest::SetUp();
    FFolderDirectory = &OpenFolder(*FSession);
    CreateTable(*FFolderDirectory, "A", IdNameFields());
    CreateTable(*FFolderDirectory, "B", IdNameFields());
  }

  static std::vector<std::string> Words(const platform::TStringList& List) {
    std::vector<std::string> words;
    for (int32_t i = 0; i < List.Count(); ++i) words.push_back(List.Strings(i));
    return words;
  }
  // Stores the parameters of table Name through an exclusive cursor.
  void Store(const std::string& Name, const std::vector<std::string>& Words, const TCharSet& Space,
             const TCharSet& Include) {
    auto cursor = OpenCursor(*FFolderDirectory, Name, true);
    platform::TStringList list;
    for (const std::string& word : Words) list.Add(word);
    cursor->SetTextIndexParams(&list, Space, Include);
    cursor->CloseCursor(true);
  }
  // A copy of the data of the chain's page at position Index (0 the first).
  std::vector<uint8_t> ChainPage(TDataCursor& Cursor, int Index) {
    // Follows the right-hand links and gives each page back before fetching the next, so the link
    // has to be read first. The bytes are copied out for the same reason. Index must lie within
    // the chain. ASSERT cannot be used in a function that returns a value, hence EXPECT.
    TPage* page = nullptr;
    EXPECT_TRUE(Cursor.GetTextParamsPage(page));
    for (int i = 0; i < Index; ++i) {
      const int32_t next = page->RightNumber();
      Cursor.PutPage(page);
      EXPECT_TRUE(Cursor.GetTextIndexPage(next, page));
    }
    std::vector<uint8_t> data(page->Buffer(), page->Buffer() + page->Size());
    Cursor.PutPage(page);
    return data;
  }

  TDataDirectory* FFolderDirectory = nullptr;
};

TEST_F(TextIndexParamsTest, ATableWithoutAChainHasTheDefaults) {
  auto cursor = OpenCursor(*FFolderDirectory, "A");
  EXPECT_EQ(cursor->GetTextParamsPageNumber(), 0);
  EXPECT_EQ(cursor->TextStopWords().Count(), 22);
  EXPECT_EQ(cursor->TextSpaceChars(), GetDefaultTextIndexSpaceChars());
  EXPECT_EQ(cursor->TextIncludeChars(), GetDefaultTextIndexIncludeChars());
  cursor->CloseCursor(true);
  // Reading wrote nothing.
  cursor->OpenCursor(false, false);
  EXPECT_EQ(cursor->GetTextParamsPageNumber(), 0);
}

TEST_F(TextIndexParamsTest, SetParametersAnswerAtOnceAndAreStoredOnClose) {
  TCharSet space;
  space.Include(' ');
  space.Include(';');
  TCharSet include = StrToCharSet("abc");
  auto cursor = OpenCursor(*FFolderDirectory, "A", true);
  platform::TStringList list;
  // Added out of order on purpose: the words come back in alphabetical order.
  list.Add("ZETA");
  list.Add("ALFA");
  cursor->SetTextIndexParams(&list, space, include);
  EXPECT_EQ(Words(cursor->TextStopWords()), (std::vector<std::string>{"ALFA", "ZETA"}));
  EXPECT_EQ(cursor->TextSpaceChars(), space);
  EXPECT_EQ(cursor->GetTextParamsPageNumber(), 0);  // written only on close
  cursor->CloseCursor(true);

  cursor->OpenCursor(false, false);
  EXPECT_NE(cursor->GetTextParamsPageNumber(), 0);
  EXPECT_EQ(Words(cursor->TextStopWords()), (std::vector<std::string>{"ALFA", "ZETA"}));
  EXPECT_EQ(cursor->TextSpaceChars(), space);
  EXPECT_EQ(cursor->TextIncludeChars(), include);

  // A null list clears the words.
  cursor->SetTextIndexParams(nullptr, space, include);
  cursor->CloseCursor(true);
  cursor->OpenCursor(false, false);
  EXPECT_EQ(cursor->TextStopWords().Count(), 0);
}

TEST_F(TextIndexParamsTest, ACursorReopenedOnAnotherTableReadsThatTablesParameters) {
  Store("A", {"SOLO"}, StrToCharSet(" "), StrToCharSet("xyz"));
  TDataCursor cursor(*FFolderDirectory);
  cursor.SetTableName("A");
  cursor.OpenCursor(false, false);
  EXPECT_EQ(Words(cursor.TextStopWords()), (std::vector<std::string>{"SOLO"}));
  cursor.CloseCursor(true);
  // The same cursor object moves to a table without a chain. Words left over from A would show
  // here as a count of 1 instead of 22.
  cursor.SetTableName("B");
  cursor.OpenCursor(false, false);
  EXPECT_EQ(cursor.TextStopWords().Count(), 22);
  EXPECT_EQ(cursor.TextIncludeChars(), GetDefaultTextIndexIncludeChars());
  cursor.CloseCursor(true);

  // Parameters set on one table are written to it alone.
  cursor.SetTableName("B");
  // B is opened and closed with nothing set, then A gets parameters through the same object. The
  // page number of B must still be 0 at the end, so neither step may write to it.
  cursor.SetExclusive(true);
  cursor.OpenCursor(false, false);
  cursor.CloseCursor(true);
  cursor.SetTableName("A");
  cursor.OpenCursor(false, false);
  platform::TStringList list;
  list.Add("ONLYA");
  cursor.SetTextIndexParams(&list, TCharSet(), TCharSet());
  cursor.CloseCursor(true);
  cursor.SetTableName("B");
  cursor.OpenCursor(false, false);
  EXPECT_EQ(cursor.GetTextParamsPageNumber(), 0);
  cursor.CloseCursor(true);
  // Without an open cursor there is nothing to set.
  EXPECT_THROW(cursor.SetTextIndexParams(&list, TCharSet(), TCharSet()), std::logic_error);
}

TEST_F(TextIndexParamsTest, ItemsAreNeverSplitAcrossPages) {
  // First a chain whose first page ends in 'x': one word filling it from offset 8 on.
  Store("A", {std::string(1003, 'x')}, TCharSet(), TCharSet());
  // 150 words of six characters: 4 + 100 x 10 bytes fill the first page to 1004; the 101st
  // word's length takes 1004 .. 1007 and its text starts the second page.
  std::vector<std::string> words;
  for (int i = 1; i <= 150; ++i) {
    char word[8];
    // A letter and five digits take seven bytes with the terminator. Zero padding makes
    // alphabetical order match numeric order, so the list read back can be compared with words as
    // built.
    std::snprintf(word, sizeof word, "W%05d", i);
    words.push_back(word);
  }
  const TCharSet space = StrToCharSet(" ,");
  Store("A", words, space, TCharSet());

  auto cursor = OpenCursor(*FFolderDirectory, "A");
  const std::vector<uint8_t> first = ChainPage(*cursor, 0);
  ASSERT_EQ(first.size(), 1011u);
  EXPECT_EQ(LoadFieldValue<int32_t>(first.data()), 150);
  // After this length only 1011 - 1008 = 3 bytes are left, too few for six characters, so the text
  // moves whole to the next page. The three bytes still hold the first chain's data because its
  // page is reused without being cleared.
  EXPECT_EQ(LoadFieldValue<int32_t>(first.data() + 1004), 6);
  EXPECT_EQ(std::string(first.begin() + 1008, first.end()), "xxx");  // left as they were
  const std::vector<uint8_t> second = ChainPage(*cursor, 1);
  EXPECT_EQ(std::string(second.begin(), second.begin() + 6), "W00101");
  EXPECT_EQ(Words(cursor->TextStopWords()), words);
  EXPECT_EQ(cursor->TextSpaceChars(), space);
  EXPECT_EQ(cursor->TextIncludeChars(), TCharSet());
}

TEST_F(TextIndexParamsTest, AStopWordLongerThanAPageIsCut) {
  Store("A", {std::string(2000, 'q')}, TCharSet(), TCharSet());
  auto cursor = OpenCursor(*FFolderDirectory, "A");
  ASSERT_EQ(cursor->TextStopWords().Count(), 1);
  // A word has to fit on one page, so at most a full page of data is kept: 1011 characters, with
  // the other 989 dropped.
  EXPECT_EQ(cursor->TextStopWords().Strings(0), std::string(1011, 'q'));
}

TEST_F(TextIndexParamsTest, ACorruptChainIsReportedAndLeftAsItWas) {
  Store("A", {"ONE", "TWO"}, TCharSet(), TCharSet());
  {
    auto cursor = OpenCursor(*FFolderDirectory, "A", true);
    // The stop-word count made negative.
    TPage* page = nullptr;
    ASSERT_TRUE(cursor->GetTextParamsPage(page));
    // The chain begins with the word count as an int32. The page is marked dirty so that the
    // change is written, and the end of the block releases the exclusive cursor before the next
    // open.
    StoreFieldValue<int32_t>(page->Buffer(), -1);
    page->SetIsDirty(true);
    cursor->PutPage(page);
  }
  auto cursor = OpenCursor(*FFolderDirectory, "A");
  EXPECT_EQ(CursorErrorCode([&] { cursor->GetTextIndexParams(); }), ARCA_INDEXCORRUPT);
  // Releases the table, which the next block opens exclusively.
  cursor.reset();

  // A count beyond the words stored: the chain ends before the data does.
  {
    auto exclusive = OpenCursor(*FFolderDirectory, "A", true);
    TPage* page = nullptr;
    ASSERT_TRUE(exclusive->GetTextParamsPage(page));
    // Only two words are stored, so reading 1000 runs off the end of the chain.
    StoreFieldValue<int32_t>(page->Buffer(), 1000);
    page->SetIsDirty(true);
    exclusive->PutPage(page);
    EXPECT_EQ(CursorErrorCode([&] { exclusive->GetTextIndexParams(); }), ARCA_INDEXCORRUPT);
    // A chain that loops back onto its first page.
    ASSERT_TRUE(exclusive->GetTextParamsPage(page));
    // The count is still 1000, so the reader keeps needing more data and follows the link back to
    // the same page. It must notice the loop instead of reading forever.
    page->SetRightNumber(page->Number());
    exclusive->PutPage(page);
    EXPECT_EQ(CursorErrorCode([&] { exclusive->GetTextIndexParams(); }), ARCA_INDEXCORRUPT);
  }

  // A chain that starts on a page of keys: writing checks it before changing anything.
  {
    auto exclusive = OpenCursor(*FFolderDirectory, "B", true);
    // The record gives B a root page with one key, which is then set as the start of the parameter
    // chain.
    AppendRecord(*exclusive, 1, "Uno");
    const int32_t root = exclusive->GetRootPageNumber();
    exclusive->SetTextParamsPageNumber(root);
    EXPECT_EQ(CursorErrorCode([&] { exclusive->GetTextIndexParams(); }), ARCA_INDEXCORRUPT);
    platform::TStringList list;
    // Setting raises nothing here; the error comes from the write on close, which meets a page of
    // keys.
    exclusive->SetTextIndexParams(&list, TCharSet(), TCharSet());
    EXPECT_EQ(CursorErrorCode([&] { exclusive->CloseCursor(true); }), ARCA_INDEXCORRUPT);
  }
  auto reopened = OpenCursor(*FFolderDirectory, "B");
  TPage* root = nullptr;
  bool restart = false;
  ASSERT_TRUE(reopened->GetRootPage(root, restart));
  // The key is still there, so the failed write left the root page alone.
  EXPECT_EQ(root->NumberOfKeys(), 1);
  reopened->PutPage(root);
}

}  // namespace
}  // namespace arca::test_support
