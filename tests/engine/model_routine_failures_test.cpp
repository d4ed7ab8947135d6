// Every routine of the movie model fails once when a test asks, as it would really fail: its
// failure result, nothing changed, the error reported; and each call is traced by name.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/model_test_support.h"
#include "platform/engine/base/engine_control.h"
#include "platform/engine/model/movies.h"

namespace {

using model_test::AsDescription;
using model_test::HandleOf;
using model_test::OwnedHandle;

constexpr OSErr kRequested = -12345;
constexpr OSType kItem = engine::FourCC("abcd");

struct Case {
    const char* routine;
    std::function<std::string()> call;  // what the call gave or changed, as text
    std::string failed;
    std::string succeeded;
};

class ModelRoutineFailures : public testing::Test {
  protected:
    void SetUp() override { engine_control::Reset(); }
    void TearDown() override { engine_control::Reset(); }

    // A movie with one 10-unit video track holding one sample, one user-data item, and no sticky
    // error.
    void Prepare() {
        movie_ = engine_test::MakeMovie();
        track_ = model_test::AddOneSampleTrack(movie_.get(), VideoMediaType, 600, 10);
        media_ = GetTrackMedia(track_);
        userData_ = GetMovieUserData(movie_.get());
        std::string text = "item";
        ASSERT_EQ(SetUserDataItem(userData_, text.data(), 4, kItem, 1), noErr);
        ClearMoviesStickyError();
    }

    std::vector<Case> Cases() {
        auto text = [](auto value) { return std::to_string(value); };
        return {
            {"GetMovieDuration", [this, text] { return text(GetMovieDuration(movie_.get())); }, "0",
             "10"},
            {"GetMovieTrackCount", [this, text] { return text(GetMovieTrackCount(movie_.get())); },
             "0", "1"},
            {"GetMovieIndTrack",
             [this, text] { return text(GetMovieIndTrack(movie_.get(), 1) == track_); }, "0", "1"},
            {"GetMovieTrack",
             [this, text] { return text(GetMovieTrack(movie_.get(), 1) == track_); }, "0", "1"},
            {"GetMovieIndTrackType",
             [this, text] {
                 return text(GetMovieIndTrackType(movie_.get(), 1, VideoMediaType, 1) == track_);
             },
             "0", "1"},
            {"NewMovieTrack",
             [this, text] {
                 (void)NewMovieTrack(movie_.get(), 0, 0, 0);
                 return text(GetMovieTrackCount(movie_.get()));
             },
             "1", "2"},
            {"DisposeMovieTrack",
             [this, text] {
                 DisposeMovieTrack(track_);
                 return text(GetMovieTrackCount(movie_.get()));
             },
             "1", "0"},
            {"GetTrackID", [this, text] { return text(GetTrackID(track_)); }, "0", "1"},
            {"GetTrackMovie", [this, text] { return text(GetTrackMovie(track_) == movie_.get()); },
             "0", "1"},
            {"GetTrackMedia", [this, text] { return text(GetTrackMedia(track_) == media_); }, "0",
             "1"},
            {"GetMediaTrack", [this, text] { return text(GetMediaTrack(media_) == track_); }, "0",
             "1"},
            {"GetTrackDuration", [this, text] { return text(GetTrackDuration(track_)); }, "0",
             "10"},
            {"GetTrackEditCount", [this, text] { return text(GetTrackEditCount(track_)); }, "0",
             "1"},
            {"GetTrackEnabled", [this, text] { return text(GetTrackEnabled(track_)); }, "0", "1"},
            {"SetTrackEnabled",
             [this, text] {
                 SetTrackEnabled(track_, false);
                 return text(engine::FindLiveTrack(track_)->flags & 1);
             },
             "1", "0"},
            {"SetTrackLayer",
             [this, text] {
                 SetTrackLayer(track_, 5);
                 return text(engine::FindLiveTrack(track_)->layer);
             },
             "0", "5"},
            {"NewTrackMedia",
             [this, text] {
                 Track bare = NewMovieTrack(movie_.get(), 0, 0, 0);
                 return text(NewTrackMedia(bare, VideoMediaType, 600, nullptr, 0) != nullptr);
             },
             "0", "1"},
            {"AddMediaSample",
             [this, text] {
                 OwnedHandle data = HandleOf("y");
                 (void)AddMediaSample(media_, data.get(), 0, 1, 5, nullptr, 1, 0, nullptr);
                 return text(GetMediaSampleCount(media_));
             },
             "1", "2"},
            {"InsertMediaIntoTrack",
             [this, text] {
                 (void)InsertMediaIntoTrack(track_, -1, 0, 10, 0x10000);
                 return text(GetTrackEditCount(track_));
             },
             "1", "2"},
            {"GetMediaDuration", [this, text] { return text(GetMediaDuration(media_)); }, "0",
             "10"},
            {"GetMediaTimeScale", [this, text] { return text(GetMediaTimeScale(media_)); }, "0",
             "600"},
            {"GetMediaSampleCount", [this, text] { return text(GetMediaSampleCount(media_)); }, "0",
             "1"},
            {"GetMediaSampleDescriptionCount",
             [this, text] { return text(GetMediaSampleDescriptionCount(media_)); }, "0", "1"},
            {"GetMediaSampleDescription",
             [this, text] {
                 OwnedHandle out = HandleOf("", 0);
                 GetMediaSampleDescription(media_, 1, AsDescription(out));
                 return text(GetHandleSize(out.get()));
             },
             "0", "16"},
            {"GetMediaSample",
             [this, text] {
                 OwnedHandle out = HandleOf("", 0);
                 (void)GetMediaSample(media_, out.get(), 0, nullptr, 0, nullptr, nullptr, nullptr,
                                      nullptr, 1, nullptr, nullptr);
                 return model_test::HandleText(out.get());
             },
             "", "x"},
            {"GetUserDataItem",
             [this, text] {
                 std::string buffer(4, '-');
                 (void)GetUserDataItem(userData_, buffer.data(), 4, kItem, 1);
                 return buffer;
             },
             "----", "item"},
            {"SetUserDataItem",
             [this, text] {
                 std::string bytes = "ITEM";
                 (void)SetUserDataItem(userData_, bytes.data(), 4, kItem, 1);
                 std::string buffer(4, '-');
                 (void)GetUserDataItem(userData_, buffer.data(), 4, kItem, 1);
                 return buffer;
             },
             "item", "ITEM"},
            {"CountUserDataType",
             [this, text] { return text(CountUserDataType(userData_, kItem)); }, "0", "1"},
            {"RemoveUserData",
             [this, text] {
                 (void)RemoveUserData(userData_, kItem, 1);
                 return text(CountUserDataType(userData_, kItem));
             },
             "1", "0"},
            {"AddUserData",
             [this, text] {
                 OwnedHandle data = HandleOf("more");
                 (void)AddUserData(userData_, data.get(), kItem);
                 return text(CountUserDataType(userData_, kItem));
             },
             "1", "2"},
            {"GetMovieUserData",
             [this, text] { return text(GetMovieUserData(movie_.get()) == userData_); }, "0", "1"},
            {"SetMoviePosterTime",
             [this, text] {
                 SetMoviePosterTime(movie_.get(), 5);
                 return text(GetMoviePosterTime(movie_.get()));
             },
             "0", "5"},
            {"SetMovieSelection",
             [this, text] {
                 SetMovieSelection(movie_.get(), 2, 3);
                 TimeValue start = 0, duration = 0;
                 GetMovieSelection(movie_.get(), &start, &duration);
                 return text(start) + "+" + text(duration);
             },
             "0+0", "2+3"},
            {"SetMoviePreferredRate",
             [this, text] {
                 SetMoviePreferredRate(movie_.get(), 0x20000);
                 return text(GetMoviePreferredRate(movie_.get()));
             },
             "65536", "131072"},
            {"SetMoviePreferredVolume",
             [this, text] {
                 SetMoviePreferredVolume(movie_.get(), 0x80);
                 return text(GetMoviePreferredVolume(movie_.get()));
             },
             "256", "128"},
            {"SetMovieRate",
             [this, text] {
                 SetMovieRate(movie_.get(), 0x10000);
                 return text(GetMovieRate(movie_.get()));
             },
             "0", "65536"},
            {"SetMovieTimeValue",
             [this, text] {
                 SetMovieTimeValue(movie_.get(), 7);
                 return text(GetMovieTime(movie_.get(), nullptr));
             },
             "0", "7"},
            {"GetMovieTime",
             [this, text] {
                 SetMovieTimeValue(movie_.get(), 4);
                 return text(GetMovieTime(movie_.get(), nullptr));
             },
             "0", "4"},
        };
    }

    engine_test::OwnedMovie movie_;
    Track track_ = nullptr;
    Media media_ = nullptr;
    UserData userData_ = nullptr;
};

TEST_F(ModelRoutineFailures, EachRoutineFailsOnceAsItWouldReallyFail) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.routine);
        Prepare();
        engine_control::StartTrace();
        engine_control::FailNextCall(c.routine, kRequested);
        EXPECT_EQ(c.call(), c.failed);
        EXPECT_FALSE(engine_control::TraceOf(c.routine).empty()) << "traced";
        engine_control::StopTrace();
        EXPECT_EQ(GetMoviesStickyError(), kRequested);
        ClearMoviesStickyError();

        Prepare();
        EXPECT_EQ(c.call(), c.succeeded) << "the failure is one-shot";
    }
}

}  // namespace
