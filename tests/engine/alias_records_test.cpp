#include "platform/engine/model/alias_records.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"

namespace {

using engine::AliasRecordFields;
using engine::MakeAliasRecord;
using engine::ParseAliasRecord;

uint16_t U16At(const std::vector<uint8_t>& bytes, std::size_t offset) {
    return static_cast<uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

std::string PascalAt(const std::vector<uint8_t>& bytes, std::size_t offset) {
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(offset) + 1,
                       bytes.begin() + static_cast<std::ptrdiff_t>(offset) + 1 + bytes[offset]);
}

TEST(AliasRecord, HasTheLayoutOtherReadersFollow) {
    const std::vector<uint8_t> record =
        MakeAliasRecord("/proj/edit/movie.mov", "/proj/media/clip.mov");
    const std::string absolute = std::string(engine::kAliasVolumeName) + ":proj:media:clip.mov";
    const std::size_t padded = absolute.size() + absolute.size() % 2;
    ASSERT_EQ(record.size(), 150 + 4 + padded + 4);
    EXPECT_EQ(U16At(record, 4), record.size());  // record size
    EXPECT_EQ(U16At(record, 6), 2);              // version
    EXPECT_EQ(U16At(record, 8), 0);              // a file
    EXPECT_EQ(PascalAt(record, 10), engine::kAliasVolumeName);
    EXPECT_EQ(U16At(record, 42), 0x482B);  // 'H+'
    EXPECT_EQ(PascalAt(record, 50), "clip.mov");
    EXPECT_EQ(U16At(record, 130), 2);  // nlvlFrom: up from edit to proj
    EXPECT_EQ(U16At(record, 132), 2);  // nlvlTo: media, clip.mov
    EXPECT_EQ(U16At(record, 150), 2);  // tag 2: the absolute path
    EXPECT_EQ(U16At(record, 152), absolute.size());
    EXPECT_EQ(std::string(record.begin() + 154,
                          record.begin() + 154 + static_cast<std::ptrdiff_t>(absolute.size())),
              absolute);
    const std::size_t end = 154 + padded;
    EXPECT_EQ(U16At(record, end), 0xFFFF);
    EXPECT_EQ(U16At(record, end + 2), 0);
}

TEST(AliasRecord, RelativeLevelsCountFromTheMoviesFolderToTheCommonOne) {
    struct Case {
        const char* movie;
        const char* media;
        int16_t from;
        int16_t to;
    };
    const Case cases[] = {
        {"/a/movie.mov", "/a/clip.mov", 1, 1},
        {"/proj/edit/movie.mov", "/proj/media/clip.mov", 2, 2},
        {"/a/movie.mov", "/a/b/c/clip.mov", 1, 3},
        {"/a/b/c/movie.mov", "/a/clip.mov", 3, 1},
        {"/movie.mov", "/x/clip.mov", 1, 2},
        {"/x/y/movie.mov", "/clip.mov", 3, 1},
        // A folder named like the file: only folders count as common.
        {"/a/clip.mov/movie.mov", "/a/clip.mov", 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.movie) + " -> " + c.media);
        const std::vector<uint8_t> record = MakeAliasRecord(c.movie, c.media);
        const std::optional<AliasRecordFields> fields =
            ParseAliasRecord(record.data(), record.size());
        ASSERT_TRUE(fields.has_value());
        EXPECT_EQ(fields->levelsFrom, c.from);
        EXPECT_EQ(fields->levelsTo, c.to);
        ASSERT_TRUE(fields->absolutePath.has_value());
        EXPECT_EQ(*fields->absolutePath, c.media);
        EXPECT_EQ(engine::RelativeAliasPath(*fields, c.movie), std::optional<std::string>(c.media));
    }
}

TEST(AliasRecord, TheRelativeRouteMovesWithTheFolders) {
    const std::vector<uint8_t> record =
        MakeAliasRecord("/old/proj/edit/movie.mov", "/old/proj/media/clip.mov");
    const auto fields = ParseAliasRecord(record.data(), record.size());
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(engine::RelativeAliasPath(*fields, "/new/place/edit/movie.mov"),
              std::optional<std::string>("/new/place/media/clip.mov"));
    // Too few folders above the movie to climb.
    EXPECT_EQ(engine::RelativeAliasPath(*fields, "/movie.mov"), std::nullopt);
}

TEST(AliasRecord, NamesWithColonsAndLongNamesComeBackWhole) {
    const std::string longName(100, 'n');
    const char* const media[] = {"/a/b:c/clip:1.mov", "/a/\xC3\xA9t\xC3\xA9/clip.mov", nullptr};
    std::vector<std::string> paths(media, media + 2);
    paths.push_back("/a/" + longName + ".mov");
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> record = MakeAliasRecord("/a/movie.mov", path);
        const auto fields = ParseAliasRecord(record.data(), record.size());
        ASSERT_TRUE(fields.has_value());
        EXPECT_EQ(fields->absolutePath, std::optional<std::string>(path));
        EXPECT_LE(fields->fileName.size(), 63u);
        EXPECT_EQ(fields->fileName,
                  std::filesystem::u8path(path).filename().u8string().substr(0, 63));
    }
}

TEST(AliasRecord, ResolvesTheRelativeRouteFirstThenTheAbsolutePath) {
    engine_test::TemporaryFolder folder;
    const std::filesystem::path root = folder.Path();
    folder.MakeFile("old/media/clip.mov");
    folder.MakeFile("new/media/clip.mov");
    const std::string recordedMovie = (root / "old/edit/movie.mov").string();
    const std::vector<uint8_t> record =
        MakeAliasRecord(recordedMovie, (root / "old/media/clip.mov").string());

    struct Case {
        const char* movieNow;
        const char* expected;  // relative to the folder; null for none
    };
    const Case cases[] = {
        {"old/edit/movie.mov", "old/media/clip.mov"},
        // Moved with its media: the copy beside it wins over the original.
        {"new/edit/movie.mov", "new/media/clip.mov"},
        // Moved alone: the absolute path still finds the original.
        {"elsewhere/deep/movie.mov", "old/media/clip.mov"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movieNow);
        const auto resolved =
            engine::ResolveAliasRecord(record.data(), record.size(), (root / c.movieNow).string());
        ASSERT_TRUE(resolved.has_value());
        // As paths: on Windows the engine writes backslashes where the case has slashes.
        EXPECT_EQ(std::filesystem::u8path(*resolved), root / c.expected);
    }
    std::filesystem::remove(root / "old/media/clip.mov");
    EXPECT_EQ(engine::ResolveAliasRecord(record.data(), record.size(),
                                         (root / "elsewhere/deep/movie.mov").string()),
              std::nullopt);
}

TEST(AliasRecord, OnWindowsTheDriveOrShareIsTheVolumeAndTheSystemsPathIsTag2) {
#if !defined(_WIN32)
    GTEST_SKIP() << "drive and share paths are Windows paths; here C: is a file name";
#endif
    struct Case {
        const char* movie;
        const char* media;
        const char* volume;
        const char* absolute;  // tag 2, and the path it reads back as
        int16_t from;
        int16_t to;
    };
    const Case cases[] = {
        {"C:\\proj\\edit\\movie.mov", "C:\\proj\\media\\clip.mov",
         "C:", "C:\\proj\\media\\clip.mov", 2, 2},
        // Either slash between names; the record has backslashes.
        {"c:/a/movie.mov", "C:/a/b/clip.mov", "C:", "C:\\a\\b\\clip.mov", 1, 2},
        // Another drive: no route between them.
        {"D:\\a\\movie.mov", "C:\\a\\clip.mov", "C:", "C:\\a\\clip.mov", -1, -1},
        {"\\\\server\\films\\edit\\movie.mov", "\\\\server\\films\\clip.mov", "films",
         "\\\\server\\films\\clip.mov", 2, 1},
        // A POSIX path keeps the Carbon form that other systems read.
        {"/a/movie.mov", "/a/clip.mov", "FileSystem", "FileSystem:a:clip.mov", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.movie) + " -> " + c.media);
        const std::vector<uint8_t> record = MakeAliasRecord(c.movie, c.media);
        ASSERT_GE(record.size(), 154u);
        EXPECT_EQ(PascalAt(record, 10), c.volume);
        EXPECT_EQ(PascalAt(record, 50), "clip.mov");
        const std::string tag(record.begin() + 154, record.begin() + 154 + U16At(record, 152));
        EXPECT_EQ(tag, c.absolute);
        const auto fields = ParseAliasRecord(record.data(), record.size());
        ASSERT_TRUE(fields.has_value());
        EXPECT_EQ(fields->levelsFrom, c.from);
        EXPECT_EQ(fields->levelsTo, c.to);
        const bool posix = c.media[0] == '/';
        EXPECT_EQ(fields->absolutePath, std::optional<std::string>(posix ? c.media : c.absolute));
    }
}

TEST(AliasRecord, OnWindowsTheRelativeRouteLeadsFromWhereTheMovieIsNow) {
#if !defined(_WIN32)
    GTEST_SKIP() << "drive and share paths are Windows paths; here C: is a file name";
#endif
    struct Case {
        const char* recordedMovie;
        const char* media;
        const char* movieNow;
        const char* expected;  // null for no route
    };
    const Case cases[] = {
        {"C:\\old\\edit\\movie.mov", "C:\\old\\media\\clip.mov", "E:\\new\\edit\\movie.mov",
         "E:\\new\\media\\clip.mov"},
        {"C:\\a\\movie.mov", "C:\\a\\clip.mov", "\\\\server\\films\\movie.mov",
         "\\\\server\\films\\clip.mov"},
        // A record from a POSIX system: its names, under the movie's drive.
        {"/old/edit/movie.mov", "/old/media/clip.mov", "C:\\new\\edit\\movie.mov",
         "C:\\new\\media\\clip.mov"},
        // Too few folders above the movie to climb.
        {"C:\\x\\edit\\movie.mov", "C:\\x\\media\\clip.mov", "C:\\movie.mov", nullptr},
        {"D:\\a\\movie.mov", "C:\\a\\clip.mov", "D:\\a\\movie.mov", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.recordedMovie) + " -> " + c.movieNow);
        const std::vector<uint8_t> record = MakeAliasRecord(c.recordedMovie, c.media);
        const auto fields = ParseAliasRecord(record.data(), record.size());
        ASSERT_TRUE(fields.has_value());
        const std::optional<std::string> expected =
            c.expected ? std::optional<std::string>(c.expected) : std::nullopt;
        EXPECT_EQ(engine::RelativeAliasPath(*fields, c.movieNow), expected);
    }
}

TEST(AliasRecord, DamagedRecordsGiveNothingAndNeverReadPastTheirEnd) {
    const std::vector<uint8_t> good = MakeAliasRecord("/a/movie.mov", "/a/b/clip.mov");
    // Every cut of the record: the fixed part must be whole and every tag inside it.
    for (std::size_t size = 0; size < good.size(); ++size) {
        SCOPED_TRACE(size);
        // A copy of exactly that size, so that the sanitizer sees any read past it.
        const std::vector<uint8_t> cut(good.begin(),
                                       good.begin() + static_cast<std::ptrdiff_t>(size));
        const auto fields = ParseAliasRecord(cut.data(), cut.size());
        // Too short to hold a tag's header is the same as no tags; a tag cut short is damage.
        const bool tagHeaderCut = size < 154;
        const bool tagWhole = size >= good.size() - 4;  // at most the end marker is missing
        EXPECT_EQ(fields.has_value(), size >= 150 && (tagHeaderCut || tagWhole));
    }
    struct Damage {
        const char* what;
        std::size_t offset;
        uint8_t value;
        bool parses;
    };
    const Damage damages[] = {
        {"version 1", 7, 1, false},
        {"tag longer than the record", 152, 0xFF, false},
        {"volume name longer than its field", 10, 200, true},
        {"file name longer than its field", 50, 255, true},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        std::vector<uint8_t> bad = good;
        bad[damage.offset] = damage.value;
        const auto fields = ParseAliasRecord(bad.data(), bad.size());
        ASSERT_EQ(fields.has_value(), damage.parses);
        if (fields) {
            EXPECT_LE(fields->volumeName.size(), 27u);
            EXPECT_LE(fields->fileName.size(), 63u);
        }
    }
    EXPECT_EQ(ParseAliasRecord(nullptr, 0), std::nullopt);
}

}  // namespace
