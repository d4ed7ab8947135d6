// The plugin in a folder of its own, away from the program that loads it, as a host that brings
// no engine loads it: it finds qtengine.dll (and the engine its FFmpeg DLLs) beside itself, and
// without the engine there it registers nothing and the host goes on.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "engine/engine_test_support.h"

namespace {

namespace fs = std::filesystem;

const fs::path kBin = fs::u8path(ZYX_BIN_DIR);

// The DLLs that make the plugin: itself, the engine, and FFmpeg's when the engine was built
// with them.
bool BelongsToThePlugin(const fs::path& file) {
    const std::string name = file.filename().string();
    if (name == "zyxmovie.dll" || name == "qtengine.dll") {
        return true;
    }
    for (const char* library : {"avcodec-", "avutil-", "swscale-", "swresample-"}) {
        if (name.rfind(library, 0) == 0 && file.extension() == ".dll") {
            return true;
        }
    }
    return false;
}

// The host's facts, "NAME VALUE" a line.
std::map<std::string, std::string> RunHost(const fs::path& host, const fs::path& plugin,
                                           int* exitCode) {
    // cmd /c drops the first and last quote of a line that holds several quoted words.
    const std::string command = "\"\"" + host.string() + "\" \"" + plugin.string() + "\" 2>&1\"";
    std::map<std::string, std::string> facts;
    std::FILE* pipe = _popen(command.c_str(), "rb");
    if (pipe == nullptr) {
        *exitCode = -1;
        return facts;
    }
    std::string out;
    char buffer[1024];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        out.append(buffer, got);
    }
    *exitCode = _pclose(pipe);
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::size_t space = line.find(' ');
        facts[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return facts;
}

class PluginFolder : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.Path().empty());
        fs::create_directories(application());
        fs::create_directories(plugins());
        fs::copy_file(kBin / "plugin_folder_host.exe", application() / "plugin_folder_host.exe");
    }

    fs::path application() const { return folder_.Path() / "application"; }
    fs::path plugins() const { return folder_.Path() / "plugins"; }

    engine_test::TemporaryFolder folder_;
};

TEST_F(PluginFolder, ThePluginLoadsTheEngineBesideItself) {
    int copied = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(kBin)) {
        if (BelongsToThePlugin(entry.path())) {
            fs::copy_file(entry.path(), plugins() / entry.path().filename());
            ++copied;
        }
    }
    ASSERT_GE(copied, 2);

    int exitCode = -1;
    const auto facts =
        RunHost(application() / "plugin_folder_host.exe", plugins() / "zyxmovie.dll", &exitCode);
    ASSERT_EQ(exitCode, 0);
    ASSERT_EQ(facts.count("engine"), 1u);
    EXPECT_TRUE(fs::equivalent(fs::u8path(facts.at("engine")), plugins() / "qtengine.dll"))
        << facts.at("engine");
    EXPECT_EQ(facts.at("methods"), "66");
    EXPECT_EQ(facts.at("TimeScaleZYX"), "600") << "a QuickTime routine reached through it";
}

TEST_F(PluginFolder, WithoutTheEngineThePluginRegistersNothing) {
    fs::copy_file(kBin / "zyxmovie.dll", plugins() / "zyxmovie.dll");

    int exitCode = -1;
    const auto facts =
        RunHost(application() / "plugin_folder_host.exe", plugins() / "zyxmovie.dll", &exitCode);
    ASSERT_EQ(exitCode, 0);
    EXPECT_EQ(facts.at("engine"), "none");
    EXPECT_EQ(facts.at("methods"), "0");
}

}  // namespace
