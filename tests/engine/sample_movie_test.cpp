// The sample movie that zyxsample writes with the engine's routines, read back by the engine and
// by FFmpeg's tools as another program would.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "engine/engine_test_support.h"
#include "engine/movie_file_fixtures.h"
#include "platform/engine/base/big_endian.h"
#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/model/movie_model.h"

namespace {

using engine::FourCC;
using engine_test::OwnedMovie;
using engine_test::TemporaryFolder;
using movie_files_test::FileBytes;
using movie_files_test::OpenMovie;
using movie_files_test::Record;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFrames = 40;
constexpr int kFrameBytes = kWidth * kHeight * 3;
constexpr int kSoundRate = 22050;
constexpr int kSoundSamples = 4 * kSoundRate;

struct CommandRun {
    int status = -1;
    std::string output;  // standard output and error together
};

CommandRun RunCommand(const std::string& command) {
    CommandRun run;
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        run.output.append(buffer, got);
    }
    run.status = pclose(pipe);
    return run;
}

std::string Quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

class SampleMovieTest : public testing::Test {
  protected:
    void SetUp() override {
        const std::string tool = std::string(ZYX_BIN_DIR) + "/zyxsample";
        const CommandRun run = RunCommand(Quoted(tool) + " " + Quoted(sample_));
        ASSERT_EQ(run.status, 0) << run.output;
        ASSERT_TRUE(std::filesystem::exists(sample_));
    }

    // The sample's first track of that media type, or null.
    static const TrackRecord* TrackOfType(const MovieRecord& movie, OSType type) {
        for (const auto& track : movie.tracks) {
            if (track->media != nullptr && track->media->handlerType == type) {
                return track.get();
            }
        }
        return nullptr;
    }

    TemporaryFolder folder_;
    std::filesystem::path sample_ = folder_.Path() / "sample.mov";
};

// ---- The engine reads it back ----------------------------------------------------------------

struct ExpectedTrack {
    const char* name;
    OSType mediaType;
    TimeScale mediaScale;
    int32_t sampleCount;
    OSType format;
    int width;
    int height;
};

const ExpectedTrack kTracks[] = {
    {"video", VideoMediaType, 600, kFrames, FourCC("raw "), kWidth, kHeight},
    {"sound", SoundMediaType, kSoundRate, kSoundSamples, FourCC("twos"), 0, 0},
    {"time code", TimeCodeMediaType, 600, 1, FourCC("tmcd"), 0, 0},
};

TEST_F(SampleMovieTest, EngineReopensTheMovieWithItsThreeTracks) {
    const OwnedMovie movie = OpenMovie(sample_);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(GetMovieTimeScale(movie.get()), 600);
    EXPECT_EQ(GetMovieDuration(movie.get()), 2400);
    EXPECT_EQ(GetMoviePosterTime(movie.get()), 1200);
    ASSERT_EQ(GetMovieTrackCount(movie.get()), 3);
    for (int index = 0; index < 3; ++index) {
        const ExpectedTrack& expected = kTracks[index];
        SCOPED_TRACE(expected.name);
        Track track = GetMovieIndTrack(movie.get(), index + 1);
        Media media = GetTrackMedia(track);
        OSType mediaType = 0;
        GetMediaHandlerDescription(media, &mediaType, nullptr, nullptr);
        EXPECT_EQ(mediaType, expected.mediaType);
        EXPECT_TRUE(GetTrackEnabled(track));
        EXPECT_EQ(GetTrackDuration(track), 2400);
        EXPECT_EQ(GetMediaTimeScale(media), expected.mediaScale);
        EXPECT_EQ(GetMediaDuration(media), 4 * expected.mediaScale);
        EXPECT_EQ(GetMediaSampleCount(media), expected.sampleCount);
        ASSERT_EQ(GetMediaSampleDescriptionCount(media), 1);
        EXPECT_EQ(Record(movie).tracks[index]->media->sampleDescriptions[0].format,
                  expected.format);
        Fixed width = -1;
        Fixed height = -1;
        GetTrackDimensions(track, &width, &height);
        EXPECT_EQ(width, expected.width << 16);
        EXPECT_EQ(height, expected.height << 16);
    }
}

TEST_F(SampleMovieTest, SoundDescriptionIsSixteenBitMonoAtTheRate) {
    const OwnedMovie movie = OpenMovie(sample_);
    ASSERT_NE(movie, nullptr);
    const TrackRecord* sound = TrackOfType(Record(movie), SoundMediaType);
    ASSERT_NE(sound, nullptr);
    const std::vector<uint8_t>& entry = sound->media->sampleDescriptions.at(0).bytes;
    ASSERT_GE(entry.size(), 36u);
    EXPECT_EQ(engine::BigEndian16(&entry[16]), 0);   // version
    EXPECT_EQ(engine::BigEndian16(&entry[24]), 1);   // channels
    EXPECT_EQ(engine::BigEndian16(&entry[26]), 16);  // bits a sample
    EXPECT_EQ(engine::BigEndian32(&entry[32]), uint32_t{kSoundRate} << 16);
}

// The time code: its description, its one sample, and the video track's reference to it.
TEST_F(SampleMovieTest, TimeCodeTrackStartsAtOneHourAndTheVideoRefersToIt) {
    const OwnedMovie movie = OpenMovie(sample_);
    ASSERT_NE(movie, nullptr);
    const TrackRecord* video = TrackOfType(Record(movie), VideoMediaType);
    const TrackRecord* timeCode = TrackOfType(Record(movie), TimeCodeMediaType);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(timeCode, nullptr);

    const std::vector<uint8_t>& entry = timeCode->media->sampleDescriptions.at(0).bytes;
    ASSERT_EQ(entry.size(), 34u);
    EXPECT_EQ(engine::BigEndian32(&entry[20]), 2u);    // flags: 24-hour maximum
    EXPECT_EQ(engine::BigEndian32(&entry[24]), 600u);  // time scale
    EXPECT_EQ(engine::BigEndian32(&entry[28]), 60u);   // frame duration
    EXPECT_EQ(entry[32], 10);                          // frames a second

    Handle data = NewHandle(0);
    int32_t size = 0;
    TimeValue duration = 0;
    ASSERT_EQ(GetMediaSample(reinterpret_cast<Media>(timeCode->media.get()), data, 0, &size, 0,
                             nullptr, &duration, nullptr, nullptr, 0, nullptr, nullptr),
              noErr);
    ASSERT_EQ(size, 4);
    EXPECT_EQ(engine::BigEndian32(reinterpret_cast<uint8_t*>(*data)), 36000u);  // 1:00:00:00
    EXPECT_EQ(duration, 2400);
    DisposeHandle(data);

    std::vector<uint8_t> reference;
    for (const engine::OpaqueAtom& atom : video->opaqueAtoms) {
        if (atom.type == FourCC("tref")) {
            reference = atom.bytes;
        }
    }
    ASSERT_EQ(reference.size(), 20u);
    EXPECT_EQ(engine::BigEndian32(&reference[12]), FourCC("tmcd"));
    EXPECT_EQ(engine::BigEndian32(&reference[16]), timeCode->id);
}

TEST_F(SampleMovieTest, UserDataNamesTheMovie) {
    const OwnedMovie movie = OpenMovie(sample_);
    ASSERT_NE(movie, nullptr);
    const struct {
        OSType type;
        std::string text;
    } kItems[] = {
        {0xA96E616D, "zyxmovie sample"},                             // '©nam'
        {0xA9637079, "Made by zyxsample with the zyxmovie engine"},  // '©cpy'
    };
    UserData userData = GetMovieUserData(movie.get());
    for (const auto& item : kItems) {
        Handle data = NewHandle(0);
        ASSERT_EQ(GetUserData(userData, data, item.type, 1), noErr) << item.text;
        const auto* bytes = reinterpret_cast<const uint8_t*>(*data);
        ASSERT_EQ(GetHandleSize(data), static_cast<int32_t>(4 + item.text.size()));
        EXPECT_EQ(engine::BigEndian16(bytes), item.text.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes) + 4, item.text.size()),
                  item.text);
        DisposeHandle(data);
    }
}

// ---- The pictures are the test pattern ----------------------------------------------------------

// The frame's bytes as the engine reads them from the file.
std::vector<uint8_t> EngineFrame(Movie movie, int frame) {
    Media media = GetTrackMedia(GetMovieIndTrack(movie, 1));
    Handle data = NewHandle(0);
    int32_t size = 0;
    std::vector<uint8_t> bytes;
    if (GetMediaSample(media, data, 0, &size, frame * 60, nullptr, nullptr, nullptr, nullptr, 0,
                       nullptr, nullptr) == noErr) {
        const auto* start = reinterpret_cast<const uint8_t*>(*data);
        bytes.assign(start, start + size);
    }
    DisposeHandle(data);
    return bytes;
}

uint32_t PixelOf(const std::vector<uint8_t>& rgb, std::size_t frameStart, int x, int y) {
    const uint8_t* pixel = rgb.data() + frameStart + (static_cast<std::size_t>(y) * kWidth + x) * 3;
    return uint32_t{pixel[0]} << 16 | uint32_t{pixel[1]} << 8 | pixel[2];
}

// Colour bars across the top, and an orange box sliding along the band below them.
void ExpectTestPattern(const std::vector<uint8_t>& rgb, std::size_t frameStart, int boxLeft) {
    const uint32_t kBars[] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00,
                              0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};
    for (int bar = 0; bar < 8; ++bar) {
        EXPECT_EQ(PixelOf(rgb, frameStart, bar * 20 + 10, 40), kBars[bar]) << "bar " << bar;
    }
    EXPECT_EQ(PixelOf(rgb, frameStart, boxLeft + 10, 100), 0xFF8000u) << "box at " << boxLeft;
    const int elsewhere = boxLeft < 50 ? 100 : 0;
    EXPECT_EQ(PixelOf(rgb, frameStart, elsewhere + 10, 100), 0x202020u) << "band";
}

// Frame, and where its box starts: from 0 in the first to 100 in the last.
const struct {
    int frame;
    int boxLeft;
} kBoxPlaces[] = {{0, 0}, {17, 43}, {39, 100}};

TEST_F(SampleMovieTest, FramesShowBarsAndABoxThatMoves) {
    const OwnedMovie movie = OpenMovie(sample_);
    ASSERT_NE(movie, nullptr);
    for (const auto& place : kBoxPlaces) {
        SCOPED_TRACE("frame " + std::to_string(place.frame));
        const std::vector<uint8_t> frame = EngineFrame(movie.get(), place.frame);
        ASSERT_EQ(frame.size(), std::size_t{kFrameBytes});
        ExpectTestPattern(frame, 0, place.boxLeft);
    }
    // The frame number drawn in the corner changes even where the box has not moved a pixel.
    EXPECT_NE(EngineFrame(movie.get(), 1), EngineFrame(movie.get(), 2));
}

// ---- Other programs read it ---------------------------------------------------------------------

TEST_F(SampleMovieTest, FfprobeFindsVideoSoundAndTimeCode) {
    const std::vector<movie_files_test::ProbedStream> streams = movie_files_test::Probe(sample_);
    ASSERT_EQ(streams.size(), 3u);
    const std::vector<std::map<std::string, std::string>> expected = {
        {{"codec_type", "video"},
         {"codec_name", "rawvideo"},
         {"width", "160"},
         {"height", "120"},
         {"r_frame_rate", "10/1"},
         {"nb_read_frames", "40"},
         {"duration", "4.000000"},
         {"tags.timecode", "01:00:00:0"}},
        {{"codec_type", "audio"},
         {"codec_name", "pcm_s16be"},
         {"sample_rate", "22050"},
         {"channels", "1"},
         {"duration", "4.000000"}},
        {{"codec_type", "data"},
         {"codec_tag_string", "tmcd"},
         {"duration", "4.000000"},
         {"tags.timecode", "01:00:00:0"}},
    };
    for (std::size_t index = 0; index < expected.size(); ++index) {
        for (const auto& [key, value] : expected[index]) {
            const auto found = streams[index].find(key);
            ASSERT_NE(found, streams[index].end()) << "stream " << index << " " << key;
            EXPECT_EQ(found->second, value) << "stream " << index << " " << key;
        }
    }
    const CommandRun format = RunCommand(
        "ffprobe -v error -show_entries format=duration:format_tags=title,copyright "
        "-of default=noprint_wrappers=1 " +
        Quoted(sample_));
    EXPECT_EQ(format.status, 0);
    EXPECT_EQ(format.output,
              "duration=4.000000\n"
              "TAG:title=zyxmovie sample\n"
              "TAG:copyright=Made by zyxsample with the zyxmovie engine\n");
}

// ffmpeg decodes every frame to the bytes the engine reads, and the whole tone, without a word.
TEST_F(SampleMovieTest, FfmpegDecodesEveryFrameAndTheSound) {
    const std::filesystem::path video = folder_.Path() / "video.rgb";
    const std::filesystem::path sound = folder_.Path() / "sound.s16be";
    const CommandRun decoded = RunCommand("ffmpeg -nostdin -v error -xerror -i " + Quoted(sample_) +
                                          " -map 0:v -f rawvideo -pix_fmt rgb24 " + Quoted(video) +
                                          " -map 0:a -f s16be " + Quoted(sound));
    ASSERT_EQ(decoded.status, 0) << decoded.output;
    EXPECT_EQ(decoded.output, "");

    const std::vector<uint8_t> frames = FileBytes(video);
    ASSERT_EQ(frames.size(), std::size_t{kFrameBytes} * kFrames);
    const OwnedMovie movie = OpenMovie(sample_);
    ASSERT_NE(movie, nullptr);
    for (int frame = 0; frame < kFrames; ++frame) {
        const auto start = frames.begin() + std::ptrdiff_t{kFrameBytes} * frame;
        EXPECT_EQ(std::vector<uint8_t>(start, start + kFrameBytes), EngineFrame(movie.get(), frame))
            << "frame " << frame;
    }
    for (const auto& place : kBoxPlaces) {
        SCOPED_TRACE("ffmpeg's frame " + std::to_string(place.frame));
        ExpectTestPattern(frames, std::size_t{kFrameBytes} * place.frame, place.boxLeft);
    }

    // A beep (half of full scale) for the first tenth of every second, the tone (a fifth) after.
    const std::vector<uint8_t> samples = FileBytes(sound);
    ASSERT_EQ(samples.size(), std::size_t{kSoundSamples} * 2);
    auto peak = [&](int from, int to) {
        int largest = 0;
        for (int index = from; index < to; ++index) {
            const auto value =
                static_cast<int16_t>(samples[2 * index] << 8 | samples[2 * index + 1]);
            largest = std::max(largest, std::abs(int{value}));
        }
        return largest;
    };
    for (int second = 0; second < 4; ++second) {
        SCOPED_TRACE("second " + std::to_string(second));
        const int start = second * kSoundRate;
        EXPECT_NEAR(peak(start, start + kSoundRate / 10), 16384, 200);
        EXPECT_NEAR(peak(start + kSoundRate / 5, start + kSoundRate), 6553, 200);
    }
}

// ---- The tool refuses what it cannot do ---------------------------------------------------------

TEST(SampleMovieTool, FailsWithAMessageAndWritesNothing) {
    TemporaryFolder folder;
    const std::filesystem::path missing = folder.Path() / "no such folder" / "sample.mov";
    const struct {
        const char* name;
        std::string arguments;
        int exitCode;
        const char* message;
    } kCases[] = {
        {"no file named", "", 2, "usage: zyxsample FILE"},
        {"two files named", "a.mov b.mov", 2, "usage: zyxsample FILE"},
        {"a folder that does not exist", Quoted(missing), 1, "error -120"},
    };
    const std::string tool = Quoted(std::string(ZYX_BIN_DIR) + "/zyxsample");
    for (const auto& failing : kCases) {
        SCOPED_TRACE(failing.name);
        const CommandRun run =
            RunCommand("cd " + Quoted(folder.Path()) + " && " + tool + " " + failing.arguments);
        ASSERT_TRUE(WIFEXITED(run.status));
        EXPECT_EQ(WEXITSTATUS(run.status), failing.exitCode);
        EXPECT_NE(run.output.find(failing.message), std::string::npos) << run.output;
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

}  // namespace
