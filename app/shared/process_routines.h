// Running processes by executable name, and the handling of the conflicting SetPoint program.
#pragma once

#include <functional>
#include <string>

#include "platform/win/process_list.h"

namespace tessaro {

// True when a running process has that executable name (without regard to case); a failing
// enumeration gives false.
bool ProcessoInEsecuzione(platform::IProcessList& processes, const std::string& exeName);
bool ProcessoInEsecuzione(const std::string& exeName);

// Asks every process whose executable name or full path equals the name (without regard to case)
// to end; the outcome of the last request, false when none matched.
bool TerminaProcesso(platform::IProcessList& processes, const std::string& exeName);
bool TerminaProcesso(const std::string& exeName);

// Offers to end "SETPOINT.EXE" (OK/Cancel, OK the default); after ending it waits (wait, with the
// milliseconds) and reports when it still runs. True when no SetPoint process is left.
bool TerminaSetPoint(platform::IProcessList& processes, const std::function<void(int)>& wait);
bool TerminaSetPoint();

}  // namespace tessaro
