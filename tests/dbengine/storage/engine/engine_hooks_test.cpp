/*
 * Tests the engine's replaceable hooks: cipher, compression, text index filters, custom functions,
 * and trigger, error, transaction and SQL reports. Each hook is installed as a client pointer with
 * a plain callback, so a test's state travels through that pointer and must outlive the calls.
 * Failures are treated by kind: a failing codec becomes an engine error code, a failing text
 * filter is passed over, and an exception from a block or report hook reaches the caller. Custom
 * functions are collected during activation, so their source is installed while the instance is
 * inactive.
 */
#include "dbengine/storage/engine/engine_hooks.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/components/engine_error.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/util/blowfish.h"
#include "dbengine/storage/util/compression.h"
#include "dbengine/storage/util/md5_digest.h"
#include "dbengine/storage/util/memory_buffers.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "tests/dbengine/support/engine_fixture.h"
#include "tests/dbengine/support/test_table_owner.h"

namespace arca {
namespace {

// The standard fixes the output of mt19937, so a seed gives the same bytes on every run and a
// failure can be repeated. The cast keeps the low 8 bits of each number.
std::vector<uint8_t> RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> data(size);
  for (auto& b : data) b = uint8_t(random());
  return data;
}

using test_support::ErrorCodeOf;

// --- Encryption ---

// A cipher context keyed like the engine keys table passwords: with the MD5 digest.
class EncryptionTest : public test_support::ArcaEngineTest {
 protected:
  void SetUp() override {
    ArcaEngineTest::SetUp();
    TMD5Digest digest;
    MD5DigestOfString("segreto", digest);
    // CryptoInit allocates the context and reports its size. The fixture owns the block from here
    // and frees it in TearDown.
    Engine().CryptoInit(&digest, sizeof(digest), FContext, FContextBytes);
    // The raw 16 bytes of the digest are kept so that a test can build its own schedule and
    // compare it with the engine's.
    std::memcpy(FKey, &digest, sizeof(FKey));
  }
  void TearDown() override {
    // Released before the base tear-down, while the engine is still up.
    FreeMemAndNil(FContext);
    ArcaEngineTest::TearDown();
  }
  // The engine hands out the context as an untyped pointer; this view holds while the built-in
  // Blowfish layout is in use.
  TBlowfishContext& Context() { return *static_cast<TBlowfishContext*>(FContext); }

  void* FContext = nullptr;
  int32_t FContextBytes = 0;
  uint8_t FKey[16] = {};
};

TEST_F(EncryptionTest, DefaultContextIsABlowfishScheduleWithZeroVector) {
  // Blowfish tables take 18 + 4 * 256 words of 4 bytes, 4168 in all; the remaining 16 bytes hold
  // other state, the chain block among it. ASSERT stops the test before memcmp reads a context of
  // another size.
  ASSERT_EQ(FContextBytes, 4184);
  TBlowfishContext expected;
  BlowfishInit(expected, FKey, sizeof(FKey), nullptr);
  // Compares the whole structure, tables and chain state together, with one built directly from
  // the same key.
  EXPECT_EQ(std::memcmp(&expected, FContext, sizeof(expected)), 0);
}

TEST_F(EncryptionTest, RoundTripsAndLeavesTrailingBytesAsTheyAre) {
  // Sizes cover the empty buffer, less than a block, exact blocks, and blocks with a tail.
  for (int32_t size : {0, 5, 8, 16, 20, 63, 1000}) {
    const std::vector<uint8_t> plain = RandomBytes(size_t(size), unsigned(size) + 1);
    std::vector<uint8_t> data = plain;
    Engine().Encrypt(FContext, data.data(), size);
    // Rounds down to whole 8-byte blocks: 20 gives 16, so 4 bytes stay plain, while 5 gives 0 and
    // nothing is encrypted.
    const int32_t whole = size / 8 * 8;
    for (int32_t b = 0; b < whole; b += 8)
      EXPECT_NE(std::memcmp(&data[b], &plain[b], 8), 0) << "block at " << b << ", size " << size;
    EXPECT_TRUE(std::equal(data.begin() + whole, data.end(), plain.begin() + whole))
        << "size " << size;
    // Uses the same context with no reset in between, which works because Encrypt leaves the chain
    // at its starting vector.
    Engine().Decrypt(FContext, data.data(), size);
    EXPECT_EQ(data, plain) << "size " << size;
  }
}

TEST_F(EncryptionTest, EachBufferIsOneChainFromTheZeroVector) {
  const std::vector<uint8_t> plain = RandomBytes(20, 7);
  std::vector<uint8_t> first = plain, second = plain;
  Engine().Encrypt(FContext, first.data(), 20);
  Engine().Encrypt(FContext, second.data(), 20);
  // Equal results from two calls on one context show that the second did not continue the chain of
  // the first.
  EXPECT_EQ(first, second);

  // The model: block 1 is E(p1), block 2 is E(p2 XOR c1).
  TBlowfishContext model;
  BlowfishInit(model, FKey, sizeof(FKey), nullptr);
  uint8_t c1[8], c2[8], mixed[8];
  BlowfishEncryptBlock(model, plain.data(), c1);
  // Chaining by hand: the second plain block is mixed with the first cipher block before it is
  // encrypted.
  BlowfishXorBlock(plain.data() + 8, c1, mixed, 8);
  BlowfishEncryptBlock(model, mixed, c2);
  // The 20-byte buffer holds two whole blocks, so 16 bytes are compared and the tail of 4 is left
  // out.
  EXPECT_EQ(std::memcmp(first.data(), c1, 8), 0);
  EXPECT_EQ(std::memcmp(first.data() + 8, c2, 8), 0);
}

TEST_F(EncryptionTest, ShortBufferChangesNothingButResetsTheChain) {
  // A marked chain makes the reset visible; after CryptoInit it would be zero already and the last
  // check would prove nothing.
  std::memset(Context().Chain, 0x5A, sizeof(Context().Chain));
  // One byte short of a block, so the block cipher has nothing to work on.
  uint8_t data[7] = {1, 2, 3, 4, 5, 6, 7};
  Engine().Encrypt(FContext, data, sizeof(data));
  const uint8_t unchanged[7] = {1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(std::memcmp(data, unchanged, sizeof(data)), 0);
  const uint8_t zero[8] = {};
  EXPECT_EQ(std::memcmp(Context().Chain, zero, 8), 0);
}

// Counts hook calls; the callbacks reach it through the client pointer because a lambda with
// captures would not convert to a function pointer.
struct CryptoHookLog {
  int Blocks = 0;
  int Resets = 0;
};

TEST_F(EncryptionTest, FailingBlockHookStillResetsAndPropagates) {
  CryptoHookLog log;
  Engine().SetEncryptBlockCallback(&log, [](void* client, void*, void*) -> bool {
    // The count goes up before the throw, so the failing block is counted too.
    if (++static_cast<CryptoHookLog*>(client)->Blocks == 2) throw std::runtime_error("block");
    return true;
  });
  Engine().SetCryptoResetCallback(&log, [](void* client, void*) -> bool {
    ++static_cast<CryptoHookLog*>(client)->Resets;
    return true;
  });
  // Three blocks: the hook fails on the second, and a block count of 2 shows that the third was
  // not tried.
  uint8_t data[24] = {};
  EXPECT_THROW(Engine().Encrypt(FContext, data, sizeof(data)), std::runtime_error);
  EXPECT_EQ(log.Blocks, 2);
  // The reset hook runs once although the block hook threw, so a failed call does not leave a
  // half-used chain to the next one.
  EXPECT_EQ(log.Resets, 1);

  // Uninstalled hooks give the built-in cipher back.
  Engine().SetEncryptBlockCallback(nullptr, nullptr);
  // The hooks point at the local log, so they also have to go before this test returns.
  Engine().SetCryptoResetCallback(nullptr, nullptr);
  uint8_t plain[8] = {1, 2, 3, 4, 5, 6, 7, 8}, cipher[8];
  std::memcpy(cipher, plain, 8);
  Engine().Encrypt(FContext, cipher, 8);
  EXPECT_NE(std::memcmp(cipher, plain, 8), 0);
  // Still 2: the last call went through the built-in cipher, not the old hook.
  EXPECT_EQ(log.Blocks, 2);
}

TEST_F(EncryptionTest, KeyOfNoBytesIsRefused) {
  void* context = nullptr;
  int32_t bytes = 0;
  EXPECT_THROW(Engine().CryptoInit(FKey, 0, context, bytes), platform::Exception);
  // The context pointer stays null after the refusal, so the caller has nothing to free.
  EXPECT_EQ(context, nullptr);
}

// --- Compression ---

class CompressionHookTest : public test_support::ArcaEngineTest {};

TEST_F(CompressionHookTest, BuiltInRoundTrip) {
  for (size_t size : {0u, 1u, 1000u, 200000u}) {
    std::vector<uint8_t> data = RandomBytes(size, unsigned(size));
    // The first half becomes one long run that packs well and the rest stays random, so each
    // larger buffer has both kinds of data.
    for (size_t i = 0; i < size / 2; ++i) data[i] = 'x';  // something to shrink
    // The lowest and highest levels at which zlib really compresses.
    for (uint8_t level : {1, 9}) {
      const std::vector<uint8_t> packed = Engine().Compress(data.data(), int32_t(size), level);
      // Unpacked once with the plain utility and once through the engine, which shows that both
      // use the same format.
      EXPECT_EQ(DecompressBuf(packed.data(), packed.size()), data);
      EXPECT_EQ(Engine().Decompress(packed.data(), int32_t(packed.size())), data);
    }
  }
}

TEST_F(CompressionHookTest, EveryFailureIsTheEngineCode) {
  const std::vector<uint8_t> data = RandomBytes(5000, 3);
  const std::vector<uint8_t> packed = Engine().Compress(data.data(), int32_t(data.size()), 6);
  std::vector<uint8_t> corrupt = packed;
  // The damage sits in the middle, so the header at the front is intact and the fault has to be
  // found in the body or by the checksum.
  corrupt[corrupt.size() / 2] ^= 0xFF;
  corrupt[corrupt.size() / 2 + 1] ^= 0x55;

  // 10 is above zlib's highest level 9. The cases after it are a negative size, damaged data, a
  // stream cut by 5 bytes, and random bytes that were never packed.
  EXPECT_EQ(ErrorCodeOf([&] { Engine().Compress(data.data(), int32_t(data.size()), 10); }),
            ARCA_COMPRESS);
  EXPECT_EQ(ErrorCodeOf([&] { Engine().Compress(data.data(), -1, 6); }), ARCA_COMPRESS);
  EXPECT_EQ(ErrorCodeOf([&] { Engine().Decompress(corrupt.data(), int32_t(corrupt.size())); }),
            ARCA_UNCOMPRESS);
  EXPECT_EQ(ErrorCodeOf([&] { Engine().Decompress(packed.data(), int32_t(packed.size()) - 5); }),
            ARCA_UNCOMPRESS);
  EXPECT_EQ(ErrorCodeOf([&] { Engine().Decompress(data.data(), int32_t(data.size())); }),
            ARCA_UNCOMPRESS);
  EXPECT_EQ(ErrorCodeOf([&] { Engine().Decompress(packed.data(), -1); }), ARCA_UNCOMPRESS);
}

// A stand-in for a replacement codec: reverses the bytes. Its client is the answer to give:
// 0 success, 1 false, 2 an exception.
bool ReverseBytes(void* client, const void* in, int32_t bytes, std::vector<uint8_t>& out) {
  const int answer = *static_cast<int*>(client);
  // Thrown before the output is touched, whereas answer 1 fills the output and then reports
  // failure.
  if (answer == 2) throw platform::Exception("hook");
  const auto* first = static_cast<const uint8_t*>(in);
  // A reverse iterator made from the end pointer starts at the last byte, so 1, 2, 3 comes out as
  // 3, 2, 1 and zero bytes give an empty result.
  out.assign(std::reverse_iterator(first + bytes), std::reverse_iterator(first));
  return answer == 0;
}

TEST_F(CompressionHookTest, HookReplacesZlibAndItsFailuresAreTheEngineCodes) {
  int answer = 0;
  Engine().SetCompressCallback(
      &answer, [](void* c, const void* in, int32_t bytes, uint8_t, std::vector<uint8_t>& out) {
        // The level is dropped here because ReverseBytes has no parameter for it; its own
        // signature already fits the decompress hook.
        return ReverseBytes(c, in, bytes, out);
      });
  Engine().SetDecompressCallback(&answer, &ReverseBytes);

  // Three bytes that are no zlib stream: Decompress can accept them only because the hook has
  // replaced the built-in codec.
  const uint8_t data[] = {1, 2, 3};
  EXPECT_EQ(Engine().Compress(data, 3, 5), (std::vector<uint8_t>{3, 2, 1}));
  EXPECT_EQ(Engine().Decompress(data, 3), (std::vector<uint8_t>{3, 2, 1}));
  for (int mode : {1, 2}) {
    // The hooks read the answer through the client pointer, so changing the variable is enough and
    // nothing is installed again.
    answer = mode;
    EXPECT_EQ(ErrorCodeOf([&] { Engine().Compress(data, 3, 5); }), ARCA_COMPRESS);
    EXPECT_EQ(ErrorCodeOf([&] { Engine().Decompress(data, 3); }), ARCA_UNCOMPRESS);
  }
}

// --- Text filters ---

class TextFilterHookTest : public test_support::ArcaEngineTest {};

TEST_F(TextFilterHookTest, TextFilterReplacesTheTextUnlessItFails) {
  std::string filtered;
  const std::string text = "<b>Rossi</b>";
  std::string_view result = Engine().TextIndexFilter("DATI", "NOTE", text, filtered);
  // The result is a view and not a copy. Comparing addresses proves that it refers to the caller's
  // text, which must therefore outlive it.
  EXPECT_EQ(result.data(), text.data());  // no hook: the text itself

  int answer = 0;  // 0 strip the tags, 1 answer false, 2 raise
  Engine().SetTextIndexFilterCallback(&answer,
                                      [](void* client, std::string_view table,
                                         std::string_view field, std::string& textToIndex) -> bool {
                                        EXPECT_EQ(table, "DATI");
                                        EXPECT_EQ(field, "NOTE");
                                        const int mode = *static_cast<int*>(client);
                                        if (mode == 2) throw platform::Exception("filter");
                                        // Written before the answer is given, so mode 1 leaves a
                                        // changed text together with a false result, and the
                                        // engine must ignore that text.
                                        textToIndex = "Rossi";
                                        return mode == 0;
                                      });
  EXPECT_EQ(Engine().TextIndexFilter("DATI", "NOTE", text, filtered), "Rossi");
  for (int mode : {1, 2}) {
    answer = mode;
    result = Engine().TextIndexFilter("DATI", "NOTE", text, filtered);
    // Both kinds of failure fall back to the original text, so a broken filter does not keep a
    // record from being indexed.
    EXPECT_EQ(result.data(), text.data()) << "mode " << mode;
  }
}

TEST_F(TextFilterHookTest, TokenFilterDecidesUnlessItFails) {
  // Without a hook every token is accepted.
  EXPECT_TRUE(Engine().TextIndexTokenFilter("T", "F", "any"));
  Engine().SetTextIndexTokenFilterCallback(
      nullptr,
      [](void*, std::string_view, std::string_view, std::string_view token, bool& include) -> bool {
        if (token == "boom") throw platform::Exception("filter");
        // Returns without setting include, so the result for "refuse" has to come from the
        // engine's own default.
        if (token == "refuse") return false;
        include = token != "skip";
        return true;
      });
  EXPECT_TRUE(Engine().TextIndexTokenFilter("T", "F", "keep"));
  EXPECT_FALSE(Engine().TextIndexTokenFilter("T", "F", "skip"));
  // A hook that throws or answers false keeps the token; dropping one takes a successful call that
  // sets include to false.
  EXPECT_TRUE(Engine().TextIndexTokenFilter("T", "F", "boom"));
  EXPECT_TRUE(Engine().TextIndexTokenFilter("T", "F", "refuse"));
}

// --- Custom function definitions ---

// What the GetCustomFunctions hook of a test hands the engine.
struct FunctionSource {
  std::vector<std::string> Names;
  // Can be set apart from the number of names, to report more functions than the table really
  // holds.
  int32_t ReportedCount = -1;  // -1: the number of names
  // Fails with entries already in the table, which the engine then has to discard.
  bool RaiseAfterFilling = false;
  int Calls = 0;
};

// Plays the application's part: it fills slots from 0, then reports the count. The engine counts
// positions from 1, so table[0] is found at position 1.
bool FillFunctions(void* client, uint16_t& count, TFunctionDefinitionTable& table) {
  auto& source = *static_cast<FunctionSource*>(client);
  ++source.Calls;
  for (size_t i = 0; i < source.Names.size(); ++i) {
    auto definition = std::make_unique<TFunctionDefinition>();
    definition->SetFunctionName(source.Names[i]);
    // A different result type for each entry, beginning at 1.
    definition->ResultType = uint8_t(i + 1);
    definition->ParamCount = 1;
    definition->ParamDefinitions[0] = {4, 0};
    // Ownership passes to the engine's table, which releases the definitions on reset.
    table[i] = std::move(definition);
  }
  if (source.RaiseAfterFilling) throw platform::Exception("functions");
  // Set last, so a hook that raises has not reported a count.
  count = uint16_t(source.ReportedCount >= 0 ? source.ReportedCount : int32_t(source.Names.size()));
  return true;
}

class CustomFunctionTest : public test_support::ArcaEngineTest {
 protected:
  // Activates the engine again with the test's function source installed.
  void Load(FunctionSource& source) {
    // The order matters: the hook is called during activation, so it has to be installed between
    // the two calls. The engine keeps the pointer, and the source must live as long as it may be
    // activated again.
    Instance().SetActive(false);
    Engine().SetGetCustomFunctionsCallback(&source, &FillFunctions);
    Instance().SetActive(true);
  }
};

TEST_F(CustomFunctionTest, TableIsFilledByTheHookAndFreedByReset) {
  FunctionSource source;
  // "beta" and "Beta" are equal without regard to case, and the name of 140 characters is longer
  // than a definition stores.
  source.Names = {"Alpha", "beta", std::string(140, 'G'), "Beta"};
  Load(source);
  ASSERT_EQ(Engine().FunctionCount(), 4);
  EXPECT_EQ(source.Calls, 1);

  // Positions run from 1 to FunctionCount(), so 0 and 5 both lie outside a table of four and give
  // null.
  EXPECT_EQ(Engine().GetFunctionDefinitionByPos(0), nullptr);
  EXPECT_EQ(Engine().GetFunctionDefinitionByPos(5), nullptr);
  ASSERT_NE(Engine().GetFunctionDefinitionByPos(1), nullptr);
  EXPECT_EQ(Engine().GetFunctionDefinitionByPos(1)->FunctionName(), "Alpha");
  // SetFunctionName cuts the name of 140 characters to 128.
  EXPECT_EQ(Engine().GetFunctionDefinitionByPos(3)->FunctionName(), std::string(128, 'G'));
  EXPECT_EQ(Engine().GetFunctionDefinitionByPos(4)->ParamDefinitions[0].DataType, 4);
  EXPECT_EQ(Engine().GetFunctionDefinitionByPos(4)->ParamDefinitions[1].DataType, 0);

  // By name without regard to case; the first of two equal names.
  EXPECT_EQ(Engine().GetFunctionDefinitionByName("ALPHA"), Engine().GetFunctionDefinitionByPos(1));
  // Position 2 holds "beta" and position 4 "Beta"; the search stops at the lower one.
  EXPECT_EQ(Engine().GetFunctionDefinitionByName("BETA"), Engine().GetFunctionDefinitionByPos(2));
  EXPECT_EQ(Engine().GetFunctionDefinitionByName(std::string(128, 'g')),
            Engine().GetFunctionDefinitionByPos(3));
  EXPECT_EQ(Engine().GetFunctionDefinitionByName("Gamma"), nullptr);

  // Deactivation frees the definitions, so pointers got from the lookups above must not be used
  // after this.
  Instance().SetActive(false);
  EXPECT_EQ(Engine().FunctionCount(), 0);
  EXPECT_EQ(Engine().GetFunctionDefinitionByName("Alpha"), nullptr);

  // The hook stays installed across the deactivation and reads the source again, so the next
  // activation sees this new list.
  source.Names = {"Delta"};
  Instance().SetActive(true);
  EXPECT_EQ(Engine().FunctionCount(), 1);
  // One call for each activation; the lookups in between did not call the hook.
  EXPECT_EQ(source.Calls, 2);
}

TEST_F(CustomFunctionTest, FailedOrInvalidListLeavesTheEngineInactiveAndEmpty) {
  FunctionSource raising;
  raising.Names = {"A", "B"};
  raising.RaiseAfterFilling = true;
  FunctionSource tooMany;
  // Has no names at all: the count alone, one above the limit, must cause the refusal.
  tooMany.ReportedCount = kMaxFunctionDefinitions + 1;
  FunctionSource holes;  // reports three, fills two
  holes.Names = {"A", "B"};
  // The third slot stays empty, so a count within the limit is still refused when a counted
  // definition is missing.
  holes.ReportedCount = 3;

  for (FunctionSource* source : {&raising, &tooMany, &holes}) {
    Instance().SetActive(false);
    Engine().SetGetCustomFunctionsCallback(source, &FillFunctions);
    EXPECT_THROW(Instance().SetActive(true), platform::Exception);
    EXPECT_FALSE(Engine().Initialized());
    EXPECT_EQ(Engine().FunctionCount(), 0);
    // "A" was in the table when activation failed for two of the sources, yet no lookup may find
    // it afterwards.
    EXPECT_EQ(Engine().GetFunctionDefinitionByName("A"), nullptr);
  }
}

TEST_F(CustomFunctionTest, FunctionHookResultIsHandedBackOrDropped) {
  // Both outputs start with leftovers so that the test can see them cleared. The buffer points at
  // a local variable, so CustomFunction must overwrite the incoming pointer and not free it.
  int32_t size = -7;
  void* buffer = &size;
  Engine().CustomFunction("F", 0, nullptr, nullptr, 4, 0, size, buffer);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 0);

  int32_t answerSize = 4;
  Engine().SetCustomFunctionCallback(
      &answerSize,
      [](void* client, std::string_view name, uint16_t, TFieldDefinition* const*, const void*,
         uint8_t resultType, uint8_t, int32_t& resultSize, void*& resultBuffer) -> bool {
        EXPECT_EQ(name, "DOUBLE");
        EXPECT_EQ(resultType, 4);
        int32_t allocated = 0;
        // The hook allocates the result with the engine's own buffer routine, since whoever drops
        // the result frees it with the matching one.
        ResizeBuffer(8, resultBuffer, allocated, false);
        *static_cast<int32_t*>(resultBuffer) = 42;
        // The size reported comes from the test and is independent of the 8 bytes allocated, which
        // lets the last part report -1 for a real block.
        resultSize = *static_cast<int32_t*>(client);
        return true;
      });
  Engine().CustomFunction("DOUBLE", 0, nullptr, nullptr, 4, 0, size, buffer);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(*static_cast<int32_t*>(buffer), 42);
  // A result that is handed back belongs to the caller.
  FreeMemAndNil(buffer);

  answerSize = -1;  // not a size: no value, and the block is freed
  Engine().CustomFunction("DOUBLE", 0, nullptr, nullptr, 4, 0, size, buffer);
  EXPECT_EQ(buffer, nullptr);
  // size still held 4 from the call before, so the zero was written by this one.
  EXPECT_EQ(size, 0);
}

// --- Triggers and reports ---

// What the report hooks of a test saw and how they answer.
struct ReportLog {
  TDataSession* Session = nullptr;
  std::vector<std::string> Calls;
  // Runs parallel to Calls: element i tells whether the session was marked as inside the engine
  // during call i.
  std::vector<bool> InsideDuringCall;
  uint8_t Response = 0;
  bool Raise = false;
};

class ReportHookTest : public test_support::ArcaEngineTest {
 protected:
  void SetUp() override {
    ArcaEngineTest::SetUp();
    Engine().StartDataSession(FSession);
    // Set before the hooks are installed, because Note compares each reported session with it.
    FLog.Session = FSession;
    Engine().SetTriggerCallback(
        &FLog,
        [](void* c, uint8_t type, TDataSession* session, TDataDirectory*, TDataCursor*,
           int32_t record, void*, void*) -> bool {
          return Note(c, session, "trigger " + std::to_string(type) + " " + std::to_string(record));
        });
    Engine().SetErrorCallback(
        &FLog,
        [](void* c, uint8_t type, TDataSession* session, TDataDirectory*, TDataCursor*, int32_t,
           void*, const std::exception_ptr& e, uint8_t& response) -> bool {
          // The answer is stored before Note, which may throw.
          response = static_cast<ReportLog*>(c)->Response;
          return Note(c, session,
                      "error " + std::to_string(type) + " " +
                          std::to_string(TDataEngine::ConvertExceptionToCode(e)));
        });
    Engine().SetTransactionTriggerCallback(
        &FLog,
        [](void* c, uint8_t type, TDataSession* session, TDataDirectory*,
           platform::TStringList* tables) -> bool {
          return Note(c, session,
                      "transaction " + std::to_string(type) + " " +
                          (tables != nullptr ? std::to_string(tables->Count()) : "all"));
        });
    Engine().SetSQLTriggerCallback(&FLog,
                                   [](void* c, TDataSession* session, TDataDirectory*, uint8_t type,
                                      std::string_view sql, double, int32_t rows) -> bool {
                                     return Note(c, session,
                                                 "sql " + std::to_string(type) + " " +
                                                     std::string(sql) + " " + std::to_string(rows));
                                   });
  }

  // Shared end of the report hooks. It records the call before it raises, so failing calls are
  // counted as well. The inside flag has to be read here, as the engine puts it back when the hook
  // returns.
  static bool Note(void* client, TDataSession* session, std::string call) {
    auto& log = *static_cast<ReportLog*>(client);
    EXPECT_EQ(session, log.Session);
    log.Calls.push_back(std::move(call));
    log.InsideDuringCall.push_back(session->InsideEngine());
    if (log.Raise) throw platform::Exception("handler");
    return true;
  }

  // Runs each report once.
  void ReportAll() {
    // The value is not checked here; Error just needs a variable to answer into.
    uint8_t response = 9;
    Engine().Trigger(0, FSession, nullptr, nullptr, -1, nullptr, nullptr);
    Engine().Error(1, FSession, nullptr, nullptr, 5, nullptr,
                   std::make_exception_ptr(platform::Exception("x")), response);
    platform::TStringList tables;
    tables.Add("DATI");
    Engine().TransactionTrigger(0, FSession, nullptr, &tables);
    // No table list stands for the whole database and is logged as "all"; the call before it
    // passes a list and logs its count, 1.
    Engine().TransactionTrigger(1, FSession, nullptr, nullptr);
    Engine().SQLTrigger(FSession, nullptr, 1, "SELECT 1", 0.5, 3);
  }

  TDataSession* FSession = nullptr;
  ReportLog FLog;
};

TEST_F(ReportHookTest, HooksRunInsideTheEngineAndLeaveTheSessionAsItWas) {
  ReportAll();
  // Each entry is the type followed by the arguments: "trigger 0 -1" is type 0 for record -1, and
  // 11047 is the code ConvertExceptionToCode gives for the platform exception.
  EXPECT_EQ(FLog.Calls,
            (std::vector<std::string>{"trigger 0 -1", "error 1 11047", "transaction 0 1",
                                      "transaction 1 all", "sql 1 SELECT 1 3"}));
  EXPECT_EQ(FLog.InsideDuringCall, std::vector<bool>(5, true));
  EXPECT_FALSE(FSession->InsideEngine());

  // A session already inside stays inside.
  FSession->SetInsideEngine(true);
  Engine().Trigger(1, FSession, nullptr, nullptr, 7, nullptr, nullptr);
  // The flag goes back to its earlier value and is not simply cleared; otherwise a hook run in the
  // middle of engine work would mark the session as outside.
  EXPECT_TRUE(FSession->InsideEngine());
}

TEST_F(ReportHookTest, FailingHookPropagatesAndTheSessionLeavesTheEngine) {
  FLog.Raise = true;
  uint8_t response = 0;
  EXPECT_THROW(Engine().Trigger(2, FSession, nullptr, nullptr, 1, nullptr, nullptr),
               platform::Exception);
  EXPECT_THROW(Engine().Error(1, FSession, nullptr, nullptr, 1, nullptr, nullptr, response),
               platform::Exception);
  EXPECT_THROW(Engine().TransactionTrigger(2, FSession, nullptr, nullptr), platform::Exception);
  EXPECT_THROW(Engine().SQLTrigger(FSession, nullptr, 2, "x", 0, 0), platform::Exception);
  // One record for each of the four failing reports, so no hook was skipped or called twice.
  EXPECT_EQ(FLog.Calls.size(), 4u);
  // The flag is put back on the exception path as well.
  EXPECT_FALSE(FSession->InsideEngine());
}

TEST_F(ReportHookTest, ErrorResponseOutsideTheSetIsAFailure) {
  struct Case {
    uint8_t Answer;
    uint8_t Response;
  };
  // The three named answers pass through unchanged, while 3 and 255 become a failure, so a caller
  // need not deal with unknown values.
  for (const Case c : {Case{kErrorResponseFail, kErrorResponseFail},
                       Case{kErrorResponseAbort, kErrorResponseAbort},
                       Case{kErrorResponseRetry, kErrorResponseRetry}, Case{3, kErrorResponseFail},
                       Case{255, kErrorResponseFail}}) {
    FLog.Response = c.Answer;
    // Not one of the expected results, so a response left unwritten would show.
    uint8_t response = 77;
    Engine().Error(0, FSession, nullptr, nullptr, 1, nullptr, nullptr, response);
    // The cast makes the message print a number; a uint8_t would be printed as a character.
    EXPECT_EQ(response, c.Response) << int(c.Answer);
  }
}

TEST_F(ReportHookTest, WithoutHooksNothingRuns) {
  Engine().SetTriggerCallback(nullptr, nullptr);
  Engine().SetErrorCallback(nullptr, nullptr);
  Engine().SetTransactionTriggerCallback(nullptr, nullptr);
  Engine().SetSQLTriggerCallback(nullptr, nullptr);
  // Any hook still installed would now throw out of ReportAll, besides leaving an entry in the
  // log.
  FLog.Raise = true;
  uint8_t response = 2;
  EXPECT_NO_THROW(ReportAll());
  Engine().Error(1, FSession, nullptr, nullptr, 5, nullptr, nullptr, response);
  // With no hook to ask, Error still writes the response: the incoming 2 is replaced by the
  // failure answer.
  EXPECT_EQ(response, kErrorResponseFail);
  EXPECT_TRUE(FLog.Calls.empty());
  EXPECT_FALSE(FSession->InsideEngine());
}

}  // namespace
}  // namespace arca
