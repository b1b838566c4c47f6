// The work folders under cTempPath: every running program holds a shared lock on the file
// ".istanze" there for its life. A program that starts while no other runs finds every numbered
// work folder left behind by a program that ended abnormally (a normal close deletes its own) and
// deletes them, with the practice files' open marks (".aperta-...").
#pragma once

#include <string>

namespace tessaro {

class TCartelleLavoro {
 public:
  // Creates cTempPath (0700) when missing and takes the lock; raises Exception on failure.
  explicit TCartelleLavoro(const std::string& tempPath);
  ~TCartelleLavoro();
  TCartelleLavoro(const TCartelleLavoro&) = delete;
  TCartelleLavoro& operator=(const TCartelleLavoro&) = delete;

  // The number of folders deleted at the start (0 when another program was running).
  int Eliminate() const { return FEliminate; }

 private:
  int FFd = -1;
  int FEliminate = 0;
};

}  // namespace tessaro
