#include "platform/engine/sample_movie/sample_movie.h"

#include <cstring>
#include <memory>
#include <vector>

#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/sample_movie/sample_media.h"

namespace sample_movie {
namespace {

constexpr Fixed kFixedOne = 0x10000;
constexpr OSType kCreator = engine::FourCC("TVOD");
constexpr OSType kRawFormat = engine::FourCC("raw ");
constexpr OSType kTwosFormat = engine::FourCC("twos");
constexpr OSType kAppleVendor = engine::FourCC("appl");
constexpr OSType kNameItem = engine::FourCC("\251nam");
constexpr OSType kCopyrightItem = engine::FourCC("\251cpy");
constexpr uint32_t kTimeCode24HourMax = 0x2;     // time-code flags
constexpr uint32_t kCodecNormalQuality = 0x200;  // an image description's quality
constexpr int16_t kLanguageEnglish = 0;

struct HandleDisposer {
    void operator()(char** handle) const { DisposeHandle(handle); }
};
using OwnedHandle = std::unique_ptr<char*, HandleDisposer>;

struct MovieDisposer {
    void operator()(MovieRecord* movie) const { DisposeMovie(movie); }
};
using OwnedMovie = std::unique_ptr<MovieRecord, MovieDisposer>;

void Check(OSErr error, const char* routine) {
    if (error != noErr) {
        throw ToolboxFailure{routine, error};
    }
}

// After a routine that reports only through GetMoviesError.
void CheckMoviesError(const char* routine) {
    Check(GetMoviesError(), routine);
}

OwnedHandle HandleHolding(const void* bytes, std::size_t size) {
    Handle handle = nullptr;
    Check(PtrToHand(bytes, &handle, static_cast<int32_t>(size)), "PtrToHand");
    return OwnedHandle(handle);
}

OwnedHandle ClearedHandle(std::size_t size) {
    OwnedHandle handle(NewHandleClear(static_cast<int32_t>(size)));
    if (handle == nullptr) {
        throw ToolboxFailure{"NewHandleClear", memFullErr};
    }
    return handle;
}

void PutBigEndian32(unsigned char* at, uint32_t value) {
    at[0] = static_cast<unsigned char>(value >> 24);
    at[1] = static_cast<unsigned char>(value >> 16);
    at[2] = static_cast<unsigned char>(value >> 8);
    at[3] = static_cast<unsigned char>(value);
}

Media NewMediaFor(Track track, OSType mediaType, TimeScale scale) {
    CheckMoviesError("NewMovieTrack");
    Media media = NewTrackMedia(track, mediaType, scale, nullptr, 0);
    CheckMoviesError("NewTrackMedia");
    Check(BeginMediaEdits(media), "BeginMediaEdits");
    return media;
}

// Ends the media's edits and puts the whole media at the track's start.
void InsertWholeMedia(Track track, Media media) {
    Check(EndMediaEdits(media), "EndMediaEdits");
    Check(InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), kFixedOne),
          "InsertMediaIntoTrack");
}

void AddSamples(Media media, const std::vector<char>& bytes, TimeValue durationEach, int count,
                const OwnedHandle& description) {
    const OwnedHandle data = HandleHolding(bytes.data(), bytes.size());
    Check(AddMediaSample(media, data.get(), 0, static_cast<uint32_t>(bytes.size()), durationEach,
                         reinterpret_cast<SampleDescriptionHandle>(description.get()), count, 0,
                         nullptr),
          "AddMediaSample");
}

OwnedHandle RawImageDescription() {
    OwnedHandle handle = ClearedHandle(sizeof(ImageDescription));
    auto* image = reinterpret_cast<ImageDescription*>(*handle);
    image->idSize = sizeof(ImageDescription);
    image->cType = kRawFormat;
    image->vendor = kAppleVendor;
    image->temporalQuality = kCodecNormalQuality;
    image->spatialQuality = kCodecNormalQuality;
    image->width = SampleLayout::kWidth;
    image->height = SampleLayout::kHeight;
    image->hRes = 72 * kFixedOne;
    image->vRes = 72 * kFixedOne;
    image->frameCount = 1;
    static const char kName[] = "None";
    image->name[0] = sizeof kName - 1;
    std::memcpy(&image->name[1], kName, sizeof kName - 1);
    image->depth = 24;
    image->clutID = -1;
    return handle;
}

Track AddVideoTrack(Movie movie) {
    Track track = NewMovieTrack(movie, SampleLayout::kWidth * kFixedOne,
                                SampleLayout::kHeight * kFixedOne, 0);
    Media media = NewMediaFor(track, VideoMediaType, SampleLayout::kTimeScale);
    const OwnedHandle description = RawImageDescription();
    for (int frame = 0; frame < SampleLayout::kFrameCount; ++frame) {
        AddSamples(media, TestPatternFrame(frame), SampleLayout::kFrameDuration, 1, description);
    }
    InsertWholeMedia(track, media);
    return track;
}

OwnedHandle TwosSoundDescription() {
    OwnedHandle handle = ClearedHandle(sizeof(SoundDescription));
    auto* sound = reinterpret_cast<SoundDescription*>(*handle);
    sound->descSize = sizeof(SoundDescription);
    sound->dataFormat = kTwosFormat;
    sound->numChannels = 1;
    sound->sampleSize = 16;
    sound->sampleRate = static_cast<Fixed>(static_cast<uint32_t>(SampleLayout::kSoundRate) << 16);
    return handle;
}

// One chunk a second, each sound sample one mono frame.
void AddSoundTrack(Movie movie) {
    Track track = NewMovieTrack(movie, 0, 0, 0x100);
    Media media = NewMediaFor(track, SoundMediaType, SampleLayout::kSoundRate);
    const OwnedHandle description = TwosSoundDescription();
    for (int second = 0; second < SampleLayout::kSeconds; ++second) {
        AddSamples(media, ToneSamples(second * SampleLayout::kSoundRate, SampleLayout::kSoundRate),
                   1, SampleLayout::kSoundRate, description);
    }
    InsertWholeMedia(track, media);
}

// The common head, then (big-endian, as the engine keeps the fields past the head for media
// other than video and sound) reserved, flags, time scale, frame duration, frames a second and a
// reserved byte.
OwnedHandle TimeCodeDescription() {
    constexpr std::size_t kSize = sizeof(SampleDescription) + 18;
    OwnedHandle handle = ClearedHandle(kSize);
    auto* head = reinterpret_cast<SampleDescription*>(*handle);
    head->descSize = kSize;
    head->dataFormat = TimeCodeMediaType;
    auto* body = reinterpret_cast<unsigned char*>(*handle) + sizeof(SampleDescription);
    PutBigEndian32(body + 4, kTimeCode24HourMax);
    PutBigEndian32(body + 8, SampleLayout::kTimeScale);
    PutBigEndian32(body + 12, SampleLayout::kFrameDuration);
    body[16] = SampleLayout::kFramesPerSecond;
    return handle;
}

// One sample spanning the movie: the frame number of its first frame.
Track AddTimeCodeTrack(Movie movie) {
    Track track = NewMovieTrack(movie, 0, 0, 0);
    Media media = NewMediaFor(track, TimeCodeMediaType, SampleLayout::kTimeScale);
    std::vector<char> frameNumber(4);
    PutBigEndian32(reinterpret_cast<unsigned char*>(frameNumber.data()),
                   SampleLayout::kStartFrameNumber);
    AddSamples(media, frameNumber, SampleLayout::kDuration, 1, TimeCodeDescription());
    InsertWholeMedia(track, media);
    return track;
}

// A text item: its length, its language, then the text.
void AddTextItem(UserData userData, OSType type, const char* text) {
    const std::size_t length = std::strlen(text);
    std::vector<char> payload(4 + length);
    payload[0] = static_cast<char>(length >> 8);
    payload[1] = static_cast<char>(length);
    payload[2] = static_cast<char>(kLanguageEnglish >> 8);
    payload[3] = static_cast<char>(kLanguageEnglish);
    std::memcpy(payload.data() + 4, text, length);
    const OwnedHandle data = HandleHolding(payload.data(), payload.size());
    Check(AddUserData(userData, data.get(), type), "AddUserData");
}

void AddMovieDetails(Movie movie) {
    UserData userData = GetMovieUserData(movie);
    CheckMoviesError("GetMovieUserData");
    AddTextItem(userData, kNameItem, "zyxmovie sample");
    AddTextItem(userData, kCopyrightItem, "Made by zyxsample with the zyxmovie engine");
    SetMoviePosterTime(movie, SampleLayout::kPosterTime);
    CheckMoviesError("SetMoviePosterTime");
}

}  // namespace

void WriteSampleMovie(const std::string& path) {
    FSSpec location{};
    const OSErr named = UTF8PathNameToFSSpec(path.c_str(), &location, 0);
    if (named != noErr && named != fnfErr) {
        throw ToolboxFailure{"UTF8PathNameToFSSpec", named};
    }
    int16_t file = 0;
    Movie created = nullptr;
    Check(CreateMovieFile(&location, kCreator, smSystemScript,
                          createMovieFileDeleteCurFile | createMovieFileDontCreateResFile, &file,
                          &created),
          "CreateMovieFile");
    const OwnedMovie movie(created);
    try {
        SetMovieTimeScale(movie.get(), SampleLayout::kTimeScale);
        CheckMoviesError("SetMovieTimeScale");
        const Track video = AddVideoTrack(movie.get());
        AddSoundTrack(movie.get());
        LinkTimeCodeTrack(video, AddTimeCodeTrack(movie.get()));
        AddMovieDetails(movie.get());
        int16_t resourceID = movieInDataForkResID;
        Check(AddMovieResource(movie.get(), file, &resourceID, nullptr), "AddMovieResource");
    } catch (const ToolboxFailure&) {
        (void)CloseMovieFile(file);
        throw;
    }
    Check(CloseMovieFile(file), "CloseMovieFile");
}

}  // namespace sample_movie
