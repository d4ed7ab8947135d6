// Damaged movie files open or are refused with an error, and never crash: a table of files named
// after their fault, every atom boundary cut, every size past its parent, and bytes flipped at
// random with a fixed seed. All in one process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/model_test_support.h"
#include "engine/movie_reading_fixtures.h"
#include "fuzz/movie_walk.h"
#include "platform/engine/base/engine_control.h"
#include "platform/engine/base/four_char_code.h"
#include "platform/engine/files/compressed_movie.h"
#include "platform/engine/files/movie_file_reader.h"
#include "platform/engine/model/movies.h"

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
    static const std::set<std::string> containers = {"moov", "trak", "edts", "mdia", "minf", "dinf",
                                                     "stbl", "udta", "mvex", "moof", "traf"};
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

// The `index`th (from 0) atom at `path`, for files with many moofs.
Place FindNth(const Bytes& bytes, const std::string& path, std::size_t index) {
    for (const Place& place : Places(bytes)) {
        if (place.path == path && index-- == 0) {
            return place;
        }
    }
    ADD_FAILURE() << "no " << path << " there";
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

// ---- Where a file was refused -------------------------------------------------------------

// The last refusal's place as the cases spell it: the atom's path, or for a header that cannot be
// read its parent's path and the header's offset ("moov/trak @1234"; " @0" at the top level).
std::string RefusedPlace() {
    const engine_control::Refusal refusal = engine_control::LastRefusal();
    if (refusal.headerOffset < 0) {
        return refusal.atomPath;
    }
    return refusal.atomPath + (refusal.atomPath.empty() ? "" : " ") + "@" +
           std::to_string(refusal.headerOffset);
}

std::string HeaderIn(const std::string& parent, std::size_t offset) {
    return parent + (parent.empty() ? "" : " ") + "@" + std::to_string(offset);
}

// ---- Opening and using what opened ---------------------------------------------------------

// With ZYX_FUZZ_SEEDS naming a folder, every file the tests open is kept there too, named by its
// bytes, as a seed corpus for the fuzz target (scripts/fuzz.sh).
void KeepAsSeed(const Bytes& bytes) {
    const char* folder = std::getenv("ZYX_FUZZ_SEEDS");
    if (folder == nullptr || *folder == 0) {
        return;
    }
    std::ostringstream name;
    name << std::hex << std::hash<std::string>{}(std::string(bytes.begin(), bytes.end()));
    std::filesystem::create_directories(folder);
    WriteFile(std::filesystem::path(folder) / name.str(), bytes);
}

// Walks a movie that may have opened from damage as the plugin would; no call may give a result
// it cannot give, and no step may stay where it is.
void Exercise(Movie movie, const std::filesystem::path& scratch) {
    movie_walk::MovieWalk walk(scratch, {});
    const movie_walk::WalkReport report = walk.UseOpenMovie(movie);
    EXPECT_TRUE(report.problems.empty()) << movie_walk::Describe(report);
}

class DamagedFiles : public testing::Test {
  protected:
    static void SetUpTestSuite() { movie_walk::QuietDecoderMessages(); }

    // Opens the file as the host does and uses what opened; gives the open's result.
    OSErr OpenAndUse(const std::filesystem::path& path) {
        movie_walk::MovieWalk walk(folder_.Path(), {});
        const movie_walk::WalkReport report = walk.OpenAndUse(path);
        EXPECT_TRUE(report.problems.empty()) << movie_walk::Describe(report);
        return report.opened;
    }
    // `seed` false for files of a long series, which would only crowd the fuzz target's seeds.
    OSErr OpenBytes(const Bytes& bytes, bool seed = true) {
        WriteFile(path_, bytes);
        if (seed) {
            KeepAsSeed(bytes);
        }
        return OpenAndUse(path_);
    }
    // The first sample's read, for files that open.
    OSErr FirstSample(const Bytes& bytes) {
        WriteFile(path_, bytes);
        KeepAsSeed(bytes);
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
    // Compressed movie resources: the good one deflated by the engine's writer, then damaged.
    Bytes packedMoov;
    EXPECT_EQ(engine::CompressMovieAtom(moov, 0, &packedMoov), noErr);
    const auto compressed = [&](const char* compressor, std::function<void(Bytes&)> damage) {
        Bytes data(packedMoov.begin() + 36, packedMoov.end());  // cmvd's payload
        damage(data);
        Bytes file(good_.begin(), good_.begin() + std::ptrdiff_t(Find(good_, "moov").start));
        Append(file, Atom("moov", {Atom("cmov", {Atom("dcom", Bytes(compressor, compressor + 4)),
                                                 Atom("cmvd", data)})}));
        return file;
    };
    const auto asIs = [](Bytes&) {};
    const auto declaring = [](uint32_t size) {
        return [size](Bytes& data) { Store32(data, 0, size); };
    };
    Bytes noCompressedData = FileType();
    Append(noCompressedData,
           Atom("moov", {Atom("cmov", {Atom("dcom", Bytes{'z', 'l', 'i', 'b'})})}));
    const std::string text = "This is a text file, not a movie at all.\n";
    Bytes trailingZeroSize = good_;
    Store32(trailingZeroSize, Find(good_, "moov/udta").start, 0);
    const std::string sampleTable = "moov/trak/mdia/minf/stbl";
    const std::string dref = "moov/trak/mdia/minf/dinf/dref";
    const std::string elst = "moov/trak/edts/elst";

    struct Case {
        const char* fault;
        Bytes file;
        OSErr error;
        std::string place;  // where the engine says it refused the file
    };
    const std::vector<Case> cases = {
        {"zero-movie-time-scale", Patch32(good_, "moov/mvhd", 20, 0), invalidMovie, "moov/mvhd"},
        {"zero-media-time-scale", Patch32(good_, "moov/trak/mdia/mdhd", 20, 0), invalidMedia,
         "moov/trak/mdia/mdhd"},
        {"movie-header-version-2", Patch32(good_, "moov/mvhd", 8, 0x02000000), badPublicMovieAtom,
         "moov/mvhd"},
        {"track-id-zero", Patch32(good_, "moov/trak/tkhd", 20, 0), badPublicMovieAtom,
         "moov/trak/tkhd"},
        {"huge-time-to-sample-count", Patch32(good_, stbl + "stts", 12, 0xFFFFFFFF),
         badPublicMovieAtom, stbl + "stts"},
        {"huge-chunk-offset-count", Patch32(good_, stbl + "stco", 12, 0x40000000),
         badPublicMovieAtom, stbl + "stco"},
        {"huge-sync-count", Patch32(good_, stbl + "stss", 12, 0xFFFFFFF0), badPublicMovieAtom,
         stbl + "stss"},
        {"huge-data-reference-count", Patch32(good_, dref, 12, 0xFFFFFFFF), badPublicMovieAtom,
         dref},
        {"huge-description-count", Patch32(good_, stbl + "stsd", 12, 0x10000000),
         badPublicMovieAtom, stbl + "stsd"},
        // Tables that each read but disagree are refused after parsing, at their sample table.
        {"huge-uniform-sample-count", Patch32(good_, stbl + "stsz", 16, 0xFFFFFFFF),
         invalidSampleTable, sampleTable},
        {"more-timed-samples-than-sizes", Patch32(good_, stbl + "stts", 16, hand.frames + 1),
         invalidSampleTable, sampleTable},
        {"first-chunk-zero", Patch32(good_, stbl + "stsc", 16, 0), invalidSampleTable, sampleTable},
        {"no-samples-per-chunk", Patch32(good_, stbl + "stsc", 20, 0), invalidSampleTable,
         sampleTable},
        {"description-index-past-the-table", Patch32(good_, stbl + "stsc", 24, 2),
         invalidSampleTable, sampleTable},
        {"sync-sample-past-the-count", Patch32(good_, stbl + "stss", 16, 99), invalidSampleTable,
         sampleTable},
        {"data-reference-index-past-the-dref", Patch32(good_, stbl + "stsd", 28, 0x00000002),
         invalidSampleTable, sampleTable},
        {"edit-media-time-below-minus-one", Patch32(good_, elst, 20, 0xFFFFFFF0), badEditList,
         elst},
        {"negative-edit-rate", Patch32(good_, elst, 24, 0xFFFF0000), badEditList, elst},
        {"dref-entry-smaller-than-its-head", Patch32(good_, dref, 16, 4), badPublicMovieAtom, dref},
        {"description-smaller-than-its-head", Patch32(good_, stbl + "stsd", 16, 8),
         badPublicMovieAtom, stbl + "stsd"},
        {"atom-smaller-than-its-header", Patch32(good_, stbl + "stts", 0, 4), badPublicMovieAtom,
         HeaderIn(sampleTable, Find(good_, stbl + "stts").start)},
        {"large-size-past-the-file", withLargeSize(uint64_t{1} << 40), invalidMovie,
         HeaderIn("", FileType().size())},
        {"large-size-below-its-header", withLargeSize(12), invalidMovie,
         HeaderIn("", FileType().size())},
        {"large-size-past-its-parent", Replace(good_, "moov/mvhd", largeHeader), badPublicMovieAtom,
         HeaderIn("moov", Find(good_, "moov/mvhd").start)},
        {"no-movie-header", Replace(good_, "moov/mvhd", {}), invalidMovie, "moov"},
        {"two-movie-headers", Replace(good_, "moov/mvhd", twoHeaders), badPublicMovieAtom,
         "moov/mvhd[2]"},
        {"track-without-media", Replace(good_, "moov/trak/mdia", {}), badPublicMovieAtom,
         "moov/trak"},
        {"compressed-movie-without-its-data", noCompressedData, badPublicMovieAtom, "moov/cmov"},
        {"compressed-movie-by-another-compressor", compressed("lzw ", asIs), featureUnsupported,
         "moov/cmov"},
        {"compressed-movie-stream-damaged",
         compressed("zlib", [](Bytes& data) { data[data.size() / 2] ^= 0x5A; }),
         badPublicMovieAtom, "moov/cmov"},
        {"compressed-movie-stream-cut",
         compressed("zlib", [](Bytes& data) { data.resize(data.size() - 9); }), badPublicMovieAtom,
         "moov/cmov"},
        {"compressed-movie-longer-than-declared", compressed("zlib", declaring(moov.size() - 1)),
         badPublicMovieAtom, "moov/cmov"},
        {"compressed-movie-shorter-than-declared", compressed("zlib", declaring(moov.size() + 1)),
         badPublicMovieAtom, "moov/cmov"},
        {"compressed-movie-declared-past-the-largest-movie",
         compressed("zlib", declaring(256u * 1024 * 1024 + 1)), memFullErr, "moov/cmov"},
        {"compressed-movie-whole", compressed("zlib", asIs), noErr, ""},
        {"text-file", Bytes(text.begin(), text.end()), invalidMovie, HeaderIn("", 0)},
        {"truncated-large-header", Bytes{0, 0, 0, 1, 'm', 'o', 'o', 'v', 0, 0}, invalidMovie,
         HeaderIn("", 0)},
        {"no-movie-in-the-file", FileType(), noMovieFound, ""},
        {"size-zero-runs-to-the-end-of-its-parent", trailingZeroSize, noErr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(OpenBytes(c.file), c.error);
        EXPECT_EQ(engine_control::LastRefusal().error, c.error);
        EXPECT_EQ(RefusedPlace(), c.place);
    }
}

TEST_F(DamagedFiles, SamplesTheFileDoesNotHoldCannotBeReadButTheMovieOpens) {
    const std::string stbl = "moov/trak/mdia/minf/stbl/";
    // A sample size no file holds: refused before anything is sized by it.
    EXPECT_EQ(FirstSample(Patch32(good_, stbl + "stsz", 12, 0x7FFFFFFF)), eofErr);
    EXPECT_EQ(FirstSample(Patch32(good_, stbl + "stco", 16, 0x7FFFFFF0)), eofErr);
    // Chunk offsets past the end of any file, and one whose sample would wrap past 2^64.
    HandMovie large;
    large.largeChunkOffsets = true;
    const Bytes largeOffsets = MovieFile(large);
    for (const uint64_t offset : {uint64_t{1} << 63, ~uint64_t{0} - 4, uint64_t{1} << 32}) {
        SCOPED_TRACE(offset);
        Bytes file = Patch32(largeOffsets, stbl + "co64", 16, uint32_t(offset >> 32));
        file = Patch32(file, stbl + "co64", 20, uint32_t(offset));
        EXPECT_EQ(FirstSample(file), eofErr);
        EXPECT_EQ(OpenBytes(file), noErr);
    }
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
        Exercise(movie.get(), folder_.Path());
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

// The entries of a table atom, each a row of 32-bit fields.
Bytes Rows(std::initializer_list<std::initializer_list<uint32_t>> rows) {
    Bytes bytes;
    for (const auto& row : rows) {
        for (const uint32_t field : row) {
            U32(bytes, field);
        }
    }
    return bytes;
}

// Tables of one media that each read well but do not agree with each other.
TEST_F(DamagedFiles, SampleTablesThatDisagreeAreRefused) {
    const HandMovie hand;
    const std::string stbl = "moov/trak/mdia/minf/stbl/";
    const Bytes times = AtomBytes(good_, stbl + "stts");
    auto withOffsets = [&](std::initializer_list<std::initializer_list<uint32_t>> runs) {
        Bytes both = times;
        Append(both, Counted("ctts", static_cast<uint32_t>(runs.size()), Rows(runs)));
        return Replace(good_, stbl + "stts", both);
    };
    auto withChunkRuns = [&](std::initializer_list<std::initializer_list<uint32_t>> runs) {
        return Replace(good_, stbl + "stsc",
                       Counted("stsc", static_cast<uint32_t>(runs.size()), Rows(runs)));
    };
    auto withSync = [&](std::initializer_list<uint32_t> numbers) {
        Bytes entries;
        for (const uint32_t number : numbers) {
            U32(entries, number);
        }
        return Replace(good_, stbl + "stss",
                       Counted("stss", static_cast<uint32_t>(numbers.size()), entries));
    };
    // A partial sync sample table beside the stss.
    auto withPartialSync = [&](std::initializer_list<uint32_t> numbers, int tables = 1) {
        Bytes entries;
        for (const uint32_t number : numbers) {
            U32(entries, number);
        }
        Bytes both = AtomBytes(good_, stbl + "stss");
        for (int table = 0; table < tables; ++table) {
            Append(both, Counted("stps", static_cast<uint32_t>(numbers.size()), entries));
        }
        return Replace(good_, stbl + "stss", both);
    };
    Bytes fewerChunks;
    for (uint32_t chunk = 0; chunk + 1 < hand.frames; ++chunk) {
        U32(fewerChunks, Load32(good_, Find(good_, stbl + "stco").start + 16 + 4 * chunk));
    }
    Bytes twoTimeTables = times;
    Append(twoTimeTables, times);

    struct Case {
        const char* fault;
        Bytes file;
        OSErr error;
        std::string place = "moov/trak/mdia/minf/stbl";  // for a refusal
    };
    const std::vector<Case> cases = {
        {"fewer-timed-samples-than-sizes", Patch32(good_, stbl + "stts", 16, hand.frames - 1),
         invalidSampleTable},
        {"no-times-for-the-samples", Replace(good_, stbl + "stts", Counted("stts", 0, {})),
         invalidSampleTable},
        {"no-sizes-for-the-timed-samples", Patch32(good_, stbl + "stsz", 16, 0),
         invalidSampleTable},
        {"two-time-tables", Replace(good_, stbl + "stts", twoTimeTables), badPublicMovieAtom,
         stbl + "stts[2]"},
        {"chunk-run-past-the-chunks", withChunkRuns({{1, 1, 1}, {99, 1, 1}}), invalidSampleTable},
        {"chunk-runs-out-of-order", withChunkRuns({{1, 1, 1}, {4, 1, 1}, {3, 1, 1}}),
         invalidSampleTable},
        {"chunk-runs-starting-together", withChunkRuns({{1, 1, 1}, {1, 2, 1}}), invalidSampleTable},
        {"no-chunk-runs", withChunkRuns({}), invalidSampleTable},
        {"fewer-chunks-than-the-samples-need",
         Replace(good_, stbl + "stco", Counted("stco", hand.frames - 1, fewerChunks)),
         invalidSampleTable},
        {"chunk-runs-held-beyond-the-samples", withChunkRuns({{1, 7, 1}}), noErr},
        {"sync-samples-out-of-order", withSync({3, 1, 5}), invalidSampleTable},
        {"sync-sample-repeated", withSync({1, 1, 3}), invalidSampleTable},
        {"sync-sample-zero", withSync({0, 2}), invalidSampleTable},
        {"sync-sample-just-past-the-count", withSync({1, hand.frames + 1}), invalidSampleTable},
        {"no-sync-samples", withSync({}), noErr},
        {"partial-sync-samples-out-of-order", withPartialSync({4, 2}), invalidSampleTable},
        {"partial-sync-sample-past-the-count", withPartialSync({2, hand.frames + 1}),
         invalidSampleTable},
        {"partial-sync-sample-zero", withPartialSync({0, 2}), invalidSampleTable},
        {"two-partial-sync-tables", withPartialSync({2}, 2), badPublicMovieAtom,
         "moov/trak/mdia/minf/stbl/stps[2]"},
        {"partial-sync-samples", withPartialSync({2, 3}), noErr},
        {"composition-offsets-for-more-samples", withOffsets({{hand.frames + 1, 0}}),
         invalidSampleTable},
        {"composition-offsets-for-fewer-samples", withOffsets({{hand.frames - 1, 2}}),
         invalidSampleTable},
        {"composition-offsets-with-an-empty-run", withOffsets({{0, 5}, {hand.frames, 1}}), noErr},
        {"negative-composition-offsets", withOffsets({{hand.frames, 0xFFFFFFFF}}), noErr},
        {"zero-movie-time-scale-in-a-version-1-header", MovieFile([] {
             HandMovie zero;
             zero.movieHeaderVersion = 1;
             zero.movieScale = 0;
             zero.editList = false;
             return zero;
         }()),
         invalidMovie, "moov/mvhd"},
        {"zero-media-time-scale-in-a-version-1-header",
         [&] {
             HandMovie version1;
             version1.mediaHeaderVersion = 1;
             return Patch32(MovieFile(version1), "moov/trak/mdia/mdhd", 28, 0);
         }(),
         invalidMedia, "moov/trak/mdia/mdhd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(OpenBytes(c.file), c.error);
        EXPECT_EQ(RefusedPlace(), c.error == noErr ? "" : c.place);
    }
}

// Counts that claim far more entries than their atoms hold are refused before anything is sized
// by them; counts a few bytes could really hold open.
TEST_F(DamagedFiles, HugeCountsInSmallAtomsAreRefused) {
    const std::string stbl = "moov/trak/mdia/minf/stbl/";
    struct Case {
        std::string atom;
        std::size_t countAt;
    };
    const std::vector<Case> cases = {
        {stbl + "stsd", 12},
        {stbl + "stts", 12},
        {stbl + "stss", 12},
        {stbl + "stsc", 12},
        {stbl + "stco", 12},
        {"moov/trak/edts/elst", 12},
        {"moov/trak/mdia/minf/dinf/dref", 12},
    };
    for (const Case& c : cases) {
        for (const uint32_t count : {0x40000000u, 0x80000000u, 0xFFFFFFFFu, 0x1FFFFFFFu}) {
            SCOPED_TRACE(c.atom + " count " + std::to_string(count));
            EXPECT_EQ(OpenBytes(Patch32(good_, c.atom, c.countAt, count)), badPublicMovieAtom);
        }
    }
    // Sizes one a sample, and packed ones, counted past their atom.
    Bytes sizes = FullAtomHead(0, 0);
    U32(sizes, 0);
    U32(sizes, 0x40000000);
    U32(sizes, 10);
    Bytes packed = FullAtomHead(0, 0);
    U32(packed, 8);
    U32(packed, 0xFFFFFFFF);
    Append(packed, Bytes(6, 10));
    Bytes composition = AtomBytes(good_, stbl + "stts");
    Append(composition, Counted("ctts", 0x20000000, Rows({{6, 0}})));
    for (const auto& [name, file] : std::vector<std::pair<std::string, Bytes>>{
             {"stsz", Replace(good_, stbl + "stsz", Atom("stsz", sizes))},
             {"stz2", Replace(good_, stbl + "stsz", Atom("stz2", packed))},
             {"ctts", Replace(good_, stbl + "stts", composition)},
         }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(OpenBytes(file), badPublicMovieAtom);
    }
}

// Times at the edge of what 64 bits hold: totals, edits and scales whose products would overflow
// are refused or held, never wrapped.
TEST_F(DamagedFiles, TimesPastWhatSixtyFourBitsHoldOpenOrAreRefused) {
    const std::string stbl = "moov/trak/mdia/minf/stbl/";
    constexpr uint32_t kAll = 0xFFFFFFFF;
    Bytes longSamples = Patch32(good_, stbl + "stts", 16, kAll);
    longSamples = Patch32(longSamples, stbl + "stts", 20, kAll);
    longSamples = Patch32(longSamples, stbl + "stsz", 16, kAll);
    longSamples = Patch32(longSamples, stbl + "stsc", 20, kAll);
    longSamples = Replace(longSamples, stbl + "stss", {});
    auto withEdits = [&](std::initializer_list<std::initializer_list<uint64_t>> edits) {
        Bytes entries;
        for (const auto& edit : edits) {
            const uint64_t* field = edit.begin();
            U64(entries, field[0]);
            U64(entries, field[1]);
            U32(entries, static_cast<uint32_t>(field[2]));
        }
        Bytes payload = FullAtomHead(1, 0);
        U32(payload, static_cast<uint32_t>(edits.size()));
        Append(payload, entries);
        return Replace(good_, "moov/trak/edts/elst", Atom("elst", payload));
    };
    constexpr uint64_t kLongest = uint64_t{std::numeric_limits<int64_t>::max()};
    auto withVersion1 = [](auto change) {
        HandMovie hand;
        hand.movieHeaderVersion = 1;
        hand.trackHeaderVersion = 1;
        hand.mediaHeaderVersion = 1;
        change(hand);
        return MovieFile(hand);
    };
    Bytes longMedia = withVersion1([](HandMovie&) {});
    const std::size_t mediaDuration = Find(longMedia, "moov/trak/mdia/mdhd").start + 32;
    Store32(longMedia, mediaDuration, 0x7FFFFFFF);
    Store32(longMedia, mediaDuration + 4, 0xFFFFFFFF);
    Bytes longTrack = withVersion1([](HandMovie& hand) { hand.editList = false; });
    const std::size_t trackDuration = Find(longTrack, "moov/trak/tkhd").start + 36;
    Store32(longTrack, trackDuration, 0x7FFFFFFF);
    Store32(longTrack, trackDuration + 4, 0xFFFFFFFF);

    struct Case {
        const char* fault;
        Bytes file;
        OSErr error;
        std::string place = {};  // for a refusal
    };
    const std::vector<Case> cases = {
        {"sample-durations-past-63-bits-together", longSamples, invalidSampleTable,
         "moov/trak/mdia/minf/stbl"},
        {"edits-past-63-bits-together", withEdits({{kLongest, 0, 0x10000}, {kLongest, 0, 0x10000}}),
         badEditList, "moov/trak/edts/elst"},
        {"edit-from-the-end-of-media-time", withEdits({{600, kLongest - 4, 0x10000}}), badEditList,
         "moov/trak/edts/elst"},
        {"edit-rate-past-63-bits-of-media", withEdits({{uint64_t{1} << 62, 1, 0x7FFFFFFF}}),
         badEditList, "moov/trak/edts/elst"},
        {"edit-rate-huge", withEdits({{600, 0, 0x7FFFFFFF}}), noErr},
        {"edit-rate-tiny", withEdits({{600, 0, 1}}), noErr},
        {"dwell-edit-of-63-bits", withEdits({{kLongest, 2, 0}}), noErr},
        {"dwell-edit-past-the-media", withEdits({{600, 1u << 20, 0}}), noErr},
        {"samples-past-what-a-time-value-holds",
         withEdits({{0x7FFFFFF0, ~uint64_t{0}, 0x10000}, {600, 0, 0x10000}}), noErr},
        {"media-duration-of-63-bits", longMedia, noErr},
        {"track-duration-of-63-bits-without-edits", longTrack, noErr},
        {"scales-far-apart",
         Patch32(Patch32(good_, "moov/mvhd", 20, 1), "moov/trak/mdia/mdhd", 20, 0x7FFFFFFF), noErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(OpenBytes(c.file), c.error);
        EXPECT_EQ(RefusedPlace(), c.place);
    }
}

// 32-bit sizes near 2^32 and 64-bit sizes that only fit once narrowed: each atom's size is
// checked whole against its parent, so all are refused.
TEST_F(DamagedFiles, SizesThatOverflowAreRefused) {
    for (const Place& place : Places(good_)) {
        if (place.path.rfind("moov", 0) != 0) {
            continue;
        }
        const OSErr refused = place.path == "moov" ? invalidMovie : badPublicMovieAtom;
        for (const uint32_t size : {0xFFFFFFFFu, 0xFFFFFFF8u, 0x80000000u, 0x7FFFFFFFu}) {
            SCOPED_TRACE(place.path + " size " + std::to_string(size));
            Bytes file = good_;
            Store32(file, place.start, size);
            EXPECT_EQ(OpenBytes(file), refused);
        }
        const Bytes atom = AtomBytes(good_, place.path);
        const char type[5] = {char(atom[4]), char(atom[5]), char(atom[6]), char(atom[7]), 0};
        const Bytes large = LargeAtom(type, Bytes(atom.begin() + 8, atom.end()));
        const uint64_t whole = large.size();
        for (const uint64_t size : {~uint64_t{0}, uint64_t{1} << 63, (uint64_t{1} << 32) + whole,
                                    (uint64_t{1} << 32) + 8, uint64_t{1} << 32}) {
            SCOPED_TRACE(place.path + " large size " + std::to_string(size));
            Bytes header = large;
            Store32(header, 8, uint32_t(size >> 32));
            Store32(header, 12, uint32_t(size));
            EXPECT_EQ(OpenBytes(Replace(good_, place.path, header)), refused);
        }
    }
}

// Atoms inside atoms of their own type, containers nested thousands deep and thousands of empty
// atoms: nothing recurses without bound, and atoms the reader does not know are kept.
TEST_F(DamagedFiles, DeepNestingAndAtomsInsideThemselvesOpenOrAreRefused) {
    const std::string stbl = "moov/trak/mdia/minf/stbl";
    auto nested = [](const char* type, int depth, const Bytes& innermost) {
        Bytes atom = innermost;
        for (int level = 0; level < depth; ++level) {
            atom = Atom(type, atom);
        }
        return atom;
    };
    auto beside = [&](const std::string& path, const Bytes& more) {
        Bytes both = AtomBytes(good_, path);
        Append(both, more);
        return Replace(good_, path, both);
    };
    Bytes emptyAtoms;
    for (int count = 0; count < 20000; ++count) {
        Append(emptyAtoms, Atom("free", Bytes{}));
    }
    Bytes emptyUserData;
    for (int count = 0; count < 2000; ++count) {
        Append(emptyUserData, Atom("\xA9"
                                   "cmt",
                                   Bytes{}));
    }
    struct Case {
        const char* fault;
        Bytes file;
        OSErr error;
        std::string place = {};  // for a refusal
    };
    const std::vector<Case> cases = {
        {"movie-inside-the-movie", beside("moov/mvhd", AtomBytes(good_, "moov")), noErr},
        {"movies-nested-deep-inside-the-movie",
         beside("moov/mvhd", nested("moov", 5000, AtomBytes(good_, "moov/mvhd"))), noErr},
        {"track-inside-its-track", beside("moov/trak/tkhd", AtomBytes(good_, "moov/trak")), noErr},
        {"tracks-nested-deep-without-headers", beside("moov/trak", nested("trak", 5000, {})),
         badPublicMovieAtom, "moov/trak[2]"},
        {"sample-table-inside-itself", beside(stbl + "/stsd", AtomBytes(good_, stbl)), noErr},
        {"media-inside-its-media-information", beside(stbl, AtomBytes(good_, "moov/trak/mdia")),
         noErr},
        {"second-media-in-a-track", beside("moov/trak/mdia", AtomBytes(good_, "moov/trak/mdia")),
         badPublicMovieAtom, "moov/trak/mdia[2]"},
        {"thousands-of-empty-atoms-in-the-movie", beside("moov/mvhd", emptyAtoms), noErr},
        {"thousands-of-empty-atoms-in-a-sample-table", beside(stbl + "/stsd", emptyAtoms), noErr},
        {"thousands-of-empty-user-data-items",
         Replace(good_, "moov/udta", Atom("udta", emptyUserData)), noErr},
        {"user-data-inside-user-data", Replace(good_, "moov/udta", nested("udta", 3000, {})),
         noErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(OpenBytes(c.file), c.error);
        EXPECT_EQ(RefusedPlace(), c.place);
    }
}

// A fragmented file ffmpeg wrote, of 3, 2, 2 and 3 frames in four fragments, each damaged in
// turn: a damaged fragment ends the fragments, and the movie keeps the frames of those before
// it; a fragment's traf of a track the movie does not have is skipped alone.
Bytes SmallFragmentedFile() {
    return ReadFile(FfmpegFixture("small-fragmented",
                                  "-f lavfi -i testsrc=size=64x48:rate=10 -t 1 -c:v mpeg4 -g 3 "
                                  "-bf 1 -f mp4 -movflags frag_keyframe+empty_moov",
                                  ".mp4"));
}

TEST_F(DamagedFiles, DamagedFragmentsEndTheFramesThereAndTheMovieOpens) {
    const Bytes file = SmallFragmentedFile();
    ASSERT_FALSE(file.empty());
    const auto at = [&](std::size_t fragment, const std::string& path, std::size_t offset,
                        uint32_t value) {
        Bytes changed = file;
        Store32(changed, FindNth(changed, "moof/traf/" + path, fragment).start + offset, value);
        return changed;
    };
    const auto trunAt = [&](std::size_t fragment, std::size_t offset, uint32_t value) {
        return at(fragment, "trun", offset, value);
    };
    Bytes sequenceBack = file;
    Store32(sequenceBack, FindNth(file, "moof/mfhd", 2).start + 12, 1);
    Bytes descriptionPastTheTable = file;
    Store32(descriptionPastTheTable, Find(file, "moov/mvex/trex").start + 16, 2);

    struct Case {
        const char* fault;
        Bytes file;
        int32_t framesKept;
    };
    const std::vector<Case> cases = {
        {"undamaged", file, 10},
        {"run-past-the-end-of-the-file", trunAt(1, 16, 0x7FFFFFF0), 3},
        {"run-inside-its-moof-not-an-mdat", trunAt(1, 16, 8), 3},
        {"run-starting-before-the-file", trunAt(1, 16, 0x80000000), 3},
        {"run-ending-past-its-mdat", trunAt(3, 24, 0x10000), 7},
        {"sample-count-past-the-run", trunAt(1, 12, 0xFFFFFFFF), 3},
        {"sample-count-past-the-movie-data",
         [&] {
             Bytes changed = trunAt(1, 12, 0xFFFFFFFF);
             Store32(changed, FindNth(changed, "moof/traf/trun", 1).start + 8, 0x00000001);
             return changed;
         }(),
         3},
        {"base-data-offset-past-the-file", at(2, "tfhd", 16, 0x7FFFFFFF), 5},
        {"track-that-does-not-exist", at(1, "tfhd", 12, 99), 8},
        {"fragments-out-of-order", sequenceBack, 5},
        {"decode-time-going-back", at(2, "tfdt", 16, 0), 5},
        {"description-past-the-table", descriptionPastTheTable, 0},
        {"run-before-its-track-header",
         [&] {
             Bytes changed = file;
             Store32(changed, FindNth(changed, "moof/traf/tfhd", 0).start + 4,
                     engine::FourCC("free"));
             return changed;
         }(),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(OpenBytes(c.file), noErr);
        std::unique_ptr<MovieRecord> record;
        ASSERT_EQ(engine::ReadMovieFile(path_.string(), {}, &record), noErr);
        ASSERT_EQ(record->tracks.size(), 1u);
        EXPECT_EQ(int32_t(record->tracks.front()->media->samples.sampleCount), c.framesKept);
    }
}

// Cut as a failed copy cuts it, at and beside every atom boundary and at lengths between: the
// movie opens whenever its moov is whole, and what the cut left of the fragments is usable.
TEST_F(DamagedFiles, FragmentedFilesCutAnywhereAfterTheMovieOpen) {
    const Bytes file = SmallFragmentedFile();
    const Place moov = Find(file, "moov");
    std::set<std::size_t> cuts;
    for (const Place& place : Places(file)) {
        for (const std::size_t boundary : {place.start, place.start + place.size}) {
            cuts.insert({boundary - 1, boundary, boundary + 1});
        }
    }
    for (std::size_t cut = moov.start + moov.size; cut < file.size(); cut += 97) {
        cuts.insert(cut);
    }
    for (const std::size_t cut : cuts) {
        if (cut < moov.start + moov.size || cut >= file.size()) {
            continue;
        }
        SCOPED_TRACE("cut at " + std::to_string(cut));
        ASSERT_EQ(OpenBytes(Bytes(file.begin(), file.begin() + std::ptrdiff_t(cut)), false), noErr);
    }
}

// Every length a copy could stop at, of small movies of both layouts: a cut before the movie
// resource ends refuses the file (noMovieFound only where the cut falls between atoms before
// it), and a cut after it opens a movie whose missing samples cannot be read.
TEST_F(DamagedFiles, FilesCutAtEveryLengthOpenOrAreRefused) {
    HandMovie movieFirst;
    movieFirst.mdatAfterMoov = true;
    const std::string videoAndSound =
        "-f lavfi -i testsrc=size=64x48:rate=5 -f lavfi -i sine=frequency=440:sample_rate=8000 "
        "-t 1 -c:v mpeg4 -q:v 31 -g 3 -bf 1 -c:a aac -b:a 8k -ac 1";
    struct Whole {
        const char* name;
        Bytes file;
    };
    const std::vector<Whole> wholes = {
        {"hand-built, media first", MovieFile(HandMovie{})},
        {"hand-built, movie first", MovieFile(movieFirst)},
        {"ffmpeg's video and sound", ReadFile(FfmpegFixture("video-and-sound", videoAndSound))},
        {"ffmpeg's video and sound, movie first",
         ReadFile(
             FfmpegFixture("video-and-sound-fast-start", videoAndSound + " -movflags +faststart"))},
    };
    for (const Whole& whole : wholes) {
        ASSERT_FALSE(whole.file.empty()) << whole.name;
        const Place moov = Find(whole.file, "moov");
        std::set<std::size_t> topLevelStarts;
        for (const Place& place : Places(whole.file)) {
            if (place.path.find('/') == std::string::npos) {
                topLevelStarts.insert(place.start);
            }
        }
        EXPECT_EQ(OpenBytes(whole.file), noErr) << whole.name;
        for (std::size_t cut = 0; cut < whole.file.size(); ++cut) {
            SCOPED_TRACE(std::string(whole.name) + ", cut at " + std::to_string(cut));
            const OSErr expected = cut >= moov.start + moov.size    ? OSErr{noErr}
                                   : topLevelStarts.count(cut) != 0 ? OSErr{noMovieFound}
                                                                    : OSErr{invalidMovie};
            ASSERT_EQ(OpenBytes(Bytes(whole.file.begin(), whole.file.begin() + std::ptrdiff_t(cut)),
                                false),
                      expected);
        }
    }
}

// What the fuzz target found (tests/fuzz/findings, saved there by scripts/fuzz.sh) stays fixed.
TEST_F(DamagedFiles, InputsTheFuzzerFoundOpenOrAreRefused) {
    const std::filesystem::path findings =
        std::filesystem::path(ZYX_SOURCE_DIR) / "tests" / "fuzz" / "findings";
    ASSERT_TRUE(std::filesystem::is_directory(findings)) << findings;
    for (const auto& entry : std::filesystem::directory_iterator(findings)) {
        if (entry.path().extension() == ".md") {
            continue;
        }
        SCOPED_TRACE(entry.path().filename().string());
        (void)OpenAndUse(entry.path());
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
        SmallFragmentedFile(),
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
        ++results[OpenBytes(file, false)];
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
