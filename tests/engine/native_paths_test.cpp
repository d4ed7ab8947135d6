#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>

#include "engine/engine_test_support.h"
#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/model/file_specs.h"

namespace {

using engine_test::CurrentFolderScope;
using engine_test::TemporaryFolder;

const std::string kLongLeaf = std::string(120, 'L') + ".mov";
const std::string kLongerLeaf = std::string(150, 'M') + ".mov";

// A folder holding a few files, with names as they are on disk (UTF-8).
class NativePaths : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* file :
             {"clip.mov", "sub/inner.mov", "caf\xC3\xA9.mov", "\xE2\x82\xAC.mov"}) {
            folder_.MakeFile(file);
        }
        folder_.MakeFile(kLongLeaf);
    }

    // The path as the engine gives it back: in the system's own separators.
    std::string InFolder(const std::string& relative) const {
        std::string path = folder_.Path().u8string() + '/' + relative;
        std::replace(path.begin(), path.end(), '/',
                     static_cast<char>(std::filesystem::path::preferred_separator));
        return path;
    }

    // The FSSpec a call gives, from a record filled with a pattern that no engine FSSpec has.
    static FSSpec Untouched() {
        FSSpec spec;
        std::memset(&spec, 0xA5, sizeof spec);
        return spec;
    }
    static bool IsUntouched(const FSSpec& spec) {
        const FSSpec untouched = Untouched();
        return std::memcmp(&spec, &untouched, sizeof spec) == 0;
    }
    static std::string NameOf(const FSSpec& spec) {
        return std::string(reinterpret_cast<const char*>(spec.name + 1), spec.name[0]);
    }

    TemporaryFolder folder_;
};

struct PathCase {
    const char* label;
    std::string path;  // WindowsLatin1, relative to the test's folder
    int32_t flags;
    OSErr error;
    std::optional<std::string> named;  // UTF-8 path the FSSpec names, relative to the folder
};

const PathCase kPathCases[] = {
    {"existing file", "clip.mov", 0, noErr, "clip.mov"},
    {"missing file in an existing folder", "new.mov", 0, fnfErr, "new.mov"},
    {"missing folder", "nowhere/new.mov", 0, dirNFErr, std::nullopt},
    {"file where a folder should be", "clip.mov/new.mov", 0, dirNFErr, std::nullopt},
    {"backslashes", "sub\\inner.mov", 0, noErr, "sub/inner.mov"},
    {"dot and dot-dot by name", ".\\sub\\..\\sub/./inner.mov", 0, noErr, "sub/inner.mov"},
    {"an existing folder", "sub", 0, noErr, "sub"},
    {"a trailing separator", "sub\\", 0, noErr, "sub"},
    {"0xE9 is e acute", "caf\xE9.mov", 0, noErr, "caf\xC3\xA9.mov"},
    {"0x80 is the euro sign", "\x80.mov", 0, noErr, "\xE2\x82\xAC.mov"},
    {"missing file with accents", "d\xE9j\xE0.mov", 0, fnfErr, "d\xC3\xA9j\xC3\xA0.mov"},
    {"a byte the code page leaves undefined", "bad\x81.mov", 0, bdNamErr, std::nullopt},
    {"existing long leaf", kLongLeaf, 0, noErr, kLongLeaf},
    {"missing long leaf", kLongerLeaf, 0, fnfErr, kLongerLeaf},
    {"a leaf longer than the file system allows", std::string(300, 'x'), 0, bdNamErr, std::nullopt},
    {"kErrorIfFileNotFound, missing file", "new.mov", int32_t(kErrorIfFileNotFound), fnfErr,
     std::nullopt},
    {"kErrorIfFileNotFound, existing file", "clip.mov", int32_t(kErrorIfFileNotFound), noErr,
     "clip.mov"},
};

// Each case three ways: absolute with slashes, absolute with backslashes, and relative to the
// current folder.
TEST_F(NativePaths, NameFilesAsQuickTimeDoes) {
    for (const PathCase& c : kPathCases) {
        const std::string absolute = InFolder(c.path);
        std::string windowsStyle = absolute;
        std::replace(windowsStyle.begin(), windowsStyle.end(), '/', '\\');
        for (const auto& [how, path, fromFolder] : {std::tuple{"absolute", absolute, false},
                                                    std::tuple{"backslashes", windowsStyle, false},
                                                    std::tuple{"relative", c.path, true}}) {
            SCOPED_TRACE(std::string(c.label) + ", " + how);
            std::optional<CurrentFolderScope> inFolder;
            if (fromFolder) {
                inFolder.emplace(folder_.Path());
            }
            FSSpec spec = Untouched();
            std::string text = path;
            EXPECT_EQ(NativePathNameToFSSpec(text.data(), &spec, c.flags), c.error);
            EXPECT_EQ(GetMoviesError(), c.error);
            if (!c.named) {
                EXPECT_TRUE(IsUntouched(spec));
                continue;
            }
            EXPECT_EQ(engine::PathFromFSSpec(spec), InFolder(*c.named));
            const std::string leaf = std::filesystem::u8path(*c.named).filename().u8string();
            EXPECT_EQ(NameOf(spec), leaf.substr(0, 63));
        }
    }
}

TEST_F(NativePaths, TheFSSpecOfAMissingFileNamesTheFileToCreate) {
    std::string path = InFolder("to be made.mov");
    FSSpec missing{};
    ASSERT_EQ(NativePathNameToFSSpec(path.data(), &missing, 0), fnfErr);
    const std::optional<std::string> target = engine::PathFromFSSpec(missing);
    ASSERT_TRUE(target);
    folder_.MakeFile(std::filesystem::u8path(*target).filename().u8string());

    FSSpec existing{};
    EXPECT_EQ(NativePathNameToFSSpec(path.data(), &existing, 0), noErr);
    EXPECT_EQ(std::memcmp(&missing, &existing, sizeof existing), 0)
        << "the same file, the same FSSpec";
}

TEST_F(NativePaths, LongLeavesSharingTheirFirst63BytesStayApart) {
    std::string first = InFolder(std::string(70, 'n') + "1.mov");
    std::string second = InFolder(std::string(70, 'n') + "2.mov");
    FSSpec firstSpec{};
    FSSpec secondSpec{};
    ASSERT_EQ(NativePathNameToFSSpec(first.data(), &firstSpec, 0), fnfErr);
    ASSERT_EQ(NativePathNameToFSSpec(second.data(), &secondSpec, 0), fnfErr);
    EXPECT_EQ(NameOf(firstSpec), NameOf(secondSpec));
    EXPECT_EQ(engine::PathFromFSSpec(firstSpec), first);
    EXPECT_EQ(engine::PathFromFSSpec(secondSpec), second);
}

TEST_F(NativePaths, NamesThatCannotBeTakenAreRefused) {
    std::string path = InFolder("clip.mov");
    std::string empty;
    struct Case {
        const char* label;
        char* path;
        bool withSpec;
        OSErr error;
    };
    const Case cases[] = {
        {"null path", nullptr, true, paramErr},
        {"null FSSpec", path.data(), false, paramErr},
        {"both null", nullptr, false, paramErr},
        {"empty path", empty.data(), true, bdNamErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FSSpec spec = Untouched();
        EXPECT_EQ(NativePathNameToFSSpec(c.path, c.withSpec ? &spec : nullptr, 0), c.error);
        EXPECT_EQ(GetMoviesError(), c.error);
        EXPECT_TRUE(IsUntouched(spec));
    }
}

TEST_F(NativePaths, UTF8PathsReachTheSameFiles) {
    const struct {
        std::string path;
        OSErr error;
    } cases[] = {
        {InFolder("caf\xC3\xA9.mov"), noErr},
        {InFolder("\xE6\x97\xA5\xE6\x9C\xAC.mov"), fnfErr},
        {InFolder("caf\xE9.mov"), bdNamErr},
        {InFolder("nowhere/clip.mov"), dirNFErr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        FSSpec spec = Untouched();
        EXPECT_EQ(UTF8PathNameToFSSpec(c.path.c_str(), &spec, 0), c.error);
        if (c.error == noErr || c.error == fnfErr) {
            EXPECT_EQ(engine::PathFromFSSpec(spec), c.path);
        } else {
            EXPECT_TRUE(IsUntouched(spec));
        }
    }
    FSSpec native{};
    FSSpec utf8{};
    std::string latin1 = InFolder("caf\xE9.mov");
    ASSERT_EQ(NativePathNameToFSSpec(latin1.data(), &native, 0), noErr);
    ASSERT_EQ(UTF8PathNameToFSSpec(InFolder("caf\xC3\xA9.mov").c_str(), &utf8, 0), noErr);
    EXPECT_EQ(std::memcmp(&native, &utf8, sizeof utf8), 0);
}

TEST_F(NativePaths, FSSpecsTheEngineDidNotMakeGiveNoPath) {
    std::string path = InFolder("clip.mov");
    FSSpec made{};
    ASSERT_EQ(NativePathNameToFSSpec(path.data(), &made, 0), noErr);
    ASSERT_TRUE(engine::PathFromFSSpec(made));

    const auto altered = [&](auto change) {
        FSSpec spec = made;
        change(spec);
        return spec;
    };
    const struct {
        const char* label;
        FSSpec spec;
    } cases[] = {
        {"all zero", FSSpec{}},
        {"another volume", altered([](FSSpec& s) { s.vRefNum = 0; })},
        {"a folder number never given", altered([](FSSpec& s) { s.parID += 1000000; })},
        {"a negative folder number", altered([](FSSpec& s) { s.parID = -s.parID; })},
        {"another name", altered([](FSSpec& s) { s.name[1] = 'C'; })},
        {"a name length past the record", altered([](FSSpec& s) { s.name[0] = 255; })},
        {"a shorter name", altered([](FSSpec& s) { s.name[0] -= 1; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(engine::PathFromFSSpec(c.spec), std::nullopt);
    }
}

}  // namespace
