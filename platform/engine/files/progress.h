// Movie progress procedures: what SetMovieProgressProc installs, and the report a long operation
// sends through it (open, then the fraction done, then close). The Toolbox's own procedure, given
// as -1, draws a bar on standard error when that is a terminal.
#pragma once

#include <cstdint>

#include "quicktime/quicktime.h"

extern "C" {

// Progress messages and operations, with QuickTime's names.
enum : int16_t {
    movieProgressOpen = 0,
    movieProgressUpdatePercent = 1,
    movieProgressClose = 2,
};
enum : int16_t {
    progressOpFlatten = 1,
    progressOpInsertTrackSegment = 2,
    progressOpInsertMovieSegment = 3,
    progressOpPaste = 4,
    progressOpAddMovieSelection = 5,
    progressOpCopy = 6,
    progressOpCut = 7,
    progressOpLoadMovieIntoRam = 8,
    progressOpLoadTrackIntoRam = 9,
    progressOpLoadMediaIntoRam = 10,
    progressOpImportMovie = 11,
    progressOpExportMovie = 12,
};

}  // extern "C"

namespace engine {

// What SetMovieProgressProc takes for the Toolbox's own procedure.
[[nodiscard]] MovieProgressUPP DefaultProgressProcedure();

// One operation's report to the movie's progress procedure; a movie without one hears nothing.
// The procedure is looked up when the report is made, so one installed during the operation
// waits for the next.
class ProgressReport {
  public:
    ProgressReport(Movie movie, int16_t operation);
    // Sends close when open was sent, whatever happened in between.
    ~ProgressReport();
    ProgressReport(const ProgressReport&) = delete;
    ProgressReport& operator=(const ProgressReport&) = delete;

    // progressProcAborted when the procedure answers nonzero: the operation must stop.
    [[nodiscard]] OSErr Open();
    // Reports `done` of `total` (units of the caller's choosing) when the fraction has grown by
    // a hundredth since the last report, and always when done reaches total.
    [[nodiscard]] OSErr Update(uint64_t done, uint64_t total);

  private:
    [[nodiscard]] OSErr Send(int16_t message, Fixed fraction);

    Movie movie_;
    int16_t operation_;
    MovieProgressUPP procedure_ = nullptr;
    int32_t referenceConstant_ = 0;
    bool opened_ = false;
    Fixed lastFraction_ = 0;
};

}  // namespace engine
