#include "dbengine/components/arca_engine.h"

#include "dbengine/components/arca_session.h"

namespace arca {
namespace {

int EngineComponentCount = 0;
TArcaEngine* GlobalEngineComponent = nullptr;
TArcaSession* DefaultSessionComponent = nullptr;
int InitializeCount = 0;

}  // namespace

TArcaEngine::TArcaEngine(platform::TComponent* AOwner) : platform::TComponent(AOwner) {
  CreateEngineInstance();
  ++EngineComponentCount;
}

TArcaEngine::~TArcaEngine() {
  if (--EngineComponentCount == 0) FreeEngineInstance();
}

TArcaEngine* GlobalEngine() {
  return GlobalEngineComponent;
}

TArcaSession* DefaultSession() {
  return DefaultSessionComponent;
}

void InitializeEngineInstance() {
  if (InitializeCount++ > 0) return;
  GlobalEngineComponent = new TArcaEngine(nullptr);
  // Registered first, so it becomes the default session.
  DefaultSessionComponent = new TArcaSession(nullptr);
  DefaultSessionComponent->SetSessionName("Default");
}

void FinalizeEngineInstance() {
  if (InitializeCount == 0 || --InitializeCount > 0) return;
  // Deactivated while still reachable, so that what shuts down can use the engine; freed and
  // cleared whatever the deactivation raises.
  auto release = [] {
    delete GlobalEngineComponent;
    GlobalEngineComponent = nullptr;
    DefaultSessionComponent = nullptr;
  };
  try {
    GlobalEngineComponent->SetActive(false);
  } catch (...) {
    release();
    throw;
  }
  release();
}

}  // namespace arca
