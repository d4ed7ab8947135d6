// Folder items as QuickTime file specifications: the native path in WindowsLatin1, handed to
// NativePathNameToFSSpec.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/engine/base/engine_control.h"
#include "tests/plugin/plugin_fixture.h"
#include "tests/probe/probe_api.h"
#include "tests/temporary_folder.h"

namespace zyx_test {
namespace {

namespace fs = std::filesystem;

class FolderItems : public testing::Test {
  protected:
    void SetUp() override {
        std::ofstream(folder_ / fs::u8path("caf\xC3\xA9.mov")) << "x";
        host_ = LoadedHost(OptionsFor(2013.03, ProbePath()));
        toSpec_ = ProbeFunction<ProbeFolderItemToFSSpecFunction>(*host_, "ProbeFolderItemToFSSpec");
        pathText_ = ProbeFunction<ProbeNativePathTextFunction>(*host_, "ProbeNativePathText");
        engine_control::StartTrace();
    }
    void TearDown() override { engine_control::Reset(); }

    // Converts the item, and gives the path the engine was handed (none when it was not called).
    std::optional<std::string> Convert(studio::Object* item, bool* named) {
        engine_control::StartTrace();
        FSSpec spec{};
        const studio::Ledger before = host_->ledger();
        *named = toSpec_(AsPlugin(item), &spec) != 0;
        EXPECT_EQ(host_->ledger(), before) << studio::Describe(host_->ledger());
        const auto calls = engine_control::TraceOf("NativePathNameToFSSpec");
        if (calls.empty()) {
            return std::nullopt;
        }
        EXPECT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].arguments.size(), 3u);
        EXPECT_EQ(calls[0].arguments.back(), "0") << "flags";
        return calls[0].arguments[0];
    }

    const zyx_test::TemporaryFolder scratch_{"zyx-folder-items"};
    const fs::path folder_ = scratch_.Path();
    std::unique_ptr<studio::Host> host_;
    ProbeFolderItemToFSSpecFunction toSpec_ = nullptr;
    ProbeNativePathTextFunction pathText_ = nullptr;
};

TEST_F(FolderItems, AnExistingFileAndOneNotThereYetAreNamed) {
    const std::string existing = (folder_ / fs::u8path("caf\xC3\xA9.mov")).u8string();
    const std::string notYet = (folder_ / "new movie.mov").u8string();
    for (const std::string& path : {existing, notYet}) {
        studio::Object* item = host_->NewFolderItem(path);
        bool named = false;
        const auto handed = Convert(item, &named);
        EXPECT_TRUE(named) << path;
        ASSERT_TRUE(handed.has_value());
        EXPECT_EQ(*handed, *studio::Host::Convert(path, studio::kUTF8, studio::kWindowsLatin1))
            << "the native path reaches QuickTime in WindowsLatin1";
        host_->Release(item);
    }
}

TEST_F(FolderItems, AFolderThatIsNotThereIsNoFile) {
    studio::Object* item = host_->NewFolderItem((folder_ / "missing" / "a.mov").u8string());
    bool named = true;
    EXPECT_TRUE(Convert(item, &named).has_value());
    EXPECT_FALSE(named);
    host_->Release(item);
}

TEST_F(FolderItems, ANilItemIsNoFileAndQuickTimeIsNotAsked) {
    bool named = true;
    EXPECT_FALSE(Convert(nullptr, &named).has_value());
    EXPECT_FALSE(named);
}

TEST_F(FolderItems, ThePathTextIsReadOnceAndKept) {
    const std::string path = (folder_ / fs::u8path("caf\xC3\xA9.mov")).u8string();
    studio::Object* item = host_->NewFolderItem(path);
    char text[512];
    const studio::Ledger before = host_->ledger();
    EXPECT_EQ(pathText_(AsPlugin(item), text, sizeof text), static_cast<int32_t>(path.size()) - 1)
        << "the same text on the second request, one byte shorter in WindowsLatin1";
    EXPECT_EQ(std::string(text),
              *studio::Host::Convert(path, studio::kUTF8, studio::kWindowsLatin1));
    EXPECT_EQ(host_->ResolverQueries("REALpathFromFolderItem"), 1);
    EXPECT_EQ(host_->ledger(), before);
    EXPECT_EQ(pathText_(nullptr, text, sizeof text), -1);
    host_->Release(item);
}

}  // namespace
}  // namespace zyx_test
