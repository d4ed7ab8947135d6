#include "platform/engine/files/progress.h"

#include <unistd.h>

#include <cstdio>
#include <new>
#include <unordered_map>

#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/base/routine_call.h"
#include "platform/engine/model/movies.h"

namespace engine {
namespace {

constexpr Fixed kWhole = 0x10000;
constexpr Fixed kOneHundredth = kWhole / 100;
constexpr int kBarWidth = 40;

struct InstalledProcedure {
    MovieProgressUPP procedure;
    int32_t referenceConstant;
};

// By movie handle. A disposed movie's entry may stay: its address is never handed out again.
// Never destroyed, so that operations while the process exits still find it.
std::unordered_map<const void*, InstalledProcedure>& InstalledProcedures() {
    static auto* procedures = new std::unordered_map<const void*, InstalledProcedure>;
    return *procedures;
}

const char* OperationName(int16_t operation) {
    switch (operation) {
        case progressOpFlatten:
            return "Flattening movie";
        case progressOpLoadMovieIntoRam:
        case progressOpLoadTrackIntoRam:
        case progressOpLoadMediaIntoRam:
            return "Loading into memory";
        case progressOpImportMovie:
            return "Importing";
        case progressOpExportMovie:
            return "Exporting";
        default:
            return "Editing movie";
    }
}

void DrawBar(int16_t operation, Fixed fraction, const char* ending) {
    const int filled = static_cast<int>(static_cast<int64_t>(fraction) * kBarWidth / kWhole);
    char bar[kBarWidth + 1];
    for (int index = 0; index < kBarWidth; ++index) {
        bar[index] = index < filled ? '#' : '-';
    }
    bar[kBarWidth] = '\0';
    const int percent = static_cast<int>(static_cast<int64_t>(fraction) * 100 / kWhole);
    std::fprintf(stderr, "\r%s [%s] %3d%%%s", OperationName(operation), bar, percent, ending);
    std::fflush(stderr);
}

// The Toolbox's own procedure: a bar on standard error, only where someone can watch it.
OSErr TerminalProgressBar(Movie, int16_t message, int16_t operation, Fixed fraction, int32_t) {
    if (isatty(STDERR_FILENO) == 0) {
        return noErr;
    }
    switch (message) {
        case movieProgressOpen:
        case movieProgressUpdatePercent:
            DrawBar(operation, fraction, "");
            break;
        case movieProgressClose:
            DrawBar(operation, fraction, "\n");
            break;
        default:
            break;
    }
    return noErr;
}

Fixed FractionOf(uint64_t done, uint64_t total) {
    if (total == 0 || done >= total) {
        return kWhole;
    }
    // Both below 2^64; the quotient of the scaled numbers stays below kWhole.
    return static_cast<Fixed>(static_cast<long double>(done) * kWhole / total);
}

}  // namespace

MovieProgressUPP DefaultProgressProcedure() {
    return reinterpret_cast<MovieProgressUPP>(static_cast<intptr_t>(-1));
}

ProgressReport::ProgressReport(Movie movie, int16_t operation)
    : movie_(movie), operation_(operation) {
    const auto& procedures = InstalledProcedures();
    const auto found = procedures.find(movie);
    if (found != procedures.end()) {
        procedure_ = found->second.procedure == DefaultProgressProcedure()
                         ? &TerminalProgressBar
                         : found->second.procedure;
        referenceConstant_ = found->second.referenceConstant;
    }
}

ProgressReport::~ProgressReport() {
    if (opened_) {
        // The operation is over either way; close cannot stop it.
        (void)Send(movieProgressClose, lastFraction_);
    }
}

OSErr ProgressReport::Open() {
    opened_ = procedure_ != nullptr;
    return Send(movieProgressOpen, 0);
}

OSErr ProgressReport::Update(uint64_t done, uint64_t total) {
    const Fixed fraction = FractionOf(done, total);
    if (!opened_ || (fraction < kWhole && fraction - lastFraction_ < kOneHundredth) ||
        (fraction == kWhole && lastFraction_ == kWhole)) {
        return noErr;
    }
    lastFraction_ = fraction;
    return Send(movieProgressUpdatePercent, fraction);
}

OSErr ProgressReport::Send(int16_t message, Fixed fraction) {
    if (procedure_ == nullptr) {
        return noErr;
    }
    const OSErr answer = procedure_(movie_, message, operation_, fraction, referenceConstant_);
    if (answer != noErr) {
        return progressProcAborted;
    }
    return noErr;
}

}  // namespace engine

extern "C" void SetMovieProgressProc(Movie movie, MovieProgressUPP proc, int32_t refcon) {
    engine::RoutineCall call("SetMovieProgressProc", movie, proc, refcon);
    if (engine::MovieArgument(call, movie) == nullptr) {
        return;
    }
    auto& procedures = engine::InstalledProcedures();
    if (proc == nullptr) {
        procedures.erase(movie);
        return;
    }
    try {
        procedures[movie] = {proc, refcon};
    } catch (const std::bad_alloc&) {
        call.Fail(memFullErr);
    }
}
