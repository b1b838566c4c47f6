// The session interface through which the password dialog adds table passwords, and the hook that
// shows that dialog (set by the user interface, by a recorder in tests).
#pragma once

#include <functional>
#include <string>

namespace platform {

class IDBSession {
 public:
  virtual void AddPassword(const std::string& password) = 0;
  virtual void RemovePassword(const std::string& password) = 0;
  virtual void RemoveAllPasswords() = 0;

 protected:
  ~IDBSession() = default;
};

// Shows the password dialog for the session; true when the user confirmed.
using TPasswordDialogHook = std::function<bool(IDBSession& session)>;

// The installed hook (empty when none); assign to install.
TPasswordDialogHook& PasswordDialogHook();

}  // namespace platform
