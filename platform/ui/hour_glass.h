// The hour-glass cursor for the life of the guard; the previous cursor comes back when it ends,
// also when an exception leaves the guarded work. Does nothing without a GUI application.
#pragma once

namespace platform {

class THourGlass {
 public:
  THourGlass();
  ~THourGlass();
  THourGlass(const THourGlass&) = delete;
  THourGlass& operator=(const THourGlass&) = delete;

 private:
  bool FActive;
};

}  // namespace platform
