// Movies made in memory with the engine's creation routines, wrapped in host movie objects.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/engine/base/movie_toolbox.h"
#include "tests/plugin/plugin_fixture.h"

namespace zyx_test {

// Adds a video track of `frames` samples of `frameDuration` each, in the media scale `scale`.
inline Track AddVideoTrack(Movie movie, TimeScale scale, int32_t frames, TimeValue frameDuration) {
    Track track = NewMovieTrack(movie, 160 << 16, 120 << 16, 0);
    Media media = NewTrackMedia(track, VideoMediaType, scale, nullptr, 0);
    EXPECT_EQ(BeginMediaEdits(media), noErr);
    Handle description = NewHandleClear(sizeof(ImageDescription));
    auto* image = reinterpret_cast<ImageDescription*>(*description);
    image->idSize = sizeof(ImageDescription);
    image->cType = engine::FourCC("raw ");
    image->width = 160;
    image->height = 120;
    image->depth = 24;
    Handle data = NewHandleClear(64 * frames);
    EXPECT_EQ(
        AddMediaSample(media, data, 0, 64 * frames, frameDuration,
                       reinterpret_cast<SampleDescriptionHandle>(description), frames, 0, nullptr),
        noErr);
    EXPECT_EQ(EndMediaEdits(media), noErr);
    EXPECT_EQ(InsertMediaIntoTrack(track, 0, 0, frames * frameDuration, 0x10000), noErr);
    DisposeHandle(data);
    DisposeHandle(description);
    return track;
}

// A movie with one video track of `frames` samples of `frameDuration` each, in its own scale.
inline Movie MakeVideoMovie(TimeScale scale, int32_t frames, TimeValue frameDuration) {
    Movie movie = NewMovie(newMovieActive);
    EXPECT_NE(movie, nullptr);
    SetMovieTimeScale(movie, scale);
    AddVideoTrack(movie, scale, frames, frameDuration);
    return movie;
}

// A host with the plugin loaded and one movie object on a movie it owns.
class MovieObjectTest : public testing::Test {
  protected:
    void Open(Movie movie, double hostVersion = 2013.03) {
        movie_ = movie;
        host_ = LoadedHost(OptionsFor(hostVersion));
        self_ = host_->NewMovieObject(movie_);
    }
    void TearDown() override {
        if (host_ != nullptr) {
            EXPECT_TRUE(host_->faults().empty()) << host_->faults().front();
            host_->Release(self_);
        }
        if (movie_ != nullptr) {
            DisposeMovie(movie_);
        }
    }

    const studio::RegisteredMethod& Method(const char* name, std::size_t parameters = 0) const {
        for (const studio::RegisteredMethod* method : host_->MethodsNamed(name)) {
            if (method->declaration.parameters.size() == parameters) {
                return *method;
            }
        }
        throw std::runtime_error(std::string("no method ") + name);
    }

    // Calls a method and checks that the call left every reference count as it found it.
    studio::Value Call(const char* name, const std::vector<studio::Argument>& arguments = {}) {
        const studio::Ledger before = host_->ledger();
        const studio::Value result = host_->Call(Method(name, arguments.size()), self_, arguments);
        EXPECT_EQ(host_->ledger(), before) << name << ": " << studio::Describe(host_->ledger());
        return result;
    }
    void Assign(const char* name, const studio::Value& value) {
        const studio::Ledger before = host_->ledger();
        host_->Assign(Method(name), self_, value);
        EXPECT_EQ(host_->ledger(), before) << name;
    }

    Movie movie_ = nullptr;
    std::unique_ptr<studio::Host> host_;
    studio::Object* self_ = nullptr;
};

}  // namespace zyx_test
