// TArcaEngine: the component face of the process-wide engine instance; every engine component of
// the process reads and writes the same instance. The first one made creates the instance, the
// last one freed frees it.
//
// The module's explicit initialisation and finalisation make the process-wide GlobalEngine and
// the session named "Default" (DefaultSession); tests and the program call the same pair.
#pragma once

#include <cstdint>
#include <string>

#include "dbengine/components/engine_instance.h"
#include "platform/rtl/component.h"
#include "platform/rtl/string_list.h"

namespace arca {

class TArcaSession;

class TArcaEngine : public platform::TComponent {
 public:
  explicit TArcaEngine(platform::TComponent* AOwner);
  ~TArcaEngine() override;

  // The instance, for its settings and events.
  TArcaEngineInstance& Instance() const { return *GetEngineInstance(); }
  bool Active() const { return Instance().Active(); }
  void SetActive(bool Value) { Instance().SetActive(Value); }

  int32_t SessionCount() const { return Instance().SessionCount(); }
  TArcaSession* Sessions(int32_t Index) const { return Instance().GetSession(Index); }
  TArcaSession* FindSession(const std::string& SessionName) const {
    return Instance().FindSession(SessionName);
  }
  TArcaSession* GetSessionByName(const std::string& SessionName) const {
    return Instance().GetSessionByName(SessionName);
  }
  void GetSessionNames(platform::TStringList& List) const { Instance().GetSessionNames(List); }
  TArcaSession* OpenSession(const std::string& SessionName) {
    return Instance().OpenSession(SessionName);
  }
  std::string EngineVersion() const { return Instance().EngineVersion(); }
};

// The engine component and the default session made at initialisation; null outside it.
TArcaEngine* GlobalEngine();
TArcaSession* DefaultSession();

// The first call makes GlobalEngine (and with it the instance) and DefaultSession named
// "Default"; later calls only count.
void InitializeEngineInstance();
// Undoes one InitializeEngineInstance; the last one deactivates the engine and frees
// GlobalEngine, which frees the instance and every session still registered. Everything is
// freed and cleared also when deactivation raises, which is then raised.
void FinalizeEngineInstance();

}  // namespace arca
