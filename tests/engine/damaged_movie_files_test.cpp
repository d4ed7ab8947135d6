// Damaged movie files open or are refused with an error, and never crash: a table of files named
// after their fault, every atom boundary cut, every size past its parent, and bytes flipped at
// random with a fixed seed. All in one process.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/model_test_support.h"
#include "engine/movie_reading_fixtures.h"
#include "platform/engine/movie_file_reader.h"
#include "platform/engine/movies.h"

namespace {

using engine_test::OwnedMovie;
using engine_test::TemporaryFolder;
using model_test::HandleOf;
using model_test::OwnedHandle;
using namespace movie_reading_test;

// ---- Finding and changing atoms in a file --------------------------------------------------

struct Place {
    std::string path;  // "moov/trak/mdia/mdhd"
    std::size_t start = 0;
    std::size_t size = 0;
    std::size_t parentEnd = 0;
    std::vector<std::size_t> enclosing;  // starts of the atoms it is in, outermost first
};

bool IsContainer(const std::string& type) {
    static const std::set<std::string> containers = {"moov", "trak", "edts", "mdia",
                                                     "minf", "dinf", "stbl", "udta"};
    return containers.count(type) != 0;
}

uint32_t Load32(const Bytes& bytes, std::size_t at) {
    return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) |
           (uint32_t(bytes[at + 2]) << 8) | bytes[at + 3];
}
void Store32(Bytes& bytes, std::size_t at, uint32_t value) {
    bytes[at] = uint8_t(value >> 24);
    bytes[at + 1] = uint8_t(value >> 16);
    bytes[at + 2] = uint8_t(value >> 8);
    bytes[at + 3] = uint8_t(value);
}

// Every atom of a well-formed file built here (32-bit sizes), containers walked into.
void Walk(const Bytes& bytes, std::size_t start, std::size_t end, const std::string& prefix,
          std::vector<std::size_t> enclosing, std::vector<Place>* places) {
    std::size_t offset = start;
    while (offset + 8 <= end) {
        const uint32_t size = Load32(bytes, offset);
        if (size < 8 || offset + size > end) {
            return;
        }
        const std::string type(reinterpret_cast<const char*>(&bytes[offset + 4]), 4);
        const std::string path = prefix.empty() ? type : prefix + "/" + type;
        places->push_back({path, offset, size, end, enclosing});
        if (IsContainer(type) && type != "udta") {
            auto inner = enclosing;
            inner.push_back(offset);
            Walk(bytes, offset + 8, offset + size, path, inner, places);
        }
        offset += size;
    }
}

std::vector<Place> Places(const Bytes& bytes) {
    std::vector<Place> places;
    Walk(bytes, 0, bytes.size(), "", {}, &places);
    return places;
}

Place Find(const Bytes& bytes, const std::string& path) {
    for (const Place& place : Places(bytes)) {
        if (place.path == path) {
            return place;
        }
    }
    ADD_FAILURE() << "no " << path;
    return {};
}

// The file with the atom at `path` replaced by `replacement` (nothing removes it), and the sizes
// of the atoms around it made to fit.
Bytes Replace(const Bytes& file, const std::string& path, const Bytes& replacement) {
    const Place place = Find(file, path);
    Bytes changed(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(place.start));
    Append(changed, replacement);
    changed.insert(changed.end(),
                   file.begin() + static_cast<std::ptrdiff_t>(place.start + place.size),
                   file.end());
    const int64_t delta = int64_t(replacement.size()) - int64_t(place.size);
    for (const std::size_t outer : place.enclosing) {
        Store32(changed, outer, static_cast<uint32_t>(Load32(changed, outer) + delta));
    }
    return changed;
}

Bytes Patch32(Bytes file, const std::string& path, std::size_t offset, uint32_t value) {
    Store32(file, Find(file, path).start + offset, value);
    return file;
}

Bytes AtomBytes(const Bytes& file, const std::string& path) {
    const Place place = Find(file, path);
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(place.start),
                 file.begin() + static_cast<std::ptrdiff_t>(place.start + place.size));
}

// ---- Opening and using what opened ---------------------------------------------------------

const std::set<OSErr> kOpenResults = {noErr,        invalidMovie,       badPublicMovieAtom,
                                      invalidMedia, invalidSampleTable, badEditList,
                                      noMovieFound, featureUnsupported};
const std::set<OSErr> kSampleResults = {noErr,          eofErr,         couldNotResolveDataRef,
                                        invalidDataRef, timeNotInMedia, invalidSampleTable,
                                        paramErr};

// Everything a player would ask of a movie, on a movie that may have opened from damage: every
// result must be one the routines may give.
void Exercise(Movie movie) {
    (void)GetMovieDuration(movie);
    Rect box{};
    GetMovieBox(movie, &box);
    UserData userData = GetMovieUserData(movie);
    for (OSType type = GetNextUserDataType(userData, 0); type != 0;
         type = GetNextUserDataType(userData, type)) {
        char buffer[16];
        EXPECT_EQ(GetUserDataItem(userData, buffer, sizeof buffer, type, 1), noErr);
    }
    for (int32_t index = 1; index <= GetMovieTrackCount(movie); ++index) {
        Track track = GetMovieIndTrack(movie, index);
        Media media = GetTrackMedia(track);
        ASSERT_NE(media, nullptr);
        (void)GetTrackDuration(track);
        for (int32_t description = 1; description <= GetMediaSampleDescriptionCount(media);
             ++description) {
            OwnedHandle out = HandleOf("", 0);
            GetMediaSampleDescription(media, description,
                                      reinterpret_cast<SampleDescriptionHandle>(out.get()));
            EXPECT_EQ(GetMoviesError(), noErr);
        }
        const MediaRecord* record = engine::FindLiveMedia(media);
        engine::SampleCursor cursor(*record);
        engine::MediaSample sample;
        for (int count = 0; count < 64 && cursor.Next(&sample); ++count) {
            OwnedHandle data = HandleOf("", 0);
            const OSErr error = GetMediaSample(media, data.get(), 0, nullptr,
                                               static_cast<TimeValue>(sample.decodeTime), nullptr,
                                               nullptr, nullptr, nullptr, 1, nullptr, nullptr);
            EXPECT_EQ(kSampleResults.count(error), 1u) << error;
        }
        (void)engine::ChunkLayout(*record);
    }
}

// Reads the file; checks the result is one the reader may give and uses the movie if one opened.
OSErr OpenAndUse(const std::filesystem::path& path) {
    std::unique_ptr<MovieRecord> record;
    const OSErr error = engine::ReadMovieFile(path.string(), {}, &record);
    EXPECT_EQ(kOpenResults.count(error), 1u) << error;
    if (error == noErr) {
        OwnedMovie movie(engine::AdoptMovie(std::move(record)));
        Exercise(movie.get());
    }
    return error;
}

class DamagedFiles : public testing::Test {
  protected:
    OSErr OpenBytes(const Bytes& bytes) {
        WriteFile(path_, bytes);
        return OpenAndUse(path_);
    }
    // The first sample's read, for files that open.
    OSErr FirstSample(const Bytes& bytes) {
        WriteFile(path_, bytes);
        std::unique_ptr<MovieRecord> record;
        EXPECT_EQ(engine::ReadMovieFile(path_.string(), {}, &record), noErr);
        if (record == nullptr) {
            return noErr;
        }
        OwnedMovie movie(engine::AdoptMovie(std::move(record)));
        Media media = GetTrackMedia(GetMovieIndTrack(movie.get(), 1));
        OwnedHandle data = HandleOf("", 0);
        return GetMediaSample(media, data.get(), 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                              1, nullptr, nullptr);
    }

    TemporaryFolder folder_;
    std::filesystem::path path_ = folder_.Path() / "damaged.mov";
    Bytes good_ = MovieFile(HandMovie{});
};

TEST_F(DamagedFiles, EachFaultGivesTheErrorThatFitsIt) {
    const HandMovie hand;
    const std::string stbl = "moov/trak/mdia/minf/stbl/";
    const Bytes moov = AtomBytes(good_, "moov");
    const Bytes moovPayload(moov.begin() + 8, moov.end());
    Bytes largeMoov = FileType();
    Append(largeMoov, LargeAtom("moov", moovPayload));
    const std::size_t largeSizeAt = FileType().size() + 8;
    auto withLargeSize = [&](uint64_t size) {
        Bytes file = largeMoov;
        Store32(file, largeSizeAt, uint32_t(size >> 32));
        Store32(file, largeSizeAt + 4, uint32_t(size));
        return file;
    };
    const Bytes movieHeader = AtomBytes(good_, "moov/mvhd");
    Bytes largeHeader = LargeAtom("mvhd", Bytes(movieHeader.begin() + 8, movieHeader.end()));
    Store32(largeHeader, 8, 0x40000000);
    Bytes twoHeaders = movieHeader;
    Append(twoHeaders, movieHeader);
    Bytes compressed = FileType();
    Append(compressed, Atom("moov", {Atom("cmov", {Atom("dcom", Bytes{'z', 'l', 'i', 'b'})})}));
    const std::string text = "This is a text file, not a movie at all.\n";
    Bytes trailingZeroSize = good_;
    Store32(trailingZeroSize, Find(good_, "moov/udta").start, 0);

    struct Case {
        const char* fault;
        Bytes file;
        OSErr error;
    };
    const std::vector<Case> cases = {
        {"zero-movie-time-scale", Patch32(good_, "moov/mvhd", 20, 0), invalidMovie},
        {"zero-media-time-scale", Patch32(good_, "moov/trak/mdia/mdhd", 20, 0), invalidMedia},
        {"movie-header-version-2", Patch32(good_, "moov/mvhd", 8, 0x02000000), badPublicMovieAtom},
        {"track-id-zero", Patch32(good_, "moov/trak/tkhd", 20, 0), badPublicMovieAtom},
        {"huge-time-to-sample-count", Patch32(good_, stbl + "stts", 12, 0xFFFFFFFF),
         badPublicMovieAtom},
        {"huge-chunk-offset-count", Patch32(good_, stbl + "stco", 12, 0x40000000),
         badPublicMovieAtom},
        {"huge-sync-count", Patch32(good_, stbl + "stss", 12, 0xFFFFFFF0), badPublicMovieAtom},
        {"huge-data-reference-count",
         Patch32(good_, "moov/trak/mdia/minf/dinf/dref", 12, 0xFFFFFFFF), badPublicMovieAtom},
        {"huge-description-count", Patch32(good_, stbl + "stsd", 12, 0x10000000),
         badPublicMovieAtom},
        {"huge-uniform-sample-count", Patch32(good_, stbl + "stsz", 16, 0xFFFFFFFF),
         invalidSampleTable},
        {"more-timed-samples-than-sizes", Patch32(good_, stbl + "stts", 16, hand.frames + 1),
         invalidSampleTable},
        {"first-chunk-zero", Patch32(good_, stbl + "stsc", 16, 0), invalidSampleTable},
        {"no-samples-per-chunk", Patch32(good_, stbl + "stsc", 20, 0), invalidSampleTable},
        {"description-index-past-the-table", Patch32(good_, stbl + "stsc", 24, 2),
         invalidSampleTable},
        {"sync-sample-past-the-count", Patch32(good_, stbl + "stss", 16, 99), invalidSampleTable},
        {"data-reference-index-past-the-dref", Patch32(good_, stbl + "stsd", 28, 0x00000002),
         invalidSampleTable},
        {"edit-media-time-below-minus-one", Patch32(good_, "moov/trak/edts/elst", 20, 0xFFFFFFF0),
         badEditList},
        {"negative-edit-rate", Patch32(good_, "moov/trak/edts/elst", 24, 0xFFFF0000), badEditList},
        {"dref-entry-smaller-than-its-head", Patch32(good_, "moov/trak/mdia/minf/dinf/dref", 16, 4),
         badPublicMovieAtom},
        {"description-smaller-than-its-head", Patch32(good_, stbl + "stsd", 16, 8),
         badPublicMovieAtom},
        {"atom-smaller-than-its-header", Patch32(good_, stbl + "stts", 0, 4), badPublicMovieAtom},
        {"large-size-past-the-file", withLargeSize(uint64_t{1} << 40), invalidMovie},
        {"large-size-below-its-header", withLargeSize(12), invalidMovie},
        {"large-size-past-its-parent", Replace(good_, "moov/mvhd", largeHeader),
         badPublicMovieAtom},
        {"no-movie-header", Replace(good_, "moov/mvhd", {}), invalidMovie},
        {"two-movie-headers", Replace(good_, "moov/mvhd", twoHeaders), badPublicMovieAtom},
        {"track-without-media", Replace(good_, "moov/trak/mdia", {}), badPublicMovieAtom},
        {"compressed-movie", compressed, featureUnsupported},
        {"text-file", Bytes(text.begin(), text.end()), invalidMovie},
        {"truncated-large-header", Bytes{0, 0, 0, 1, 'm', 'o', 'o', 'v', 0, 0}, invalidMovie},
        {"size-zero-runs-to-the-end-of-its-parent", trailingZeroSize, noErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(OpenBytes(c.file), c.error);
    }
}

TEST_F(DamagedFiles, SamplesTheFileDoesNotHoldCannotBeReadButTheMovieOpens) {
    const std::string stbl = "moov/trak/mdia/minf/stbl/";
    // A sample size no file holds: refused before anything is sized by it.
    EXPECT_EQ(FirstSample(Patch32(good_, stbl + "stsz", 12, 0x7FFFFFFF)), eofErr);
    EXPECT_EQ(FirstSample(Patch32(good_, stbl + "stco", 16, 0x7FFFFFF0)), eofErr);
}

// Hundreds of millions of samples in tables of a few bytes: nothing is sized by the count until
// it must be, and then the engine gives an error rather than try for gigabytes.
TEST_F(DamagedFiles, HugeSampleCountsOpenAndAddingToThemFailsCleanly) {
    const std::string stbl = "moov/trak/mdia/minf/stbl/";
    for (const uint32_t count : {300000000u, 1000000000u}) {
        SCOPED_TRACE(count);
        Bytes file = Patch32(good_, stbl + "stts", 16, count);
        file = Patch32(file, stbl + "stsz", 16, count);
        file = Patch32(file, stbl + "stsc", 20, count);
        file = Replace(file, stbl + "stss", {});
        WriteFile(path_, file);
        std::unique_ptr<MovieRecord> record;
        ASSERT_EQ(engine::ReadMovieFile(path_.string(), {}, &record), noErr);
        OwnedMovie movie(engine::AdoptMovie(std::move(record)));
        Exercise(movie.get());
        Media media = GetTrackMedia(GetMovieIndTrack(movie.get(), 1));
        EXPECT_EQ(GetMediaSampleCount(media), int32_t(count));
        OwnedHandle data = HandleOf("z");
        // A sample that is not a sync sample needs the list of every earlier one.
        EXPECT_EQ(
            AddMediaSample(media, data.get(), 0, 1, 1, nullptr, 1, mediaSampleNotSync, nullptr),
            memFullErr);
        EXPECT_EQ(GetMediaSampleCount(media), int32_t(count)) << "nothing was added";
        EXPECT_FALSE(engine::FindLiveMedia(media)->samples.syncSamples.has_value());
    }
}

TEST_F(DamagedFiles, FilesCutAtEveryAtomBoundaryOpenOrAreRefused) {
    for (const bool mdatAfterMoov : {false, true}) {
        HandMovie hand;
        hand.mdatAfterMoov = mdatAfterMoov;
        const Bytes file = MovieFile(hand);
        const Place moov = Find(file, "moov");
        std::set<std::size_t> boundaries;
        for (const Place& place : Places(file)) {
            boundaries.insert(place.start);
            boundaries.insert(place.start + 8);
            boundaries.insert(place.start + place.size);
        }
        for (const std::size_t cut : boundaries) {
            if (cut >= file.size()) {
                continue;
            }
            SCOPED_TRACE((mdatAfterMoov ? "moov first, cut at " : "mdat first, cut at ") +
                         std::to_string(cut));
            // Cut as a failed copy cuts a file.
            const OSErr raw = OpenBytes(Bytes(file.begin(), file.begin() + std::ptrdiff_t(cut)));
            if (cut >= moov.start + moov.size) {
                EXPECT_EQ(raw, noErr) << "the movie is whole; only media is missing";
            } else {
                EXPECT_TRUE(raw == invalidMovie || raw == noMovieFound) << raw;
            }
            // Cut with the atoms around the cut closed there, so the damage is inside.
            if (cut > moov.start + 8 && cut < moov.start + moov.size) {
                Bytes closed(file.begin(), file.begin() + std::ptrdiff_t(cut));
                for (const Place& place : Places(file)) {
                    if (place.start < cut && cut < place.start + place.size) {
                        Store32(closed, place.start, static_cast<uint32_t>(cut - place.start));
                    }
                }
                (void)OpenBytes(closed);
            }
        }
    }
}

TEST_F(DamagedFiles, SizesPastTheirParentAreRefused) {
    for (const Place& place : Places(good_)) {
        if (place.path.rfind("moov", 0) != 0) {
            continue;
        }
        SCOPED_TRACE(place.path);
        Bytes file = good_;
        Store32(file, place.start, static_cast<uint32_t>(place.parentEnd - place.start + 1));
        EXPECT_EQ(OpenBytes(file), place.path == "moov" ? invalidMovie : badPublicMovieAtom);
    }
}

// Bytes changed at random, with a fixed seed so that a failure comes back the same way.
TEST_F(DamagedFiles, RandomlyChangedBytesNeverCrashTheReader) {
    const std::vector<Bytes> seeds = {
        good_,
        MovieFile([] {
            HandMovie hand;
            hand.movieHeaderVersion = 1;
            hand.largeChunkOffsets = true;
            hand.unknownAtoms = true;
            hand.mdatAfterMoov = true;
            return hand;
        }()),
        ReadFile(FfmpegFixture("mpeg4-with-b-frames",
                               "-f lavfi -i testsrc=size=160x120:rate=10 -t 1 -c:v mpeg4 -g 5 "
                               "-bf 2")),
    };
    std::mt19937 random(0x5EED);
    const uint32_t interesting[] = {0, 1, 7, 8, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x10000};
    std::map<OSErr, int> results;
    for (int round = 0; round < 1500; ++round) {
        const Bytes& seed = seeds[round % seeds.size()];
        ASSERT_FALSE(seed.empty());
        const Place moov = Find(seed, "moov");
        Bytes file = seed;
        const int changes = 1 + static_cast<int>(random() % 6);
        for (int change = 0; change < changes; ++change) {
            // Mostly inside the movie resource, where the structure is.
            const std::size_t at =
                random() % 5 != 0 ? moov.start + random() % moov.size : random() % file.size();
            switch (random() % 3) {
                case 0:
                    file[at] ^= static_cast<uint8_t>(1u << (random() % 8));
                    break;
                case 1:
                    file[at] = static_cast<uint8_t>(random());
                    break;
                default:
                    if (at + 4 <= file.size()) {
                        Store32(file, at, interesting[random() % std::size(interesting)]);
                    }
                    break;
            }
        }
        SCOPED_TRACE("round " + std::to_string(round));
        ++results[OpenBytes(file)];
        if (HasFailure()) {
            break;
        }
    }
    std::ostringstream summary;
    for (const auto& [error, count] : results) {
        summary << error << ": " << count << "  ";
    }
    RecordProperty("results", summary.str());
    EXPECT_GT(results[noErr], 0) << "some changes leave a movie that opens: " << summary.str();
    EXPECT_GT(results.size(), 2u) << summary.str();
}

}  // namespace
