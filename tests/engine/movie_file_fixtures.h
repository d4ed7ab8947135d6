// Movies for the movie file tests, made with the engine's creation routines, and the means to
// save, reopen, look inside and probe the files written from them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "platform/engine/base/atom_writer.h"
#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/model/movie_model.h"
#include "platform/engine/model/movies.h"
#include "tests/fixture_cache.h"

namespace movie_files_test {

using engine::FourCC;
using engine_test::OwnedMovie;

// ---- Fixtures ------------------------------------------------------------------------------

struct TrackFixture {
    OSType mediaType = VideoMediaType;
    TimeScale timeScale = 600;
    uint32_t sampleCount = 0;
    uint32_t sampleDuration = 0;
    // Video: uncompressed 24-bit frames of this size. Sound: 16-bit big-endian mono at timeScale
    // samples a second, added a tenth of a second at a time.
    int16_t width = 32;
    int16_t height = 24;
    // Every n-th frame is a sync frame (1: all of them).
    uint32_t syncEvery = 1;
    bool enabled = true;
    // Media time where the track's one edit starts, and how much it takes; 0 duration: all.
    TimeValue editMediaStart = 0;
    TimeValue editMediaDuration = 0;
    TimeValue editTrackStart = 0;
    int16_t layer = 0;
};

struct MovieFixture {
    MovieFixture(const char* fixtureName, TimeScale scale, std::vector<TrackFixture> fixtureTracks)
        : name(fixtureName), timeScale(scale), tracks(std::move(fixtureTracks)) {}

    const char* name;
    TimeScale timeScale = 600;
    std::vector<TrackFixture> tracks;
    // Movie user data items: type and text payload.
    std::vector<std::pair<OSType, std::string>> userData;
    Fixed preferredRate = 0x10000;
    int16_t preferredVolume = 0x100;
    TimeValue posterTime = 0;
    TimeValue selectionTime = 0;
    TimeValue selectionDuration = 0;
};

inline TrackFixture VideoTrack(uint32_t frames, TimeScale scale = 600, uint32_t duration = 20) {
    TrackFixture track;
    track.mediaType = VideoMediaType;
    track.timeScale = scale;
    track.sampleCount = frames;
    track.sampleDuration = duration;
    return track;
}

inline TrackFixture SoundTrack(uint32_t tenthsOfASecond, TimeScale rate = 8000) {
    TrackFixture track;
    track.mediaType = SoundMediaType;
    track.timeScale = rate;
    track.sampleCount = tenthsOfASecond;
    track.sampleDuration = 1;
    return track;
}

// Bytes that differ for every sample of every track, so that a sample read from the wrong place
// shows.
inline std::vector<char> SampleBytes(uint32_t trackIndex, uint32_t sampleIndex, std::size_t size) {
    std::vector<char> bytes(size);
    uint32_t state = 0x9E3779B9u * (trackIndex + 1) + 0x85EBCA6Bu * (sampleIndex + 1);
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

struct HandleDisposer {
    void operator()(char** handle) const { DisposeHandle(handle); }
};
using OwnedHandle = std::unique_ptr<char*, HandleDisposer>;

inline OwnedHandle HandleWith(const void* bytes, std::size_t size) {
    Handle handle = NewHandle(static_cast<int32_t>(size));
    if (handle != nullptr && size > 0) {
        std::memcpy(*handle, bytes, size);
    }
    return OwnedHandle(handle);
}

inline OwnedHandle ImageDescriptionFor(const TrackFixture& track) {
    ImageDescription description{};
    description.idSize = sizeof description;
    description.cType = FourCC("raw ");
    description.width = track.width;
    description.height = track.height;
    description.hRes = 72 << 16;
    description.vRes = 72 << 16;
    description.frameCount = 1;
    description.depth = 24;
    description.clutID = -1;
    return HandleWith(&description, sizeof description);
}

inline OwnedHandle SoundDescriptionFor(const TrackFixture& track) {
    SoundDescription description{};
    description.descSize = sizeof description;
    description.dataFormat = FourCC("twos");
    description.numChannels = 1;
    description.sampleSize = 16;
    description.sampleRate = track.timeScale << 16;
    return HandleWith(&description, sizeof description);
}

inline void AddVideoSamples(Media media, const TrackFixture& track, uint32_t trackIndex) {
    OwnedHandle description = ImageDescriptionFor(track);
    const std::size_t frameSize = std::size_t{3} * track.width * track.height;
    for (uint32_t index = 0; index < track.sampleCount; ++index) {
        const std::vector<char> bytes = SampleBytes(trackIndex, index, frameSize);
        OwnedHandle data = HandleWith(bytes.data(), bytes.size());
        const int16_t flags = index % track.syncEvery == 0 ? 0 : mediaSampleNotSync;
        ASSERT_EQ(AddMediaSample(media, data.get(), 0, static_cast<uint32_t>(frameSize),
                                 track.sampleDuration,
                                 reinterpret_cast<SampleDescriptionHandle>(description.get()), 1,
                                 flags, nullptr),
                  noErr);
    }
}

inline void AddSoundSamples(Media media, const TrackFixture& track, uint32_t trackIndex) {
    OwnedHandle description = SoundDescriptionFor(track);
    const uint32_t perTenth = static_cast<uint32_t>(track.timeScale / 10);
    for (uint32_t tenth = 0; tenth < track.sampleCount; ++tenth) {
        const std::vector<char> bytes = SampleBytes(trackIndex, tenth, std::size_t{2} * perTenth);
        OwnedHandle data = HandleWith(bytes.data(), bytes.size());
        ASSERT_EQ(AddMediaSample(media, data.get(), 0, static_cast<uint32_t>(bytes.size()), 1,
                                 reinterpret_cast<SampleDescriptionHandle>(description.get()),
                                 static_cast<int32_t>(perTenth), 0, nullptr),
                  noErr);
    }
}

inline void AddTrack(Movie movie, const TrackFixture& fixture, uint32_t trackIndex) {
    const bool video = fixture.mediaType == VideoMediaType;
    Track track = NewMovieTrack(movie, video ? fixture.width << 16 : 0,
                                video ? fixture.height << 16 : 0, video ? 0 : 0x100);
    ASSERT_NE(track, nullptr);
    Media media = NewTrackMedia(track, fixture.mediaType, fixture.timeScale, nullptr, 0);
    ASSERT_NE(media, nullptr);
    ASSERT_EQ(BeginMediaEdits(media), noErr);
    if (video) {
        AddVideoSamples(media, fixture, trackIndex);
    } else {
        AddSoundSamples(media, fixture, trackIndex);
    }
    ASSERT_EQ(EndMediaEdits(media), noErr);
    const TimeValue duration = fixture.editMediaDuration != 0
                                   ? fixture.editMediaDuration
                                   : GetMediaDuration(media) - fixture.editMediaStart;
    ASSERT_EQ(InsertMediaIntoTrack(track, fixture.editTrackStart, fixture.editMediaStart, duration,
                                   0x10000),
              noErr);
    SetTrackLayer(track, fixture.layer);
    SetTrackEnabled(track, fixture.enabled);
}

inline OwnedMovie BuildMovie(const MovieFixture& fixture) {
    OwnedMovie movie(NewMovie(newMovieActive));
    EXPECT_NE(movie, nullptr);
    if (movie == nullptr) {
        return movie;
    }
    SetMovieTimeScale(movie.get(), fixture.timeScale);
    for (uint32_t index = 0; index < fixture.tracks.size(); ++index) {
        AddTrack(movie.get(), fixture.tracks[index], index);
    }
    UserData userData = GetMovieUserData(movie.get());
    for (const auto& [type, text] : fixture.userData) {
        OwnedHandle data = HandleWith(text.data(), text.size());
        EXPECT_EQ(AddUserData(userData, data.get(), type), noErr);
    }
    SetMoviePreferredRate(movie.get(), fixture.preferredRate);
    SetMoviePreferredVolume(movie.get(), fixture.preferredVolume);
    SetMoviePosterTime(movie.get(), fixture.posterTime);
    SetMovieSelection(movie.get(), fixture.selectionTime, fixture.selectionDuration);
    return movie;
}

// ---- Files -----------------------------------------------------------------------------------

inline FSSpec SpecFor(const std::filesystem::path& path) {
    FSSpec spec{};
    const OSErr error = UTF8PathNameToFSSpec(path.u8string().c_str(), &spec, 0);
    EXPECT_TRUE(error == noErr || error == fnfErr) << path << " " << error;
    return spec;
}

inline std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(stream), {});
}

inline void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
}

// The names of the files in a folder, so that a test sees that nothing was left behind.
inline std::vector<std::string> FolderContents(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A movie-resource-only save, as SaveZYX makes it.
inline OSErr SaveMovieResource(Movie movie, const std::filesystem::path& path,
                               int32_t createFlags = createMovieFileDeleteCurFile |
                                                     createMovieFileDontCreateMovie) {
    const FSSpec spec = SpecFor(path);
    int16_t file = 0;
    const OSErr created =
        CreateMovieFile(&spec, FourCC("TVOD"), smSystemScript, createFlags, &file, nullptr);
    if (created != noErr) {
        return created;
    }
    int16_t resourceID = movieInDataForkResID;
    const OSErr added = AddMovieResource(movie, file, &resourceID, nullptr);
    EXPECT_EQ(CloseMovieFile(file), noErr);
    return added;
}

constexpr int32_t kFastStartFlags =
    flattenAddMovieToDataFork | flattenForceMovieResourceBeforeMovieData;
constexpr int32_t kReplaceFlags = createMovieFileDeleteCurFile | createMovieFileDontCreateResFile;

// FlattenMovieData, disposing of the movie it gives; the result is GetMoviesError's.
inline OSErr Flatten(Movie movie, const std::filesystem::path& path,
                     int32_t flattenFlags = kFastStartFlags, int32_t createFlags = kReplaceFlags) {
    const FSSpec spec = SpecFor(path);
    Movie flattened =
        FlattenMovieData(movie, flattenFlags, &spec, FourCC("TVOD"), smSystemScript, createFlags);
    const OSErr error = GetMoviesError();
    EXPECT_EQ(flattened == nullptr, error != noErr);
    if (flattened != nullptr) {
        DisposeMovie(flattened);
    }
    return error;
}

// The movie in the file, opened as the host opens it; null (with a test failure) when it cannot
// be.
inline OwnedMovie OpenMovie(const std::filesystem::path& path, OSErr expected = noErr) {
    const FSSpec spec = SpecFor(path);
    int16_t file = 0;
    if (OpenMovieFile(&spec, &file, fsRdPerm) != noErr) {
        ADD_FAILURE() << "cannot open " << path;
        return nullptr;
    }
    Movie movie = nullptr;
    int16_t resourceID = 0;
    const OSErr error =
        NewMovieFromFile(&movie, file, &resourceID, nullptr, newMovieActive, nullptr);
    EXPECT_EQ(error, expected) << path;
    EXPECT_EQ(CloseMovieFile(file), noErr);
    if (error == noErr) {
        EXPECT_EQ(resourceID, movieInDataForkResID);
    }
    return OwnedMovie(movie);
}

inline const MovieRecord& Record(const OwnedMovie& movie) {
    return *engine::FindLiveMovie(movie.get());
}

// ---- Looking inside files ------------------------------------------------------------------

struct AtomPlace {
    OSType type;
    uint64_t offset;
    uint64_t size;
};

inline uint32_t ReadU32(const std::vector<uint8_t>& bytes, uint64_t offset) {
    return (uint32_t{bytes[offset]} << 24) | (uint32_t{bytes[offset + 1]} << 16) |
           (uint32_t{bytes[offset + 2]} << 8) | bytes[offset + 3];
}

// The atoms at one level between `begin` and `end`, as the test reads them (32-bit and 64-bit
// sizes; anything odd ends the list).
inline std::vector<AtomPlace> AtomsIn(const std::vector<uint8_t>& bytes, uint64_t begin,
                                      uint64_t end) {
    std::vector<AtomPlace> atoms;
    uint64_t offset = begin;
    while (offset + 8 <= end) {
        uint64_t size = ReadU32(bytes, offset);
        const OSType type = ReadU32(bytes, offset + 4);
        if (size == 1 && offset + 16 <= end) {
            size = (uint64_t{ReadU32(bytes, offset + 8)} << 32) | ReadU32(bytes, offset + 12);
        }
        if (size < 8 || size > end - offset) {
            break;
        }
        atoms.push_back({type, offset, size});
        offset += size;
    }
    return atoms;
}

inline std::vector<OSType> TypesOf(const std::vector<AtomPlace>& atoms) {
    std::vector<OSType> types;
    for (const AtomPlace& atom : atoms) {
        types.push_back(atom.type);
    }
    return types;
}

// The first atom found along a path of types from the top of the file, or none.
inline std::optional<AtomPlace> FindAtom(const std::vector<uint8_t>& bytes,
                                         const std::vector<OSType>& path) {
    uint64_t begin = 0;
    uint64_t end = bytes.size();
    std::optional<AtomPlace> found;
    for (const OSType type : path) {
        found.reset();
        for (const AtomPlace& atom : AtomsIn(bytes, begin, end)) {
            if (atom.type == type) {
                found = atom;
                break;
            }
        }
        if (!found) {
            return std::nullopt;
        }
        begin = found->offset + 8;
        end = found->offset + found->size;
    }
    return found;
}

// ---- Files made with ffmpeg ----------------------------------------------------------------

// A small movie ffmpeg makes from `arguments` (inputs and codecs; the output is a QuickTime
// movie), made once into the fixture cache that the test runs share and kept there.
inline std::filesystem::path FfmpegMovie(const std::string& name, const std::string& arguments) {
    const std::filesystem::path cache = zyx_test::FixtureCache() / "engine-ffmpeg";
    std::filesystem::create_directories(cache);
    const std::filesystem::path movie = cache / name;
    if (std::filesystem::exists(movie)) {
        return movie;
    }
    // Made under a name of its own and moved into place, so that test runs at the same time do
    // not read a half-made file.
    const std::filesystem::path making =
        cache / (name + ".making." + std::to_string(static_cast<long>(getpid())));
    const std::string command =
        "ffmpeg -nostdin -v error -y " + arguments + " -f mov '" + making.string() + "' 2>&1";
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "ffmpeg failed: " << command;
        return movie;
    }
    std::filesystem::rename(making, movie);
    return movie;
}

// Movies that ffmpeg makes, as other programs write them: kept atoms, edit lists, composition
// offsets, compressed samples.
struct FfmpegCase {
    const char* name;
    const char* arguments;
};
inline const FfmpegCase kFfmpegMovies[] = {
    {"mpeg4-aac.mov",
     "-f lavfi -i testsrc=size=160x120:rate=15:duration=2 "
     "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=2 "
     "-c:v mpeg4 -g 6 -c:a aac -b:a 32k"},
    {"h264-bframes-pcm.mov",
     "-f lavfi -i testsrc=size=96x64:rate=24:duration=1.5 "
     "-f lavfi -i sine=frequency=220:sample_rate=8000:duration=1.5 "
     "-c:v libx264 -preset ultrafast -bf 2 -g 12 -pix_fmt yuv420p -c:a pcm_s16be"},
};

inline std::filesystem::path FfmpegMovie(const FfmpegCase& movie) {
    return FfmpegMovie(movie.name, movie.arguments);
}

// ---- ffprobe -----------------------------------------------------------------------------

// What ffprobe says of each stream: its key=value lines, keys without the stream prefix.
using ProbedStream = std::map<std::string, std::string>;

inline std::vector<ProbedStream> Probe(const std::filesystem::path& file,
                                       const std::string& options = "") {
    const std::string command = "ffprobe -v error " + options +
                                " -show_streams -count_frames -of flat '" + file.string() +
                                "' 2>&1";
    std::vector<ProbedStream> streams;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run ffprobe";
        return streams;
    }
    char line[4096];
    const std::string prefix = "streams.stream.";
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        if (text.compare(0, prefix.size(), prefix) != 0) {
            ADD_FAILURE() << "ffprobe: " << text;
            continue;
        }
        const std::size_t dot = text.find('.', prefix.size());
        const std::size_t equals = text.find('=', dot);
        if (dot == std::string::npos || equals == std::string::npos) {
            continue;
        }
        const std::size_t index = std::stoul(text.substr(prefix.size(), dot - prefix.size()));
        if (streams.size() <= index) {
            streams.resize(index + 1);
        }
        std::string value = text.substr(equals + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        streams[index][text.substr(dot + 1, equals - dot - 1)] = value;
    }
    pclose(pipe);
    return streams;
}

}  // namespace movie_files_test
