// Movies built with the engine's creation routines for the model's tests, and handles that
// dispose of themselves.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/model/movies.h"

namespace model_test {

struct HandleDisposer {
    void operator()(char** handle) const { DisposeHandle(handle); }
};
using OwnedHandle = std::unique_ptr<char*, HandleDisposer>;

inline OwnedHandle HandleOf(const void* bytes, std::size_t size) {
    Handle handle = nullptr;
    EXPECT_EQ(PtrToHand(bytes, &handle, static_cast<int32_t>(size)), noErr);
    return OwnedHandle(handle);
}
inline OwnedHandle HandleOf(const std::string& text) {
    return HandleOf(text.data(), text.size());
}

inline std::string HandleText(Handle handle) {
    return std::string(*handle, static_cast<std::size_t>(GetHandleSize(handle)));
}

// A description of the common head only, for media whose fields the engine does not interpret.
inline OwnedHandle PlainDescription(OSType format, int32_t size = sizeof(SampleDescription)) {
    std::vector<char> bytes(static_cast<std::size_t>(size), 0);
    SampleDescription head{};
    head.descSize = size;
    head.dataFormat = format;
    std::memcpy(bytes.data(), &head, std::min(bytes.size(), sizeof head));
    return HandleOf(bytes.data(), bytes.size());
}

inline SampleDescriptionHandle AsDescription(const OwnedHandle& handle) {
    return reinterpret_cast<SampleDescriptionHandle>(handle.get());
}

// Bytes that differ from sample to sample.
inline std::string SampleText(uint32_t sample, std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t index = 0; index < size; ++index) {
        text[index] = static_cast<char>('a' + (sample * 7 + index) % 26);
    }
    return text;
}

// A track of `mediaType` whose media holds one sample of `duration` units in `mediaScale`, the
// whole of it inserted at the track's start.
inline Track AddOneSampleTrack(Movie movie, OSType mediaType, TimeScale mediaScale,
                               TimeValue duration) {
    Track track = NewMovieTrack(movie, 0, 0, 0);
    EXPECT_NE(track, nullptr);
    Media media = NewTrackMedia(track, mediaType, mediaScale, nullptr, 0);
    EXPECT_NE(media, nullptr);
    OwnedHandle data = HandleOf("x");
    OwnedHandle description = PlainDescription(0x64617461);  // 'data'
    EXPECT_EQ(AddMediaSample(media, data.get(), 0, 1, duration, AsDescription(description), 1, 0,
                             nullptr),
              noErr);
    EXPECT_EQ(InsertMediaIntoTrack(track, 0, 0, duration, 0x10000), noErr);
    return track;
}

}  // namespace model_test
