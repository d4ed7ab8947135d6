#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/model_test_support.h"
#include "platform/engine/base/big_endian.h"
#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/model/movie_model.h"
#include "platform/engine/model/movies.h"

namespace {

using engine::EditListEntry;
using engine_test::MakeMovie;
using model_test::AsDescription;
using model_test::HandleOf;
using model_test::OwnedHandle;
using model_test::PlainDescription;
using model_test::SampleText;

constexpr Fixed kOne = 0x10000;

// One AddMediaSample call.
struct SampleAdd {
    int32_t count;
    uint32_t eachSize;
    TimeValue duration;
    bool sync = true;
    OSType format = engine::FourCC("fmtA");  // the description's format
};

// One InsertMediaIntoTrack call.
struct Insert {
    TimeValue trackStart;
    TimeValue mediaTime;
    TimeValue mediaDuration;
    Fixed rate = kOne;
};

struct Fixture {
    const char* name;
    TimeScale movieScale;
    TimeScale mediaScale;
    std::vector<SampleAdd> adds;
    std::vector<Insert> inserts;
    // What the media and track must hold afterwards.
    std::vector<engine::TimeToSampleRun> timeToSample;
    std::vector<engine::SampleToChunkRun> sampleToChunk;
    uint32_t uniformSize;             // 0: a size table
    std::vector<uint32_t> sizeTable;  // when uniformSize is 0
    std::optional<std::vector<uint32_t>> syncSamples;
    std::size_t descriptionCount;
    std::vector<EditListEntry> edits;
};

}  // namespace

namespace engine {
std::ostream& operator<<(std::ostream& out, const EditListEntry& edit) {
    return out << "{" << edit.trackDuration << ", " << edit.mediaTime << ", " << edit.mediaRate
               << "}";
}
std::ostream& operator<<(std::ostream& out, const TimeToSampleRun& run) {
    return out << "{" << run.sampleCount << " x " << run.sampleDuration << "}";
}
std::ostream& operator<<(std::ostream& out, const SampleToChunkRun& run) {
    return out << "{" << run.firstChunk << ", " << run.samplesPerChunk << ", "
               << run.descriptionIndex << "}";
}
}  // namespace engine

namespace {

void PrintTo(const Fixture& fixture, std::ostream* out) {
    *out << fixture.name;
}

const Fixture kFixtures[] = {
    {"frames of one size, one a call",
     600,
     600,
     {{1, 100, 20}, {1, 100, 20}, {1, 100, 20}, {1, 100, 20}, {1, 100, 20}},
     {{0, 0, 100}},
     {{5, 20}},
     {{1, 1, 1}},
     100,
     {},
     std::nullopt,
     1,
     {{100, 0, kOne}}},
    {"sound in chunks of many samples",
     600,
     8000,
     {{800, 2, 1}, {800, 2, 1}, {800, 2, 1}},
     {{0, 0, 2400}},
     {{2400, 1}},
     {{1, 800, 1}},
     2,
     {},
     std::nullopt,
     1,
     {{180, 0, kOne}}},
    {"sizes that differ make a table",
     600,
     600,
     {{1, 100, 10}, {1, 200, 10}, {1, 100, 10}},
     {{0, 0, 30}},
     {{3, 10}},
     {{1, 1, 1}},
     0,
     {100, 200, 100},
     std::nullopt,
     1,
     {{30, 0, kOne}}},
    {"durations that differ make runs",
     600,
     600,
     {{2, 10, 10}, {1, 10, 30}, {1, 10, 30}},
     {{0, 0, 80}},
     {{2, 10}, {2, 30}},
     {{1, 2, 1}, {2, 1, 1}},
     10,
     {},
     std::nullopt,
     1,
     {{80, 0, kOne}}},
    {"frames that are not sync frames",
     600,
     600,
     {{1, 10, 10, true}, {1, 10, 10, false}, {1, 10, 10, false}, {1, 10, 10, true}},
     {{0, 0, 40}},
     {{4, 10}},
     {{1, 1, 1}},
     10,
     {},
     std::vector<uint32_t>{1, 4},
     1,
     {{40, 0, kOne}}},
    {"each change of description starts a chunk run",
     600,
     600,
     {{1, 10, 10}, {1, 10, 10}, {1, 10, 10, true, 0x666D7442}, {1, 10, 10}},
     {{0, 0, 40}},
     {{4, 10}},
     {{1, 1, 1}, {3, 1, 2}, {4, 1, 1}},
     10,
     {},
     std::nullopt,
     2,
     {{40, 0, kOne}}},
    {"a gap before the media becomes an empty edit",
     600,
     600,
     {{1, 10, 100}},
     {{300, 0, 100}},
     {{1, 100}},
     {{1, 1, 1}},
     10,
     {},
     std::nullopt,
     1,
     {{300, -1, kOne}, {100, 0, kOne}}},
    {"an insert inside an edit splits it",
     600,
     600,
     {{1, 10, 100}},
     {{0, 0, 100}, {50, 0, 50}},
     {{1, 100}},
     {{1, 1, 1}},
     10,
     {},
     std::nullopt,
     1,
     {{50, 0, kOne}, {50, 0, kOne}, {50, 50, kOne}}},
    {"a track start of -1 appends",
     600,
     600,
     {{1, 10, 100}},
     {{-1, 0, 60}, {-1, 60, 40}},
     {{1, 100}},
     {{1, 1, 1}},
     10,
     {},
     std::nullopt,
     1,
     {{60, 0, kOne}, {40, 60, kOne}}},
    {"empty time inserted with a media time of -1",
     600,
     600,
     {{1, 10, 100}},
     {{0, 0, 100}, {-1, -1, 50}, {-1, 0, 100}},
     {{1, 100}},
     {{1, 1, 1}},
     10,
     {},
     std::nullopt,
     1,
     {{100, 0, kOne}, {50, -1, kOne}, {100, 0, kOne}}},
    {"a rate of 2 plays in half the time",
     600,
     600,
     {{1, 10, 100}},
     {{0, 0, 100, 2 * kOne}},
     {{1, 100}},
     {{1, 1, 1}},
     10,
     {},
     std::nullopt,
     1,
     {{50, 0, 2 * kOne}}},
    {"media and movie scales differ",
     600,
     30,
     {{3, 30, 1}},
     {{0, 0, 3}, {-1, 1, 1}},
     {{3, 1}},
     {{1, 3, 1}},
     30,
     {},
     std::nullopt,
     1,
     {{60, 0, kOne}, {20, 1, kOne}}},
};

class CreationRoutines : public testing::TestWithParam<Fixture> {};

TEST_P(CreationRoutines, BuildTheTablesEditsAndDurationsQuickTimeWould) {
    const Fixture& fixture = GetParam();
    auto movie = MakeMovie();
    SetMovieTimeScale(movie.get(), fixture.movieScale);
    Track track = NewMovieTrack(movie.get(), 160 << 16, 120 << 16, 0);
    ASSERT_NE(track, nullptr);
    Media media = NewTrackMedia(track, VideoMediaType, fixture.mediaScale, nullptr, 0);
    ASSERT_NE(media, nullptr);
    ASSERT_EQ(BeginMediaEdits(media), noErr);

    std::vector<std::string> expectedSamples;
    TimeValue expectedStart = 0;
    for (const SampleAdd& add : fixture.adds) {
        std::string bytes;
        for (int32_t n = 0; n < add.count; ++n) {
            expectedSamples.push_back(
                SampleText(static_cast<uint32_t>(expectedSamples.size()), add.eachSize));
            bytes += expectedSamples.back();
        }
        // Some bytes before the samples, so that the offset into the handle counts.
        OwnedHandle data = HandleOf("--" + bytes);
        OwnedHandle description = PlainDescription(add.format);
        TimeValue sampleTime = -99;
        ASSERT_EQ(AddMediaSample(media, data.get(), 2, static_cast<uint32_t>(bytes.size()),
                                 add.duration, AsDescription(description), add.count,
                                 add.sync ? 0 : mediaSampleNotSync, &sampleTime),
                  noErr);
        EXPECT_EQ(sampleTime, expectedStart);
        expectedStart += add.duration * add.count;
    }
    ASSERT_EQ(EndMediaEdits(media), noErr);
    for (const Insert& insert : fixture.inserts) {
        ASSERT_EQ(InsertMediaIntoTrack(track, insert.trackStart, insert.mediaTime,
                                       insert.mediaDuration, insert.rate),
                  noErr);
    }

    EXPECT_EQ(GetMediaDuration(media), expectedStart);
    EXPECT_EQ(GetMediaSampleCount(media), static_cast<int32_t>(expectedSamples.size()));
    EXPECT_EQ(GetMediaSampleDescriptionCount(media),
              static_cast<int32_t>(fixture.descriptionCount));
    const MediaRecord* record = engine::FindLiveMedia(media);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->samples.timeToSample, fixture.timeToSample);
    EXPECT_EQ(record->samples.sampleToChunk, fixture.sampleToChunk);
    EXPECT_EQ(record->samples.uniformSampleSize, fixture.uniformSize);
    EXPECT_EQ(record->samples.sampleSizes, fixture.sizeTable);
    EXPECT_EQ(record->samples.syncSamples, fixture.syncSamples);
    EXPECT_EQ(record->samples.chunkOffsets.size(), fixture.adds.size()) << "one chunk a call";
    EXPECT_EQ(engine::CheckSampleTable(*record), noErr);

    const TrackRecord* trackRecord = engine::FindLiveTrack(track);
    ASSERT_NE(trackRecord, nullptr);
    EXPECT_EQ(trackRecord->edits, fixture.edits);
    EXPECT_EQ(GetTrackEditCount(track), static_cast<int32_t>(fixture.edits.size()));
    int64_t trackDuration = 0;
    for (const EditListEntry& edit : fixture.edits) {
        trackDuration += edit.trackDuration;
    }
    EXPECT_EQ(GetTrackDuration(track), trackDuration);
    EXPECT_EQ(GetMovieDuration(movie.get()), trackDuration);

    // Every sample comes back with its bytes, time and flags, by time.
    TimeValue time = 0;
    uint32_t number = 0;
    for (const SampleAdd& add : fixture.adds) {
        for (int32_t n = 0; n < add.count; ++n, ++number, time += add.duration) {
            SCOPED_TRACE("sample " + std::to_string(number + 1));
            OwnedHandle out = HandleOf("", 0);
            int32_t size = 0;
            TimeValue sampleTime = -1;
            TimeValue duration = 0;
            int32_t got = 0;
            int16_t flags = -1;
            ASSERT_EQ(GetMediaSample(media, out.get(), 0, &size, time, &sampleTime, &duration,
                                     nullptr, nullptr, 1, &got, &flags),
                      noErr);
            EXPECT_EQ(model_test::HandleText(out.get()), expectedSamples[number]);
            EXPECT_EQ(size, static_cast<int32_t>(add.eachSize));
            EXPECT_EQ(sampleTime, time);
            EXPECT_EQ(duration, add.duration);
            EXPECT_EQ(got, 1);
            EXPECT_EQ(flags, add.sync ? 0 : mediaSampleNotSync);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CreationRoutines, testing::ValuesIn(kFixtures),
                         [](const testing::TestParamInfo<Fixture>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c != '\0'; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c))) {
                                     name += *c;
                                 }
                             }
                             return name;
                         });

TEST(CreationRoutines, GetMediaSampleGivesSamplesOfAChunkTogetherUpToTheLimits) {
    auto movie = MakeMovie();
    Track track = NewMovieTrack(movie.get(), 0, 0, 0x100);
    Media media = NewTrackMedia(track, SoundMediaType, 8000, nullptr, 0);
    OwnedHandle data = HandleOf(std::string(200, 's'));
    OwnedHandle description = PlainDescription(0x74776F73);  // 'twos'
    ASSERT_EQ(
        AddMediaSample(media, data.get(), 0, 200, 1, AsDescription(description), 100, 0, nullptr),
        noErr);
    struct Case {
        int32_t maxSamples;
        int32_t maxSize;
        TimeValue time;
        int32_t samples;
    };
    for (const Case& c : {Case{0, 0, 0, 100}, Case{10, 0, 0, 10}, Case{0, 50, 0, 25},
                          Case{0, 0, 90, 10}, Case{1, 0, 99, 1}}) {
        SCOPED_TRACE(std::to_string(c.maxSamples) + " " + std::to_string(c.maxSize) + " " +
                     std::to_string(c.time));
        OwnedHandle out = HandleOf("", 0);
        int32_t size = 0;
        int32_t got = 0;
        TimeValue sampleTime = -1;
        ASSERT_EQ(GetMediaSample(media, out.get(), c.maxSize, &size, c.time, &sampleTime, nullptr,
                                 nullptr, nullptr, c.maxSamples, &got, nullptr),
                  noErr);
        EXPECT_EQ(got, c.samples);
        EXPECT_EQ(size, 2 * c.samples);
        EXPECT_EQ(GetHandleSize(out.get()), 2 * c.samples);
        EXPECT_EQ(sampleTime, c.time);
    }
}

TEST(CreationRoutines, GetMediaSampleTakesNoMoreSamplesTogetherThanItsSizeCanSay) {
    auto movie = MakeMovie();
    Track track = NewMovieTrack(movie.get(), 0, 0, 0x100);
    Media media = NewTrackMedia(track, SoundMediaType, 8000, nullptr, 0);
    OwnedHandle data = HandleOf(std::string(200, 's'));
    OwnedHandle description = PlainDescription(0x74776F73);  // 'twos'
    ASSERT_EQ(
        AddMediaSample(media, data.get(), 0, 200, 1, AsDescription(description), 100, 0, nullptr),
        noErr);
    // As a file may say: a chunk of a hundred samples of a gigabyte each.
    auto* record = const_cast<MediaRecord*>(engine::FindLiveMedia(media));
    ASSERT_NE(record, nullptr);
    record->samples.uniformSampleSize = 0x40000000;
    int32_t size = 0;
    int32_t got = 0;
    ASSERT_EQ(GetMediaSample(media, nullptr, 0, &size, 0, nullptr, nullptr, nullptr, nullptr, 0,
                             &got, nullptr),
              noErr);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(size, 0x40000000);
}

TEST(CreationRoutines, DescriptionsKeepTheirNativeFieldsAndAreStoredAsFilesHoldThem) {
    auto movie = MakeMovie();
    Track track = NewMovieTrack(movie.get(), 160 << 16, 120 << 16, 0);
    Media media = NewTrackMedia(track, VideoMediaType, 600, nullptr, 0);
    ImageDescription image{};
    image.idSize = sizeof image;
    image.cType = engine::FourCC("jpeg");
    image.vendor = 0x6170706C;
    image.temporalQuality = 0x200;
    image.width = 160;
    image.height = 120;
    image.hRes = 72 << 16;
    image.vRes = 72 << 16;
    image.frameCount = 1;
    image.name[0] = 4;
    std::memcpy(image.name + 1, "JPEG", 4);
    image.depth = 24;
    image.clutID = -1;
    OwnedHandle description = HandleOf(&image, sizeof image);
    OwnedHandle data = HandleOf("frame");
    ASSERT_EQ(
        AddMediaSample(media, data.get(), 0, 5, 10, AsDescription(description), 1, 0, nullptr),
        noErr);

    const MediaRecord* record = engine::FindLiveMedia(media);
    ASSERT_EQ(record->sampleDescriptions.size(), 1u);
    const auto& stored = record->sampleDescriptions[0];
    ASSERT_EQ(stored.bytes.size(), 86u);
    EXPECT_EQ(engine::BigEndian32(&stored.bytes[0]), 86u);
    EXPECT_EQ(engine::BigEndian32(&stored.bytes[4]), 0x6A706567u);
    EXPECT_EQ(stored.format, 0x6A706567u);
    EXPECT_EQ(engine::BigEndian16(&stored.bytes[32]), 160u);
    EXPECT_EQ(engine::BigEndian16(&stored.bytes[34]), 120u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&stored.bytes[51]), 4), "JPEG");
    EXPECT_EQ(stored.dataReferenceIndex, 1) << "the media's memory reference";
    ASSERT_EQ(record->dataReferences.size(), 1u);
    EXPECT_EQ(record->dataReferences[0].kind, engine::DataReference::Kind::memory);

    OwnedHandle out = HandleOf("", 0);
    GetMediaSampleDescription(media, 1, AsDescription(out));
    ASSERT_EQ(GetMoviesError(), noErr);
    ASSERT_EQ(GetHandleSize(out.get()), static_cast<int32_t>(sizeof image));
    ImageDescription back{};
    std::memcpy(&back, *out, sizeof back);
    image.dataRefIndex = 1;
    EXPECT_EQ(std::memcmp(&back, &image, sizeof image), 0);
}

TEST(CreationRoutines, ArgumentsOutsideWhatTheRoutinesAllowAreRefused) {
    auto movie = MakeMovie();
    Track track = NewMovieTrack(movie.get(), 0, 0, 0);
    Track bare = NewMovieTrack(movie.get(), 0, 0, 0);
    Media media = NewTrackMedia(track, VideoMediaType, 600, nullptr, 0);
    OwnedHandle data = HandleOf("0123456789");
    OwnedHandle description = PlainDescription(0x72617720);
    OwnedHandle shortDescription = PlainDescription(0x72617720, 8);
    char* imitationMaster = nullptr;
    const Handle imitation = &imitationMaster;
    const auto desc = AsDescription(description);
    struct Case {
        const char* what;
        std::function<OSErr()> call;
        OSErr error;
    };
    const std::vector<Case> cases = {
        {"samples before any description",
         [&] { return AddMediaSample(media, data.get(), 0, 10, 10, nullptr, 1, 0, nullptr); },
         paramErr},
        {"no data", [&] { return AddMediaSample(media, nullptr, 0, 10, 10, desc, 1, 0, nullptr); },
         nilHandleErr},
        {"data in no live handle",
         [&] { return AddMediaSample(media, imitation, 0, 10, 10, desc, 1, 0, nullptr); },
         paramErr},
        {"bytes past the handle",
         [&] { return AddMediaSample(media, data.get(), 4, 10, 10, desc, 1, 0, nullptr); },
         paramErr},
        {"a negative offset",
         [&] { return AddMediaSample(media, data.get(), -1, 5, 10, desc, 1, 0, nullptr); },
         paramErr},
        {"a size that does not divide into the samples",
         [&] { return AddMediaSample(media, data.get(), 0, 10, 10, desc, 3, 0, nullptr); },
         paramErr},
        {"no samples",
         [&] { return AddMediaSample(media, data.get(), 0, 10, 10, desc, 0, 0, nullptr); },
         paramErr},
        {"a duration of 0",
         [&] { return AddMediaSample(media, data.get(), 0, 10, 0, desc, 1, 0, nullptr); },
         paramErr},
        {"a description shorter than its head",
         [&] {
             return AddMediaSample(media, data.get(), 0, 10, 10, AsDescription(shortDescription), 1,
                                   0, nullptr);
         },
         badImageDescription},
        {"a second media for a track",
         [&] {
             (void)NewTrackMedia(track, VideoMediaType, 600, nullptr, 0);
             return GetMoviesError();
         },
         paramErr},
        {"a media time scale of 0",
         [&] {
             (void)NewTrackMedia(bare, VideoMediaType, 0, nullptr, 0);
             return GetMoviesError();
         },
         paramErr},
        {"an insert into a track without media",
         [&] { return InsertMediaIntoTrack(bare, 0, 0, 10, kOne); }, invalidMedia},
        {"an insert past the media's end",
         [&] { return InsertMediaIntoTrack(track, 0, 0, 10, kOne); }, invalidDuration},
        {"an insert of no time", [&] { return InsertMediaIntoTrack(track, 0, 0, 0, kOne); },
         invalidDuration},
        {"an insert at a negative time",
         [&] { return InsertMediaIntoTrack(track, -2, 0, 1, kOne); }, invalidTime},
        {"an insert at a rate of 0", [&] { return InsertMediaIntoTrack(track, 0, 0, 1, 0); },
         paramErr},
        {"track index 0",
         [&] {
             (void)GetMovieIndTrack(movie.get(), 0);
             return GetMoviesError();
         },
         badTrackIndex},
        {"track index past the last",
         [&] {
             (void)GetMovieIndTrack(movie.get(), 3);
             return GetMoviesError();
         },
         badTrackIndex},
        {"a track ID not in the movie",
         [&] {
             (void)GetMovieTrack(movie.get(), 99);
             return GetMoviesError();
         },
         trackIDNotFound},
        {"description index 0",
         [&] {
             GetMediaSampleDescription(media, 0, desc);
             return GetMoviesError();
         },
         invalidSampleDescIndex},
        {"a sample at a time the media does not have",
         [&] {
             return GetMediaSample(media, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr,
                                   nullptr, 0, nullptr, nullptr);
         },
         timeNotInMedia},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.error);
        EXPECT_EQ(GetMoviesError(), c.error);
    }
    EXPECT_EQ(GetMediaSampleCount(media), 0) << "nothing refused was added";
    EXPECT_EQ(GetTrackEditCount(track), 0);
    EXPECT_EQ(GetMovieTrackCount(movie.get()), 2);
}

TEST(CreationRoutines, TracksGetIDsInOrderThatAreNeverReused) {
    auto movie = MakeMovie();
    Track first = NewMovieTrack(movie.get(), 0, 0, 0);
    Track second = NewMovieTrack(movie.get(), 0, 0, 0);
    EXPECT_EQ(GetTrackID(first), 1);
    EXPECT_EQ(GetTrackID(second), 2);
    DisposeMovieTrack(second);
    EXPECT_EQ(GetMoviesError(), noErr);
    Track third = NewMovieTrack(movie.get(), 0, 0, 0);
    EXPECT_EQ(GetTrackID(third), 3);
    EXPECT_EQ(GetMovieTrackCount(movie.get()), 2);
    EXPECT_EQ(GetMovieIndTrack(movie.get(), 2), third);
    EXPECT_EQ(GetMovieTrack(movie.get(), 3), third);
    EXPECT_EQ(GetTrackMovie(third), movie.get());
}

TEST(CreationRoutines, TrackReadersGiveWhatTheTrackWasMadeWith) {
    auto movie = MakeMovie();
    Track track = NewMovieTrack(movie.get(), 320 << 16, 240 << 16, 0x80);
    Fixed width = 0, height = 0;
    GetTrackDimensions(track, &width, &height);
    EXPECT_EQ(width, 320 << 16);
    EXPECT_EQ(height, 240 << 16);
    EXPECT_EQ(GetTrackVolume(track), 0x80);
    EXPECT_TRUE(GetTrackEnabled(track));
    SetTrackEnabled(track, false);
    EXPECT_FALSE(GetTrackEnabled(track));
    SetTrackLayer(track, -3);
    EXPECT_EQ(GetTrackLayer(track), -3);
    EXPECT_EQ(GetTrackMedia(track), nullptr);
    Media media = NewTrackMedia(track, SoundMediaType, 22050, nullptr, 0);
    EXPECT_EQ(GetTrackMedia(track), media);
    EXPECT_EQ(GetMediaTrack(media), track);
    EXPECT_EQ(GetMediaTimeScale(media), 22050);
    EXPECT_EQ(GetMediaLanguage(media), 0);
    OSType type = 0, manufacturer = 0;
    unsigned char name[256] = {};
    GetMediaHandlerDescription(media, &type, name, &manufacturer);
    EXPECT_EQ(type, SoundMediaType);
    EXPECT_EQ(manufacturer, 0x6170706Cu);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Apple Sound Media Handler");
}

// Every track and media routine, called with a handle that is not live, fails with the error for
// its kind and gives its neutral result.
TEST(CreationRoutines, TracksAndMediaThatAreNotLiveAreRefused) {
    auto movie = MakeMovie();
    Track disposedTrack = NewMovieTrack(movie.get(), 0, 0, 0);
    Media disposedMedia = NewTrackMedia(disposedTrack, VideoMediaType, 600, nullptr, 0);
    DisposeMovieTrack(disposedTrack);
    Track live = NewMovieTrack(movie.get(), 0, 0, 0);
    const std::size_t tracksBefore = engine::LiveAddressCount(engine::LiveKind::track);
    const std::vector<std::pair<const char*, Track>> tracks = {
        {"null", nullptr},
        {"disposed", disposedTrack},
        {"inside a live track", reinterpret_cast<Track>(reinterpret_cast<char*>(live) + 4)},
        {"a movie", reinterpret_cast<Track>(movie.get())}};
    const std::vector<std::pair<const char*, std::function<std::string(Track)>>> trackRoutines = {
        {"GetTrackID", [](Track t) { return std::to_string(GetTrackID(t)); }},
        {"GetTrackDuration", [](Track t) { return std::to_string(GetTrackDuration(t)); }},
        {"GetTrackEnabled", [](Track t) { return std::to_string(GetTrackEnabled(t)); }},
        {"GetTrackEditCount", [](Track t) { return std::to_string(GetTrackEditCount(t)); }},
        {"GetTrackMedia", [](Track t) { return std::to_string(GetTrackMedia(t) != nullptr); }},
        {"GetTrackMovie", [](Track t) { return std::to_string(GetTrackMovie(t) != nullptr); }},
        {"GetTrackUserData",
         [](Track t) { return std::to_string(GetTrackUserData(t) != nullptr); }},
        {"NewTrackMedia",
         [](Track t) {
             return std::to_string(NewTrackMedia(t, VideoMediaType, 600, nullptr, 0) != nullptr);
         }},
        {"InsertMediaIntoTrack",
         [](Track t) {
             return std::to_string(InsertMediaIntoTrack(t, 0, 0, 1, kOne) == invalidTrack ? 0 : 1);
         }},
        {"DisposeMovieTrack",
         [](Track t) {
             DisposeMovieTrack(t);
             return std::string("0");
         }},
    };
    for (const auto& [what, track] : tracks) {
        for (const auto& [name, routine] : trackRoutines) {
            SCOPED_TRACE(std::string(name) + " on " + what);
            const std::string result = routine(track);
            EXPECT_EQ(result, "0");
            EXPECT_EQ(GetMoviesError(), invalidTrack);
        }
    }
    EXPECT_EQ(engine::LiveAddressCount(engine::LiveKind::track), tracksBefore);

    const std::vector<std::pair<const char*, Media>> media = {
        {"null", nullptr},
        {"disposed with its track", disposedMedia},
        {"a track", reinterpret_cast<Media>(live)}};
    const std::vector<std::pair<const char*, std::function<void(Media)>>> mediaRoutines = {
        {"GetMediaDuration", [](Media m) { EXPECT_EQ(GetMediaDuration(m), 0); }},
        {"GetMediaTimeScale", [](Media m) { EXPECT_EQ(GetMediaTimeScale(m), 0); }},
        {"GetMediaSampleCount", [](Media m) { EXPECT_EQ(GetMediaSampleCount(m), 0); }},
        {"GetMediaTrack", [](Media m) { EXPECT_EQ(GetMediaTrack(m), nullptr); }},
        {"BeginMediaEdits", [](Media m) { EXPECT_EQ(BeginMediaEdits(m), invalidMedia); }},
        {"AddMediaSample",
         [](Media m) {
             OwnedHandle data = HandleOf("x");
             EXPECT_EQ(AddMediaSample(m, data.get(), 0, 1, 1, nullptr, 1, 0, nullptr),
                       invalidMedia);
         }},
    };
    for (const auto& [what, handle] : media) {
        for (const auto& [name, routine] : mediaRoutines) {
            SCOPED_TRACE(std::string(name) + " on " + what);
            routine(handle);
            EXPECT_EQ(GetMoviesError(), invalidMedia);
        }
    }
}

TEST(CreationRoutines, DisposeMovieFreesItsTracksMediaAndUserData) {
    const std::size_t tracks = engine::LiveAddressCount(engine::LiveKind::track);
    const std::size_t media = engine::LiveAddressCount(engine::LiveKind::media);
    const std::size_t userData = engine::LiveAddressCount(engine::LiveKind::userData);
    Movie movie = NewMovie(0);
    Track track = model_test::AddOneSampleTrack(movie, VideoMediaType, 600, 10);
    Media trackMedia = GetTrackMedia(track);
    UserData trackUserData = GetTrackUserData(track);
    EXPECT_GT(engine::LiveAddressCount(engine::LiveKind::track), tracks);
    DisposeMovie(movie);
    EXPECT_EQ(engine::LiveAddressCount(engine::LiveKind::track), tracks);
    EXPECT_EQ(engine::LiveAddressCount(engine::LiveKind::media), media);
    EXPECT_EQ(engine::LiveAddressCount(engine::LiveKind::userData), userData);
    EXPECT_EQ(GetTrackID(track), 0);
    EXPECT_EQ(GetMoviesError(), invalidTrack);
    EXPECT_EQ(GetMediaDuration(trackMedia), 0);
    EXPECT_EQ(GetMoviesError(), invalidMedia);
    EXPECT_EQ(CountUserDataType(trackUserData, 0x6E616D65), 0);
    EXPECT_EQ(GetMoviesError(), paramErr);
}

TEST(CreationRoutines, EditsAndSamplesSetTheChangedFlag) {
    auto movie = MakeMovie();
    const MovieRecord* record = engine::FindLiveMovie(movie.get());
    EXPECT_FALSE(record->changed);
    struct Step {
        const char* what;
        std::function<void()> step;
    };
    Track track = nullptr;
    Media media = nullptr;
    OwnedHandle data = HandleOf("abcd");
    OwnedHandle description = PlainDescription(0x72617720);
    const std::vector<Step> steps = {
        {"NewMovieTrack", [&] { track = NewMovieTrack(movie.get(), 0, 0, 0); }},
        {"NewTrackMedia", [&] { media = NewTrackMedia(track, VideoMediaType, 600, nullptr, 0); }},
        {"AddMediaSample",
         [&] {
             ASSERT_EQ(AddMediaSample(media, data.get(), 0, 4, 10, AsDescription(description), 1, 0,
                                      nullptr),
                       noErr);
         }},
        {"InsertMediaIntoTrack",
         [&] { ASSERT_EQ(InsertMediaIntoTrack(track, 0, 0, 10, kOne), noErr); }},
        {"SetTrackEnabled", [&] { SetTrackEnabled(track, false); }},
        {"DisposeMovieTrack", [&] { DisposeMovieTrack(track); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        engine::FindLiveMovie(movie.get())->changed = false;
        step.step();
        EXPECT_TRUE(record->changed);
    }
}

}  // namespace
