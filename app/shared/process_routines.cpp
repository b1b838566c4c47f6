/*
 * Looks up running processes by executable name, asks matching ones to end, and leads the user
 * through ending SetPoint. Each routine has a form that takes the process list from the caller and
 * a short form that supplies a TProcProcessList, so the logic does not depend on where the list
 * comes from. The SetPoint path runs from the question through TerminaProcesso and a wait to
 * ProcessoInEsecuzione, whose second look at the list decides the result.
 */
#include "app/shared/process_routines.h"

#include <chrono>
#include <thread>

#include "platform/rtl/sysutils.h"
#include "platform/rtl/text_utils.h"
#include "platform/ui/hour_glass.h"
#include "platform/ui/message_boxes.h"
#include "platform/win/proc_process_list.h"

namespace tessaro {
namespace {

constexpr const char* kSetPoint = "SETPOINT.EXE";
constexpr int kSetPointWaitMs = 5000;

}  // namespace

bool ProcessoInEsecuzione(platform::IProcessList& processes, const std::string& exeName) {
  try {
    for (const platform::TProcessEntry& entry : processes.Processes())
      if (platform::SameText(entry.ExeFile, exeName)) return true;
  } catch (const platform::Exception&) {
    // an enumeration that fails finds nothing
  }
  return false;
}

bool ProcessoInEsecuzione(const std::string& exeName) {
  platform::TProcProcessList processes;
  return ProcessoInEsecuzione(processes, exeName);
}

bool TerminaProcesso(platform::IProcessList& processes, const std::string& exeName) {
  bool result = false;
  try {
    // The loop goes on after a match, so several instances of one program each get a request. A
    // later outcome replaces an earlier one: true, then false, gives false.
    for (const platform::TProcessEntry& entry : processes.Processes())
      if (platform::SameText(entry.ExeFile, exeName) || platform::SameText(entry.ExePath, exeName))
        result = processes.Terminate(entry.ProcessID);
  } catch (const platform::Exception&) {
    // an enumeration that fails ends nothing
  }
  return result;
}

bool TerminaProcesso(const std::string& exeName) {
  platform::TProcProcessList processes;
  return TerminaProcesso(processes, exeName);
}

bool TerminaSetPoint(platform::IProcessList& processes, const std::function<void(int)>& wait) {
  if (!platform::ConfermaOkAnnulla(
          "Attenzione! L'applicazione SetPoint di Logitech non è compatibile con la funzione "
          "selezionata. Provare a terminarla?",
          platform::mbOK))
    return false;
  const platform::THourGlass hourGlass;
  // The outcome is dropped on purpose: what counts is whether the process is still listed after
  // the wait.
  TerminaProcesso(processes, kSetPoint);
  // The full five seconds pass even when no process matched.
  wait(kSetPointWaitMs);
  if (!ProcessoInEsecuzione(processes, kSetPoint)) return true;
  platform::MostraInformazione(
      "Attenzione! L'applicazione SetPoint è ancora in esecuzione. Impossibile proseguire");
  return false;
}

bool TerminaSetPoint() {
  platform::TProcProcessList processes;
  return TerminaSetPoint(
      processes, [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
}

}  // namespace tessaro
