#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/model_test_support.h"
#include "engine/movie_reading_fixtures.h"
#include "platform/engine/base/engine_control.h"
#include "platform/engine/files/movie_file_reader.h"
#include "platform/engine/model/movies.h"

namespace {

using engine::FourCC;
using engine_test::OwnedMovie;
using engine_test::TemporaryFolder;
using model_test::HandleOf;
using model_test::OwnedHandle;
using namespace movie_reading_test;

// The file read into a live movie, or null with the error.
OwnedMovie Open(const std::filesystem::path& path, OSErr* error,
                engine::MovieFileReadOptions options = {}) {
    std::unique_ptr<MovieRecord> record;
    *error = engine::ReadMovieFile(path.string(), options, &record);
    if (*error != noErr) {
        EXPECT_EQ(record, nullptr) << "nothing comes back from a failed read";
        return nullptr;
    }
    return OwnedMovie(engine::AdoptMovie(std::move(record)));
}

OwnedMovie OpenOrFail(const std::filesystem::path& path) {
    OSErr error = noErr;
    OwnedMovie movie = Open(path, &error);
    EXPECT_EQ(error, noErr) << path;
    return movie;
}

// ---- Files ffmpeg writes ---------------------------------------------------------------------

struct FfmpegCase {
    const char* name;
    const char* arguments;
    const char* extension;
    std::vector<OSType> mediaTypes;  // in track order
    bool titled;                     // made with a title, which QuickTime files keep in udta
};

void PrintTo(const FfmpegCase& c, std::ostream* out) {
    *out << c.name;
}

const char kVideo[] = "-f lavfi -i testsrc=size=160x120:rate=10 ";
const char kSound[] = "-f lavfi -i sine=frequency=440:sample_rate=8000 ";

const FfmpegCase kFfmpegCases[] = {
    {"mpeg4-with-b-frames",
     "-f lavfi -i testsrc=size=160x120:rate=10 -t 1 -c:v mpeg4 -g 5 -bf 2",
     ".mov",
     {VideoMediaType},
     false},
    {"video-sound-timecode-title",
     "-f lavfi -i testsrc=size=160x120:rate=10 -f lavfi -i sine=frequency=440:sample_rate=8000 "
     "-t 1 -c:v mpeg4 -g 5 -c:a pcm_s16be -timecode 01:00:00:00 -metadata title=Hello",
     ".mov",
     {VideoMediaType, SoundMediaType, TimeCodeMediaType},
     true},
    {"h264-moov-before-mdat",
     "-f lavfi -i testsrc=size=160x120:rate=10 -t 2 -c:v libx264 -g 4 -movflags +faststart",
     ".mov",
     {VideoMediaType},
     false},
    {"mp4-mpeg4-aac",
     "-f lavfi -i testsrc=size=160x120:rate=10 -f lavfi -i sine=frequency=440:sample_rate=8000 "
     "-t 1 -c:v mpeg4 -c:a aac",
     ".mp4",
     {VideoMediaType, SoundMediaType},
     false},
    {"mjpeg-320x240-sound-in-chunks",
     "-f lavfi -i testsrc=size=320x240:rate=15 -f lavfi -i sine=frequency=220:sample_rate=22050 "
     "-t 2 -c:v mjpeg -c:a pcm_s16le",
     ".mov",
     {VideoMediaType, SoundMediaType},
     false},
};

class FfmpegFiles : public testing::TestWithParam<FfmpegCase> {};

TEST_P(FfmpegFiles, OpenWithTheTracksDurationsAndSamplesFfprobeReports) {
    (void)kVideo;
    (void)kSound;
    const FfmpegCase& c = GetParam();
    const auto file = FfmpegFixture(c.name, c.arguments, c.extension);
    OwnedMovie movie = OpenOrFail(file);
    ASSERT_NE(movie, nullptr);

    const auto streams =
        Probe(file, "stream", "index,codec_type,time_base,duration_ts:stream_tags=handler_name");
    ASSERT_EQ(GetMovieTrackCount(movie.get()), static_cast<int32_t>(streams.size()));
    ASSERT_EQ(streams.size(), c.mediaTypes.size());
    const auto format = Probe(file, "format", "duration");
    ASSERT_EQ(format.size(), 1u);
    const double movieSeconds =
        double(GetMovieDuration(movie.get())) / GetMovieTimeScale(movie.get());
    EXPECT_NEAR(movieSeconds, std::stod(format[0].at("duration")),
                1.0 / GetMovieTimeScale(movie.get()) + 1e-6);

    for (std::size_t index = 0; index < streams.size(); ++index) {
        SCOPED_TRACE("track " + std::to_string(index + 1));
        Track track = GetMovieIndTrack(movie.get(), static_cast<int32_t>(index + 1));
        Media media = GetTrackMedia(track);
        ASSERT_NE(media, nullptr);
        OSType type = 0;
        unsigned char handlerName[256] = {};
        GetMediaHandlerDescription(media, &type, handlerName, nullptr);
        EXPECT_EQ(type, c.mediaTypes[index]);
        // A Pascal string in QuickTime files, a C string in MP4 files: the same name either way.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(handlerName + 1), handlerName[0]),
                  streams[index].at("tag:handler_name"));
        const std::string timeBase = streams[index].at("time_base");
        EXPECT_EQ("1/" + std::to_string(GetMediaTimeScale(media)), timeBase);

        // The track plays as long as ffprobe's stream lasts.
        const double streamSeconds = std::stod(streams[index].at("duration_ts")) /
                                     std::stod(timeBase.substr(timeBase.find('/') + 1));
        EXPECT_NEAR(double(GetTrackDuration(track)) / GetMovieTimeScale(movie.get()), streamSeconds,
                    1.0 / GetMovieTimeScale(movie.get()) + 1e-6);

        // Every sample where ffprobe finds its packet, with its size and key flag. FFmpeg reads
        // uncompressed sound in packets of up to a chunk; QuickTime counts its sample frames, so
        // there the packets must tile the chunks.
        const auto packets =
            Probe(file, "packet", "pos,size,flags", "-select_streams " + std::to_string(index));
        const MediaRecord* record = engine::FindLiveMedia(media);
        if (record->samples.uniformSampleSize != 0 && type == SoundMediaType &&
            record->samples.sampleCount > packets.size()) {
            const auto chunks = engine::ChunkLayout(*record);
            uint64_t chunkBytes = 0;
            for (const auto& chunk : chunks) {
                chunkBytes += chunk.byteCount;
            }
            uint64_t packetBytes = 0;
            for (const auto& packet : packets) {
                const uint64_t pos = std::stoull(packet.at("pos"));
                const uint64_t size = std::stoull(packet.at("size"));
                packetBytes += size;
                EXPECT_TRUE(std::any_of(chunks.begin(), chunks.end(), [&](const auto& chunk) {
                    return pos >= chunk.offset && pos + size <= chunk.offset + chunk.byteCount;
                })) << pos;
            }
            EXPECT_EQ(packetBytes, chunkBytes);
            EXPECT_EQ(chunkBytes,
                      uint64_t{record->samples.sampleCount} * record->samples.uniformSampleSize);
            continue;
        }
        ASSERT_EQ(GetMediaSampleCount(media), static_cast<int32_t>(packets.size()));
        engine::SampleCursor cursor(*record);
        engine::MediaSample sample;
        for (const auto& packet : packets) {
            ASSERT_TRUE(cursor.Next(&sample));
            EXPECT_EQ(sample.offset, std::stoull(packet.at("pos"))) << sample.number;
            EXPECT_EQ(sample.size, std::stoul(packet.at("size"))) << sample.number;
            EXPECT_EQ(sample.sync, packet.at("flags")[0] == 'K') << sample.number;
        }
        EXPECT_FALSE(cursor.Next(&sample));
    }
    EXPECT_EQ(CountUserDataType(GetMovieUserData(movie.get()), 0xA96E616D), c.titled ? 1 : 0);
    EXPECT_FALSE(engine::FindLiveMovie(movie.get())->changed);
}

TEST_P(FfmpegFiles, SamplesReadThroughTheMovieAreTheFilesBytes) {
    const FfmpegCase& c = GetParam();
    const auto file = FfmpegFixture(c.name, c.arguments, c.extension);
    OwnedMovie movie = OpenOrFail(file);
    ASSERT_NE(movie, nullptr);
    const Bytes bytes = ReadFile(file);
    Media media = GetTrackMedia(GetMovieIndTrack(movie.get(), 1));
    const MediaRecord* record = engine::FindLiveMedia(media);
    engine::SampleCursor cursor(*record);
    engine::MediaSample sample;
    int checked = 0;
    while (cursor.Next(&sample) && checked < 8) {
        OwnedHandle data = HandleOf("", 0);
        int32_t size = 0;
        TimeValue sampleTime = -1;
        ASSERT_EQ(
            GetMediaSample(media, data.get(), 0, &size, static_cast<TimeValue>(sample.decodeTime),
                           &sampleTime, nullptr, nullptr, nullptr, 1, nullptr, nullptr),
            noErr);
        EXPECT_EQ(sampleTime, sample.decodeTime);
        ASSERT_EQ(static_cast<uint32_t>(size), sample.size);
        ASSERT_LE(sample.offset + sample.size, bytes.size());
        EXPECT_TRUE(std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(sample.offset),
                               bytes.begin() + static_cast<std::ptrdiff_t>(sample.offset + size),
                               reinterpret_cast<const uint8_t*>(*data.get())));
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FfmpegFiles, testing::ValuesIn(kFfmpegCases),
                         [](const testing::TestParamInfo<FfmpegCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p) {
                                 if (std::isalnum(static_cast<unsigned char>(*p))) {
                                     name += *p;
                                 }
                             }
                             return name;
                         });

// ---- Files built atom by atom ------------------------------------------------------------------

struct HandCase {
    const char* name;
    HandMovie movie;
};

void PrintTo(const HandCase& c, std::ostream* out) {
    *out << c.name;
}

HandMovie With(std::function<void(HandMovie&)> change) {
    HandMovie movie;
    change(movie);
    return movie;
}

const HandCase kHandCases[] = {
    {"plain", HandMovie{}},
    {"version-1-headers", With([](HandMovie& m) {
         m.movieHeaderVersion = 1;
         m.trackHeaderVersion = 1;
         m.mediaHeaderVersion = 1;
     })},
    {"64-bit-chunk-offsets", With([](HandMovie& m) { m.largeChunkOffsets = true; })},
    {"mdat-after-moov", With([](HandMovie& m) { m.mdatAfterMoov = true; })},
    {"no-edit-list", With([](HandMovie& m) { m.editList = false; })},
    {"no-sync-table", With([](HandMovie& m) { m.syncTable = false; })},
    {"c-string-handler-names", With([](HandMovie& m) { m.pascalHandlerName = false; })},
    {"user-data-ends-with-zero", With([](HandMovie& m) { m.userDataTerminator = true; })},
    {"unknown-atoms-everywhere", With([](HandMovie& m) { m.unknownAtoms = true; })},
    {"current-time-saved", With([](HandMovie& m) { m.currentTime = 40; })},
    {"scales-differ", With([](HandMovie& m) {
         m.movieScale = 1000;
         m.mediaScale = 25;
         m.frames = 10;
         m.frameDuration = 2;
     })},
};

class HandBuiltFiles : public testing::TestWithParam<HandCase> {};

TEST_P(HandBuiltFiles, OpenWithWhatTheirAtomsSay) {
    const HandMovie& hand = GetParam().movie;
    TemporaryFolder folder;
    const auto path = folder.Path() / "movie.mov";
    WriteFile(path, MovieFile(hand));
    engine_control::UseTestClock(true);
    OwnedMovie movie = OpenOrFail(path);
    ASSERT_NE(movie, nullptr);
    const int64_t mediaDuration = int64_t{hand.frames} * hand.frameDuration;
    const int64_t movieDuration = mediaDuration * hand.movieScale / hand.mediaScale;

    EXPECT_EQ(GetMovieTimeScale(movie.get()), static_cast<TimeScale>(hand.movieScale));
    EXPECT_EQ(GetMovieDuration(movie.get()), movieDuration);
    EXPECT_EQ(GetMovieTime(movie.get(), nullptr), static_cast<TimeValue>(hand.currentTime));
    EXPECT_EQ(GetMovieRate(movie.get()), 0);
    EXPECT_EQ(GetMoviePreferredRate(movie.get()), 0x10000);
    EXPECT_EQ(GetMovieVolume(movie.get()), 0x100);
    ASSERT_EQ(GetMovieTrackCount(movie.get()), 1);
    Track track = GetMovieIndTrack(movie.get(), 1);
    EXPECT_EQ(GetTrackID(track), 1);
    EXPECT_TRUE(GetTrackEnabled(track));
    EXPECT_EQ(GetTrackDuration(track), movieDuration);
    EXPECT_EQ(GetTrackEditCount(track), 1);
    EXPECT_EQ(engine::FindLiveTrack(track)->hadEditList, hand.editList);
    Fixed width = 0, height = 0;
    GetTrackDimensions(track, &width, &height);
    EXPECT_EQ(width, 160 << 16);
    EXPECT_EQ(height, 120 << 16);

    Media media = GetTrackMedia(track);
    EXPECT_EQ(GetMediaTimeScale(media), static_cast<TimeScale>(hand.mediaScale));
    EXPECT_EQ(GetMediaDuration(media), mediaDuration);
    EXPECT_EQ(GetMediaSampleCount(media), static_cast<int32_t>(hand.frames));
    EXPECT_EQ(GetMediaSampleDescriptionCount(media), 1);
    OSType type = 0;
    unsigned char name[256] = {};
    GetMediaHandlerDescription(media, &type, name, nullptr);
    EXPECT_EQ(type, VideoMediaType);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Apple Video Media Handler");

    for (uint32_t sample = 0; sample < hand.frames; ++sample) {
        SCOPED_TRACE("sample " + std::to_string(sample + 1));
        OwnedHandle data = HandleOf("", 0);
        int16_t flags = -1;
        ASSERT_EQ(GetMediaSample(media, data.get(), 0, nullptr,
                                 static_cast<TimeValue>(sample * hand.frameDuration), nullptr,
                                 nullptr, nullptr, nullptr, 1, nullptr, &flags),
                  noErr);
        ASSERT_EQ(GetHandleSize(data.get()), static_cast<int32_t>(hand.sampleSize));
        for (uint32_t index = 0; index < hand.sampleSize; ++index) {
            ASSERT_EQ(static_cast<uint8_t>((*data.get())[index]), SampleByte(sample, index));
        }
        const bool sync = !hand.syncTable || sample % 2 == 0;
        EXPECT_EQ(flags, sync ? 0 : mediaSampleNotSync);
    }

    UserData userData = GetMovieUserData(movie.get());
    EXPECT_EQ(CountUserDataType(userData, 0xA96E616D), 1);
    EXPECT_EQ(CountUserDataType(userData, 0x4C4F4F50), 1);  // 'LOOP'
    char title[9] = {};
    EXPECT_EQ(GetUserDataItem(userData, title, 9, 0xA96E616D, 1), noErr);
    EXPECT_EQ(std::string(title + 4, 5), "Hello");
    EXPECT_EQ(GetNextUserDataType(userData, 0xA96E616D), 0x4C4F4F50u) << "kept in file order";
    engine_control::UseTestClock(false);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HandBuiltFiles, testing::ValuesIn(kHandCases),
                         [](const testing::TestParamInfo<HandCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p) {
                                 if (std::isalnum(static_cast<unsigned char>(*p))) {
                                     name += *p;
                                 }
                             }
                             return name;
                         });

TEST(MovieFileReading, AtomsTheReaderDoesNotKnowAreKeptWhereTheyWere) {
    HandMovie hand;
    hand.unknownAtoms = true;
    TemporaryFolder folder;
    const auto path = folder.Path() / "unknown.mov";
    WriteFile(path, MovieFile(hand));
    OwnedMovie movie = OpenOrFail(path);
    ASSERT_NE(movie, nullptr);
    const MovieRecord& record = *engine::FindLiveMovie(movie.get());
    const TrackRecord& track = *record.tracks.at(0);
    const MediaRecord& media = *track.media;
    struct Kept {
        const char* where;
        const engine::OpaqueAtoms& atoms;
        const char* type;
        const char* after;
    };
    ASSERT_EQ(record.opaqueAtoms.size(), 2u);
    EXPECT_EQ(record.opaqueAtoms[1].type, FourCC("meta"));
    EXPECT_EQ(record.opaqueAtoms[1].after, FourCC("udta"));
    EXPECT_EQ(CountUserDataType(GetMovieUserData(movie.get()), FourCC("meta")), 0)
        << "metadata is not user data";
    const engine::OpaqueAtoms movieLevel = {record.opaqueAtoms[0]};
    for (const Kept& kept :
         {Kept{"moov", movieLevel, "xmov", "mvhd"}, Kept{"trak", track.opaqueAtoms, "xtrk", "edts"},
          Kept{"mdia", media.mdiaOpaqueAtoms, "xmdi", "hdlr"},
          Kept{"minf", media.minfOpaqueAtoms, "xmnf", "dinf"},
          Kept{"stbl", media.samples.opaqueAtoms, "xstb", "stco"}}) {
        SCOPED_TRACE(kept.where);
        ASSERT_EQ(kept.atoms.size(), 1u);
        EXPECT_EQ(kept.atoms[0].type, engine_test::CodeOfText(kept.type));
        EXPECT_EQ(kept.atoms[0].after, engine_test::CodeOfText(kept.after));
        EXPECT_EQ(kept.atoms[0].bytes, Unknown(kept.type)) << "whole, header included";
    }
    EXPECT_EQ(media.mediaInformationHeader.size(), 20u) << "vmhd kept whole";
    EXPECT_EQ(media.dataHandlerAtom.size(), 8u + 24 + 1 + 24) << "the data handler's hdlr";
}

TEST(MovieFileReading, ALargeSizedMovieAtomReadsAsAnyOther) {
    HandMovie hand;
    Bytes file = FileType();
    const Bytes mdat = MediaData(hand);
    const uint64_t dataStart = file.size() + 8;
    Append(file, mdat);
    const Bytes moov = MovieAtom(hand, dataStart);
    Append(file, LargeAtom("moov", Bytes(moov.begin() + 8, moov.end())));
    TemporaryFolder folder;
    WriteFile(folder.Path() / "large.mov", file);
    OwnedMovie movie = OpenOrFail(folder.Path() / "large.mov");
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(GetMovieTrackCount(movie.get()), 1);
}

// The first ftyp's major brand says what the track flags mean; a file without one is an older
// QuickTime movie file.
TEST(MovieFileReading, TheMajorBrandIsTheFirstFileTypesOrQuickTimesWithoutOne) {
    Bytes iso;
    Type(iso, "isom");
    U32(iso, 0x200);
    Type(iso, "mp41");
    Bytes other;
    Type(other, "3gp4");
    struct Case {
        const char* what;
        Bytes first;  // the first ftyp; a second one, of another brand, follows it
        OSType brand;
    };
    const Case cases[] = {
        {"QuickTime's", FileType(), FourCC("qt  ")},
        {"ISO", Atom("ftyp", iso), FourCC("isom")},
        {"a 64-bit size", LargeAtom("ftyp", iso), FourCC("isom")},
        {"too short to name one", Atom("ftyp", Bytes{'i', 's'}), FourCC("qt  ")},
    };
    HandMovie hand;
    TemporaryFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = c.first;
        Append(file, Atom("ftyp", other));
        const uint64_t dataStart = file.size() + 8;
        Append(file, MediaData(hand));
        Append(file, MovieAtom(hand, dataStart));
        WriteFile(folder.Path() / "branded.mov", file);
        OwnedMovie movie = OpenOrFail(folder.Path() / "branded.mov");
        ASSERT_NE(movie, nullptr);
        EXPECT_EQ(engine::FindLiveMovie(movie.get())->majorBrand, c.brand);
    }
    Bytes unbranded = Atom("wide", Bytes{});
    Append(unbranded, MediaData(hand));
    Append(unbranded, MovieAtom(hand, 16));
    WriteFile(folder.Path() / "unbranded.mov", unbranded);
    OwnedMovie movie = OpenOrFail(folder.Path() / "unbranded.mov");
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(engine::FindLiveMovie(movie.get())->majorBrand, FourCC("qt  "));
}

// ---- Data references to other files ----------------------------------------------------------

class OtherFiles : public testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(folder_.Path() / "edit");
        std::filesystem::create_directories(folder_.Path() / "media");
        mediaPath_ = folder_.Path() / "media" / "clip.mov";
        WriteFile(mediaPath_, MediaData(hand_));
    }
    // Tag 2's form of a path: the volume name, then the path's names after ':'.
    std::string CarbonPath(const std::filesystem::path& path) const {
        std::string text = "Vol";
        for (const auto& part : path.relative_path()) {
            text += ":" + part.string();
        }
        return text;
    }
    // Opens a movie in edit/ whose samples are in the file `entry` names.
    OwnedMovie OpenWith(const Bytes& entry, OSErr* error,
                        engine::MovieFileReadOptions options = {}) {
        HandMovie movie = hand_;
        movie.dataReferenceEntry = entry;
        const auto path = folder_.Path() / "edit" / "movie.mov";
        WriteFile(path, MovieFile(movie));
        return Open(path, error, options);
    }
    // The first sample's bytes through the movie, or the error.
    OSErr FirstSample(Movie movie, Bytes* bytes) {
        Media media = GetTrackMedia(GetMovieIndTrack(movie, 1));
        OwnedHandle data = HandleOf("", 0);
        const OSErr error = GetMediaSample(media, data.get(), 0, nullptr, 0, nullptr, nullptr,
                                           nullptr, nullptr, 1, nullptr, nullptr);
        bytes->assign(*data.get(), *data.get() + GetHandleSize(data.get()));
        return error;
    }
    Bytes ExpectedFirstSample() const {
        Bytes bytes;
        for (uint32_t index = 0; index < hand_.sampleSize; ++index) {
            bytes.push_back(SampleByte(0, index));
        }
        return bytes;
    }

    TemporaryFolder folder_;
    HandMovie hand_;
    std::filesystem::path mediaPath_;
};

TEST_F(OtherFiles, AnAliasIsFollowedByItsRelativeRouteFirstThenItsAbsolutePath) {
    struct Case {
        const char* what;
        int16_t levelsFrom, levelsTo;
        std::string absolute;
        bool readable;
    };
    const Case cases[] = {
        // The relative route takes the last names of the absolute path from the movie's folder.
        {"the relative route, with a stale absolute path", 2, 2, "Vol:elsewhere:media:clip.mov",
         true},
        {"no relative route: the absolute path", -1, -1, CarbonPath(mediaPath_), true},
        {"a relative route to nothing, then the absolute path", 3, 1, CarbonPath(mediaPath_), true},
        {"neither leads to the file", 1, 1, "Vol:gone:clip.mov", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes entry = ReferenceEntry(
            "alis", AliasRecord("Vol", "clip.mov", c.levelsFrom, c.levelsTo, c.absolute));
        OSErr error = noErr;
        OwnedMovie movie = OpenWith(entry, &error);
        ASSERT_EQ(error, noErr) << "an unresolved reference does not keep the movie from opening";
        Bytes bytes;
        if (c.readable) {
            EXPECT_EQ(FirstSample(movie.get(), &bytes), noErr);
            EXPECT_EQ(bytes, ExpectedFirstSample());
            const auto& reference =
                engine::FindLiveMovie(movie.get())->tracks[0]->media->dataReferences.at(0);
            EXPECT_EQ(reference.kind, engine::DataReference::Kind::alias);
            EXPECT_TRUE(std::filesystem::equivalent(reference.path, mediaPath_));
        } else {
            EXPECT_EQ(FirstSample(movie.get(), &bytes), couldNotResolveDataRef);
        }
    }
}

TEST_F(OtherFiles, TheRelativeRouteWinsOverAnAbsolutePathToAnotherFile) {
    // A file with the same last names elsewhere, which the absolute path leads to.
    std::filesystem::create_directories(folder_.Path() / "other" / "media");
    const auto decoy = folder_.Path() / "other" / "media" / "clip.mov";
    Bytes decoyBytes = MediaData(hand_);
    for (std::size_t index = 8; index < decoyBytes.size(); ++index) {
        decoyBytes[index] = 0xEE;
    }
    WriteFile(decoy, decoyBytes);
    OSErr error = noErr;
    OwnedMovie movie = OpenWith(
        ReferenceEntry("alis", AliasRecord("Vol", "clip.mov", 2, 2, CarbonPath(decoy))), &error);
    ASSERT_EQ(error, noErr);
    Bytes bytes;
    EXPECT_EQ(FirstSample(movie.get(), &bytes), noErr);
    EXPECT_EQ(bytes, ExpectedFirstSample());
}

TEST_F(OtherFiles, FileURLsAreFollowed) {
    const std::string url = "file://" + mediaPath_.string();
    Bytes data(url.begin(), url.end());
    data.push_back(0);
    OSErr error = noErr;
    OwnedMovie movie = OpenWith(ReferenceEntry("url ", data), &error);
    ASSERT_EQ(error, noErr);
    Bytes bytes;
    EXPECT_EQ(FirstSample(movie.get(), &bytes), noErr);
    EXPECT_EQ(bytes, ExpectedFirstSample());

    OwnedMovie remote = OpenWith(ReferenceEntry("url ", Bytes{'h', 't', 't', 'p', ':', 0}), &error);
    ASSERT_EQ(error, noErr);
    EXPECT_EQ(FirstSample(remote.get(), &bytes), couldNotResolveDataRef);
}

TEST_F(OtherFiles, NotResolvingLeavesOtherFilesAlone) {
    engine::MovieFileReadOptions options;
    options.resolveDataReferences = false;
    OSErr error = noErr;
    OwnedMovie movie = OpenWith(
        ReferenceEntry("alis", AliasRecord("Vol", "clip.mov", 2, 2, CarbonPath(mediaPath_))),
        &error, options);
    ASSERT_EQ(error, noErr);
    Bytes bytes;
    EXPECT_EQ(FirstSample(movie.get(), &bytes), couldNotResolveDataRef);
}

TEST(MovieFileReading, AMovieKeepsReadingTheFileItOpenedAfterTheFileIsReplaced) {
    HandMovie hand;
    TemporaryFolder folder;
    const auto path = folder.Path() / "movie.mov";
    WriteFile(path, MovieFile(hand));
    OwnedMovie movie = OpenOrFail(path);
    ASSERT_NE(movie, nullptr);
    const auto replacement = folder.Path() / "new.mov";
    WriteFile(replacement, Bytes(400, 0x55));
    std::filesystem::rename(replacement, path);
    Media media = GetTrackMedia(GetMovieIndTrack(movie.get(), 1));
    OwnedHandle data = HandleOf("", 0);
    ASSERT_EQ(GetMediaSample(media, data.get(), 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                             1, nullptr, nullptr),
              noErr);
    EXPECT_EQ(static_cast<uint8_t>((*data.get())[0]), SampleByte(0, 0));
}

// Each line as "depth path use", "!" after a refused one.
std::vector<std::string> TreeText(const std::vector<engine_control::AtomLine>& lines) {
    static const char* const kUses[] = {"read", "kept", "padding", "passed over", "unreadable"};
    std::vector<std::string> text;
    for (const engine_control::AtomLine& line : lines) {
        text.push_back(std::to_string(line.depth) + " " + line.atomPath + " " +
                       kUses[static_cast<int>(line.use)] + (line.refused ? " !" : ""));
    }
    return text;
}

// Every line that names an atom names the one whose header is at its offset.
void ExpectLinesAtTheirAtoms(const std::vector<engine_control::AtomLine>& lines,
                             const Bytes& file) {
    for (const engine_control::AtomLine& line : lines) {
        if (line.use == engine_control::AtomUse::unreadable) {
            continue;
        }
        SCOPED_TRACE(line.atomPath);
        ASSERT_LE(line.offset + 8, file.size());
        const auto at = [&](std::size_t index) { return uint32_t{file[line.offset + index]}; };
        EXPECT_EQ(at(0) << 24 | at(1) << 16 | at(2) << 8 | at(3), line.size);
        EXPECT_EQ(at(4) << 24 | at(5) << 16 | at(6) << 8 | at(7), line.type);
    }
}

TEST(MovieFileReading, TheAtomTreeShowsHowTheReaderTreatedEachAtom) {
    HandMovie hand;
    hand.unknownAtoms = true;
    TemporaryFolder folder;
    const auto path = folder.Path() / "unknown.mov";
    const Bytes file = MovieFile(hand);
    WriteFile(path, file);
    std::vector<engine_control::AtomLine> lines;
    EXPECT_EQ(engine_control::MovieFileAtoms(path.string(), &lines), noErr);
    const std::string stbl = "moov/trak/mdia/minf/stbl";
    const std::vector<std::string> expected = {
        "0 ftyp passed over",
        "0 wide padding",
        "0 mdat passed over",
        "0 moov read",
        "1 moov/mvhd read",
        "1 moov/xmov kept",
        "1 moov/trak read",
        "2 moov/trak/tkhd read",
        "2 moov/trak/edts read",
        "3 moov/trak/edts/elst read",
        "2 moov/trak/xtrk kept",
        "2 moov/trak/mdia read",
        "3 moov/trak/mdia/mdhd read",
        "3 moov/trak/mdia/hdlr read",
        "3 moov/trak/mdia/xmdi kept",
        "3 moov/trak/mdia/minf read",
        "4 moov/trak/mdia/minf/vmhd read",
        "4 moov/trak/mdia/minf/hdlr read",
        "4 moov/trak/mdia/minf/dinf read",
        "5 moov/trak/mdia/minf/dinf/dref read",
        "4 moov/trak/mdia/minf/xmnf kept",
        "4 " + stbl + " read",
        "5 " + stbl + "/stsd read",
        "5 " + stbl + "/stts read",
        "5 " + stbl + "/stss read",
        "5 " + stbl + "/stsc read",
        "5 " + stbl + "/stsz read",
        "5 " + stbl + "/stco read",
        "5 " + stbl + "/xstb kept",
        "1 moov/udta read",
        "1 moov/meta kept",
    };
    EXPECT_EQ(TreeText(lines), expected);
    ExpectLinesAtTheirAtoms(lines, file);
    EXPECT_EQ(engine_control::LastRefusal().error, noErr);
}

// The tree of a refused file stops where the reading stopped, at the refused atom, or at the
// header that cannot be read; the atoms after the movie are still listed.
TEST(MovieFileReading, TheAtomTreeMarksWhereTheFileWasRefused) {
    HandMovie hand;
    hand.mdatAfterMoov = true;
    const Bytes good = MovieFile(hand);
    const std::size_t moovAt = FileType().size() + 8;
    const std::size_t mvhdAt = moovAt + 8;
    auto sizePatched = [&](std::size_t at, uint32_t size) {
        Bytes file = good;
        for (int index = 0; index < 4; ++index) {
            file[at + index] = static_cast<uint8_t>(size >> (24 - 8 * index));
        }
        return file;
    };
    struct Case {
        const char* fault;
        Bytes file;
        std::vector<std::string> tree;
    };
    const std::vector<Case> cases = {
        {"movie-header-too-small",
         sizePatched(mvhdAt, 16),
         {"0 ftyp passed over", "0 wide padding", "0 moov read", "1 moov/mvhd read !",
          "0 mdat passed over"}},
        {"movie-header-past-the-movie",
         sizePatched(mvhdAt, 0x7FFFFFFF),
         {"0 ftyp passed over", "0 wide padding", "0 moov read", "1 moov unreadable !",
          "0 mdat passed over"}},
        {"movie-past-the-file",
         sizePatched(moovAt, 0x7FFFFFFF),
         {"0 ftyp passed over", "0 wide padding", "0  unreadable !"}},
    };
    TemporaryFolder folder;
    const auto path = folder.Path() / "refused.mov";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        WriteFile(path, c.file);
        std::vector<engine_control::AtomLine> lines;
        const OSErr error = engine_control::MovieFileAtoms(path.string(), &lines);
        EXPECT_EQ(TreeText(lines), c.tree);
        ExpectLinesAtTheirAtoms(lines, c.file);
        EXPECT_NE(error, noErr);
        EXPECT_EQ(engine_control::LastRefusal().error, error);
    }
}

TEST(MovieFileReading, FilesThatAreNotThereOrNotMoviesAreRefused) {
    TemporaryFolder folder;
    OSErr error = noErr;
    EXPECT_EQ(Open(folder.Path() / "missing.mov", &error), nullptr);
    EXPECT_EQ(error, fnfErr);
    EXPECT_EQ(engine_control::LastRefusal().error, noErr) << "not read, so not refused";
    std::vector<engine_control::AtomLine> lines(1);
    EXPECT_EQ(engine_control::MovieFileAtoms((folder.Path() / "missing.mov").string(), &lines),
              fnfErr);
    EXPECT_TRUE(lines.empty());
    WriteFile(folder.Path() / "empty.mov", Bytes{});
    EXPECT_EQ(Open(folder.Path() / "empty.mov", &error), nullptr);
    EXPECT_EQ(error, noMovieFound);
    Bytes noMovie = FileType();
    Append(noMovie, MediaData(HandMovie{}));
    WriteFile(folder.Path() / "no-moov.mov", noMovie);
    EXPECT_EQ(Open(folder.Path() / "no-moov.mov", &error), nullptr);
    EXPECT_EQ(error, noMovieFound);
    EXPECT_EQ(engine_control::LastRefusal().error, noMovieFound);
    EXPECT_EQ(engine_control::LastRefusal().atomPath, "") << "refused at the top level";
}

}  // namespace
