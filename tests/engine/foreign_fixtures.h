// Movie files other programs wrote, for the engine's and the plugin's tests: ffmpeg's files of
// several codecs, rates and track kinds, and ffmpeg files changed atom by atom where ffmpeg cannot
// write the case (64-bit chunk offsets, an empty edit in the middle, edits of other rates and
// dwells, two sample descriptions in one track, a composition shift atom). Each is made once per
// run into the shared fixture cache.
// Also what ffprobe reads from a file, and the file's own headers, read here independently of the
// engine.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/movie_reading_fixtures.h"

namespace foreign_test {

using movie_reading_test::Bytes;
namespace fs = std::filesystem;

// ---- Atoms as a tree, for changing a file ------------------------------------------------------

struct AtomNode {
    std::string type;
    Bytes payload;                   // leaves only
    std::vector<AtomNode> children;  // containers only
    bool container = false;
};

inline bool IsContainer(const std::string& type) {
    for (const char* container : {"moov", "trak", "mdia", "minf", "stbl", "edts", "dinf", "udta"}) {
        if (type == container) {
            return true;
        }
    }
    return false;
}

inline uint32_t Get32(const Bytes& bytes, std::size_t offset) {
    return (uint32_t{bytes[offset]} << 24) | (uint32_t{bytes[offset + 1]} << 16) |
           (uint32_t{bytes[offset + 2]} << 8) | uint32_t{bytes[offset + 3]};
}
inline uint64_t Get64(const Bytes& bytes, std::size_t offset) {
    return (uint64_t{Get32(bytes, offset)} << 32) | Get32(bytes, offset + 4);
}
inline void Put32(Bytes& bytes, std::size_t offset, uint32_t value) {
    for (int shift = 24, at = 0; shift >= 0; shift -= 8, ++at) {
        bytes[offset + at] = static_cast<uint8_t>(value >> shift);
    }
}

// The atoms in bytes [begin, end); containers opened all the way down. Files ffmpeg writes use
// 32-bit sizes inside the moov, and 64-bit ones only for a large mdat, which stays a leaf.
inline std::vector<AtomNode> ParseAtoms(const Bytes& bytes, std::size_t begin, std::size_t end) {
    std::vector<AtomNode> atoms;
    while (begin + 8 <= end) {
        uint64_t size = Get32(bytes, begin);
        std::size_t header = 8;
        if (size == 1) {
            size = Get64(bytes, begin + 8);
            header = 16;
        } else if (size == 0) {
            size = end - begin;
        }
        if (size < header || size > end - begin) {
            ADD_FAILURE() << "a damaged atom at " << begin;
            break;
        }
        AtomNode node;
        node.type.assign(reinterpret_cast<const char*>(&bytes[begin + 4]), 4);
        node.container = IsContainer(node.type);
        if (node.container) {
            node.children = ParseAtoms(bytes, begin + header, begin + size);
        } else {
            node.payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(begin + header),
                                bytes.begin() + static_cast<std::ptrdiff_t>(begin + size));
        }
        atoms.push_back(std::move(node));
        begin += size;
    }
    return atoms;
}

inline Bytes Serialize(const AtomNode& node) {
    Bytes payload;
    if (node.container) {
        for (const AtomNode& child : node.children) {
            movie_reading_test::Append(payload, Serialize(child));
        }
    } else {
        payload = node.payload;
    }
    return movie_reading_test::Atom(node.type.c_str(), payload);
}

// The children of `parent` of that type, in order.
inline std::vector<AtomNode*> ChildrenOf(AtomNode& parent, const std::string& type) {
    std::vector<AtomNode*> found;
    for (AtomNode& child : parent.children) {
        if (child.type == type) {
            found.push_back(&child);
        }
    }
    return found;
}

// The first atom down a path of types from `parent` ("mdia/minf/stbl/stco"), or null.
inline AtomNode* Descend(AtomNode& parent, const std::string& path) {
    AtomNode* node = &parent;
    std::size_t from = 0;
    while (node != nullptr && from < path.size()) {
        const std::size_t slash = path.find('/', from);
        const std::string type =
            path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        const auto children = ChildrenOf(*node, type);
        node = children.empty() ? nullptr : children.front();
        from = slash == std::string::npos ? path.size() : slash + 1;
    }
    return node;
}

// A file split into the atoms before its moov (kept as bytes) and the moov as a tree. Changing
// the moov moves nothing before it, so the chunk offsets stay right.
struct MovieFileParts {
    Bytes beforeMovie;
    AtomNode movie;
    bool movieLast = false;  // nothing follows the moov, so it can change size
};

inline MovieFileParts SplitAtMovie(const Bytes& file) {
    MovieFileParts parts;
    std::size_t offset = 0;
    while (offset + 8 <= file.size()) {
        uint64_t size = Get32(file, offset);
        if (size == 1) {
            size = Get64(file, offset + 8);
        }
        if (std::string(reinterpret_cast<const char*>(&file[offset + 4]), 4) == "moov") {
            parts.beforeMovie.assign(file.begin(),
                                     file.begin() + static_cast<std::ptrdiff_t>(offset));
            auto atoms = ParseAtoms(file, offset, offset + size);
            parts.movieLast = offset + size == file.size();
            if (!atoms.empty()) {
                parts.movie = std::move(atoms.front());
            }
            return parts;
        }
        if (size < 8) {
            break;
        }
        offset += size;
    }
    ADD_FAILURE() << "no moov";
    return parts;
}

inline Bytes JoinParts(const MovieFileParts& parts) {
    EXPECT_TRUE(parts.movieLast) << "a changed moov must come last, as in ffmpeg's files";
    Bytes file = parts.beforeMovie;
    movie_reading_test::Append(file, Serialize(parts.movie));
    return file;
}

// The entries of a counted table (version/flags, count, entries of `words` 32-bit words).
inline std::vector<std::vector<uint32_t>> TableEntries(const AtomNode& table, std::size_t words,
                                                       std::size_t skip = 0) {
    std::vector<std::vector<uint32_t>> entries;
    const uint32_t count = Get32(table.payload, 4 + skip);
    for (uint32_t index = 0; index < count; ++index) {
        std::vector<uint32_t> entry;
        for (std::size_t word = 0; word < words; ++word) {
            entry.push_back(Get32(table.payload, 8 + skip + (index * words + word) * 4));
        }
        entries.push_back(entry);
    }
    return entries;
}

inline Bytes TablePayload(const std::vector<std::vector<uint32_t>>& entries, uint32_t head = 0) {
    Bytes payload;
    movie_reading_test::U32(payload, head);
    movie_reading_test::U32(payload, static_cast<uint32_t>(entries.size()));
    for (const auto& entry : entries) {
        for (uint32_t word : entry) {
            movie_reading_test::U32(payload, word);
        }
    }
    return payload;
}

// ---- The file's own headers --------------------------------------------------------------------

struct TrackHeaderFacts {
    uint32_t id = 0;
    uint32_t flags = 0;
    uint64_t duration = 0;                     // movie scale
    std::string handler;                       // mdia/hdlr subtype
    std::vector<std::vector<uint32_t>> edits;  // elst v0 entries as (duration, media time, rate)
};

struct MovieHeaderFacts {
    uint32_t timeScale = 0;
    uint64_t duration = 0;
    std::vector<TrackHeaderFacts> tracks;
};

inline MovieHeaderFacts HeadersOf(const fs::path& file) {
    MovieFileParts parts = SplitAtMovie(movie_reading_test::ReadFile(file));
    MovieHeaderFacts facts;
    const AtomNode* header = Descend(parts.movie, "mvhd");
    if (header == nullptr) {
        ADD_FAILURE() << "no mvhd in " << file;
        return facts;
    }
    const bool wide = header->payload[0] == 1;
    facts.timeScale = Get32(header->payload, wide ? 20 : 12);
    facts.duration = wide ? Get64(header->payload, 24) : Get32(header->payload, 16);
    for (AtomNode* trak : ChildrenOf(parts.movie, "trak")) {
        TrackHeaderFacts track;
        const AtomNode* tkhd = Descend(*trak, "tkhd");
        const bool wideTrack = tkhd->payload[0] == 1;
        track.flags = Get32(tkhd->payload, 0) & 0xFFFFFF;
        track.id = Get32(tkhd->payload, wideTrack ? 20 : 12);
        track.duration = wideTrack ? Get64(tkhd->payload, 28) : Get32(tkhd->payload, 20);
        const AtomNode* handler = Descend(*trak, "mdia/hdlr");
        track.handler.assign(reinterpret_cast<const char*>(&handler->payload[8]), 4);
        if (const AtomNode* edits = Descend(*trak, "edts/elst")) {
            EXPECT_EQ(edits->payload[0], 0) << "ffmpeg's small files have version 0 edits";
            track.edits = TableEntries(*edits, 3);
        }
        facts.tracks.push_back(track);
    }
    return facts;
}

// ---- Making the files --------------------------------------------------------------------------

// A file made from ffmpeg's files into the cache once, by `make`, under a name that changes with
// theirs (which change with ffmpeg's arguments).
inline fs::path DerivedFixture(const std::string& name, const std::vector<fs::path>& sources,
                               const std::function<Bytes()>& make) {
    std::string stem = "foreign-" + name;
    for (const fs::path& source : sources) {
        stem += "-of-" + source.stem().string();
    }
    const fs::path file = movie_reading_test::FixtureCache() / (stem + ".mov");
    if (fs::exists(file)) {
        return file;
    }
    const fs::path partial = fs::path(file.string() + "." + std::to_string(getpid()));
    movie_reading_test::WriteFile(partial, make());
    std::error_code ignored;
    fs::rename(partial, file, ignored);
    return file;
}

inline const char kPattern[] = "-f lavfi -i testsrc=size=160x120:rate=";

inline fs::path SimpleMjpeg(const std::string& size) {
    return movie_reading_test::FfmpegFixture(
        "foreign-mjpeg-" + size, "-f lavfi -i testsrc=size=" + size + ":rate=25 -t 1 -c:v mjpeg");
}

// Every stco of the movie as a co64 with the same offsets.
inline Bytes WithLargeChunkOffsets(const fs::path& source) {
    MovieFileParts parts = SplitAtMovie(movie_reading_test::ReadFile(source));
    for (AtomNode* trak : ChildrenOf(parts.movie, "trak")) {
        AtomNode* offsets = Descend(*trak, "mdia/minf/stbl/stco");
        if (offsets == nullptr) {
            continue;
        }
        std::vector<std::vector<uint32_t>> wide;
        for (const auto& entry : TableEntries(*offsets, 1)) {
            wide.push_back({0, entry[0]});
        }
        offsets->type = "co64";
        offsets->payload = TablePayload(wide);
    }
    return JoinParts(parts);
}

// The first track's edit list replaced: its first `firstStretch` movie units, then an empty edit of
// `gap`, then the rest of the media; the headers' durations grow by the gap.
inline Bytes WithAnEmptyEditInTheMiddle(const fs::path& source, uint32_t firstStretch,
                                        uint32_t gap) {
    MovieFileParts parts = SplitAtMovie(movie_reading_test::ReadFile(source));
    AtomNode& trak = *ChildrenOf(parts.movie, "trak").front();
    AtomNode& mvhd = *Descend(parts.movie, "mvhd");
    const uint32_t movieScale = Get32(mvhd.payload, 12);
    const uint32_t movieDuration = Get32(mvhd.payload, 16);
    const AtomNode& mdhd = *Descend(trak, "mdia/mdhd");
    const uint32_t mediaScale = Get32(mdhd.payload, 12);
    const uint32_t mediaSplit =
        static_cast<uint32_t>(uint64_t{firstStretch} * mediaScale / movieScale);
    AtomNode* elst = Descend(trak, "edts/elst");
    if (elst == nullptr) {
        ADD_FAILURE() << "ffmpeg writes edit lists into mov files";
        return {};
    }
    elst->payload = TablePayload({{firstStretch, 0, 0x10000},
                                  {gap, 0xFFFFFFFF, 0x10000},
                                  {movieDuration - firstStretch, mediaSplit, 0x10000}});
    Put32(mvhd.payload, 16, movieDuration + gap);
    AtomNode& tkhd = *Descend(trak, "tkhd");
    Put32(tkhd.payload, 20, Get32(tkhd.payload, 20) + gap);
    return JoinParts(parts);
}

// The first track's edit list replaced by `edits` (duration, media time, rate: elst version 0
// entries), the track's and the movie's durations made their sum. ffmpeg writes no edit of a
// rate other than 1 and no dwell.
inline Bytes WithEditList(const fs::path& source, const std::vector<std::vector<uint32_t>>& edits) {
    MovieFileParts parts = SplitAtMovie(movie_reading_test::ReadFile(source));
    AtomNode& trak = *ChildrenOf(parts.movie, "trak").front();
    AtomNode* elst = Descend(trak, "edts/elst");
    if (elst == nullptr) {
        ADD_FAILURE() << "ffmpeg writes edit lists into mov files";
        return {};
    }
    elst->payload = TablePayload(edits);
    uint32_t duration = 0;
    for (const auto& edit : edits) {
        duration += edit[0];
    }
    Put32(Descend(parts.movie, "mvhd")->payload, 16, duration);
    Put32(Descend(trak, "tkhd")->payload, 20, duration);
    return JoinParts(parts);
}

// One track holding the samples of two ffmpeg files of the same codec and rate but different
// sizes, one sample description each: the first file's track, then the second's samples, whose
// mdat is appended after the first's.
inline Bytes WithTwoSampleDescriptions(const fs::path& first, const fs::path& second) {
    MovieFileParts one = SplitAtMovie(movie_reading_test::ReadFile(first));
    const Bytes secondFile = movie_reading_test::ReadFile(second);
    MovieFileParts two = SplitAtMovie(secondFile);
    // The second file's atoms before its moov go after the first's, so its offsets move by the
    // first's length.
    const uint32_t shift = static_cast<uint32_t>(one.beforeMovie.size());
    movie_reading_test::Append(one.beforeMovie, two.beforeMovie);

    AtomNode& stbl = *Descend(*ChildrenOf(one.movie, "trak").front(), "mdia/minf/stbl");
    AtomNode& otherTrak = *ChildrenOf(two.movie, "trak").front();
    AtomNode& otherStbl = *Descend(otherTrak, "mdia/minf/stbl");

    AtomNode& stsd = *Descend(stbl, "stsd");
    const AtomNode& otherStsd = *Descend(otherStbl, "stsd");
    movie_reading_test::Append(stsd.payload,
                               Bytes(otherStsd.payload.begin() + 8, otherStsd.payload.end()));
    Put32(stsd.payload, 4, 2);

    auto join = [](AtomNode& into, const AtomNode& from, std::size_t words,
                   const std::function<void(std::vector<uint32_t>&)>& change) {
        auto entries = TableEntries(into, words);
        for (auto entry : TableEntries(from, words)) {
            change(entry);
            entries.push_back(entry);
        }
        into.payload = TablePayload(entries);
    };
    const uint32_t chunks = Get32(Descend(stbl, "stco")->payload, 4);
    join(*Descend(stbl, "stts"), *Descend(otherStbl, "stts"), 2, [](auto&) {});
    join(*Descend(stbl, "stsc"), *Descend(otherStbl, "stsc"), 3, [chunks](auto& entry) {
        entry[0] += chunks;
        entry[2] = 2;
    });
    join(*Descend(stbl, "stco"), *Descend(otherStbl, "stco"), 1,
         [shift](auto& entry) { entry[0] += shift; });
    // stsz: uniform size 0, then a size a sample.
    AtomNode& stsz = *Descend(stbl, "stsz");
    const AtomNode& otherStsz = *Descend(otherStbl, "stsz");
    EXPECT_EQ(Get32(stsz.payload, 4), 0u);
    EXPECT_EQ(Get32(otherStsz.payload, 4), 0u);
    const uint32_t samples = Get32(stsz.payload, 8) + Get32(otherStsz.payload, 8);
    movie_reading_test::Append(stsz.payload,
                               Bytes(otherStsz.payload.begin() + 12, otherStsz.payload.end()));
    Put32(stsz.payload, 8, samples);

    // The durations add up: media, track, edit and movie.
    AtomNode& mdhd = *Descend(*ChildrenOf(one.movie, "trak").front(), "mdia/mdhd");
    const AtomNode& otherMdhd = *Descend(otherTrak, "mdia/mdhd");
    EXPECT_EQ(Get32(mdhd.payload, 12), Get32(otherMdhd.payload, 12)) << "one media scale";
    Put32(mdhd.payload, 16, Get32(mdhd.payload, 16) + Get32(otherMdhd.payload, 16));
    AtomNode& mvhd = *Descend(one.movie, "mvhd");
    const uint32_t added = Get32(Descend(two.movie, "mvhd")->payload, 16);
    Put32(mvhd.payload, 16, Get32(mvhd.payload, 16) + added);
    AtomNode& tkhd = *Descend(*ChildrenOf(one.movie, "trak").front(), "tkhd");
    Put32(tkhd.payload, 20, Get32(tkhd.payload, 20) + added);
    if (AtomNode* elst = Descend(*ChildrenOf(one.movie, "trak").front(), "edts/elst")) {
        auto edits = TableEntries(*elst, 3);
        EXPECT_EQ(edits.size(), 1u);
        edits.front()[0] += added;
        elst->payload = TablePayload(edits);
    }
    return JoinParts(one);
}

// A cslg (composition to decode shift, least and greatest offsets, composition start and end)
// after the video track's ctts, as QuickTime writes one for frames whose offsets can be negative.
inline Bytes WithCompositionShift(const fs::path& source) {
    MovieFileParts parts = SplitAtMovie(movie_reading_test::ReadFile(source));
    AtomNode& stbl = *Descend(*ChildrenOf(parts.movie, "trak").front(), "mdia/minf/stbl");
    const AtomNode& ctts = *Descend(stbl, "ctts");
    int32_t least = 0;
    int32_t greatest = 0;
    for (const auto& entry : TableEntries(ctts, 2)) {
        least = std::min(least, static_cast<int32_t>(entry[1]));
        greatest = std::max(greatest, static_cast<int32_t>(entry[1]));
    }
    const uint32_t mediaDuration =
        Get32(Descend(*ChildrenOf(parts.movie, "trak").front(), "mdia/mdhd")->payload, 16);
    Bytes payload;
    for (uint32_t word : {0u, static_cast<uint32_t>(-least), static_cast<uint32_t>(least),
                          static_cast<uint32_t>(greatest), 0u, mediaDuration}) {
        movie_reading_test::U32(payload, word);
    }
    AtomNode cslg;
    cslg.type = "cslg";
    cslg.payload = payload;
    for (auto at = stbl.children.begin(); at != stbl.children.end(); ++at) {
        if (at->type == "ctts") {
            stbl.children.insert(at + 1, cslg);
            break;
        }
    }
    return JoinParts(parts);
}

// How the frames the engine steps through relate to the frames ffprobe decodes.
enum class StepOracle {
    ffprobeFrames,  // the same frames at the same times
    // The edit starts inside a frame: QuickTime shows that frame from the edit's start for the
    // rest of its span, where FFmpeg drops it and moves the next frame to 0. FFmpeg's plain
    // reading of the edit (-advanced_editlist 0) keeps every frame, shifted by the edit's start.
    clippedFrameFirst,
    // The file is the source's with an empty edit in the middle: the source's frames, those
    // from `gapAt` on moved later by `gap`.
    sourceFramesWithGap,
};

struct ForeignFile {
    ForeignFile(const char* fileName, std::function<fs::path()> making,
                std::vector<std::string> kinds, std::vector<std::string> handlerTypes,
                StepOracle stepOracle = StepOracle::ffprobeFrames)
        : name(fileName),
          make(std::move(making)),
          streamKinds(std::move(kinds)),
          handlers(std::move(handlerTypes)),
          oracle(stepOracle) {}

    // Made with an encoder ffmpeg may have been built without.
    ForeignFile Needing(const char* ffmpegEncoder) const {
        ForeignFile changed = *this;
        changed.encoder = ffmpegEncoder;
        return changed;
    }

    // The file is `before` with an empty edit of `length` at `at`.
    ForeignFile WithGap(std::function<fs::path()> before, int64_t at, int64_t length) const {
        ForeignFile changed = *this;
        changed.oracle = StepOracle::sourceFramesWithGap;
        changed.source = std::move(before);
        changed.gapAt = at;
        changed.gap = length;
        return changed;
    }

    const char* name;
    std::function<fs::path()> make;
    // ffprobe's codec_type of each stream, in track order, with "data" for time code.
    std::vector<std::string> streamKinds;
    // The handler of each track.
    std::vector<std::string> handlers;
    StepOracle oracle;
    std::function<fs::path()> source;  // sourceFramesWithGap: the file before the change
    int64_t gapAt = 0;
    int64_t gap = 0;
    std::string encoder;  // empty: ffmpeg's own encoders
};

// Whether ffmpeg has that encoder, asked once.
inline bool FfmpegHasEncoder(const std::string& name) {
    static std::map<std::string, bool> known;
    const auto found = known.find(name);
    if (found != known.end()) {
        return found->second;
    }
    int status = 0;
    const std::string list =
        movie_reading_test::RunCommand("ffmpeg -hide_banner -encoders 2>/dev/null", &status);
    return known[name] = list.find(" " + name + " ") != std::string::npos;
}

inline void PrintTo(const ForeignFile& file, std::ostream* out) {
    *out << file.name;
}

inline fs::path Ffmpeg(const std::string& name, const std::string& arguments,
                       const std::string& extension) {
    return movie_reading_test::FfmpegFixture("foreign-" + name, arguments, extension);
}

inline fs::path H264WithSound() {
    return Ffmpeg("h264-bframes-aac-25fps",
                  std::string(kPattern) +
                      "25 -f lavfi -i sine=sample_rate=44100 -t 2 -c:v libx264 -bf 2 -g 12 "
                      "-c:a aac",
                  ".mp4");
}

inline fs::path RawVideo() {
    return Ffmpeg("rawvideo-5fps",
                  "-f lavfi -i testsrc=size=80x60:rate=5 -t 2 -c:v rawvideo -pix_fmt rgb24",
                  ".mov");
}

inline fs::path SubtitleFile() {
    const fs::path file = movie_reading_test::FixtureCache() / "foreign-two-lines.srt";
    if (!fs::exists(file)) {
        const std::string text =
            "1\n00:00:00,000 --> 00:00:00,800\nHello\n\n2\n00:00:01,000 --> 00:00:01,500\nWorld\n";
        const fs::path partial = fs::path(file.string() + "." + std::to_string(getpid()));
        movie_reading_test::WriteFile(partial, Bytes(text.begin(), text.end()));
        std::error_code ignored;
        fs::rename(partial, file, ignored);
    }
    return file;
}

// The table every property is checked over.
inline const std::vector<ForeignFile>& ForeignFiles() {
    static const std::vector<ForeignFile> files = {
        ForeignFile("h264 with B-frames and aac, 25 fps, mp4", H264WithSound, {"video", "audio"},
                    {"vide", "soun"})
            .Needing("libx264"),
        ForeignFile("h264 with B-frames, 29.97 fps, time code and title, mov",
                    [] {
                        return Ffmpeg(
                            "h264-2997-timecode-title",
                            std::string(kPattern) +
                                "30000/1001 -t 2 -c:v libx264 -bf 2 -g 10 -timecode 01:00:00:00 "
                                "-metadata title=Hello",
                            ".mov");
                    },
                    {"video", "data"}, {"vide", "tmcd"})
            .Needing("libx264"),
        {"mpeg4 with B-frames and pcm, 24 fps, mov",
         [] {
             return Ffmpeg("mpeg4-bframes-pcm-24fps",
                           std::string(kPattern) +
                               "24 -f lavfi -i sine=sample_rate=8000 -t 2 -c:v mpeg4 -bf 2 -g 6 "
                               "-c:a pcm_s16le",
                           ".mov");
         },
         {"video", "audio"},
         {"vide", "soun"}},
        {"mpeg4 with B-frames and aac in an edit list, 29.97 fps, mov",
         [] {
             return Ffmpeg("mpeg4-aac-editlist-2997",
                           std::string(kPattern) +
                               "30000/1001 -f lavfi -i sine=sample_rate=22050 -t 2 -c:v mpeg4 "
                               "-bf 1 -c:a aac -use_editlist 1",
                           ".mov");
         },
         {"video", "audio"},
         {"vide", "soun"}},
        ForeignFile("h264 with a B-frame pyramid, 23.976 fps, mov",
                    [] {
                        return Ffmpeg("h264-b-pyramid-23976",
                                      std::string(kPattern) +
                                          "24000/1001 -t 2 -c:v libx264 -bf 3 -x264opts "
                                          "b-pyramid=normal -video_track_timescale 24000",
                                      ".mov");
                    },
                    {"video"}, {"vide"})
            .Needing("libx264"),
        {"mpeg4 and 48 kHz aac, the movie first, mp4",
         [] {
             return Ffmpeg("mpeg4-aac-movie-first",
                           std::string(kPattern) +
                               "30 -f lavfi -i sine=sample_rate=48000 -t 2 -c:v mpeg4 -bf 2 "
                               "-c:a aac -movflags +faststart",
                           ".mp4");
         },
         {"video", "audio"},
         {"vide", "soun"}},
        {"mjpeg with mov_text and title, 30 fps, mp4",
         [] {
             return Ffmpeg("mjpeg-text-title-30fps",
                           std::string(kPattern) + "30 -i '" + SubtitleFile().string() +
                               "' -t 2 -c:v mjpeg -c:s mov_text -metadata title=Hello",
                           ".mp4");
         },
         {"video", "subtitle"},
         {"vide", "sbtl"}},
        {"mjpeg with a QuickTime text track, 30 fps, mov",
         [] {
             return Ffmpeg("mjpeg-quicktime-text-30fps",
                           std::string(kPattern) + "30 -i '" + SubtitleFile().string() +
                               "' -t 2 -c:v mjpeg -c:s mov_text",
                           ".mov");
         },
         {"video", "subtitle"},
         {"vide", "text"}},
        {"mjpeg with QuickTime metadata keys as cameras write them, mov",
         [] {
             return Ffmpeg("mjpeg-metadata-keys",
                           std::string(kPattern) +
                               "30 -t 1 -c:v mjpeg -movflags use_metadata_tags "
                               "-metadata com.apple.quicktime.make=Camera -metadata title=Hello",
                           ".mov");
         },
         {"video"},
         {"vide"}},
        {"rawvideo, 5 fps, mov", RawVideo, {"video"}, {"vide"}},
        {"rawvideo after an empty edit, with pcm, mov",
         [] {
             return Ffmpeg("rawvideo-after-an-empty-edit",
                           "-itsoffset 0.5 -i '" + RawVideo().string() +
                               "' -f lavfi -i sine=sample_rate=8000 -t 2 -map 0 -map 1 -c:v copy "
                               "-c:a pcm_s16le",
                           ".mov");
         },
         {"video", "audio"},
         {"vide", "soun"}},
        {"mpeg4 in a movie time scale of 600, mov",
         [] {
             return Ffmpeg(
                 "mpeg4-movie-scale-600",
                 std::string(kPattern) + "30000/1001 -t 2 -c:v mpeg4 -bf 1 -movie_timescale 600",
                 ".mov");
         },
         {"video"},
         {"vide"}},
        ForeignFile("h264 with B-frames and no edit list, mp4",
                    [] {
                        return Ffmpeg("h264-no-edit-list",
                                      std::string(kPattern) +
                                          "25 -t 2 -c:v libx264 -bf 2 -g 12 -use_editlist 0",
                                      ".mp4");
                    },
                    {"video"}, {"vide"})
            .Needing("libx264"),
        ForeignFile("h264 with negative composition offsets, mp4",
                    [] {
                        return Ffmpeg(
                            "h264-negative-cts",
                            std::string(kPattern) +
                                "25 -t 2 -c:v libx264 -bf 2 -g 12 -movflags negative_cts_offsets",
                            ".mp4");
                    },
                    {"video"}, {"vide"})
            .Needing("libx264"),
        {"two video tracks, the second disabled, mov",
         [] {
             return Ffmpeg("two-video-tracks",
                           std::string(kPattern) +
                               "25 -f lavfi -i testsrc=size=80x60:rate=10 -t 1 -map 0 -map 1 "
                               "-c:v mjpeg",
                           ".mov");
         },
         {"video", "video"},
         {"vide", "vide"}},
        ForeignFile(
            "h264 cut inside a frame, mp4",
            [] {
                return Ffmpeg("h264-cut-inside-a-frame",
                              "-ss 0.53 -i '" + H264WithSound().string() + "' -c copy", ".mp4");
            },
            {"video", "audio"}, {"vide", "soun"}, StepOracle::clippedFrameFirst)
            .Needing("libx264"),
        {"64-bit chunk offsets",
         [] {
             const fs::path source = Ffmpeg(
                 "co64-source",
                 std::string(kPattern) +
                     "24 -f lavfi -i sine=sample_rate=8000 -t 1 -c:v mpeg4 -bf 2 -c:a pcm_s16be",
                 ".mov");
             return DerivedFixture("co64", {source},
                                   [source] { return WithLargeChunkOffsets(source); });
         },
         {"video", "audio"},
         {"vide", "soun"}},
        ForeignFile("an empty edit in the middle",
                    [] {
                        const fs::path source = SimpleMjpeg("160x120");
                        return DerivedFixture("empty-edit-in-the-middle", {source}, [source] {
                            return WithAnEmptyEditInTheMiddle(source, 400, 300);
                        });
                    },
                    {"video"}, {"vide"})
            .WithGap([] { return SimpleMjpeg("160x120"); }, 400, 300),
        {"two sample descriptions in one track",
         [] {
             const fs::path first = SimpleMjpeg("160x120");
             const fs::path second = SimpleMjpeg("80x60");
             return DerivedFixture("two-sample-descriptions", {first, second}, [first, second] {
                 return WithTwoSampleDescriptions(first, second);
             });
         },
         {"video"},
         {"vide"}},
        ForeignFile("a composition shift atom",
                    [] {
                        const fs::path source = Ffmpeg(
                            "composition-shift-source",
                            std::string(kPattern) +
                                "25 -t 2 -c:v libx264 -bf 2 -g 12 -movflags negative_cts_offsets",
                            ".mov");
                        return DerivedFixture("composition-shift", {source},
                                              [source] { return WithCompositionShift(source); });
                    },
                    {"video"}, {"vide"})
            .Needing("libx264"),
    };
    return files;
}

// A name for a parameterised test: the letters and digits of the file's name.
inline std::string TestNameOf(const ForeignFile& file) {
    std::string name;
    for (const char* p = file.name; *p != '\0'; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

// ---- What ffprobe reads ------------------------------------------------------------------------

struct ProbedFrame {
    double start = 0;  // seconds
};

// The frames ffprobe decodes from the file's first video stream, in display order.
inline std::vector<ProbedFrame> DecodedFrames(const fs::path& file,
                                              const std::string& options = "") {
    std::vector<ProbedFrame> frames;
    for (const auto& record : movie_reading_test::Probe(file, "frame", "best_effort_timestamp_time",
                                                        options + " -select_streams v:0")) {
        const auto time = record.find("best_effort_timestamp_time");
        if (time != record.end()) {
            frames.push_back({std::stod(time->second)});
        }
    }
    return frames;
}

// The file's length and metadata as ffprobe reads them: every tag but those of the file type
// atom, which a writer makes its own.
inline movie_reading_test::ProbeRecord LengthAndMetadata(const fs::path& file,
                                                         const std::string& options = "") {
    const auto records = movie_reading_test::Probe(file, "format", "duration:format_tags", options);
    if (records.size() != 1) {
        ADD_FAILURE() << "ffprobe gives " << records.size() << " formats for " << file;
        return {};
    }
    movie_reading_test::ProbeRecord record = records.front();
    for (const char* fileType : {"tag:major_brand", "tag:minor_version", "tag:compatible_brands"}) {
        record.erase(fileType);
    }
    return record;
}

// The number of frames ffmpeg decodes from each stream, by counting them.
inline std::vector<std::string> DecodedFrameCounts(const fs::path& file,
                                                   const std::string& options = "") {
    std::vector<std::string> counts;
    for (const auto& record :
         movie_reading_test::Probe(file, "stream", "nb_read_frames", options + " -count_frames")) {
        counts.push_back(record.count("nb_read_frames") ? record.at("nb_read_frames") : "");
    }
    return counts;
}

// The display times of the frames, in movie time, by the file's oracle.
inline std::vector<int64_t> OracleTimes(const ForeignFile& file, const fs::path& path,
                                        int64_t movieScale) {
    const auto inMovieTime = [movieScale](double seconds) {
        return static_cast<int64_t>(std::llround(seconds * static_cast<double>(movieScale)));
    };
    std::vector<int64_t> times;
    if (file.oracle == StepOracle::sourceFramesWithGap) {
        for (const ProbedFrame& frame : DecodedFrames(file.source())) {
            const int64_t time = inMovieTime(frame.start);
            times.push_back(time < file.gapAt ? time : time + file.gap);
        }
        return times;
    }
    if (file.oracle == StepOracle::clippedFrameFirst) {
        // From the last frame starting by the edit's start, which shows from 0.
        for (const ProbedFrame& frame : DecodedFrames(path, "-advanced_editlist 0")) {
            const int64_t time = inMovieTime(frame.start);
            if (time <= 0) {
                times.assign(1, 0);
            } else {
                times.push_back(time);
            }
        }
        return times;
    }
    for (const ProbedFrame& frame : DecodedFrames(path)) {
        times.push_back(inMovieTime(frame.start));
    }
    return times;
}

// The frames the engine should step through, in movie time. A track plays for its duration
// only: without an edit list that is the header's, and B-frames whose display times lie past it
// are not shown, as in QuickTime, though FFmpeg shows them.
inline std::vector<int64_t> ExpectedStepTimes(const ForeignFile& file, const fs::path& path,
                                              int64_t movieScale) {
    std::vector<int64_t> times = OracleTimes(file, path, movieScale);
    const MovieHeaderFacts headers = HeadersOf(path);
    for (const TrackHeaderFacts& track : headers.tracks) {
        if (track.handler == "vide" && (track.flags & 1) != 0) {
            const auto end = static_cast<int64_t>(track.duration);
            times.erase(std::remove_if(times.begin(), times.end(),
                                       [end](int64_t time) { return time >= end; }),
                        times.end());
            break;
        }
    }
    return times;
}

// The display times of the key frames, in movie time, read as the file's frames are: from
// ffprobe's packets that FFmpeg does not drop, with a key frame that shows at the edit's start
// counted from there.
inline std::vector<int64_t> ExpectedKeyFrameTimes(const ForeignFile& file, const fs::path& path,
                                                  int64_t movieScale) {
    const bool plainEdits = file.oracle == StepOracle::clippedFrameFirst;
    const bool fromSource = file.oracle == StepOracle::sourceFramesWithGap;
    const auto packets = movie_reading_test::Probe(
        fromSource ? file.source() : path, "packet", "pts_time,flags",
        std::string(plainEdits ? "-advanced_editlist 0" : "") + " -select_streams v:0");
    struct Packet {
        int64_t time;
        bool key;
    };
    std::vector<Packet> shown;
    for (const auto& packet : packets) {
        const std::string flags = packet.at("flags");
        if (flags.find('D') == std::string::npos) {
            const double seconds = std::stod(packet.at("pts_time"));
            shown.push_back(
                {static_cast<int64_t>(std::llround(seconds * static_cast<double>(movieScale))),
                 flags.find('K') != std::string::npos});
        }
    }
    std::optional<int64_t> showingAtZero;
    for (const Packet& packet : shown) {
        if (packet.time <= 0 && (!showingAtZero || packet.time > *showingAtZero)) {
            showingAtZero = packet.time;
        }
    }
    std::vector<int64_t> times;
    for (const Packet& packet : shown) {
        if (!packet.key || (packet.time <= 0 && packet.time != showingAtZero)) {
            continue;
        }
        const int64_t time = std::max<int64_t>(packet.time, 0);
        times.push_back(fromSource && time >= file.gapAt ? time + file.gap : time);
    }
    std::sort(times.begin(), times.end());
    const MovieHeaderFacts headers = HeadersOf(path);
    for (const TrackHeaderFacts& track : headers.tracks) {
        if (track.handler == "vide" && (track.flags & 1) != 0) {
            const auto end = static_cast<int64_t>(track.duration);
            times.erase(std::remove_if(times.begin(), times.end(),
                                       [end](int64_t time) { return time >= end; }),
                        times.end());
            break;
        }
    }
    return times;
}

}  // namespace foreign_test
