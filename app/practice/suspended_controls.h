// The controls of a table stay still while a command rewrites its rows: disabled for the life of
// the guard, enabled again when it ends, also when the command fails.
#pragma once

#include "platform/data/dataset.h"

namespace tessaro {

class TControlliSospesi {
 public:
  explicit TControlliSospesi(platform::TDataSet& table) : FTable(table) {
    FTable.DisableControls();
  }
  ~TControlliSospesi() { FTable.EnableControls(); }
  TControlliSospesi(const TControlliSospesi&) = delete;
  TControlliSospesi& operator=(const TControlliSospesi&) = delete;

 private:
  platform::TDataSet& FTable;
};

}  // namespace tessaro
