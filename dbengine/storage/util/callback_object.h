// Base of the objects that the data-access layer attaches to engine objects for its callbacks (a
// session's CallbackSessionObject). The engine object that holds one owns it and frees it.
#pragma once

namespace arca {

class TCallbackObject {
 public:
  TCallbackObject() = default;
  virtual ~TCallbackObject() = default;
  TCallbackObject(const TCallbackObject&) = delete;
  TCallbackObject& operator=(const TCallbackObject&) = delete;
};

}  // namespace arca
