// Test helpers that give a test the process-wide engine instance, made fresh for each test.
//
//   class MyTest : public arca::test_support::ArcaEngineTest {};   // engine created and active
//   TEST_F(MyTest, ...) { Engine().RaiseError(...); }
//
// A test that needs its own fixture base holds a ScopedEngineInstance member instead.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "dbengine/components/arca_engine.h"
#include "dbengine/storage/engine/data_engine.h"

namespace arca::test_support {

// Creates the engine instance for its lifetime and, unless asked not to, activates the engine.
class ScopedEngineInstance {
 public:
  explicit ScopedEngineInstance(bool activate = true) {
    InitializeEngineInstance();
    if (activate) GetEngineInstance()->SetActive(true);
  }
  ~ScopedEngineInstance() { FinalizeEngineInstance(); }
  ScopedEngineInstance(const ScopedEngineInstance&) = delete;
  ScopedEngineInstance& operator=(const ScopedEngineInstance&) = delete;

  TArcaEngineInstance& Instance() const { return *GetEngineInstance(); }
  TDataEngine& Engine() const { return *GetDataEngine(); }
};

// A fixture whose tests run with a fresh, active engine with default settings.
class ArcaEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { FEngine = std::make_unique<ScopedEngineInstance>(); }
  void TearDown() override { FEngine.reset(); }

  TArcaEngineInstance& Instance() const { return FEngine->Instance(); }
  TDataEngine& Engine() const { return FEngine->Engine(); }

 private:
  std::unique_ptr<ScopedEngineInstance> FEngine;
};

}  // namespace arca::test_support
