// The process's handler of exceptions that an event loop or a framework callback catches: the
// user interface installs a hook that shows the error (tests install a recorder).
#pragma once

#include <exception>
#include <functional>

namespace platform {

using TShowExceptionHook = std::function<void(const std::exception& error)>;

// Installs the hook (an empty function removes it); returns the previous one.
TShowExceptionHook SetShowExceptionHook(TShowExceptionHook hook);

// Called inside a catch block: the current exception goes to the hook. EAbort passes silently;
// without a hook the exception is raised again, so nothing is lost.
void HandleException();

}  // namespace platform
