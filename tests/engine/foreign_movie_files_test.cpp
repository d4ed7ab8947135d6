// Movie files other programs wrote, read, stepped through and flattened by the engine, against
// what ffprobe and ffmpeg read from the same files and what the files' own headers say. Every
// property is checked over the whole table of files in foreign_fixtures.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/dib_reading.h"
#include "engine/engine_test_support.h"
#include "engine/foreign_fixtures.h"
#include "engine/movie_file_fixtures.h"
#include "engine/video_stepping.h"
#include "platform/engine/base/atom_writer.h"
#include "platform/engine/model/movies.h"

namespace {

using engine_test::OwnedMovie;
using engine_test::TemporaryFolder;
using foreign_test::ForeignFile;
using foreign_test::ForeignFiles;
namespace fs = std::filesystem;

using stepping_test::kSyncSample;
using stepping_test::kVideo;
using stepping_test::Step;
using stepping_test::StepThrough;

std::string FourCC(OSType type) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        text += static_cast<char>((type >> shift) & 0xFF);
    }
    return text;
}

class ForeignMovieFiles : public testing::TestWithParam<ForeignFile> {
  protected:
    void SetUp() override {
        if (!GetParam().encoder.empty() && !foreign_test::FfmpegHasEncoder(GetParam().encoder)) {
            GTEST_SKIP() << "ffmpeg has no " << GetParam().encoder;
        }
        path_ = GetParam().make();
        ASSERT_TRUE(fs::exists(path_)) << path_;
        movie_ = movie_files_test::OpenMovie(path_);
        ASSERT_NE(movie_, nullptr);
    }

    fs::path path_;
    OwnedMovie movie_;
};

TEST_P(ForeignMovieFiles, TimeScaleDurationsAndTracksAreTheFilesHeaders) {
    const foreign_test::MovieHeaderFacts headers = foreign_test::HeadersOf(path_);
    EXPECT_EQ(GetMovieTimeScale(movie_.get()), static_cast<TimeScale>(headers.timeScale));
    EXPECT_EQ(GetMovieDuration(movie_.get()), static_cast<TimeValue>(headers.duration));
    ASSERT_EQ(GetMovieTrackCount(movie_.get()), static_cast<int32_t>(headers.tracks.size()));
    for (std::size_t index = 0; index < headers.tracks.size(); ++index) {
        const foreign_test::TrackHeaderFacts& header = headers.tracks[index];
        SCOPED_TRACE("track " + std::to_string(header.id));
        Track track = GetMovieIndTrack(movie_.get(), static_cast<int32_t>(index + 1));
        EXPECT_EQ(GetTrackID(track), static_cast<int32_t>(header.id));
        EXPECT_EQ(GetTrackDuration(track), static_cast<TimeValue>(header.duration));
        EXPECT_EQ(GetTrackEnabled(track) != 0, (header.flags & 1) != 0);
        OSType type = 0;
        GetMediaHandlerDescription(GetTrackMedia(track), &type, nullptr, nullptr);
        EXPECT_EQ(FourCC(type), header.handler);
    }
}

TEST_P(ForeignMovieFiles, TracksAreTheStreamsFfprobeFindsOfTheKindsTheirHandlersName) {
    const ForeignFile& file = GetParam();
    const auto streams = movie_reading_test::Probe(path_, "stream", "codec_type");
    std::vector<std::string> kinds;
    for (const auto& stream : streams) {
        kinds.push_back(stream.at("codec_type"));
    }
    EXPECT_EQ(kinds, file.streamKinds);
    std::vector<std::string> handlers;
    for (int32_t index = 1; index <= GetMovieTrackCount(movie_.get()); ++index) {
        OSType type = 0;
        GetMediaHandlerDescription(GetTrackMedia(GetMovieIndTrack(movie_.get(), index)), &type,
                                   nullptr, nullptr);
        handlers.push_back(FourCC(type));
    }
    EXPECT_EQ(handlers, file.handlers);
    // Each kind is found by its media type among the tracks, as the plugin asks for them.
    for (const std::string& handler : file.handlers) {
        const OSType type = engine_test::CodeOfText(handler);
        EXPECT_NE(GetMovieIndTrackType(movie_.get(), 1, type, movieTrackMediaType), nullptr)
            << handler;
    }
}

TEST_P(ForeignMovieFiles, SteppingVisitsTheFramesFfprobeDecodesAtTheirDisplayTimes) {
    const ForeignFile& file = GetParam();
    const std::vector<Step> steps = StepThrough(movie_.get(), false);
    const std::vector<int64_t> expected =
        foreign_test::ExpectedStepTimes(file, path_, GetMovieTimeScale(movie_.get()));
    ASSERT_EQ(steps.size(), expected.size());
    for (std::size_t index = 0; index < steps.size(); ++index) {
        EXPECT_NEAR(steps[index].time, expected[index], 1) << "frame " << index;
    }
    // The frames follow each other without a gap (but the file's own empty edit) and the last
    // ends with the first enabled video track, or within a unit of it where the track's edit was
    // rounded up past its media.
    for (std::size_t index = 0; index + 1 < steps.size(); ++index) {
        const TimeValue end = steps[index].time + steps[index].duration;
        const bool acrossTheGap = file.oracle == foreign_test::StepOracle::sourceFramesWithGap &&
                                  end == file.gapAt &&
                                  steps[index + 1].time == file.gapAt + file.gap;
        EXPECT_TRUE(end == steps[index + 1].time || acrossTheGap) << "frame " << index;
    }
    Track video = GetMovieIndTrackType(movie_.get(), 1, VideoMediaType,
                                       movieTrackMediaType | movieTrackEnabledOnly);
    ASSERT_NE(video, nullptr);
    ASSERT_FALSE(steps.empty());
    EXPECT_NEAR(steps.back().time + steps.back().duration, GetTrackDuration(video), 1);
}

// Sync samples from the stss, or every sample where there is none.
TEST_P(ForeignMovieFiles, SyncSamplesAreTheKeyFramesFfprobeReads) {
    const std::vector<Step> steps = StepThrough(movie_.get(), false, kSyncSample);
    const std::vector<int64_t> expected =
        foreign_test::ExpectedKeyFrameTimes(GetParam(), path_, GetMovieTimeScale(movie_.get()));
    ASSERT_EQ(steps.size(), expected.size());
    for (std::size_t index = 0; index < steps.size(); ++index) {
        EXPECT_NEAR(steps[index].time, expected[index], 1) << "key frame " << index;
    }
}

TEST_P(ForeignMovieFiles, SteppingBackwardFromTheEndVisitsTheSameFramesInReverse) {
    std::vector<Step> forward = StepThrough(movie_.get(), false);
    const std::vector<Step> backward = StepThrough(movie_.get(), true);
    std::reverse(forward.begin(), forward.end());
    ASSERT_EQ(backward.size(), forward.size());
    for (std::size_t index = 0; index < backward.size(); ++index) {
        EXPECT_EQ(backward[index].time, forward[index].time) << "frame " << index;
        EXPECT_EQ(backward[index].duration, forward[index].duration) << "frame " << index;
    }
}

// ffprobe's packets, which it reads from the same tables, for the video and compressed sound
// tracks (FFmpeg reads uncompressed sound a chunk at a time, and leaves out a text track's
// closing sample of no duration).
TEST_P(ForeignMovieFiles, SamplesAreWhereFfprobeFindsThePackets) {
    for (int32_t index = 1; index <= GetMovieTrackCount(movie_.get()); ++index) {
        SCOPED_TRACE("track " + std::to_string(index));
        const MediaRecord* media =
            engine::FindLiveMedia(GetTrackMedia(GetMovieIndTrack(movie_.get(), index)));
        ASSERT_NE(media, nullptr);
        if (media->handlerType != VideoMediaType &&
            (media->handlerType != SoundMediaType || media->samples.uniformSampleSize != 0)) {
            continue;
        }
        // Without its edits, FFmpeg lists each sample once, in the tables' order.
        movie_reading_test::ExpectSamplesAreFfprobesPackets(path_, index - 1, *media);
    }
}

// What ffprobe tells of each stream and of the whole file.
std::vector<movie_reading_test::ProbeRecord> StreamsOf(const fs::path& file) {
    return movie_reading_test::Probe(
        file, "stream",
        "codec_type,codec_name,codec_tag_string,width,height,sample_rate,channels,time_base,"
        "duration,nb_frames:stream_tags=timecode,language");
}

TEST_P(ForeignMovieFiles, AFlattenedCopyReadsInFfprobeWithTheSameStreamsAndItsFramesDecode) {
    TemporaryFolder folder;
    const fs::path copy = folder.Path() / "flattened.mov";
    ASSERT_EQ(movie_files_test::Flatten(movie_.get(), copy), noErr);
    EXPECT_EQ(StreamsOf(copy), StreamsOf(path_));
    EXPECT_EQ(foreign_test::LengthAndMetadata(copy), foreign_test::LengthAndMetadata(path_));
    const std::vector<std::string> counts = foreign_test::DecodedFrameCounts(copy);
    EXPECT_EQ(counts, foreign_test::DecodedFrameCounts(path_));
    ASSERT_FALSE(counts.empty());
    EXPECT_NE(counts.front(), "0");
}

TEST_P(ForeignMovieFiles, AFlattenedCopyStepsThroughTheSameFramesAndKeepsTheUserData) {
    TemporaryFolder folder;
    const fs::path copy = folder.Path() / "flattened.mov";
    ASSERT_EQ(movie_files_test::Flatten(movie_.get(), copy), noErr);
    OwnedMovie flattened = movie_files_test::OpenMovie(copy);
    ASSERT_NE(flattened, nullptr);
    EXPECT_EQ(StepThrough(flattened.get(), false), StepThrough(movie_.get(), false));

    const MovieRecord& before = *engine::FindLiveMovie(movie_.get());
    const MovieRecord& after = *engine::FindLiveMovie(flattened.get());
    const auto items = [](const UserDataRecord& userData) {
        std::vector<std::pair<std::string, engine::UserDataItem>> described;
        for (const engine::UserDataItem& item : userData.items) {
            described.emplace_back(FourCC(item.type), item);
        }
        return described;
    };
    const auto same = [](const auto& a, const auto& b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](auto& x, auto& y) {
                   return x.first == y.first && x.second.bytes == y.second.bytes;
               });
    };
    EXPECT_TRUE(same(items(*after.userData), items(*before.userData)));
    ASSERT_EQ(after.tracks.size(), before.tracks.size());
    for (std::size_t index = 0; index < before.tracks.size(); ++index) {
        EXPECT_TRUE(
            same(items(*after.tracks[index]->userData), items(*before.tracks[index]->userData)))
            << "track " << index + 1;
        EXPECT_EQ(after.tracks[index]->media->sampleDescriptions.size(),
                  before.tracks[index]->media->sampleDescriptions.size());
    }
}

// The picture's pixels as 0xRRGGBB, rows top first; empty when there is none. The picture is
// killed.
using frames_test::PixelsOf;

// In ISO files every enabled video track is in the poster; QuickTime movie files name theirs
// with the in-poster flag, which ffmpeg's .mov files leave clear. A flattened copy, a QuickTime
// movie file, keeps the poster it had.
TEST_P(ForeignMovieFiles, ThePosterShowsTheTracksThatCountForItAndAFlattenedCopyKeepsIt) {
    const std::vector<uint8_t> bytes = movie_files_test::FileBytes(path_);
    const bool quickTimeFile = bytes.size() < 12 ||
                               movie_files_test::ReadU32(bytes, 4) != engine::FourCC("ftyp") ||
                               movie_files_test::ReadU32(bytes, 8) == engine::FourCC("qt  ");
    bool marked = false;
    for (const auto& track : foreign_test::HeadersOf(path_).tracks) {
        if (track.handler == "vide" && (track.flags & 1) != 0) {
            marked = marked || (track.flags & 8) != 0;
        }
    }
    const std::vector<uint32_t> frame =
        PixelsOf(GetMoviePict(movie_.get(), GetMoviePosterTime(movie_.get())));
    const std::vector<uint32_t> poster = PixelsOf(GetMoviePosterPict(movie_.get()));
    ASSERT_FALSE(frame.empty());
    ASSERT_EQ(poster.size(), frame.size());
    if (!quickTimeFile || marked) {
        EXPECT_TRUE(poster == frame) << "the poster is the frame at the poster time";
    } else {
        EXPECT_TRUE(std::all_of(poster.begin(), poster.end(), [](uint32_t pixel) {
            return pixel == 0xFFFFFF;
        })) << "no track is in the poster";
    }

    TemporaryFolder folder;
    const fs::path copy = folder.Path() / "flattened.mov";
    ASSERT_EQ(movie_files_test::Flatten(movie_.get(), copy), noErr);
    OwnedMovie flattened = movie_files_test::OpenMovie(copy);
    ASSERT_NE(flattened, nullptr);
    EXPECT_TRUE(PixelsOf(GetMoviePosterPict(flattened.get())) == poster);
}

INSTANTIATE_TEST_SUITE_P(Files, ForeignMovieFiles, testing::ValuesIn(ForeignFiles()),
                         [](const testing::TestParamInfo<ForeignFile>& info) {
                             return foreign_test::TestNameOf(info.param);
                         });

// ---- Cases of their own --------------------------------------------------------------------

const ForeignFile& FileNamed(const std::string& name) {
    const auto found = std::find_if(ForeignFiles().begin(), ForeignFiles().end(),
                                    [&](const ForeignFile& file) { return file.name == name; });
    if (found == ForeignFiles().end()) {
        throw std::invalid_argument("no file " + name);
    }
    return *found;
}

// The ISO metadata FFmpeg writes into mp4 files (moov/udta/meta with hdlr and ilst) goes back
// into the saved file byte for byte, where ffprobe reads the title from it.
TEST(ForeignMovieFileDetails, TheIsoMetaBoxBesideTheUserDataIsKeptThroughASave) {
    const fs::path original = FileNamed("mjpeg with mov_text and title, 30 fps, mp4").make();
    OwnedMovie movie = movie_files_test::OpenMovie(original);
    ASSERT_NE(movie, nullptr);
    TemporaryFolder folder;
    const fs::path copy = folder.Path() / "saved.mov";
    ASSERT_EQ(movie_files_test::Flatten(movie.get(), copy), noErr);
    auto before = foreign_test::SplitAtMovie(movie_reading_test::ReadFile(original));
    auto after = foreign_test::SplitAtMovie(movie_reading_test::ReadFile(copy));
    const foreign_test::AtomNode* meta = foreign_test::Descend(before.movie, "udta/meta");
    ASSERT_NE(meta, nullptr);
    const foreign_test::AtomNode* saved = foreign_test::Descend(after.movie, "udta/meta");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->payload, meta->payload);
    const auto title = movie_reading_test::Probe(copy, "format_tags", "title");
    ASSERT_EQ(title.size(), 1u);
    EXPECT_EQ(title[0].at("tag:title"), "Hello");
}

// Each sample names the description of its own stretch of the track, and the descriptions keep
// their picture sizes.
TEST(ForeignMovieFileDetails, TwoSampleDescriptionsInOneTrackEachDescribeTheirSamples) {
    const auto found =
        std::find_if(ForeignFiles().begin(), ForeignFiles().end(), [](const ForeignFile& file) {
            return std::string(file.name) == "two sample descriptions in one track";
        });
    ASSERT_NE(found, ForeignFiles().end());
    OwnedMovie movie = movie_files_test::OpenMovie(found->make());
    ASSERT_NE(movie, nullptr);
    Media media = GetTrackMedia(GetMovieIndTrack(movie.get(), 1));
    ASSERT_EQ(GetMediaSampleDescriptionCount(media), 2);
    const int16_t widths[] = {160, 80};
    for (int32_t index = 1; index <= 2; ++index) {
        Handle description = NewHandle(0);
        GetMediaSampleDescription(media, index,
                                  reinterpret_cast<SampleDescriptionHandle>(description));
        ASSERT_EQ(GetMoviesError(), noErr);
        EXPECT_EQ(reinterpret_cast<ImageDescription*>(*description)->width, widths[index - 1]);
        DisposeHandle(description);
    }
    const MediaRecord& record = *engine::FindLiveMedia(media);
    engine::SampleCursor cursor(record);
    engine::MediaSample sample;
    std::vector<uint32_t> descriptions;
    while (cursor.Next(&sample)) {
        descriptions.push_back(sample.descriptionIndex);
    }
    std::vector<uint32_t> expected(25, 1);
    expected.resize(50, 2);
    EXPECT_EQ(descriptions, expected);
}

}  // namespace
