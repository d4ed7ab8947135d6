// Movies' sound through the capture output, against ffmpeg's decode of the same movie resampled
// to the output's format; and playback on the system's device. The movies and ffmpeg's decodes
// are made on Linux, so that the Windows run compares with the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/engine/base/engine_control.h"
#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/base/playback_constants.h"
#include "platform/engine/model/movies.h"
#include "platform/engine/quickdraw/gworlds.h"
#include "platform/engine/sound/sound_output.h"
#include "tests/engine/foreign_fixtures.h"
#include "tests/engine/movie_file_fixtures.h"
#include "tests/engine/movie_reading_fixtures.h"
#include "tests/portability.h"

namespace {

using movie_files_test::OpenMovie;
using movie_reading_test::FfmpegFixture;

constexpr int kRate = 48000;
constexpr int kChannels = 2;

// A stereo tone of a different pitch in each channel, three seconds long.
const char kStereoTone[] =
    "-f lavfi -i aevalsrc='0.5*sin(2*PI*440*t)|0.4*sin(2*PI*660*t)':s=48000:d=3 ";

using Samples = std::vector<int16_t>;

// Where ffmpeg's decode of `seconds` from `start` at `rate` is kept: beside the movie, so that
// the Windows run reads what the Linux run decoded.
std::filesystem::path ReferenceFile(const std::filesystem::path& file, double start, double seconds,
                                    int rate) {
    std::ostringstream name;
    name << file.stem().string() << "-s16le-" << rate << "-from-" << start << "-for-" << seconds
         << ".pcm";
    return file.parent_path() / name.str();
}

// Into a file of this process first: tests running at the same time may decode the same span.
void MakeReferenceFile(const std::filesystem::path& file, double start, double seconds, int rate,
                       const std::filesystem::path& reference) {
    std::filesystem::path partial = reference;
    partial += "." + std::to_string(zyx_portability::ProcessId());
    std::ostringstream command;
    command << "ffmpeg -hide_banner -loglevel error -nostdin -y -i '" << file.string() << "' -ss "
            << start << " -t " << seconds << " -f s16le -ar " << rate << " -ac 2 '"
            << partial.string() << "' 2>&1";
    int status = 0;
    const std::string output = movie_reading_test::RunCommand(command.str(), &status);
    EXPECT_EQ(status, 0) << command.str() << "\n" << output;
    std::error_code ignored;
    std::filesystem::rename(partial, reference, ignored);
}

// ffmpeg's decode of `seconds` from `start`, resampled to the output's format.
Samples DecodeWithFfmpeg(const std::filesystem::path& file, double start, double seconds,
                         int rate = kRate) {
    const std::filesystem::path stored = ReferenceFile(file, start, seconds, rate);
    if (!std::filesystem::exists(stored)) {
        if (movie_reading_test::MadeElsewhere(stored)) {
            return {};
        }
        MakeReferenceFile(file, start, seconds, rate, stored);
    }
    const std::vector<uint8_t> bytes = movie_reading_test::ReadFile(stored);
    Samples samples(bytes.size() / 2);
    for (std::size_t index = 0; index < samples.size(); ++index) {
        samples[index] = static_cast<int16_t>(bytes[2 * index] | bytes[2 * index + 1] << 8);
    }
    return samples;
}

// Frames [first, first + count) of interleaved stereo samples.
Samples Span(const Samples& samples, std::size_t firstFrame, std::size_t frameCount) {
    const std::size_t begin = std::min(samples.size(), firstFrame * kChannels);
    const std::size_t end = std::min(samples.size(), (firstFrame + frameCount) * kChannels);
    return Samples(samples.begin() + static_cast<std::ptrdiff_t>(begin),
                   samples.begin() + static_cast<std::ptrdiff_t>(end));
}

double Energy(const Samples& samples) {
    double sum = 0;
    for (const int16_t sample : samples) {
        sum += static_cast<double>(sample) * sample;
    }
    return sum;
}

double Rms(const Samples& samples) {
    return samples.empty() ? 0 : std::sqrt(Energy(samples) / samples.size());
}

// The signal-to-noise ratio of `got` against `reference` shifted by `lag` frames, over the frames
// both hold away from the ends.
double SignalToNoise(const Samples& reference, const Samples& got, int lag) {
    const std::size_t frames = std::min(reference.size(), got.size()) / kChannels;
    double signal = 0;
    double noise = 0;
    for (std::size_t frame = 64; frame + 64 < frames; ++frame) {
        const std::ptrdiff_t other = static_cast<std::ptrdiff_t>(frame) + lag;
        if (other < 0 || static_cast<std::size_t>(other) >= frames) {
            continue;
        }
        for (int channel = 0; channel < kChannels; ++channel) {
            const double expected = reference[frame * kChannels + channel];
            const double actual = got[static_cast<std::size_t>(other) * kChannels + channel];
            signal += expected * expected;
            noise += (expected - actual) * (expected - actual);
        }
    }
    return noise == 0 ? INFINITY : 10 * std::log10(signal / noise);
}

struct Match {
    int lag = 0;
    double snr = -INFINITY;
};
// The best alignment within a few frames either way.
Match BestMatch(const Samples& reference, const Samples& got) {
    Match best;
    for (int lag = -4; lag <= 4; ++lag) {
        const double snr = SignalToNoise(reference, got, lag);
        if (snr > best.snr) {
            best = {lag, snr};
        }
    }
    return best;
}

// The engine on the test clock, with a capture of its sound; everything put back afterwards.
class SoundCapture : public ::testing::Test {
  protected:
    void SetUp() override {
        engine_control::UseTestClock(true);
        engine_control::UseSoundCapture("", kRate, kChannels);
    }
    void TearDown() override {
        engine_control::ForgetSoundOutput();
        engine_control::UseTestClock(false);
    }
    // What the capture gets while the clock moves on `milliseconds`, in steps as a host's event
    // loop would make them.
    static Samples Play(int milliseconds) {
        const std::size_t before = engine_control::CapturedSound().size();
        for (int step = 0; step < milliseconds; step += 10) {
            engine_control::AdvanceTestClock(std::min(10, milliseconds - step));
            MoviesTask(nullptr, 0);
        }
        const Samples all = engine_control::CapturedSound();
        return Samples(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }
};

std::filesystem::path ToneMovie() {
    return FfmpegFixture("sound-tone-twos", std::string(kStereoTone) + "-c:a pcm_s16be");
}

// ---- Every format that ffmpeg writes here -------------------------------------------------

struct SoundFixture {
    const char* name;
    const char* arguments;
    const char* extension;
    double lowestSnr;
};

const SoundFixture kSoundFixtures[] = {
    {"twos", "-c:a pcm_s16be", ".mov", 40},
    {"sowt", "-c:a pcm_s16le", ".mov", 40},
    {"twos_8_bit", "-c:a pcm_s8", ".mov", 40},
    {"in24", "-c:a pcm_s24be", ".mov", 40},
    {"in24_little_endian", "-c:a pcm_s24le", ".mov", 40},
    {"in32", "-c:a pcm_s32be", ".mov", 40},
    {"fl32", "-c:a pcm_f32be", ".mov", 40},
    {"fl64", "-c:a pcm_f64be", ".mov", 40},
    {"raw", "-c:a pcm_u8", ".mov", 40},
    {"ulaw", "-c:a pcm_mulaw", ".mov", 40},
    {"alaw", "-c:a pcm_alaw", ".mov", 40},
    {"ima4", "-c:a adpcm_ima_qt", ".mov", 40},
    {"aac_mov_wave", "-c:a aac -b:a 128k", ".mov", 30},
    {"aac_mp4_44100", "-c:a aac -b:a 128k -ar 44100", ".mp4", 30},
    {"mp3_mov", "-c:a libmp3lame -b:a 192k", ".mov", 30},
    {"mp3_mp4", "-c:a libmp3lame -b:a 192k", ".mp4", 30},
    {"mp2_mov", "-c:a mp2 -b:a 256k", ".mov", 30},
    {"alac_mov", "-c:a alac", ".mov", 40},
};

TEST_F(SoundCapture, EachFormatPlaysWhatFfmpegDecodesAlignedWithinOneSample) {
    for (const SoundFixture& fixture : kSoundFixtures) {
        SCOPED_TRACE(fixture.name);
        const std::filesystem::path file =
            FfmpegFixture(std::string("sound-") + fixture.name,
                          std::string(kStereoTone) + fixture.arguments, fixture.extension);
        engine_test::OwnedMovie movie = OpenMovie(file);
        ASSERT_NE(movie, nullptr);
        engine_control::UseSoundCapture("", kRate, kChannels);
        StartMovie(movie.get());
        const Samples got = Play(2000);
        ASSERT_EQ(got.size(), std::size_t{2 * kRate * kChannels});
        const Match match = BestMatch(DecodeWithFfmpeg(file, 0, 2), got);
        EXPECT_LE(std::abs(match.lag), 1);
        EXPECT_GE(match.snr, fixture.lowestSnr);
    }
}

// A second of AAC, then a second of ALAC of another tone, in one track with two descriptions.
struct TwoDescriptionMovie {
    std::filesystem::path aac;
    std::filesystem::path alac;
    std::filesystem::path joined;
};
TwoDescriptionMovie AacThenAlac() {
    TwoDescriptionMovie movie;
    movie.aac = FfmpegFixture("sound-aac-1s",
                              "-f lavfi -i aevalsrc='0.5*sin(2*PI*440*t)|0.4*sin(2*PI*660*t)'"
                              ":s=48000:d=1 -c:a aac -b:a 128k");
    movie.alac = FfmpegFixture("sound-alac-1s",
                               "-f lavfi -i aevalsrc='0.4*sin(2*PI*1000*t)|0.5*sin(2*PI*300*t)'"
                               ":s=48000:d=1 -c:a alac");
    movie.joined = foreign_test::DerivedFixture(
        "sound-two-descriptions", {movie.aac, movie.alac},
        [movie] { return foreign_test::WithTwoSampleDescriptions(movie.aac, movie.alac); });
    return movie;
}

// The output frame where the track's samples of its second description start to play.
std::size_t SecondDescriptionFrame(Movie movie) {
    const TrackRecord& track = *GetMovieIndTrack(movie, 1);
    engine::SampleCursor cursor(*track.media);
    engine::MediaSample sample;
    while (cursor.Next(&sample) && sample.descriptionIndex == 1) {
    }
    EXPECT_EQ(sample.descriptionIndex, 2u);
    const double mediaTime = static_cast<double>(sample.decodeTime - track.edits.at(0).mediaTime);
    return static_cast<std::size_t>(std::lround(mediaTime * kRate / track.media->timeScale));
}

TEST_F(SoundCapture, EachSoundDescriptionsSpanPlaysThroughItsOwnDecoder) {
    const TwoDescriptionMovie files = AacThenAlac();
    engine_test::OwnedMovie movie = OpenMovie(files.joined);
    ASSERT_NE(movie, nullptr);
    ASSERT_EQ(GetMediaSampleDescriptionCount(GetTrackMedia(GetMovieIndTrack(movie.get(), 1))), 2);
    const std::size_t second = SecondDescriptionFrame(movie.get());
    StartMovie(movie.get());
    const Samples got = Play(1900);
    const Match aac =
        BestMatch(DecodeWithFfmpeg(files.aac, 0.1, 0.7), Span(got, kRate / 10, 7 * kRate / 10));
    EXPECT_LE(std::abs(aac.lag), 1);
    EXPECT_GE(aac.snr, 30);
    const Match alac =
        BestMatch(DecodeWithFfmpeg(files.alac, 0.2, 0.5), Span(got, second + kRate / 5, kRate / 2));
    EXPECT_LE(std::abs(alac.lag), 1);
    EXPECT_GE(alac.snr, 40);
    // A jump into the second span starts its own decoder there.
    const TimeScale scale = GetMovieTimeScale(movie.get());
    const TimeValue into =
        static_cast<TimeValue>(std::ceil((second + 0.3 * kRate) * scale / kRate));
    SetMovieTimeValue(movie.get(), into);
    const double alacTime = static_cast<double>(into) / scale - static_cast<double>(second) / kRate;
    const Match jumped = BestMatch(DecodeWithFfmpeg(files.alac, alacTime, 0.4), Play(400));
    EXPECT_LE(std::abs(jumped.lag), 1);
    EXPECT_GE(jumped.snr, 40);
}

// ---- Volume, tracks, stopping, jumping, rates, loops --------------------------------------

TEST_F(SoundCapture, TrackTimesMovieVolumeScalesAndZeroNegativeOrDisabledAreSilent) {
    struct Case {
        const char* name;
        int16_t movieVolume;
        int16_t trackVolume;
        bool enabled;
        double ratio;
    };
    const Case cases[] = {
        {"full", 0x100, 0x100, true, 1.0},
        {"half movie", 0x80, 0x100, true, 0.5},
        {"half track", 0x100, 0x80, true, 0.5},
        {"quarter", 0x80, 0x80, true, 0.25},
        {"zero", 0, 0x100, true, 0},
        {"muted", -0x100, 0x100, true, 0},
        {"disabled", 0x100, 0x100, false, 0},
    };
    const std::filesystem::path file = ToneMovie();
    const double full = Rms(DecodeWithFfmpeg(file, 0, 1));
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        engine_test::OwnedMovie movie = OpenMovie(file);
        ASSERT_NE(movie, nullptr);
        SetMovieVolume(movie.get(), test.movieVolume);
        Track track = GetMovieIndTrack(movie.get(), 1);
        track->volume = test.trackVolume;  // no routine sets it; files and NewMovieTrack do
        SetTrackEnabled(track, test.enabled);
        StartMovie(movie.get());
        EXPECT_NEAR(Rms(Play(1000)) / full, test.ratio, 0.01);
        EXPECT_EQ(GetMovieVolume(movie.get()), test.movieVolume);
    }
}

TEST_F(SoundCapture, TwoTracksMixAsTheSumOfEach) {
    const std::filesystem::path file = FfmpegFixture(
        "sound-two-tracks",
        "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -f lavfi -i "
        "sine=frequency=1000:sample_rate=48000:duration=2 -map 0 -map 1 -c:a pcm_s16be");
    const auto playTracks = [&](bool first, bool second) {
        engine_test::OwnedMovie movie = OpenMovie(file);
        EXPECT_EQ(GetMovieTrackCount(movie.get()), 2);
        SetTrackEnabled(GetMovieIndTrack(movie.get(), 1), first);
        SetTrackEnabled(GetMovieIndTrack(movie.get(), 2), second);
        StartMovie(movie.get());
        return Play(1000);
    };
    const Samples one = playTracks(true, false);
    const Samples other = playTracks(false, true);
    const Samples both = playTracks(true, true);
    Samples sum(one.size());
    for (std::size_t index = 0; index < sum.size(); ++index) {
        sum[index] = static_cast<int16_t>(one[index] + other[index]);
    }
    EXPECT_GT(Rms(one), 1000);
    EXPECT_GT(Rms(other), 1000);
    EXPECT_GE(SignalToNoise(sum, both, 0), 40);
}

TEST_F(SoundCapture, StopMovieSilencesFromTheStopOn) {
    engine_test::OwnedMovie movie = OpenMovie(ToneMovie());
    StartMovie(movie.get());
    const Samples playing = Play(500);
    StopMovie(movie.get());
    const Samples stopped = Play(500);
    EXPECT_GT(Rms(Span(playing, kRate / 2 - 480, 480)), 1000);
    EXPECT_EQ(Energy(stopped), 0);
}

TEST_F(SoundCapture, AJumpGoesOnFromTheNewTimeWithNothingStale) {
    const std::filesystem::path file = ToneMovie();
    engine_test::OwnedMovie movie = OpenMovie(file);
    StartMovie(movie.get());
    (void)Play(500);
    SetMovieTimeValue(movie.get(), GetMovieTimeScale(movie.get()) * 2);
    const Samples after = Play(500);
    EXPECT_GE(SignalToNoise(DecodeWithFfmpeg(file, 2, 0.5), after, 0), 40);
}

// A rising tone in each channel, so that no moment of it sounds like another.
std::filesystem::path SweepMovie() {
    return FfmpegFixture("sound-sweep-twos",
                         "-f lavfi -i "
                         "aevalsrc='0.5*sin(2*PI*(200*t+300*t*t))|0.4*sin(2*PI*(300*t+200*t*t))':"
                         "s=48000:d=3 -c:a pcm_s16be");
}

TEST_F(SoundCapture, TablesChangedToTheSameSampleCountPlayWhatTheyNowSay) {
    const std::filesystem::path file = SweepMovie();
    engine_test::OwnedMovie movie = OpenMovie(file);
    ASSERT_NE(movie, nullptr);
    StartMovie(movie.get());
    (void)Play(500);
    // As an edit that rewrites the tables leaves them, as many samples as before: the movie's one
    // chunk split in two, the first second of samples now read from the file's second second.
    engine::SampleTable& table = GetMovieIndTrack(movie.get(), 1)->media->samples;
    ASSERT_EQ(table.chunkOffsets.size(), 1u);
    ASSERT_EQ(table.sampleCount, 3u * kRate);
    const uint64_t start = table.chunkOffsets[0];
    constexpr uint64_t kBytesASecond = uint64_t{kRate} * kChannels * 2;
    table.chunkOffsets = {start + kBytesASecond, start};
    table.sampleToChunk = {{1, kRate, 1}, {2, 2 * kRate, 1}};
    ++table.revision;
    const Samples after = Play(500);
    EXPECT_GE(BestMatch(DecodeWithFfmpeg(file, 1.5, 0.5), after).snr, 40);
}

TEST_F(SoundCapture, DoubleRatePlaysTwiceAsMuchAnOctaveUpAndNegativeRatesAreSilent) {
    const std::filesystem::path file = ToneMovie();
    engine_test::OwnedMovie movie = OpenMovie(file);
    SetMovieRate(movie.get(), 0x20000);
    const Samples doubled = Play(1000);
    // Two seconds of the movie squeezed into one: its decode at half the rate, played at the full.
    const Match match = BestMatch(DecodeWithFfmpeg(file, 0, 2, kRate / 2), doubled);
    EXPECT_GE(match.snr, 30);
    SetMovieRate(movie.get(), -0x10000);
    EXPECT_EQ(Energy(Play(500)), 0);
}

// The tone with edits that play its first half second at half speed, hold a media time for half
// a second (a dwell: silence, as in QuickTime) and play the next quarter second at one and a half
// times the speed. Played at the output's rate, ffmpeg's decode resampled to `rate` is the source
// at kRate / rate times its speed.
TEST_F(SoundCapture, EachEditPlaysItsMediaAtItsRateAndADwellIsSilent) {
    const std::filesystem::path source = ToneMovie();
    ASSERT_EQ(foreign_test::HeadersOf(source).timeScale, 1000u);
    constexpr uint32_t kFixedOne = 0x10000;
    const std::filesystem::path file =
        foreign_test::DerivedFixture("sound-edit-rates", {source}, [source] {
            return foreign_test::WithEditList(
                source,
                {{1000, 0, kFixedOne / 2}, {500, 24000, 0}, {500, 24000, kFixedOne * 3 / 2}});
        });
    engine_test::OwnedMovie movie = OpenMovie(file);
    ASSERT_NE(movie, nullptr);
    StartMovie(movie.get());
    const Samples halfSpeed = Play(1000);
    EXPECT_GE(BestMatch(DecodeWithFfmpeg(source, 0, 0.5, 2 * kRate), halfSpeed).snr, 30);
    Play(50);
    EXPECT_EQ(Energy(Play(400)), 0) << "a dwell plays no sound";
    Play(50);
    const Samples faster = Play(500);
    EXPECT_GE(BestMatch(DecodeWithFfmpeg(source, 0.5, 0.75, kRate * 2 / 3), faster).snr, 30);
}

TEST_F(SoundCapture, LoopingWrapsRoundAndAPalindromeIsSilentOnItsWayBack) {
    const std::filesystem::path file = ToneMovie();
    for (const bool palindrome : {false, true}) {
        SCOPED_TRACE(palindrome ? "palindrome" : "loop");
        engine_test::OwnedMovie movie = OpenMovie(file);
        const int32_t hints = hintsLoop | (palindrome ? hintsPalindrome : 0);
        SetMoviePlayHints(movie.get(), hints, hintsLoop | hintsPalindrome);
        const TimeScale scale = GetMovieTimeScale(movie.get());
        SetMovieActiveSegment(movie.get(), 0, scale);  // one second
        StartMovie(movie.get());
        const Samples first = Play(1000);
        const Samples second = Play(1000);
        const Samples third = Play(1000);
        EXPECT_FALSE(IsMovieDone(movie.get()));
        if (palindrome) {
            EXPECT_EQ(Energy(Span(second, 16, kRate - 32)), 0);
        } else {
            EXPECT_GE(SignalToNoise(first, second, 0), 40);
        }
        EXPECT_GE(SignalToNoise(first, third, 0), 40);
    }
}

TEST_F(SoundCapture, DisposingOfAPlayingMovieLeavesSilence) {
    engine_test::OwnedMovie movie = OpenMovie(ToneMovie());
    StartMovie(movie.get());
    EXPECT_GT(Rms(Play(200)), 1000);
    movie.reset();
    EXPECT_EQ(Energy(Play(200)), 0);
}

TEST_F(SoundCapture, TheCaptureIsWrittenAsAWaveFileOfTheOutputsFormat) {
    engine_test::TemporaryFolder folder;
    const std::filesystem::path wave = folder.Path() / "captured.wav";
    engine_control::UseSoundCapture(wave.string(), kRate, kChannels);
    engine_test::OwnedMovie movie = OpenMovie(ToneMovie());
    StartMovie(movie.get());
    (void)Play(1000);
    ASSERT_TRUE(engine_control::FinishSoundCapture());
    const auto probe = movie_reading_test::Probe(wave, "stream", "codec_name,sample_rate,channels");
    ASSERT_EQ(probe.size(), 1u);
    EXPECT_EQ(probe[0].at("codec_name"), "pcm_s16le");
    EXPECT_EQ(probe[0].at("sample_rate"), "48000");
    EXPECT_EQ(probe[0].at("channels"), "2");
    EXPECT_EQ(std::filesystem::file_size(wave), 44u + kRate * kChannels * 2);
}

// ---- Pictures and sound on one clock ------------------------------------------------------

// Ten minutes, tiny in pixels and sound rate: a white frame and a 5 ms click at each second.
std::filesystem::path ClickAndFlashMovie() {
    return FfmpegFixture(
        "sound-click-flash-10min",
        "-f lavfi -i \"color=black:s=16x16:r=10:d=600,format=gray,"
        "geq=lum='if(lt(mod(T,1),0.05),255,0)'\" "
        "-f lavfi -i \"aevalsrc='if(lt(mod(t,1),0.005),0.8*sin(2*PI*1000*t),0)':s=8000:d=600\" "
        "-c:v rawvideo -pix_fmt rgb24 -c:a pcm_s16be");
}

TEST_F(SoundCapture, EveryFlashDrawnAndItsClickAgreeWithinTenMillisecondsForTenMinutes) {
    constexpr int kCaptureRate = 8000;
    constexpr int kStepMilliseconds = 5;
    engine_control::UseSoundCapture("", kCaptureRate, 1);
    engine_test::OwnedMovie movie = OpenMovie(ClickAndFlashMovie());
    ASSERT_NE(movie, nullptr);
    const Rect bounds = {0, 0, 16, 16};
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
    SetMovieGWorld(movie.get(), world, nullptr);
    std::vector<int> flashes;  // milliseconds of the clock when a flash was first drawn
    bool lit = false;
    StartMovie(movie.get());
    for (int now = 0; now < 600 * 1000; now += kStepMilliseconds) {
        MoviesTask(movie.get(), 0);
        const bool white = (engine::FindLiveGWorld(world)->PixelAt(8, 8) & 0xFF) > 128;
        if (white && !lit) {
            flashes.push_back(now);
        }
        lit = white;
        engine_control::AdvanceTestClock(kStepMilliseconds);
    }
    const std::vector<int16_t> sound = engine_control::CapturedSound();
    std::vector<double> clicks;  // milliseconds of the output where a click starts
    for (std::size_t index = 0; index < sound.size(); ++index) {
        const double at = index * 1000.0 / kCaptureRate;
        if (std::abs(sound[index]) > 1000 && (clicks.empty() || at - clicks.back() > 500)) {
            clicks.push_back(at);
        }
    }
    DisposeGWorld(world);
    ASSERT_EQ(flashes.size(), 600u);
    ASSERT_EQ(clicks.size(), 600u);
    for (std::size_t second = 0; second < flashes.size(); ++second) {
        ASSERT_NEAR(flashes[second], clicks[second], 10) << "second " << second;
    }
}

// ---- The system's device ------------------------------------------------------------------

// Whatever the machine offers (a sound card, a null driver, no device at all), playing on it never
// holds the engine up: the movie's time goes on with the clock, and stopping, disposing of the
// movie and letting the device go return without waiting for it.
TEST(SoundDevice, PlayingOnWhatTheSystemOffersNeverBlocksAndTheMoviesTimeGoesOn) {
    using Clock = std::chrono::steady_clock;
    engine_control::ForgetSoundOutput();
    engine_test::OwnedMovie movie = OpenMovie(ToneMovie());
    ASSERT_NE(movie, nullptr);
    const Clock::time_point started = Clock::now();
    StartMovie(movie.get());
    while (Clock::now() - started < std::chrono::milliseconds(400)) {
        MoviesTask(nullptr, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string output = engine_control::SoundOutputName();
    EXPECT_TRUE(output == "alsa" || output == "waveOut" || output == "silent") << output;
    // Set where the test's environment promises a device, so that silence cannot pass for it.
    if (const char* expected = std::getenv("ZYX_EXPECTED_SOUND_OUTPUT")) {
        EXPECT_EQ(output, expected);
    }
    const double played =
        static_cast<double>(GetMovieTime(movie.get(), nullptr)) / GetMovieTimeScale(movie.get());
    EXPECT_GT(played, 0.1) << output;
    EXPECT_LT(played, 1.0) << output;
    const Clock::time_point stopping = Clock::now();
    StopMovie(movie.get());
    movie.reset();
    engine_control::ForgetSoundOutput();
    EXPECT_LT(Clock::now() - stopping, std::chrono::seconds(2)) << output;
}

// A device drops what it holds queued when that no longer plays as it was mixed and no movie
// plays on: after a stop, a jump, a start; not while another movie plays on.
TEST_F(SoundCapture, ADevicesQueueGoesStaleWhenNothingPlaysOnAsItWasMixed) {
    engine_test::OwnedMovie first = OpenMovie(ToneMovie());
    engine_test::OwnedMovie second = OpenMovie(ToneMovie());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    Movie one = first.get();
    Movie other = second.get();
    struct Step {
        const char* name;
        std::function<void()> change;
        bool stale;
    };
    const Step steps[] = {
        {"nothing plays", [] {}, false},
        {"a start", [one] { StartMovie(one); }, true},
        {"playing on", [] { engine_control::AdvanceTestClock(100); }, false},
        {"started again where it is", [one] { StartMovie(one); }, false},
        {"a jump", [one] { SetMovieTimeValue(one, GetMovieTimeScale(one)); }, true},
        {"another starts beside it", [other] { StartMovie(other); }, false},
        {"the other stops", [other] { StopMovie(other); }, false},
        {"muted", [one] { SetMovieVolume(one, -0x100); }, true},
        {"heard again", [one] { SetMovieVolume(one, 0x100); }, true},
        {"a stop", [one] { StopMovie(one); }, true},
        {"nothing plays again", [] { engine_control::AdvanceTestClock(100); }, false},
    };
    engine::QueuedSoundWatch watch;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(watch.QueueIsStale(engine::LiveMovies()), step.stale);
    }
}

// ---- Bad input ---------------------------------------------------------------------------

// The tone movie with bytes of its file changed.
std::filesystem::path Damaged(const engine_test::TemporaryFolder& folder, const char* name,
                              const std::filesystem::path& from,
                              void (*damage)(std::vector<uint8_t>&)) {
    std::vector<uint8_t> bytes = movie_reading_test::ReadFile(from);
    damage(bytes);
    const std::filesystem::path to = folder.Path() / name;
    movie_reading_test::WriteFile(to, bytes);
    return to;
}

// The offset of the sound description's format code in the file.
std::size_t FormatAt(const std::vector<uint8_t>& bytes, const char* format) {
    const auto found = std::search(bytes.begin(), bytes.end(), format, format + 4);
    EXPECT_NE(found, bytes.end());
    return static_cast<std::size_t>(found - bytes.begin());
}

TEST_F(SoundCapture, DamagedSoundIsSilenceAndPlaybackGoesOn) {
    engine_test::TemporaryFolder folder;
    const std::filesystem::path aac = FfmpegFixture(
        "sound-aac_mov_wave", std::string(kStereoTone) + "-c:a aac -b:a 128k", ".mov");
    struct Case {
        const char* name;
        std::filesystem::path file;
    };
    const Case cases[] = {
        {"no channels", Damaged(folder, "no-channels.mov", ToneMovie(),
                                [](std::vector<uint8_t>& bytes) {
                                    const std::size_t at = FormatAt(bytes, "twos") + 20;
                                    bytes[at] = bytes[at + 1] = 0;
                                })},
        {"rate 0", Damaged(folder, "rate-0.mov", ToneMovie(),
                           [](std::vector<uint8_t>& bytes) {
                               const std::size_t at = FormatAt(bytes, "twos") + 28;
                               std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                         bytes.begin() + static_cast<std::ptrdiff_t>(at + 4), 0);
                           })},
        {"huge sample size", Damaged(folder, "huge-sample.mov", aac,
                                     [](std::vector<uint8_t>& bytes) {
                                         // The fifth sample's size in the stsz table.
                                         const std::size_t at = FormatAt(bytes, "stsz") + 16 + 16;
                                         bytes[at] = 0x7F;
                                     })},
        {"garbage packets", Damaged(folder, "garbage.mov", aac,
                                    [](std::vector<uint8_t>& bytes) {
                                        const std::size_t at = FormatAt(bytes, "mdat") + 4000;
                                        for (std::size_t index = 0; index < 20000; ++index) {
                                            bytes[at + index] =
                                                static_cast<uint8_t>(index * 151 + 7);
                                        }
                                    })},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        engine_test::OwnedMovie movie = OpenMovie(test.file);
        ASSERT_NE(movie, nullptr);
        StartMovie(movie.get());
        const Samples got = Play(2000);
        EXPECT_EQ(got.size(), std::size_t{2 * kRate * kChannels});
        EXPECT_EQ(GetMovieTime(movie.get(), nullptr), 2 * GetMovieTimeScale(movie.get()));
    }
}

}  // namespace
