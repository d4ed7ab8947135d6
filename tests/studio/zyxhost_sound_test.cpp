// zyxhost --sound-out: the engine's sound captured into a WAV file, exactly as long as the waits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "movie_file_fixtures.h"
#include "zyxhost_runner.h"

namespace studio {
namespace {

using studio_test::RunZyxhost;
using studio_test::ToolRun;

constexpr std::size_t kWaveHeaderSize = 44;
constexpr std::size_t kBytesPerSecond = 48000 * 2 * 2;

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// The level of the 16-bit samples from `from` bytes into the data on, up to `to`.
double Rms(const std::vector<uint8_t>& wave, std::size_t from, std::size_t to) {
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t at = kWaveHeaderSize + from;
         at + 1 < kWaveHeaderSize + to && at + 1 < wave.size(); at += 2) {
        const int16_t sample = static_cast<int16_t>(wave[at] | wave[at + 1] << 8);
        sum += static_cast<double>(sample) * sample;
        ++count;
    }
    return count == 0 ? 0 : std::sqrt(sum / count);
}

TEST(ZyxhostSound, SoundOutCapturesWhatTheWaitsPlayIntoAWaveFile) {
    const std::string movie = studio_test::FfmpegMovie(
        "tone-1s", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -c:a pcm_s16be");
    const std::filesystem::path wave = std::filesystem::temp_directory_path() /
                                       ("zyxhost-sound-" + studio_test::ProcessTag() + ".wav");
    // Half a second stopped, a second and a half playing, of which the movie fills one.
    const ToolRun run =
        RunZyxhost({"--sound-out", wave.string(), movie, "wait(500)", "PlayZYX", "wait(1500)"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<uint8_t> bytes = ReadBytes(wave);
    std::filesystem::remove(wave);
    ASSERT_EQ(bytes.size(), kWaveHeaderSize + 2 * kBytesPerSecond);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(Rms(bytes, 0, kBytesPerSecond / 2), 0);
    EXPECT_GT(Rms(bytes, kBytesPerSecond / 2, kBytesPerSecond * 3 / 2), 1000);
    EXPECT_EQ(Rms(bytes, kBytesPerSecond * 3 / 2 + 400, 2 * kBytesPerSecond), 0);
}

TEST(ZyxhostSound, AFileThatCannotBeWrittenIsReportedAndFailsTheRun) {
    const ToolRun run = RunZyxhost({"--sound-out", "/nonexistent-folder/out.wav",
                                    studio_test::TestPatternMovie(), "wait(10)"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("/nonexistent-folder/out.wav"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace studio
