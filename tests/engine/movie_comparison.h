// Field-by-field comparison of two movies in the engine's model: what a file written from one and
// read back as the other must keep.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/engine/model/movie_model.h"
#include "platform/engine/model/time_base.h"

namespace movie_files_test {

inline void ExpectSameOpaqueAtoms(const engine::OpaqueAtoms& expected,
                                  const engine::OpaqueAtoms& actual, const char* where) {
    SCOPED_TRACE(where);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(actual[index].type, expected[index].type);
        EXPECT_EQ(actual[index].bytes, expected[index].bytes);
        EXPECT_EQ(actual[index].after, expected[index].after);
    }
}

inline void ExpectSameUserData(const UserDataRecord& expected, const UserDataRecord& actual) {
    ASSERT_EQ(actual.items.size(), expected.items.size());
    for (std::size_t index = 0; index < expected.items.size(); ++index) {
        EXPECT_EQ(actual.items[index].type, expected.items[index].type);
        EXPECT_EQ(actual.items[index].bytes, expected.items[index].bytes);
    }
}

// Sample descriptions as written, but for the data reference index, which a save may renumber.
inline std::vector<uint8_t> WithoutDataReferenceIndex(std::vector<uint8_t> bytes) {
    if (bytes.size() >= 16) {
        bytes[14] = 0;
        bytes[15] = 0;
    }
    return bytes;
}

// Every sample: the same timing, flags, description and bytes, wherever each one lives.
inline void ExpectSameSamples(const MediaRecord& expected, const MediaRecord& actual) {
    engine::SampleCursor expectedSamples(expected);
    engine::SampleCursor actualSamples(actual);
    engine::MediaSample wanted;
    engine::MediaSample got;
    uint32_t compared = 0;
    while (expectedSamples.Next(&wanted)) {
        ASSERT_TRUE(actualSamples.Next(&got)) << "sample " << wanted.number;
        EXPECT_EQ(got.decodeTime, wanted.decodeTime);
        EXPECT_EQ(got.duration, wanted.duration);
        EXPECT_EQ(got.compositionOffset, wanted.compositionOffset);
        EXPECT_EQ(got.size, wanted.size);
        EXPECT_EQ(got.sync, wanted.sync);
        EXPECT_EQ(got.descriptionIndex, wanted.descriptionIndex);
        std::vector<uint8_t> wantedBytes;
        std::vector<uint8_t> gotBytes;
        ASSERT_EQ(engine::ReadSampleBytes(expected, wanted, &wantedBytes), noErr);
        ASSERT_EQ(engine::ReadSampleBytes(actual, got, &gotBytes), noErr) << got.number;
        ASSERT_EQ(gotBytes, wantedBytes) << "sample " << wanted.number;
        ++compared;
    }
    EXPECT_FALSE(actualSamples.Next(&got));
    EXPECT_EQ(compared, expected.samples.sampleCount);
}

inline void ExpectSameMedia(const MediaRecord& expected, const MediaRecord& actual) {
    EXPECT_EQ(actual.timeScale, expected.timeScale);
    EXPECT_EQ(actual.duration, expected.duration);
    EXPECT_EQ(actual.language, expected.language);
    EXPECT_EQ(actual.quality, expected.quality);
    EXPECT_EQ(actual.creationTime, expected.creationTime);
    EXPECT_EQ(actual.modificationTime, expected.modificationTime);
    EXPECT_EQ(actual.handlerType, expected.handlerType);
    EXPECT_EQ(actual.handlerManufacturer, expected.handlerManufacturer);
    EXPECT_EQ(actual.handlerName, expected.handlerName);
    if (!expected.mediaInformationHeader.empty()) {
        EXPECT_EQ(actual.mediaInformationHeader, expected.mediaInformationHeader);
    }
    ASSERT_EQ(actual.sampleDescriptions.size(), expected.sampleDescriptions.size());
    for (std::size_t index = 0; index < expected.sampleDescriptions.size(); ++index) {
        EXPECT_EQ(actual.sampleDescriptions[index].format,
                  expected.sampleDescriptions[index].format);
        EXPECT_EQ(WithoutDataReferenceIndex(actual.sampleDescriptions[index].bytes),
                  WithoutDataReferenceIndex(expected.sampleDescriptions[index].bytes));
    }
    const engine::SampleTable& want = expected.samples;
    const engine::SampleTable& got = actual.samples;
    EXPECT_EQ(got.sampleCount, want.sampleCount);
    ASSERT_EQ(got.timeToSample.size(), want.timeToSample.size());
    for (std::size_t index = 0; index < want.timeToSample.size(); ++index) {
        EXPECT_EQ(got.timeToSample[index].sampleCount, want.timeToSample[index].sampleCount);
        EXPECT_EQ(got.timeToSample[index].sampleDuration, want.timeToSample[index].sampleDuration);
    }
    ASSERT_EQ(got.compositionOffsets.size(), want.compositionOffsets.size());
    for (std::size_t index = 0; index < want.compositionOffsets.size(); ++index) {
        EXPECT_EQ(got.compositionOffsets[index].sampleCount,
                  want.compositionOffsets[index].sampleCount);
        EXPECT_EQ(got.compositionOffsets[index].offset, want.compositionOffsets[index].offset);
    }
    EXPECT_EQ(got.uniformSampleSize, want.uniformSampleSize);
    EXPECT_EQ(got.sampleSizes, want.sampleSizes);
    EXPECT_EQ(got.syncSamples, want.syncSamples);
    ExpectSameOpaqueAtoms(want.opaqueAtoms, got.opaqueAtoms, "stbl");
    ExpectSameOpaqueAtoms(expected.mdiaOpaqueAtoms, actual.mdiaOpaqueAtoms, "mdia");
    ExpectSameOpaqueAtoms(expected.minfOpaqueAtoms, actual.minfOpaqueAtoms, "minf");
    ExpectSameOpaqueAtoms(expected.dinfOpaqueAtoms, actual.dinfOpaqueAtoms, "dinf");
    ExpectSameSamples(expected, actual);
}

inline void ExpectSameTrack(const TrackRecord& expected, const TrackRecord& actual) {
    EXPECT_EQ(actual.id, expected.id);
    EXPECT_EQ(actual.flags, expected.flags);
    EXPECT_EQ(actual.creationTime, expected.creationTime);
    EXPECT_EQ(actual.modificationTime, expected.modificationTime);
    EXPECT_EQ(actual.layer, expected.layer);
    EXPECT_EQ(actual.alternateGroup, expected.alternateGroup);
    EXPECT_EQ(actual.volume, expected.volume);
    EXPECT_EQ(actual.matrix, expected.matrix);
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
    ASSERT_EQ(actual.edits.size(), expected.edits.size());
    for (std::size_t index = 0; index < expected.edits.size(); ++index) {
        EXPECT_EQ(actual.edits[index].trackDuration, expected.edits[index].trackDuration);
        EXPECT_EQ(actual.edits[index].mediaTime, expected.edits[index].mediaTime);
        EXPECT_EQ(actual.edits[index].mediaRate, expected.edits[index].mediaRate);
    }
    ExpectSameUserData(*expected.userData, *actual.userData);
    ExpectSameOpaqueAtoms(expected.opaqueAtoms, actual.opaqueAtoms, "trak");
    ExpectSameOpaqueAtoms(expected.editsOpaqueAtoms, actual.editsOpaqueAtoms, "edts");
    ASSERT_EQ(actual.media != nullptr, expected.media != nullptr);
    if (expected.media != nullptr) {
        ExpectSameMedia(*expected.media, *actual.media);
    }
}

// `skipped`: tracks of `expected` that the save left out (by index).
inline void ExpectSameMovie(const MovieRecord& expected, const MovieRecord& actual,
                            const std::vector<std::size_t>& skipped = {}) {
    EXPECT_EQ(actual.timeScale, expected.timeScale);
    EXPECT_EQ(actual.preferredRate, expected.preferredRate);
    EXPECT_EQ(actual.preferredVolume, expected.preferredVolume);
    EXPECT_EQ(actual.matrix, expected.matrix);
    EXPECT_EQ(actual.previewTime, expected.previewTime);
    EXPECT_EQ(actual.previewDuration, expected.previewDuration);
    EXPECT_EQ(actual.posterTime, expected.posterTime);
    EXPECT_EQ(actual.selectionTime, expected.selectionTime);
    EXPECT_EQ(actual.selectionDuration, expected.selectionDuration);
    EXPECT_EQ(actual.creationTime, expected.creationTime);
    EXPECT_EQ(actual.modificationTime, expected.modificationTime);
    EXPECT_EQ(engine::MovieCurrentTime(actual), engine::MovieCurrentTime(expected));
    ExpectSameUserData(*expected.userData, *actual.userData);
    ExpectSameOpaqueAtoms(expected.opaqueAtoms, actual.opaqueAtoms, "moov");
    std::size_t next = 0;
    for (std::size_t index = 0; index < expected.tracks.size(); ++index) {
        if (std::find(skipped.begin(), skipped.end(), index) != skipped.end()) {
            continue;
        }
        SCOPED_TRACE("track " + std::to_string(index + 1));
        ASSERT_LT(next, actual.tracks.size());
        ExpectSameTrack(*expected.tracks[index], *actual.tracks[next]);
        ++next;
    }
    EXPECT_EQ(next, actual.tracks.size());
}

}  // namespace movie_files_test
