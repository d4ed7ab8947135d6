#include "bench/bench_support.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace bench {
namespace {

constexpr OSType kTVODCreator = engine::FourCC("TVOD");
constexpr OSType kMovieAtom = engine::FourCC("moov");

struct HandleOwner {
    Handle handle;
    explicit HandleOwner(int32_t size) : handle(NewHandleClear(size)) {}
    ~HandleOwner() {
        if (handle != nullptr) {
            DisposeHandle(handle);
        }
    }
    HandleOwner(const HandleOwner&) = delete;
    HandleOwner& operator=(const HandleOwner&) = delete;
};

bool Report(const char* what, OSErr error) {
    if (error != noErr) {
        std::fprintf(stderr, "bench: %s failed with %d\n", what, error);
        return false;
    }
    return true;
}

void FillDescription(const TrackPlan& plan, Handle description) {
    if (plan.mediaType == VideoMediaType) {
        auto* image = reinterpret_cast<ImageDescription*>(*description);
        image->idSize = sizeof(ImageDescription);
        image->cType = plan.format;
        image->width = 320;
        image->height = 240;
        image->hRes = 72 << 16;
        image->vRes = 72 << 16;
        image->frameCount = 1;
        image->depth = 24;
        image->clutID = -1;
    } else {
        auto* sound = reinterpret_cast<SoundDescription*>(*description);
        sound->descSize = sizeof(SoundDescription);
        sound->dataFormat = plan.format;
        sound->numChannels = 2;
        sound->sampleSize = 16;
        sound->sampleRate = static_cast<Fixed>(static_cast<uint32_t>(plan.timeScale) << 16);
    }
}

// Sizes that differ from group to group, the sync sample larger than the rest.
uint32_t SyncSampleSize(const TrackPlan& plan, uint32_t group) {
    return plan.smallestSize * 4 + group * 13 % 17;
}
uint32_t OtherSampleSize(const TrackPlan& plan, uint32_t group) {
    return plan.smallestSize + group % 11;
}

bool AddSamples(Media media, const TrackPlan& plan, Handle description, Handle payload) {
    const auto sampleDescription = reinterpret_cast<SampleDescriptionHandle>(description);
    for (uint32_t first = 0, group = 0; first < plan.sampleCount;
         first += plan.groupLength, ++group) {
        const uint32_t inGroup = std::min(plan.groupLength, plan.sampleCount - first);
        if (!Report("AddMediaSample", AddMediaSample(media, payload, 0, SyncSampleSize(plan, group),
                                                     static_cast<TimeValue>(plan.sampleDuration),
                                                     sampleDescription, 1, 0, nullptr))) {
            return false;
        }
        if (inGroup > 1) {
            const uint32_t rest = inGroup - 1;
            const uint32_t size = OtherSampleSize(plan, group);
            if (!Report(
                    "AddMediaSample",
                    AddMediaSample(media, payload, 0, size * rest,
                                   static_cast<TimeValue>(plan.sampleDuration), sampleDescription,
                                   static_cast<int32_t>(rest), mediaSampleNotSync, nullptr))) {
                return false;
            }
        }
    }
    return true;
}

bool AddTrack(Movie movie, const TrackPlan& plan) {
    const bool video = plan.mediaType == VideoMediaType;
    Track track =
        NewMovieTrack(movie, video ? 320 << 16 : 0, video ? 240 << 16 : 0, video ? 0 : 0x100);
    Media media = track == nullptr
                      ? nullptr
                      : NewTrackMedia(track, plan.mediaType, plan.timeScale, nullptr, 0);
    if (media == nullptr) {
        return Report("NewTrackMedia", GetMoviesError());
    }
    HandleOwner description(video ? sizeof(ImageDescription) : sizeof(SoundDescription));
    FillDescription(plan, description.handle);
    // Large enough for the longest run of samples; the bytes themselves do not matter here.
    const uint32_t largest = std::max(SyncSampleSize(plan, 16), OtherSampleSize(plan, 10));
    HandleOwner payload(static_cast<int32_t>(largest * plan.groupLength));
    return Report("BeginMediaEdits", BeginMediaEdits(media)) &&
           AddSamples(media, plan, description.handle, payload.handle) &&
           Report("EndMediaEdits", EndMediaEdits(media)) &&
           Report("InsertMediaIntoTrack",
                  InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), 0x10000));
}

// Flattened under a name of its own and moved into place, so that a program stopped midway
// leaves no half-made movie for the next one.
bool FlattenInto(Movie movie, const std::string& path) {
    const std::string making = path + ".making." + std::to_string(getpid());
    FSSpec file{};
    const OSErr named = UTF8PathNameToFSSpec(making.c_str(), &file, 0);
    if (named != noErr && named != fnfErr) {
        return Report("UTF8PathNameToFSSpec", named);
    }
    Movie flattened = FlattenMovieData(
        movie, flattenAddMovieToDataFork | flattenForceMovieResourceBeforeMovieData, &file,
        kTVODCreator, smSystemScript,
        static_cast<int32_t>(createMovieFileDeleteCurFile | createMovieFileDontCreateResFile));
    if (flattened == nullptr) {
        return Report("FlattenMovieData", GetMoviesError());
    }
    DisposeMovie(flattened);
    return std::rename(making.c_str(), path.c_str()) == 0;
}

}  // namespace

std::string MovieFolder() {
    static const std::string folder = [] {
        if (const char* given = std::getenv("ZYX_BENCH_DIR"); given != nullptr && *given != '\0') {
            return std::string(given);
        }
        const char* temporary = std::getenv("TMPDIR");
        std::string made = std::string(temporary != nullptr ? temporary : "/tmp") + "/zyx-bench";
        mkdir(made.c_str(), 0700);
        return made;
    }();
    return folder;
}

std::string MoviePath(const std::string& name) {
    return MovieFolder() + "/" + name;
}

bool FileExists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

uint64_t FileSize(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
}

uint64_t HeapBytesInUse() {
    const struct mallinfo2 info = mallinfo2();
    return uint64_t{info.uordblks} + info.hblkhd;
}

uint64_t MovieResourceSize(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const uint64_t end = FileSize(path);
    uint64_t offset = 0;
    while (offset + 8 <= end && file.seekg(static_cast<std::streamoff>(offset))) {
        unsigned char header[16] = {};
        if (!file.read(reinterpret_cast<char*>(header), 8)) {
            return 0;
        }
        auto word = [&](int at) {
            return (uint32_t{header[at]} << 24) | (uint32_t{header[at + 1]} << 16) |
                   (uint32_t{header[at + 2]} << 8) | header[at + 3];
        };
        uint64_t size = word(0);
        if (size == 1 && file.read(reinterpret_cast<char*>(header + 8), 8)) {
            size = (uint64_t{word(8)} << 32) | word(12);
        } else if (size == 0) {
            size = end - offset;
        }
        if (word(4) == kMovieAtom) {
            return size;
        }
        if (size < 8) {
            return 0;
        }
        offset += size;
    }
    return 0;
}

bool BuildMovieFile(const std::string& path, TimeScale movieScale,
                    const std::vector<TrackPlan>& tracks) {
    if (FileExists(path)) {
        return true;
    }
    Movie movie = NewMovie(newMovieActive);
    if (movie == nullptr) {
        return Report("NewMovie", GetMoviesError());
    }
    SetMovieTimeScale(movie, movieScale);
    bool built = true;
    for (const TrackPlan& plan : tracks) {
        built = built && AddTrack(movie, plan);
    }
    built = built && FlattenInto(movie, path);
    DisposeMovie(movie);
    return built;
}

std::string OneHourMovie() {
    TrackPlan video;
    video.mediaType = VideoMediaType;
    video.format = engine::FourCC("jpeg");
    video.timeScale = 2500;
    video.sampleCount = 90000;
    video.sampleDuration = 100;
    video.groupLength = 50;
    video.smallestSize = 16;
    TrackPlan audio;
    audio.mediaType = SoundMediaType;
    audio.format = engine::FourCC("mp4a");
    audio.timeScale = 48000;
    audio.sampleCount = 170000;
    audio.sampleDuration = 1024;
    audio.groupLength = 47;  // about a second of packets a chunk
    audio.smallestSize = 6;
    const std::string path = MoviePath("one-hour.mov");
    return BuildMovieFile(path, 600, {video, audio}) ? path : std::string();
}

std::string FramesMovie(uint32_t frames) {
    TrackPlan video;
    video.mediaType = VideoMediaType;
    video.format = engine::FourCC("jpeg");
    video.timeScale = 3000;
    video.sampleCount = frames;
    video.sampleDuration = 100;
    video.groupLength = 30;
    video.smallestSize = 16;
    const std::string path = MoviePath("frames-" + std::to_string(frames) + ".mov");
    return BuildMovieFile(path, 600, {video}) ? path : std::string();
}

std::string FfmpegMovie(const std::string& name, const std::string& arguments) {
    const std::string path = MoviePath(name);
    if (FileExists(path)) {
        return path;
    }
    const std::string making = path + ".making." + std::to_string(getpid());
    const std::string command =
        "ffmpeg -nostdin -v error -y " + arguments + " -f mov '" + making + "'";
    if (std::system(command.c_str()) != 0 || std::rename(making.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "bench: ffmpeg failed: %s\n", command.c_str());
        return std::string();
    }
    return path;
}

OpenedMovie OpenMovie(const std::string& path) {
    OpenedMovie opened;
    FSSpec place{};
    if (UTF8PathNameToFSSpec(path.c_str(), &place, kErrorIfFileNotFound) != noErr ||
        OpenMovieFile(&place, &opened.file, fsRdPerm) != noErr) {
        return {};
    }
    int16_t resourceId = 0;
    if (NewMovieFromFile(&opened.movie, opened.file, &resourceId, nullptr, newMovieActive,
                         nullptr) != noErr) {
        CloseMovieFile(opened.file);
        return {};
    }
    return opened;
}

void CloseOpenedMovie(const OpenedMovie& opened) {
    if (opened.movie != nullptr) {
        DisposeMovie(opened.movie);
        CloseMovieFile(opened.file);
    }
}

MovieInWorld::MovieInWorld(const std::string& path)
    : opened_(path.empty() ? OpenedMovie{} : OpenMovie(path)) {
    if (opened_.movie == nullptr) {
        return;
    }
    Rect box{};
    GetMovieBox(opened_.movie, &box);
    if (NewGWorld(&world_, 32, &box, nullptr, nullptr, 0) != noErr) {
        world_ = nullptr;
        return;
    }
    SetMovieGWorld(opened_.movie, world_, nullptr);
}

MovieInWorld::~MovieInWorld() {
    if (opened_.movie != nullptr) {
        SetMovieGWorld(opened_.movie, nullptr, nullptr);
    }
    CloseOpenedMovie(opened_);
    if (world_ != nullptr) {
        DisposeGWorld(world_);
    }
}

PluginSession::PluginSession(const std::string& moviePath)
    : host_(std::make_unique<studio::Host>(studio::HostOptions{})) {
    if (!host_->Load(&error_)) {
        return;
    }
    OSErr opened = noErr;
    self_ = host_->NewMovieObjectFromFile(moviePath, &opened);
    if (self_ == nullptr) {
        error_ = "cannot open " + moviePath + ": " + std::to_string(opened);
    }
}

PluginSession::~PluginSession() {
    if (self_ != nullptr) {
        host_->Release(self_);
    }
}

void* PluginSession::FindFunction(const char* name, std::size_t parameters) const {
    for (const studio::RegisteredMethod* method : host_->MethodsNamed(name)) {
        if (method->declaration.parameters.size() == parameters) {
            return method->function;
        }
    }
    return nullptr;
}

void Fail(benchmark::State& state, const std::string& message) {
    state.SkipWithError(message.c_str());
    for (auto _ : state) {
    }
}

}  // namespace bench
