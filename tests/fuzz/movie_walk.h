// Opening a movie file that may be damaged or hostile, and using what opened the way the plugin
// does: duration, box, user data, tracks and media, every sample read, stepping from one
// interesting time to the next, pictures, drawing into a graphics world, and flattening. Shared
// by the damaged-file corpus test and the fuzz target, so that both ask the same things.
//
// Each call must give a result or an error it may give, and stepping must move on; anything else
// is written down as a problem. Crashes, leaks and hangs are for the sanitizers and the fuzzer to
// catch.
#pragma once

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/model/interesting_time.h"
#include "platform/engine/model/movie_model.h"
#include "platform/win32/win32.h"

namespace movie_walk {

// What reading a movie file may give: a movie, or a refusal that names the damage.
inline const std::set<OSErr>& OpenResults() {
    static const std::set<OSErr> results = {
        noErr,       invalidMovie, badPublicMovieAtom, invalidMedia,    invalidSampleTable,
        badEditList, noMovieFound, featureUnsupported, invalidDuration, memFullErr};
    return results;
}

// What reading a sample of a movie that opened may give: the bytes, or why they are not there.
inline const std::set<OSErr>& SampleResults() {
    static const std::set<OSErr> results = {noErr,          eofErr,         couldNotResolveDataRef,
                                            invalidDataRef, timeNotInMedia, invalidSampleTable,
                                            paramErr,       memFullErr,     ioErr};
    return results;
}

// What flattening a movie that opened may give: reading its samples may fail as above.
inline const std::set<OSErr>& FlattenResults() {
    static const std::set<OSErr> results = {
        noErr,      eofErr, couldNotResolveDataRef, invalidDataRef, invalidSampleTable,
        memFullErr, ioErr,  invalidDuration};
    return results;
}

// The decoder's own messages about damaged frames, which would drown what matters; looked up at
// run time because the engine may be built without a decoder. On Windows the engine's own level
// (fatal messages only) stands: the DLL's name carries FFmpeg's version.
inline void QuietDecoderMessages() {
#if !defined(_WIN32)
    constexpr int kQuiet = -8;  // AV_LOG_QUIET
    using SetLevel = void (*)(int);
    if (void* found = dlsym(RTLD_DEFAULT, "av_log_set_level")) {
        reinterpret_cast<SetLevel>(found)(kQuiet);
    }
#endif
}

struct WalkLimits {
    uint32_t samplesPerTrack = 2000;  // read through the cursor, and each looked up by number
    uint32_t samplesByTime = 64;      // read with GetMediaSample
    int steps = 2000;                 // interesting times stepped through per kind of step
    uint64_t flattenUpTo = 20000;     // flatten only movies with at most this many samples
    // Pictures only of movie boxes up to this many pixels: a box may be 32767 pixels wide, and
    // converting such a picture pixel by pixel takes seconds with the fuzzer's instrumentation.
    int64_t largestPicture = int64_t{1} << 31;
};

struct WalkReport {
    OSErr opened = noErr;
    bool flattened = false;
    std::vector<std::string> problems;
};

class MovieWalk {
  public:
    // `scratch` is a folder the walk may write its flattened copy into.
    MovieWalk(std::filesystem::path scratch, WalkLimits limits)
        : scratch_(std::move(scratch)), limits_(limits) {}

    // Uses a movie already open, which stays the caller's.
    WalkReport UseOpenMovie(Movie movie) {
        report_ = WalkReport{};
        Use(movie);
        return report_;
    }

    WalkReport OpenAndUse(const std::filesystem::path& file) {
        report_ = WalkReport{};
        Movie movie = nullptr;
        report_.opened = Open(file, &movie);
        Expect(OpenResults(), report_.opened, "opening");
        if (movie != nullptr) {
            Use(movie);
            DisposeMovie(movie);
        }
        return report_;
    }

  private:
    // As the host opens its movies.
    OSErr Open(const std::filesystem::path& file, Movie* movie) {
        FSSpec spec{};
        OSErr error = UTF8PathNameToFSSpec(file.u8string().c_str(), &spec, 0);
        if (error != noErr) {
            Problem("no FSSpec for the file: " + std::to_string(error));
            return error;
        }
        int16_t reference = 0;
        error = OpenMovieFile(&spec, &reference, fsRdPerm);
        if (error != noErr) {
            Problem("OpenMovieFile gave " + std::to_string(error));
            return error;
        }
        int16_t resourceID = 0;
        error = NewMovieFromFile(movie, reference, &resourceID, nullptr, newMovieActive, nullptr);
        if ((error == noErr) != (*movie != nullptr)) {
            Problem("NewMovieFromFile's movie and result disagree: " + std::to_string(error));
        }
        const OSErr closed = CloseMovieFile(reference);
        if (closed != noErr) {
            Problem("CloseMovieFile gave " + std::to_string(closed));
        }
        return error;
    }

    void Use(Movie movie) {
        (void)GetMovieDuration(movie);
        (void)GetMovieTimeScale(movie);
        Rect box{};
        GetMovieBox(movie, &box);
        ExpectNoError("the movie's header values");
        UseUserData(GetMovieUserData(movie));
        uint64_t sampleCount = 0;
        const int32_t trackCount = GetMovieTrackCount(movie);
        for (int32_t index = 1; index <= trackCount; ++index) {
            sampleCount += UseTrack(GetMovieIndTrack(movie, index));
        }
        (void)GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType);
        (void)GetMovieIndTrackType(movie, 1, SoundMediaType, movieTrackMediaType);
        for (const int16_t flags :
             {int16_t(engine::kNextTimeStep), int16_t(engine::kNextTimeMediaSample),
              int16_t(engine::kNextTimeSyncSample), int16_t(engine::kNextTimeMediaEdit)}) {
            Step(movie, flags);
        }
        if (int64_t{box.right - box.left} * (box.bottom - box.top) <= limits_.largestPicture) {
            UsePictures(movie);
        }
        Draw(movie, box);
        if (sampleCount <= limits_.flattenUpTo) {
            Flatten(movie);
        }
    }

    void UseUserData(UserData userData) {
        int types = 0;
        for (OSType type = GetNextUserDataType(userData, 0); type != 0 && types < 1000;
             type = GetNextUserDataType(userData, type), ++types) {
            char buffer[16];
            const OSErr error = GetUserDataItem(userData, buffer, sizeof buffer, type, 1);
            if (error != noErr) {
                Problem("user data item of a type the movie lists: " + std::to_string(error));
            }
        }
    }

    // The samples the track's media holds.
    uint64_t UseTrack(Track track) {
        Media media = GetTrackMedia(track);
        if (track == nullptr || media == nullptr) {
            Problem("a track of the movie without media");
            return 0;
        }
        (void)GetTrackDuration(track);
        (void)GetMediaDuration(media);
        OSType type = 0;
        unsigned char name[256];
        GetMediaHandlerDescription(media, &type, name, nullptr);
        ExpectNoError("the track's and media's values");
        const int32_t descriptions = GetMediaSampleDescriptionCount(media);
        for (int32_t index = 1; index <= descriptions; ++index) {
            Handle description = NewHandle(0);
            GetMediaSampleDescription(media, index,
                                      reinterpret_cast<SampleDescriptionHandle>(description));
            Expect({noErr, memFullErr}, GetMoviesError(), "GetMediaSampleDescription");
            DisposeHandle(description);
        }
        const MediaRecord* record = engine::FindLiveMedia(media);
        if (record == nullptr) {
            Problem("the track's media is not live");
            return 0;
        }
        ReadSamples(*record);
        ReadSamplesByTime(media, *record);
        (void)engine::ChunkLayout(*record);
        return record->samples.sampleCount;
    }

    // Every sample through the cursor, as a save or a decoder reads them; each must be the one
    // its number finds.
    void ReadSamples(const MediaRecord& media) {
        engine::SampleCursor cursor(media);
        engine::MediaSample sample;
        std::vector<uint8_t> bytes;
        for (uint32_t count = 0; count < limits_.samplesPerTrack && cursor.Next(&sample); ++count) {
            const OSErr error = engine::ReadSampleBytes(media, sample, &bytes);
            Expect(SampleResults(), error, "ReadSampleBytes");
            if (error == noErr && bytes.size() != sample.size) {
                Problem("ReadSampleBytes gave " + std::to_string(bytes.size()) +
                        " bytes for a sample of " + std::to_string(sample.size));
            }
            engine::MediaSample numbered;
            const OSErr found = engine::FindSample(media, sample.number, &numbered);
            if (found != noErr) {
                Problem("FindSample cannot find sample " + std::to_string(sample.number) +
                        " that the cursor gave: " + std::to_string(found));
            } else if (!SameSample(sample, numbered)) {
                Problem("FindSample and the cursor disagree on sample " +
                        std::to_string(sample.number));
            }
        }
    }

    static bool SameSample(const engine::MediaSample& a, const engine::MediaSample& b) {
        return a.decodeTime == b.decodeTime && a.duration == b.duration &&
               a.compositionOffset == b.compositionOffset && a.size == b.size && a.sync == b.sync &&
               a.descriptionIndex == b.descriptionIndex && a.chunk == b.chunk &&
               a.offset == b.offset && a.dataReferenceIndex == b.dataReferenceIndex;
    }

    // GetMediaSample at the start of each of the first samples, one sample at a time.
    void ReadSamplesByTime(Media media, const MediaRecord& record) {
        engine::SampleCursor cursor(record);
        engine::MediaSample sample;
        for (uint32_t count = 0; count < limits_.samplesByTime && cursor.Next(&sample); ++count) {
            Handle data = NewHandle(0);
            int32_t size = 0;
            const OSErr error =
                GetMediaSample(media, data, 0, &size, static_cast<TimeValue>(sample.decodeTime),
                               nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr);
            Expect(SampleResults(), error, "GetMediaSample");
            DisposeHandle(data);
        }
    }

    // Stepping as the plugin's interesting-time methods do: the first from 0 with the edge
    // counted, then on from each result until there is none. Every step must move on.
    void Step(Movie movie, int16_t flags) {
        const OSType types[1] = {VideoMediaType};
        TimeValue time = 0;
        int16_t stepFlags = static_cast<int16_t>(flags | engine::kNextTimeEdgeOK);
        for (int step = 0; step < limits_.steps; ++step) {
            TimeValue next = -1;
            TimeValue duration = 0;
            GetMovieNextInterestingTime(movie, stepFlags, 1, types, time, 0x10000, &next,
                                        &duration);
            ExpectNoError("GetMovieNextInterestingTime");
            if (next == -1) {
                return;
            }
            if (next < time || (next == time && step > 0)) {
                Problem("stepping with flags " + std::to_string(flags) + " went from " +
                        std::to_string(time) + " to " + std::to_string(next));
                return;
            }
            time = next;
            stepFlags = flags;
        }
    }

    void UsePictures(Movie movie) {
        const TimeValue duration = GetMovieDuration(movie);
        for (const TimeValue time : {TimeValue{0}, duration / 2, duration - 1, duration}) {
            if (time >= 0) {
                TakePicture(GetMoviePict(movie, time), "GetMoviePict");
            }
        }
        TakePicture(GetMoviePosterPict(movie), "GetMoviePosterPict");
    }

    void TakePicture(PicHandle picture, const char* routine) {
        const OSErr error = GetMoviesError();
        Expect({noErr, memFullErr}, error, routine);
        if ((picture == nullptr) != (error != noErr)) {
            Problem(std::string(routine) + "'s picture and result disagree");
        }
        if (picture == nullptr) {
            return;
        }
        if (void* dib = GetDIBFromPICT(picture)) {
            GlobalFree(dib);
        }
        KillPicture(picture);
    }

    // A frame drawn into a small graphics world, as a playing movie is drawn.
    void Draw(Movie movie, const Rect& box) {
        const Rect bounds{0, 0, 24, 32};
        GWorldPtr world = nullptr;
        if (NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) != noErr) {
            Problem("cannot make a graphics world");
            return;
        }
        SetMovieGWorld(movie, world, nullptr);
        SetMovieBox(movie, &bounds);
        SetMovieTimeValue(movie, GetMovieDuration(movie) / 2);
        MoviesTask(movie, 0);
        Expect({noErr, memFullErr}, GetMoviesError(), "MoviesTask");
        SetMovieGWorld(movie, nullptr, nullptr);
        SetMovieBox(movie, &box);
        DisposeGWorld(world);
    }

    // A flattened copy, which must open again when flattening succeeded.
    void Flatten(Movie movie) {
        const std::filesystem::path copy = scratch_ / "flattened.mov";
        FSSpec spec{};
        const OSErr named = UTF8PathNameToFSSpec(copy.u8string().c_str(), &spec, 0);
        if (named != noErr && named != fnfErr) {
            Problem("no FSSpec for the flattened copy: " + std::to_string(named));
            return;
        }
        Movie flattened = FlattenMovieData(
            movie, flattenAddMovieToDataFork | flattenForceMovieResourceBeforeMovieData, &spec,
            0x54564F44 /* 'TVOD' */, smSystemScript,
            createMovieFileDeleteCurFile | createMovieFileDontCreateResFile);
        const OSErr error = GetMoviesError();
        Expect(FlattenResults(), error, "FlattenMovieData");
        if ((flattened == nullptr) != (error != noErr)) {
            Problem("FlattenMovieData's movie and result disagree");
        }
        if (flattened == nullptr) {
            return;
        }
        DisposeMovie(flattened);
        report_.flattened = true;
        Movie reopened = nullptr;
        const OSErr again = Open(copy, &reopened);
        if (again != noErr) {
            Problem("the flattened copy does not open: " + std::to_string(again));
        }
        if (reopened != nullptr) {
            DisposeMovie(reopened);
        }
    }

    void Expect(const std::set<OSErr>& allowed, OSErr error, const std::string& what) {
        if (allowed.count(error) == 0) {
            Problem(what + " gave " + std::to_string(error));
        }
    }
    void ExpectNoError(const std::string& what) { Expect({noErr}, GetMoviesError(), what); }
    void Problem(const std::string& text) { report_.problems.push_back(text); }

    std::filesystem::path scratch_;
    WalkLimits limits_;
    WalkReport report_;
};

// The problems one per line, for a test's message.
inline std::string Describe(const WalkReport& report) {
    std::ostringstream text;
    text << "opened with " << report.opened;
    for (const std::string& problem : report.problems) {
        text << "\n  " << problem;
    }
    return text.str();
}

}  // namespace movie_walk
