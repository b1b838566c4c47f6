/*
 * Checks the callbacks that can be set on an engine instance and are run from calls on its engine.
 * With none set, the reports return quietly and leave the session usable; a compression or cipher
 * callback, once set, does the work in place of the built-in code. The tests set callbacks through
 * Instance(), call Engine() directly and look at what the callback saw or changed. Several
 * callbacks capture test locals by reference, so they are set back to nullptr before those locals
 * go out of scope.
 */
#include <cstdint>
#include <exception>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/components/engine_error.h"
#include "dbengine/components/engine_instance.h"
#include "dbengine/storage/data_session.h"
#include "tests/dbengine/support/engine_fixture.h"

namespace arca {
namespace {

class EngineInstanceHooksTest : public test_support::ArcaEngineTest {};

TEST_F(EngineInstanceHooksTest, InstalledReportsDoNothingWithoutHandlers) {
  EXPECT_EQ(Engine().FunctionCount(), 0);
  TDataSession* session = nullptr;
  Engine().StartDataSession(session);
  // Starts at a value other than the expected one, so the kErrorResponseFail checked below must
  // have been written by Error().
  uint8_t response = kErrorResponseRetry;
  Engine().Trigger(0, session, nullptr, nullptr, -1, nullptr, nullptr);
  Engine().Error(1, session, nullptr, nullptr, 1, nullptr, nullptr, response);
  Engine().TransactionTrigger(2, session, nullptr, nullptr);
  Engine().SQLTrigger(session, nullptr, 1, "SELECT 1", 0, 0);
  EXPECT_EQ(response, kErrorResponseFail);
  EXPECT_FALSE(session->InsideEngine());
}

TEST_F(EngineInstanceHooksTest, CompressionHandlersReplaceTheEnginesWorkWhileAssigned) {
  const uint8_t data[] = {'a', 'b', 'c', 'a', 'b', 'c'};
  std::vector<int32_t> levels;
  Instance().SetOnCompress([&](TArcaEngineInstance& sender, const void*, int32_t bytes,
                               uint8_t level, std::vector<uint8_t>& out) {
    EXPECT_EQ(&sender, &Instance());
    levels.push_back(level);
    out.assign(size_t(bytes), 'z');
  });
  Instance().SetOnDecompress(
      [&](TArcaEngineInstance&, const void*, int32_t, std::vector<uint8_t>&) {
        // A foreign exception from the handler must reach the caller as an engine error with the
        // decompression code, not as a runtime_error.
        throw std::runtime_error("decompress");
      });
  EXPECT_EQ(Engine().Compress(data, 6, 3), std::vector<uint8_t>(6, 'z'));
  EXPECT_EQ(levels, std::vector<int32_t>{3});
  try {
    Engine().Decompress(data, 6);
    ADD_FAILURE() << "no error";
  } catch (const EArcaEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ARCA_UNCOMPRESS);
  }

  Instance().SetOnCompress(nullptr);
  Instance().SetOnDecompress(nullptr);
  // With the handlers gone, the round trip uses the engine's own compression; levels still holding
  // one entry shows that the old handler was not called again.
  const std::vector<uint8_t> packed = Engine().Compress(data, 6, 3);
  EXPECT_EQ(Engine().Decompress(packed.data(), int32_t(packed.size())),
            std::vector<uint8_t>(data, data + 6));
  EXPECT_EQ(levels.size(), 1u);
}

TEST_F(EngineInstanceHooksTest, CryptoHandlersReplaceTheCipherWhileAssigned) {
  static uint8_t state = 0;
  int resets = 0;
  Instance().SetOnCryptoInit(
      [](TArcaEngineInstance&, const void*, int32_t, void*& data, int32_t& bytes) {
        data = &state;
        bytes = 1;
      });
  Instance().SetOnEncryptBlock([](TArcaEngineInstance&, void*, void* block) {
    for (int i = 0; i < 8; ++i) static_cast<uint8_t*>(block)[i] ^= 0xFF;
  });
  Instance().SetOnCryptoReset([&](TArcaEngineInstance&, void* data) {
    EXPECT_EQ(data, &state);
    ++resets;
  });
  void* context = nullptr;
  int32_t bytes = 0;
  const uint8_t key = 1;
  Engine().CryptoInit(&key, 1, context, bytes);
  EXPECT_EQ(context, &state);
  uint8_t buffer[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Ten bytes hold one whole 8-byte block. The handler turns 0 into 0xFF and 7 into 0xF8, while
  // the two bytes left over stay as they were.
  Engine().Encrypt(context, buffer, sizeof(buffer));
  EXPECT_EQ(buffer[0], 0xFF);
  EXPECT_EQ(buffer[7], 0xF8);
  EXPECT_EQ(buffer[8], 8);
  EXPECT_EQ(resets, 1);
  Instance().SetOnCryptoInit(nullptr);
  Instance().SetOnEncryptBlock(nullptr);
  Instance().SetOnCryptoReset(nullptr);
}

}  // namespace
}  // namespace arca
