/*
 * Limits progress reports to steps worth showing and passes cursor events to whichever callbacks
 * are set. An event without a callback is dropped silently.
 */
#include "dbengine/cursor/maintenance_callbacks.h"

#include <algorithm>

#include "dbengine/cursor/data_cursor.h"

namespace arca {

namespace {

constexpr uint16_t kAllDone = 100;

}  // namespace

// Percent is written only when the result is true. With 20 last reported and a step of 5, 50 of
// 200 gives 25 and reports, while 48 gives 24 and does not.
bool TProgressSteps::Advance(int64_t Done, int64_t Total, uint16_t& Percent) {
  const uint16_t percent =
      Total < 1 ? kAllDone
                : static_cast<uint16_t>(std::clamp<int64_t>(Done, 0, Total) * kAllDone / Total);
  if (percent < FLastReported + FStep) return false;
  FLastReported = percent;
  Percent = percent;
  return true;
}

// Returns false when 100 was already reported, so completion is not announced twice.
bool TProgressSteps::Finish(uint16_t& Percent) {
  if (FLastReported == kAllDone) return false;
  FLastReported = kAllDone;
  Percent = kAllDone;
  return true;
}

void TDataCursor::DoProgress(uint16_t PercentDone) {
  if (FProgressCallback != nullptr) FProgressCallback(FProgressClientData, PercentDone);
}

void TDataCursor::DoSteppedProgress(std::string_view Step, uint16_t PercentDone) {
  if (FSteppedProgressCallback != nullptr)
    FSteppedProgressCallback(FSteppedProgressClientData, Step, PercentDone);
}

void TDataCursor::DoLog(const std::string& LogMessage) {
  if (FLogCallback != nullptr) FLogCallback(FLogClientData, LogMessage);
}

// Without a callback, Continue and StopAsking keep the caller's values.
void TDataCursor::DoDataLost(uint8_t Cause, std::string_view ContextInfo, bool& Continue,
                             bool& StopAsking) {
  if (FDataLostCallback != nullptr)
    FDataLostCallback(FDataLostClientData, Cause, ContextInfo, Continue, StopAsking);
}

}  // namespace arca
