/*
 * Brackets a first-to-last walk with DisableControls and EnableControls; the pair stays balanced
 * when visit throws, and the exception still reaches the caller.
 */
#include "platform/ui/dataset_walk.h"

namespace platform {

TBookmark VisitaRecord(TDataSet& dataSet, const std::function<void()>& visit) {
  if (dataSet.IsEmpty()) return {};
  const TBookmark current = dataSet.GetBookmark();
  dataSet.DisableControls();
  try {
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) visit();
    dataSet.GotoBookmark(current);
  } catch (...) {
    dataSet.EnableControls();
    throw;
  }
  dataSet.EnableControls();
  return current;
}

}  // namespace platform
