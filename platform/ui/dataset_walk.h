// Reading every record of a dataset for a view without moving it for good: the controls are
// disabled, the records visited in order and the current record restored afterwards.
#pragma once

#include <functional>

#include "platform/data/dataset.h"

namespace platform {

// Calls visit on each record from the first to the last; returns the bookmark of the record that
// was current (empty for an empty dataset). The dataset must be browsing.
TBookmark VisitaRecord(TDataSet& dataSet, const std::function<void()>& visit);

}  // namespace platform
