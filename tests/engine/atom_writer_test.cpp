#include "platform/engine/base/atom_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "engine/movie_file_fixtures.h"
#include "platform/engine/files/movie_atom_writers.h"
#include "platform/engine/files/save_plan.h"

namespace {

using engine::AtomWriter;
using engine::FourCC;
using engine::ScopedAtom;
using movie_files_test::AtomsIn;
using movie_files_test::BuildMovie;
using movie_files_test::FindAtom;
using movie_files_test::ReadU32;
using movie_files_test::VideoTrack;

TEST(AtomWriter, WritesBigEndianNumbersAndFourCharacterCodes) {
    AtomWriter writer;
    writer.WriteU8(0x01);
    writer.WriteU16(0x0203);
    writer.WriteU32(0x04050607);
    writer.WriteU64(0x08090A0B0C0D0E0Full);
    writer.WriteI16(-2);
    writer.WriteFourCharCode(FourCC("moov"));
    const std::vector<uint8_t> expected = {1,  2,  3,  4,  5,    6,    7,   8,   9,   10, 11,
                                           12, 13, 14, 15, 0xFF, 0xFE, 'm', 'o', 'o', 'v'};
    EXPECT_EQ(writer.Bytes(), expected);
}

TEST(AtomWriter, FillsInTheSizesOfNestedAtomsWhenTheyClose) {
    AtomWriter writer;
    {
        ScopedAtom outer(writer, FourCC("moov"));
        {
            ScopedAtom header(writer, FourCC("mvhd"), 1, 0x000203);
            writer.WriteU32(7);
        }
        ScopedAtom empty(writer, FourCC("udta"));
    }
    const std::vector<uint8_t>& bytes = writer.Bytes();
    ASSERT_EQ(bytes.size(), 8u + 16u + 8u);
    EXPECT_EQ(ReadU32(bytes, 0), 32u);
    EXPECT_EQ(ReadU32(bytes, 8), 16u);
    EXPECT_EQ(ReadU32(bytes, 16), 0x01000203u);  // version 1, flags
    EXPECT_EQ(ReadU32(bytes, 24), 8u);
    EXPECT_EQ(ReadU32(bytes, 28), FourCC("udta"));
    EXPECT_FALSE(writer.Failed());

    AtomWriter broken;
    broken.EndAtom(4);
    EXPECT_TRUE(broken.Failed());
}

TEST(AtomWriter, PascalFieldsAreCutOnCharactersAndPadded) {
    struct Case {
        const char* text;
        std::size_t field;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"ab", 4, {2, 'a', 'b', 0, 0}},
        {"abcdef", 3, {3, 'a', 'b', 'c'}},
        // "é" is two bytes: a cut in its middle drops it whole.
        {"a\xC3\xA9", 2, {1, 'a', 0}},
        {"", 1, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        AtomWriter writer;
        writer.WritePascalField(c.text, c.field);
        EXPECT_EQ(writer.Bytes(), c.expected);
    }
}

TEST(AtomWriter, SixtyFourBitsOnlyForValuesBeyondThirtyTwo) {
    EXPECT_FALSE(engine::NeedsSixtyFourBits(uint64_t{std::numeric_limits<uint32_t>::max()}));
    EXPECT_TRUE(engine::NeedsSixtyFourBits(uint64_t{std::numeric_limits<uint32_t>::max()} + 1));
    EXPECT_FALSE(engine::NeedsSixtyFourBits(int64_t{-1}));
    EXPECT_FALSE(engine::NeedsSixtyFourBits(int64_t{std::numeric_limits<int32_t>::min()}));
    EXPECT_TRUE(engine::NeedsSixtyFourBits(int64_t{std::numeric_limits<int32_t>::max()} + 1));
}

// The version of each header atom and the chunk offset atom, as a save of the movie writes them.
struct HeaderVersions {
    uint8_t movieHeader;
    uint8_t trackHeader;
    uint8_t mediaHeader;
    OSType chunkOffsets;
};

HeaderVersions VersionsWritten(const MovieRecord& movie, uint64_t movieDataStart) {
    engine::SavePlan plan;
    EXPECT_EQ(engine::PlanSave(movie, {}, "/nowhere/movie.mov", &plan), noErr);
    std::vector<uint8_t> atom;
    EXPECT_EQ(engine::BuildMovieAtom(movie, plan, movieDataStart, &atom), noErr);
    const auto version = [&](std::vector<OSType> path) -> uint8_t {
        const auto found = FindAtom(atom, path);
        EXPECT_TRUE(found.has_value());
        return found ? atom[found->offset + 8] : 0xFF;
    };
    const OSType moov = FourCC("moov"), trak = FourCC("trak"), mdia = FourCC("mdia"),
                 minf = FourCC("minf"), stbl = FourCC("stbl");
    const auto offsets = AtomsIn(atom, 0, atom.size());
    EXPECT_EQ(offsets.size(), 1u);
    const bool wide = FindAtom(atom, {moov, trak, mdia, minf, stbl, FourCC("co64")}).has_value();
    return {version({moov, FourCC("mvhd")}), version({moov, trak, FourCC("tkhd")}),
            version({moov, trak, mdia, FourCC("mdhd")}), wide ? FourCC("co64") : FourCC("stco")};
}

TEST(MovieAtom, ChoosesVersionOneAndWideOffsetsOnlyWhereAValueNeedsThem) {
    auto movie = BuildMovie({"one track", 600, {VideoTrack(3)}});
    ASSERT_NE(movie, nullptr);
    MovieRecord& record = *engine::FindLiveMovie(movie.get());
    TrackRecord& track = *record.tracks.front();
    MediaRecord& media = *track.media;
    constexpr uint64_t kBeyond32Bits = uint64_t{1} << 33;

    struct Case {
        const char* what;
        uint64_t movieCreation;
        uint64_t trackModification;
        int64_t mediaDuration;
        uint64_t movieDataStart;
        HeaderVersions expected;
    };
    const Case cases[] = {
        {"all small", 100, 100, 60, 40, {0, 0, 0, FourCC("stco")}},
        {"movie date", kBeyond32Bits, 100, 60, 40, {1, 0, 0, FourCC("stco")}},
        {"track date", 100, kBeyond32Bits, 60, 40, {0, 1, 0, FourCC("stco")}},
        {"media duration", 100, 100, int64_t{kBeyond32Bits}, 40, {0, 0, 1, FourCC("stco")}},
        {"data past 4 GB", 100, 100, 60, kBeyond32Bits, {0, 0, 0, FourCC("co64")}},
    };
    const int64_t savedDuration = media.duration;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        record.creationTime = c.movieCreation;
        track.modificationTime = c.trackModification;
        media.duration = c.mediaDuration;
        const HeaderVersions written = VersionsWritten(record, c.movieDataStart);
        EXPECT_EQ(written.movieHeader, c.expected.movieHeader);
        EXPECT_EQ(written.trackHeader, c.expected.trackHeader);
        EXPECT_EQ(written.mediaHeader, c.expected.mediaHeader);
        EXPECT_EQ(written.chunkOffsets, c.expected.chunkOffsets);
    }
    media.duration = savedDuration;
}

}  // namespace
