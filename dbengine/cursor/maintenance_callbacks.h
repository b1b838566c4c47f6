// Notices of the cursor's maintenance operations (creation, alteration, repair, optimisation,
// copies, import and export) to their caller: progress in percent, stepped progress (a step text
// and a percent), log lines, and the data-lost question.
//
// The cursor keeps one callback with its client data for each notice (SetProgressCallback and its
// kin, data_cursor.h). Its dispatchers DoProgress, DoSteppedProgress, DoLog and DoDataLost
// (defined in maintenance_callbacks.cpp) call the callback with the client data first and their
// own arguments after it, and do nothing when no callback is set. A data-lost callback may clear
// Continue (abandon the operation) and set StopAsking (no further data-lost notices for this
// operation). The callbacks' results are ignored.
#pragma once

#include <cstdint>

namespace arca {

// The cause of a data-lost notice.
enum TDataLossCause : uint8_t {
  dlUnknown = 0,
  dlKeyViolation = 1,
  dlValidityCheckFail = 2,
  dlFieldDeletion = 3,
  dlFieldConversion = 4,
};

// The progress rule of the maintenance loops: after item i of n the percent done is i * 100 div n;
// it is reported when it has reached the last reported percent plus the session's progress step,
// and becomes the last reported; when the loop ends and 100 was not the last reported, 100 is.
//
//   TProgressSteps steps(ProgressPercent());
//   uint16_t percent = 0;
//   for (int64_t i = 1; i <= n; ++i) { ...; if (steps.Advance(i, n, percent)) DoProgress(percent);
//   } if (steps.Finish(percent)) DoProgress(percent);
class TProgressSteps {
 public:
  explicit TProgressSteps(uint16_t Step) : FStep(Step) {}

  // After item Done of Total (Done is clamped to 0 .. Total; a Total below 1 counts as done):
  // true, with Percent, when a report is due.
  bool Advance(int64_t Done, int64_t Total, uint16_t& Percent);
  // True, with Percent 100, unless 100 was the last reported.
  bool Finish(uint16_t& Percent);

  uint16_t LastReported() const { return FLastReported; }

 private:
  uint16_t FStep;
  uint16_t FLastReported = 0;
};

}  // namespace arca
