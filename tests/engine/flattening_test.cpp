#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/movie_comparison.h"
#include "engine/movie_file_fixtures.h"
#include "platform/engine/files/flattening.h"
#include "platform/engine/model/alias_records.h"

namespace {

namespace fs = std::filesystem;
using engine::FourCC;
using movie_files_test::AtomsIn;
using movie_files_test::BuildMovie;
using movie_files_test::ExpectSameMovie;
using movie_files_test::FfmpegMovie;
using movie_files_test::FileBytes;
using movie_files_test::Flatten;
using movie_files_test::kFastStartFlags;
using movie_files_test::MovieFixture;
using movie_files_test::OpenMovie;
using movie_files_test::Probe;
using movie_files_test::ProbedStream;
using movie_files_test::Record;
using movie_files_test::SoundTrack;
using movie_files_test::TrackFixture;
using movie_files_test::TypesOf;
using movie_files_test::VideoTrack;

TrackFixture Disabled(TrackFixture track) {
    track.enabled = false;
    return track;
}

TrackFixture KeyframesEvery(uint32_t every, TrackFixture track) {
    track.syncEvery = every;
    return track;
}

// The track plays media 100..300 from movie time 300 on, after an empty edit.
TrackFixture LateAndPartial(TrackFixture track) {
    track.editTrackStart = 300;
    track.editMediaStart = 100;
    track.editMediaDuration = 200;
    return track;
}

std::vector<MovieFixture> Fixtures() {
    MovieFixture userData{
        "poster, selection and user data", 600, {KeyframesEvery(5, VideoTrack(20))}};
    userData.userData = {{FourCC("\xA9nam"), std::string("\0\x06\0\0A name", 10)},
                         {FourCC("LOOP"), std::string("\0\0\0\0", 4)}};
    userData.posterTime = 100;
    userData.selectionTime = 40;
    userData.selectionDuration = 160;
    userData.preferredRate = 0x18000;
    userData.preferredVolume = 0xC0;
    return {
        {"one video track", 600, {VideoTrack(15)}},
        {"video and sound", 600, {VideoTrack(30), SoundTrack(10)}},
        userData,
        {"an empty edit and part of the media", 600, {LateAndPartial(VideoTrack(20))}},
        {"time scales of their own", 1000, {VideoTrack(12, 30, 1), SoundTrack(7, 11025)}},
        {"a disabled track", 600, {Disabled(VideoTrack(6)), SoundTrack(4)}},
    };
}

std::vector<OSType> FileLayout(const fs::path& file) {
    const std::vector<uint8_t> bytes = FileBytes(file);
    return TypesOf(AtomsIn(bytes, 0, bytes.size()));
}

const std::vector<OSType> kMovieFirst = {FourCC("ftyp"), FourCC("moov"), FourCC("mdat")};
const std::vector<OSType> kDataFirst = {FourCC("ftyp"), FourCC("mdat"), FourCC("moov")};

TEST(FlattenMovieData, CopiesEverySampleAndGivesAMovieOnTheNewFile) {
    for (const MovieFixture& fixture : Fixtures()) {
        SCOPED_TRACE(fixture.name);
        engine_test::TemporaryFolder folder;
        auto movie = BuildMovie(fixture);
        ASSERT_NE(movie, nullptr);
        struct Layout {
            int32_t flags;
            const std::vector<OSType>& atoms;
        };
        for (const Layout& layout :
             {Layout{kFastStartFlags, kMovieFirst}, Layout{flattenAddMovieToDataFork, kDataFirst},
              Layout{0, kDataFirst}}) {
            SCOPED_TRACE(layout.flags);
            const fs::path file = folder.Path() / "flat.mov";
            const FSSpec spec = movie_files_test::SpecFor(file);
            engine_test::OwnedMovie flattened(FlattenMovieData(movie.get(), layout.flags, &spec,
                                                               FourCC("TVOD"), smSystemScript,
                                                               movie_files_test::kReplaceFlags));
            ASSERT_EQ(GetMoviesError(), noErr);
            ASSERT_NE(flattened, nullptr);
            EXPECT_NE(flattened.get(), movie.get());
            EXPECT_TRUE(GetMovieActive(flattened.get()));
            EXPECT_EQ(FileLayout(file), layout.atoms);
            ExpectSameMovie(Record(movie), Record(flattened));
            auto reopened = OpenMovie(file);
            ASSERT_NE(reopened, nullptr);
            ExpectSameMovie(Record(movie), Record(reopened));
        }
    }
}

TEST(FlattenMovieData, SavingTwiceAndSavingWhatWasReadGiveTheSameFile) {
    for (const MovieFixture& fixture : Fixtures()) {
        SCOPED_TRACE(fixture.name);
        engine_test::TemporaryFolder folder;
        auto movie = BuildMovie(fixture);
        ASSERT_EQ(Flatten(movie.get(), folder.Path() / "first.mov"), noErr);
        ASSERT_EQ(Flatten(movie.get(), folder.Path() / "second.mov"), noErr);
        const std::vector<uint8_t> first = FileBytes(folder.Path() / "first.mov");
        EXPECT_EQ(FileBytes(folder.Path() / "second.mov"), first);

        auto read = OpenMovie(folder.Path() / "first.mov");
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(Flatten(read.get(), folder.Path() / "again.mov"), noErr);
        EXPECT_EQ(FileBytes(folder.Path() / "again.mov"), first);
    }
}

TEST(FlattenMovie, WritesWhatFlattenMovieDataWritesAndNamesTheDataFork) {
    engine_test::TemporaryFolder folder;
    auto movie = BuildMovie(Fixtures()[1]);
    ASSERT_EQ(Flatten(movie.get(), folder.Path() / "data.mov"), noErr);
    const FSSpec spec = movie_files_test::SpecFor(folder.Path() / "movie.mov");
    int16_t resourceID = 128;
    FlattenMovie(movie.get(), kFastStartFlags, &spec, FourCC("TVOD"), smSystemScript,
                 movie_files_test::kReplaceFlags, &resourceID, nullptr);
    ASSERT_EQ(GetMoviesError(), noErr);
    EXPECT_EQ(resourceID, movieInDataForkResID);
    EXPECT_EQ(FileBytes(folder.Path() / "movie.mov"), FileBytes(folder.Path() / "data.mov"));
}

// flattenCompressMovieResource: the moov holds only a zlib cmov (and padding), which the engine
// and ffprobe read back as the movie it was; both layouts, both routines.
TEST(FlattenMovieData, ACompressedMovieResourceReadsBackAsTheMovieItWas) {
    constexpr int32_t kCompress = flattenCompressMovieResource;
    std::vector<std::pair<std::string, engine_test::OwnedMovie>> movies;
    for (const MovieFixture& fixture : {Fixtures()[1], Fixtures()[2]}) {
        movies.emplace_back(fixture.name, BuildMovie(fixture));
    }
    movies.emplace_back("ffmpeg's mpeg4 and aac",
                        OpenMovie(FfmpegMovie(movie_files_test::kFfmpegMovies[0])));
    for (const auto& [name, movie] : movies) {
        ASSERT_NE(movie, nullptr) << name;
        for (const int32_t layout : {kFastStartFlags, int32_t{flattenAddMovieToDataFork}}) {
            SCOPED_TRACE(name + (layout == kFastStartFlags ? ", movie first" : ", data first"));
            engine_test::TemporaryFolder folder;
            const fs::path plain = folder.Path() / "plain.mov";
            const fs::path packed = folder.Path() / "packed.mov";
            ASSERT_EQ(Flatten(movie.get(), plain, layout), noErr);
            ASSERT_EQ(Flatten(movie.get(), packed, layout | kCompress), noErr);
            EXPECT_EQ(FileLayout(packed), FileLayout(plain));
            const std::vector<uint8_t> bytes = FileBytes(packed);
            const auto moov = movie_files_test::FindAtom(bytes, {FourCC("moov")});
            ASSERT_TRUE(moov.has_value());
            const std::vector<OSType> inside =
                TypesOf(AtomsIn(bytes, moov->offset + 8, moov->offset + moov->size));
            ASSERT_FALSE(inside.empty());
            EXPECT_EQ(inside.front(), FourCC("cmov"));
            EXPECT_LE(inside.size(), 2u) << "a cmov and at most a free atom";
            const auto dcom =
                movie_files_test::FindAtom(bytes, {FourCC("moov"), FourCC("cmov"), FourCC("dcom")});
            ASSERT_TRUE(dcom.has_value());
            EXPECT_EQ(movie_files_test::ReadU32(bytes, dcom->offset + 8), FourCC("zlib"));

            auto reopened = OpenMovie(packed);
            ASSERT_NE(reopened, nullptr);
            ExpectSameMovie(Record(movie), Record(reopened));
            const std::vector<ProbedStream> expected = Probe(plain);
            const std::vector<ProbedStream> probed = Probe(packed);
            ASSERT_EQ(probed.size(), expected.size());
            for (std::size_t index = 0; index < probed.size(); ++index) {
                EXPECT_EQ(probed[index], expected[index]) << "stream " << index;
            }

            const FSSpec spec = movie_files_test::SpecFor(folder.Path() / "by-flatten-movie.mov");
            FlattenMovie(movie.get(), layout | kCompress, &spec, FourCC("TVOD"), smSystemScript,
                         movie_files_test::kReplaceFlags, nullptr, nullptr);
            ASSERT_EQ(GetMoviesError(), noErr);
            EXPECT_EQ(FileBytes(folder.Path() / "by-flatten-movie.mov"), bytes);
        }
    }
}

TEST(FlattenMovieData, ActiveTracksOnlyLeavesDisabledTracksOut) {
    engine_test::TemporaryFolder folder;
    const MovieFixture fixture{"a disabled track in the middle",
                               600,
                               {VideoTrack(4), Disabled(VideoTrack(40)), SoundTrack(3)}};
    auto movie = BuildMovie(fixture);
    ASSERT_EQ(Flatten(movie.get(), folder.Path() / "active.mov",
                      kFastStartFlags | flattenActiveTracksOnly),
              noErr);
    auto active = OpenMovie(folder.Path() / "active.mov");
    ASSERT_NE(active, nullptr);
    ExpectSameMovie(Record(movie), Record(active), {1});
    // The movie lasts as long as the tracks it kept: the sound's 0.3 s, not the 40 frames left
    // out.
    EXPECT_EQ(GetMovieDuration(active.get()), 180);
    EXPECT_EQ(Probe(folder.Path() / "active.mov").size(), 2u);

    ASSERT_EQ(Flatten(movie.get(), folder.Path() / "all.mov"), noErr);
    auto all = OpenMovie(folder.Path() / "all.mov");
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(GetMovieTrackCount(all.get()), 3);
}

engine::OpaqueAtom Unknown(const char* type, OSType after, uint8_t fill) {
    engine::OpaqueAtom atom;
    atom.type = engine_test::CodeOfText(type);
    atom.after = after;
    atom.bytes = {0, 0, 0, 13};
    for (int index = 0; index < 4; ++index) {
        atom.bytes.push_back(static_cast<uint8_t>(type[index]));
    }
    atom.bytes.insert(atom.bytes.end(), {fill, fill, fill, fill, fill});
    return atom;
}

TEST(FlattenMovieData, AtomsTheReaderKeptUnreadGoBackWhereTheyWere) {
    engine_test::TemporaryFolder folder;
    auto movie = BuildMovie({"video and sound", 600, {VideoTrack(6), SoundTrack(2)}});
    // In file order, as the reader keeps them.
    MovieRecord& record = *engine::FindLiveMovie(movie.get());
    record.opaqueAtoms = {Unknown("mvA0", 0, 1), Unknown("mvA1", FourCC("mvhd"), 2),
                          Unknown("mvA2", FourCC("trak"), 3)};
    TrackRecord& track = *record.tracks[0];
    track.hadEditList = true;
    track.opaqueAtoms = {Unknown("tref", FourCC("tkhd"), 4), Unknown("trA1", FourCC("mdia"), 5)};
    track.editsOpaqueAtoms = {Unknown("edA0", FourCC("elst"), 6)};
    MediaRecord& media = *track.media;
    media.mdiaOpaqueAtoms = {Unknown("mdA0", FourCC("mdhd"), 7)};
    media.minfOpaqueAtoms = {Unknown("miA0", FourCC("hdlr"), 8),
                             Unknown("miA1", FourCC("stbl"), 9)};
    media.dinfOpaqueAtoms = {Unknown("diA0", FourCC("dref"), 10)};
    media.samples.opaqueAtoms = {Unknown("stA0", FourCC("stsd"), 11),
                                 Unknown("sdtp", FourCC("stsz"), 12)};

    const fs::path first = folder.Path() / "first.mov";
    ASSERT_EQ(Flatten(movie.get(), first), noErr);
    auto read = OpenMovie(first);
    ASSERT_NE(read, nullptr);
    ExpectSameMovie(record, Record(read));
    // And once more from what was read: nothing moves.
    ASSERT_EQ(Flatten(read.get(), folder.Path() / "second.mov"), noErr);
    EXPECT_EQ(FileBytes(folder.Path() / "second.mov"), FileBytes(first));
    EXPECT_EQ(Probe(first).size(), 2u);
}

// The file offsets of each track's chunks, and how long each chunk plays in seconds.
struct ChunkPlaces {
    std::vector<uint64_t> offsets;
    double longestChunk = 0;
};

ChunkPlaces PlacesOf(const MediaRecord& media) {
    ChunkPlaces places;
    engine::SampleCursor cursor(media);
    engine::MediaSample sample;
    uint32_t chunk = 0;
    double playing = 0;
    while (cursor.Next(&sample)) {
        if (sample.chunk != chunk) {
            places.offsets.push_back(sample.offset);
            chunk = sample.chunk;
            playing = 0;
        }
        playing += static_cast<double>(sample.duration) / media.timeScale;
        places.longestChunk = std::max(places.longestChunk, playing);
    }
    return places;
}

TEST(FlattenMovieData, InterleavesChunksOfHalfASecondUnlessToldNotTo) {
    engine_test::TemporaryFolder folder;
    auto movie = BuildMovie({"three seconds of each", 600, {VideoTrack(90), SoundTrack(30)}});
    struct Case {
        int32_t flags;
        bool interleaved;
    };
    for (const Case c : {Case{kFastStartFlags, true},
                         Case{kFastStartFlags | flattenDontInterleaveFlatten, false}}) {
        SCOPED_TRACE(c.flags);
        const fs::path file = folder.Path() / "flat.mov";
        ASSERT_EQ(Flatten(movie.get(), file, c.flags), noErr);
        auto flat = OpenMovie(file);
        ASSERT_NE(flat, nullptr);
        const ChunkPlaces video = PlacesOf(*Record(flat).tracks[0]->media);
        const ChunkPlaces sound = PlacesOf(*Record(flat).tracks[1]->media);
        EXPECT_LE(video.longestChunk, 0.5);
        EXPECT_LE(sound.longestChunk, 0.5);
        EXPECT_GE(video.offsets.size(), 6u);
        const bool soundAmongVideo = sound.offsets.front() < video.offsets.back();
        EXPECT_EQ(soundAmongVideo, c.interleaved);
        ExpectSameMovie(Record(movie), Record(flat));
    }
}

double Seconds(const ProbedStream& stream) {
    const auto found = stream.find("duration");
    return found == stream.end() ? -1 : std::stod(found->second);
}

TEST(FlattenMovieData, FfprobeReadsTheStreamsFramesAndDurationsOfTheMovie) {
    for (const MovieFixture& fixture : Fixtures()) {
        SCOPED_TRACE(fixture.name);
        engine_test::TemporaryFolder folder;
        auto movie = BuildMovie(fixture);
        const fs::path file = folder.Path() / "flat.mov";
        ASSERT_EQ(Flatten(movie.get(), file), noErr);
        const std::vector<ProbedStream> streams = Probe(file);
        ASSERT_EQ(streams.size(), fixture.tracks.size());
        for (std::size_t index = 0; index < streams.size(); ++index) {
            SCOPED_TRACE(index);
            const TrackFixture& track = fixture.tracks[index];
            const ProbedStream& stream = streams[index];
            if (track.mediaType == VideoMediaType) {
                EXPECT_EQ(stream.at("codec_type"), "video");
                EXPECT_EQ(stream.at("codec_name"), "rawvideo");
                EXPECT_EQ(stream.at("width"), std::to_string(track.width));
                EXPECT_EQ(stream.at("height"), std::to_string(track.height));
                const uint32_t frames = track.editMediaDuration != 0
                                            ? track.editMediaDuration / track.sampleDuration
                                            : track.sampleCount;
                EXPECT_EQ(stream.at("nb_read_frames"), std::to_string(frames));
                // ffprobe gives a stream the media's duration, whatever part of it plays.
                EXPECT_NEAR(
                    Seconds(stream),
                    static_cast<double>(track.sampleCount) * track.sampleDuration / track.timeScale,
                    1e-5);
            } else {
                EXPECT_EQ(stream.at("codec_type"), "audio");
                EXPECT_EQ(stream.at("codec_name"), "pcm_s16be");
                EXPECT_EQ(stream.at("sample_rate"), std::to_string(track.timeScale));
                EXPECT_EQ(stream.at("channels"), "1");
                EXPECT_NEAR(Seconds(stream), track.sampleCount / 10.0, 0.01);
            }
        }
    }
}

TEST(FlattenMovieData, AMovieFfmpegWroteFlattensToWhatFfprobeReadsTheSame) {
    for (const movie_files_test::FfmpegCase& source : movie_files_test::kFfmpegMovies) {
        SCOPED_TRACE(source.name);
        const fs::path original = FfmpegMovie(source);
        engine_test::TemporaryFolder folder;
        auto movie = OpenMovie(original);
        ASSERT_NE(movie, nullptr);
        const fs::path file = folder.Path() / "flat.mov";
        ASSERT_EQ(Flatten(movie.get(), file), noErr);
        EXPECT_EQ(FileLayout(file), kMovieFirst);
        auto flat = OpenMovie(file);
        ASSERT_NE(flat, nullptr);
        ExpectSameMovie(Record(movie), Record(flat));

        const std::vector<ProbedStream> before = Probe(original);
        const std::vector<ProbedStream> after = Probe(file);
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t index = 0; index < before.size(); ++index) {
            SCOPED_TRACE(index);
            for (const char* key :
                 {"codec_type", "codec_name", "width", "height", "pix_fmt", "sample_rate",
                  "channels", "duration", "duration_ts", "time_base", "nb_frames"}) {
                const auto wanted = before[index].find(key);
                if (wanted != before[index].end()) {
                    ASSERT_TRUE(after[index].count(key)) << key;
                    EXPECT_EQ(after[index].at(key), wanted->second) << key;
                }
            }
            // PCM is read in packets of the file's chunks, which flattening lays out anew.
            if (before[index].at("codec_name").rfind("pcm", 0) != 0) {
                EXPECT_EQ(after[index].at("nb_read_frames"), before[index].at("nb_read_frames"));
            }
        }
    }
}

}  // namespace

namespace {

TEST(FlattenMovieData, TakesTheNewFileAsADataReferenceWhenAskedTo) {
    engine_test::TemporaryFolder folder;
    auto movie = BuildMovie({"video", 600, {VideoTrack(4)}});
    const fs::path target = folder.Path() / "named.mov";
    const std::vector<uint8_t> alias = engine::MakeAliasRecord("/", target.string());
    // A Windows drive goes after a slash of its own: file:///C:/dir/name.
    const std::string url =
        "file://" + std::string(target.has_root_name() ? "/" : "") + target.generic_string();
    const std::vector<uint8_t> noPath(alias.begin(), alias.begin() + 150);
    struct Case {
        const char* what;
        OSType type;
        std::vector<uint8_t> bytes;
        OSErr expected;
    };
    const Case cases[] = {
        {"an alias", AliasDataHandlerSubType, alias, noErr},
        {"a file URL", URLDataHandlerSubType, std::vector<uint8_t>(url.begin(), url.end()), noErr},
        {"an alias without a path", AliasDataHandlerSubType, noPath, invalidDataRef},
        {"a kind of reference with no file behind it", FourCC("rsrc"), alias, cantFindHandler},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(target);
        movie_files_test::OwnedHandle handle =
            movie_files_test::HandleWith(c.bytes.data(), c.bytes.size());
        const DataReferenceRecord reference{c.type, handle.get()};
        engine_test::OwnedMovie flattened(FlattenMovieData(
            movie.get(), kFastStartFlags | flattenFSSpecPtrIsDataRefRecordPtr,
            reinterpret_cast<const FSSpec*>(&reference), 0, 0, movie_files_test::kReplaceFlags));
        EXPECT_EQ(GetMoviesError(), c.expected);
        EXPECT_EQ(flattened != nullptr, c.expected == noErr);
        EXPECT_EQ(fs::exists(target), c.expected == noErr);
        if (flattened != nullptr) {
            ExpectSameMovie(Record(movie), Record(flattened));
        }
    }
    const DataReferenceRecord noHandle{AliasDataHandlerSubType, nullptr};
    EXPECT_EQ(FlattenMovieData(movie.get(), flattenFSSpecPtrIsDataRefRecordPtr,
                               reinterpret_cast<const FSSpec*>(&noHandle), 0, 0, 0),
              nullptr);
    EXPECT_EQ(GetMoviesError(), paramErr);
}

}  // namespace
