/*
 * Pins down how an expression token owns its value buffer, copies and compares itself, holds its
 * arguments and hands its value to custom functions, along with the release of whole trees and the
 * option set given to the parser. Tokens are mostly stack objects linked by plain pointers; the
 * tree release test allocates its nodes with new, because the release function deletes them.
 * Several tests reuse one token through a series of sizes, so the expected capacity at a step
 * depends on the sizes set before it.
 */
#include "dbengine/expr/exp_token.h"

#include <gtest/gtest.h>

#include <cstring>

namespace arca {
namespace {

// Also true for a token without a buffer, as the loop then never runs; callers check the buffer
// size first so that a missing buffer can't pass as a zeroed one.
bool AllZero(const TExpToken& token) {
  for (int32_t i = 0; i < token.ValueBufferSize(); ++i) {
    if (token.Value()[i] != 0) return false;
  }
  return true;
}

TEST(ExpToken, NewTokenIsEmpty) {
  TExpToken token;
  EXPECT_EQ(token.TokenType, etNULL);
  EXPECT_EQ(token.TokenOperator, eoNOTDEFINED);
  EXPECT_TRUE(token.ArgumentExpTokens.empty());
  EXPECT_EQ(token.DataSize(), 0);
  ASSERT_EQ(token.ValueBufferSize(), TExpToken::kMinValueBufferSize);
  EXPECT_TRUE(AllZero(token));
}

TEST(ExpToken, DataSizeResizesTheBuffer) {
  TExpToken token;
  token.SetDataSize(513);
  EXPECT_EQ(token.ValueBufferSize(), 1024);
  // Size 0 releases the buffer altogether instead of falling back to the minimum, so Value() is
  // null until a later size allocates again.
  token.SetDataSize(0);
  EXPECT_EQ(token.Value(), nullptr);
  EXPECT_EQ(token.ValueBufferSize(), 0);
  token.SetDataSize(10);
  EXPECT_EQ(token.ValueBufferSize(), 1024);
  EXPECT_TRUE(AllZero(token));

  // Grows keeping the value and zero-filling the rest; a smaller size above the minimum keeps
  // the capacity; a size up to the minimum shrinks to it.
  std::strcpy(token.Value(), "keep");
  // Above the minimum of 1024 the capacity is the exact size asked for, and byte 4999 is the last
  // one that the growth must have zeroed.
  token.SetDataSize(5000);
  EXPECT_EQ(token.ValueBufferSize(), 5000);
  EXPECT_STREQ(token.Value(), "keep");
  EXPECT_EQ(token.Value()[4999], 0);
  token.SetDataSize(3000);
  EXPECT_EQ(token.ValueBufferSize(), 5000);
  token.SetDataSize(100);
  EXPECT_EQ(token.ValueBufferSize(), 1024);
  EXPECT_STREQ(token.Value(), "keep");
}

TEST(ExpToken, CopyValueTakesValueAndTypeOnly) {
  TExpToken source;
  source.SetDataSize(2000);
  source.DataType = 1;
  source.SubType = 31;
  source.DataDecimals = 2;
  source.IsNull = true;
  source.InvalidValue = true;
  source.FieldName = "NOME";
  // Fills 1999 of the 2000 bytes, which lets the comparison after the copy cover the value up to
  // its last byte.
  std::memset(source.Value(), 'x', 1999);

  TExpToken target;
  target.FieldName = "ALTRO";
  target.CopyValue(source);
  EXPECT_EQ(target.DataSize(), 2000);
  EXPECT_EQ(target.ValueBufferSize(), 2000);
  EXPECT_EQ(target.DataType, 1);
  EXPECT_EQ(target.SubType, 31);
  EXPECT_EQ(target.DataDecimals, 2);
  EXPECT_TRUE(target.IsNull);
  EXPECT_TRUE(target.InvalidValue);
  EXPECT_EQ(target.FieldName, "ALTRO");
  EXPECT_EQ(std::memcmp(target.Value(), source.Value(), 2000), 0);

  // A small value into a token with a larger buffer: the buffer shrinks to the source's.
  TExpToken small;
  small.SetDataSize(4);
  std::memcpy(small.Value(), "\x01\x02\x03\x04", 4);
  target.CopyValue(small);
  EXPECT_EQ(target.DataSize(), 4);
  EXPECT_EQ(target.ValueBufferSize(), 1024);
  EXPECT_EQ(std::memcmp(target.Value(), "\x01\x02\x03\x04", 4), 0);
  // The byte just past the small value held an 'x' from the earlier copy; zero here shows that
  // nothing of the longer value stays behind.
  EXPECT_EQ(target.Value()[4], 0);

  // A source without a buffer leaves the target without one.
  TExpToken none;
  // A new token already has data size 0 yet owns a minimum buffer. Going through size 1 makes the
  // step to 0 a real change, which drops the buffer.
  none.SetDataSize(1);
  none.SetDataSize(0);
  target.CopyValue(none);
  EXPECT_EQ(target.Value(), nullptr);
  EXPECT_EQ(target.DataSize(), 0);
}

TEST(ExpToken, ArgumentsByIndex) {
  TExpToken token;
  TExpToken first;
  TExpToken second;
  token.ArgumentExpTokens = {&first, &second};
  EXPECT_EQ(token.GetArgumentExpToken(0), &first);
  EXPECT_EQ(token.GetArgumentExpToken(1), &second);
  EXPECT_EQ(token.GetArgumentExpToken(2), nullptr);
  EXPECT_EQ(token.GetArgumentExpToken(3), nullptr);
  EXPECT_EQ(token.GetArgumentExpToken(-1), nullptr);
  token.ArgumentExpTokens.clear();
}

TEST(FreeExpTokenTree, FreesEveryNodeOfDeepAndWideTrees) {
  // A left-deep AND chain of 100000 nodes with function nodes (one with a null argument) hanging
  // off it; the leak checker sees any node left behind.
  TExpToken* tree = new TExpToken;
  for (int i = 0; i < 100000; ++i) {
    TExpToken* node = new TExpToken;
    // Drops the buffer that a new token comes with. At 1024 bytes apiece, 100000 chain nodes would
    // otherwise hold about 100 MB during the test.
    node->ResizeValueBuffer(0);
    node->TokenType = etBINARY;
    node->TokenOperator = eoAND;
    node->LeftExpToken = tree;
    // Holds for i = 0, 1000, ... 99000, so 100 function nodes hang off the chain, with two real
    // arguments each around a null one that the release has to step over.
    if (i % 1000 == 0) {
      TExpToken* function = new TExpToken;
      function->TokenType = etFUNC;
      function->ArgumentExpTokens = {new TExpToken, nullptr, new TExpToken};
      node->RightExpToken = function;
    }
    tree = node;
  }
  // Takes the pointer by reference and sets it to null, which is why the second call below is a
  // valid release of an empty tree. A chain this deep would exhaust the stack if it were released
  // by plain recursion.
  FreeExpTokenTree(tree);
  EXPECT_EQ(tree, nullptr);
  FreeExpTokenTree(tree);
  EXPECT_EQ(tree, nullptr);
}

TEST(ParseOptions, SetOfModifiers) {
  const TParseOptions filter{pmAllowExtPredicates};
  EXPECT_EQ(filter.Bits, 0x04);
  EXPECT_TRUE(filter.Contains(pmAllowExtPredicates));
  EXPECT_FALSE(filter.Contains(pmAllowAggregates));
  TParseOptions options{pmAllowAggregates, pmAllowTableQualifier};
  // Modifiers are single bits that add up: 0x21 is 0x20 + 0x01 for the two given here, just as
  // 0x04 stands for one alone.
  EXPECT_EQ(options.Bits, 0x21);
  options.Exclude(pmAllowAggregates);
  options.Include(pmAllowParameters);
  EXPECT_EQ(options, (TParseOptions{pmAllowParameters, pmAllowTableQualifier}));
}

TEST(ExpToken, ArgumentSlots) {
  TExpToken token;
  TExpToken a, b, t;
  token.ArgumentExpTokens = {&a, &b};
  EXPECT_EQ(token.GetArgumentExpToken(3), nullptr);
  EXPECT_EQ(token.GetArgumentExpToken(-1), nullptr);
  // Setting a slot past the end grows the list to index + 1: two arguments become four, and the
  // skipped slot 2 reads as null.
  token.SetArgumentExpToken(3, &t);
  ASSERT_EQ(token.ArgumentExpTokens.size(), 4u);
  EXPECT_EQ(token.GetArgumentExpToken(2), nullptr);
  EXPECT_EQ(token.GetArgumentExpToken(3), &t);
  token.ArgumentExpTokens.clear();
}

TEST(ExpToken, CopyIsShallowAndCompareIgnoresNameCase) {
  TExpToken left, source;
  source.TokenType = etFIELD;
  source.FieldName = "Nome";
  source.SourceAlias = "c";
  source.Line = 3;
  source.LeftExpToken = &left;
  source.DataType = 1;
  source.SetDataSize(11);
  TExpToken copy;
  copy.Copy(source);
  // The copy points at the same child instead of a duplicate, so the two tokens must not both be
  // released as trees. The source line stays behind: 3 in the source, 0 in the copy.
  EXPECT_EQ(copy.LeftExpToken, &left);
  EXPECT_EQ(copy.FieldName, "Nome");
  EXPECT_EQ(copy.Line, 0);
  EXPECT_EQ(copy.DataSize(), 11);
  copy.FieldName = "NOME";
  copy.SourceAlias = "C";
  EXPECT_TRUE(copy.Compare(source));
  copy.DataDecimals = 1;
  EXPECT_FALSE(copy.Compare(source));
  copy.LeftExpToken = nullptr;
  source.LeftExpToken = nullptr;

  // Constants also compare null flag and value bytes.
  TExpToken one, other;
  SetStringValue(one, "abc");
  SetStringValue(other, "abc");
  one.TokenType = other.TokenType = etCONST;
  EXPECT_TRUE(one.Compare(other));
  other.IsNull = true;
  EXPECT_FALSE(one.Compare(other));
  SetStringValue(other, "abd");
  EXPECT_FALSE(one.Compare(other));
}

TEST(ExpToken, LongStringsGoToCustomFunctionsAsMemos) {
  TExpToken token;
  // With its terminator this text takes 601 bytes, too long to pass as a String. The parameter is
  // then a reference: a 4-byte length, which leaves out the terminator, followed by a pointer into
  // the token's own buffer, valid only while that buffer lives.
  SetStringValue(token, std::string(600, 'x'));
  EXPECT_EQ(token.GetParamDataType(), 3);
  EXPECT_EQ(token.GetParamSubType(), 22);
  ASSERT_EQ(token.GetParamDataSize(), TExpToken::kParamReferenceSize);
  char param[TExpToken::kParamReferenceSize];
  token.CopyParamValue(param);
  int32_t length = 0;
  const char* buffer = nullptr;
  // The pointer starts at offset 4, which need not be aligned for it, so both parts are read with
  // memcpy and not through a cast.
  std::memcpy(&length, param, 4);
  std::memcpy(&buffer, param + 4, sizeof(buffer));
  EXPECT_EQ(length, 600);
  EXPECT_EQ(buffer, token.Value());

  SetStringValue(token, std::string(512, 'x'));
  EXPECT_EQ(token.GetParamDataType(), 1);
  EXPECT_EQ(token.GetParamDataSize(), 513);
  // Filled with '?' so that the comparison proves the closing zero byte was written too: 512
  // characters and the terminator make 513.
  std::string copied(513, '?');
  token.CopyParamValue(copied.data());
  EXPECT_EQ(copied, std::string(512, 'x') + '\0');
}

}  // namespace
}  // namespace arca
