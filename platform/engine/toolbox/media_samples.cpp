// Movie Toolbox routines on media: making a track's media, adding samples to it (held in memory
// until a save writes them into a file), and reading its samples and descriptions.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

#include "platform/engine/base/atom_types.h"
#include "platform/engine/base/atom_writer.h"
#include "platform/engine/base/big_endian.h"
#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/model/data_references.h"
#include "platform/engine/model/movies.h"
#include "platform/engine/model/sample_descriptions.h"
#include "platform/engine/toolbox/routine_arguments.h"

using engine::HandleArgument;
using engine::HandleRecord;
using engine::MediaArgument;
using engine::RoutineCall;
using engine::TrackArgument;

namespace {

const char* DefaultHandlerName(OSType mediaType) {
    switch (mediaType) {
        case VideoMediaType:
            return "Apple Video Media Handler";
        case SoundMediaType:
            return "Apple Sound Media Handler";
        case TextMediaType:
            return "Apple Text Media Handler";
        case TimeCodeMediaType:
            return "Apple Time Code Media Handler";
        case MusicMediaType:
            return "Apple Music Media Handler";
        case MPEGMediaType:
            return "Apple MPEG Media Handler";
        default:
            return "Apple Media Handler";
    }
}

// The minf hdlr of a media whose samples a data handler of `subtype` reads, whole.
std::vector<uint8_t> DataHandlerAtom(OSType subtype) {
    engine::AtomWriter writer;
    {
        engine::ScopedAtom handler(writer, engine::kHandlerAtom, 0, 0);
        writer.WriteFourCharCode(engine::kDataHandlerComponent);
        writer.WriteFourCharCode(subtype);
        writer.WriteFourCharCode(engine::kAppleManufacturer);
        writer.WriteU32(0);  // flags
        writer.WriteU32(0);  // flags mask
        writer.WritePascalString("Apple Alias Data Handler");
    }
    return writer.TakeBytes();
}

// The data reference the caller named for NewTrackMedia.
[[nodiscard]] OSErr DataReferenceFromHandle(const HandleRecord& handle, OSType type,
                                            const std::string& movieFilePath,
                                            engine::DataReference* reference) {
    if (type != AliasDataHandlerSubType && type != URLDataHandlerSubType) {
        return cantFindHandler;
    }
    reference->type = type;
    reference->flags = 0;
    reference->kind = engine::DataReferenceKind(type, 0);
    reference->data.assign(handle.Bytes(), handle.Bytes() + handle.Size());
    // A reference that cannot be followed yet is kept; its samples are read once it can be.
    (void)engine::ResolveDataReference(*reference, movieFilePath, nullptr);
    return noErr;
}

// The 1-based index of the media's memory data reference, or 0 when it has none yet.
uint32_t FindMemoryReference(const MediaRecord& media) {
    for (std::size_t index = 0; index < media.dataReferences.size(); ++index) {
        if (media.dataReferences[index].kind == engine::DataReference::Kind::memory) {
            return static_cast<uint32_t>(index + 1);
        }
    }
    return 0;
}

engine::DataReference MemoryReference() {
    engine::DataReference memory;
    memory.kind = engine::DataReference::Kind::memory;
    memory.type = AliasDataHandlerSubType;
    memory.flags = 1;
    return memory;
}

// The index of the media's description with these bytes, or 0.
uint32_t MatchingDescription(const MediaRecord& media, const std::vector<uint8_t>& bytes) {
    for (std::size_t index = 0; index < media.sampleDescriptions.size(); ++index) {
        if (media.sampleDescriptions[index].bytes == bytes) {
            return static_cast<uint32_t>(index + 1);
        }
    }
    return 0;
}

struct NewSamples {
    uint32_t count;
    uint32_t eachSize;
    uint32_t duration;
    bool sync;
    uint32_t descriptionIndex;
    uint32_t dataReferenceIndex;
    const char* bytes;
    std::size_t byteCount;
};

// The longest table that adding samples spells out from a compact form (a uniform size, no sync
// table): longer ones would take more memory than a 32-bit process can give.
constexpr uint32_t kLongestSpelledOutTable = 1u << 24;

// Adds one chunk of samples to the tables and the memory they live in. Everything that can fail
// is done before the first change, so a failure (std::bad_alloc) leaves the media as it was.
void AppendSamples(MediaRecord& media, const NewSamples& added) {
    engine::SampleTable& table = media.samples;
    engine::DataReference& memory = media.dataReferences[added.dataReferenceIndex - 1];

    const bool sizesStayUniform =
        (table.sampleCount == 0 && added.eachSize != 0) ||
        (table.uniformSampleSize != 0 && table.uniformSampleSize == added.eachSize);
    const bool spellsOut = !sizesStayUniform || (!table.syncSamples && !added.sync);
    if (spellsOut && table.sampleCount > kLongestSpelledOutTable) {
        throw std::length_error("sample table");
    }
    std::vector<uint32_t> sizes;
    if (!sizesStayUniform) {
        sizes = table.uniformSampleSize != 0
                    ? std::vector<uint32_t>(table.sampleCount, table.uniformSampleSize)
                    : table.sampleSizes;
        sizes.insert(sizes.end(), added.count, added.eachSize);
    }
    std::optional<std::vector<uint32_t>> sync = table.syncSamples;
    if (!sync && !added.sync) {
        sync.emplace();
        sync->reserve(table.sampleCount);
        for (uint32_t number = 1; number <= table.sampleCount; ++number) {
            sync->push_back(number);
        }
    } else if (sync && added.sync) {
        sync->reserve(sync->size() + added.count);
        for (uint32_t n = 1; n <= added.count; ++n) {
            sync->push_back(table.sampleCount + n);
        }
    }
    memory.memoryBytes.reserve(memory.memoryBytes.size() + added.byteCount);
    table.chunkOffsets.reserve(table.chunkOffsets.size() + 1);
    table.sampleToChunk.reserve(table.sampleToChunk.size() + 1);
    table.timeToSample.reserve(table.timeToSample.size() + 1);

    // From here on nothing throws.
    const uint64_t offset = memory.memoryBytes.size();
    memory.memoryBytes.insert(memory.memoryBytes.end(), added.bytes, added.bytes + added.byteCount);
    table.chunkOffsets.push_back(offset);
    const uint32_t chunk = static_cast<uint32_t>(table.chunkOffsets.size());
    if (table.sampleToChunk.empty() || table.sampleToChunk.back().samplesPerChunk != added.count ||
        table.sampleToChunk.back().descriptionIndex != added.descriptionIndex) {
        table.sampleToChunk.push_back({chunk, added.count, added.descriptionIndex});
    }
    if (!table.timeToSample.empty() && table.timeToSample.back().sampleDuration == added.duration) {
        table.timeToSample.back().sampleCount += added.count;
    } else {
        table.timeToSample.push_back({added.count, added.duration});
    }
    if (sizesStayUniform) {
        table.uniformSampleSize = added.eachSize;
    } else {
        table.uniformSampleSize = 0;
        table.sampleSizes.swap(sizes);
    }
    table.syncSamples.swap(sync);
    table.sampleCount += added.count;
    ++table.revision;
    media.duration += int64_t{added.count} * added.duration;
}

// The description the new samples use: the caller's (added to the media unless it has the same
// one), or, without one, that of the last samples.
[[nodiscard]] OSErr ChooseDescription(RoutineCall& call, MediaRecord& media,
                                      SampleDescriptionHandle description,
                                      uint32_t dataReferenceIndex, uint32_t* index,
                                      engine::SampleDescriptionEntry* added) {
    if (description == nullptr) {
        if (media.samples.sampleToChunk.empty()) {
            return paramErr;
        }
        *index = media.samples.sampleToChunk.back().descriptionIndex;
        return noErr;
    }
    HandleRecord* handle = HandleArgument(call, reinterpret_cast<Handle>(description));
    if (handle == nullptr) {
        return call.Result();
    }
    engine::SampleDescriptionEntry entry;
    const OSErr error =
        engine::DescriptionFromNative(handle->Bytes(), handle->Size(), media.handlerType, &entry);
    if (error != noErr) {
        return error;
    }
    entry.dataReferenceIndex = static_cast<uint16_t>(dataReferenceIndex);
    engine::PutBigEndian16(&entry.bytes[14], entry.dataReferenceIndex);
    *index = MatchingDescription(media, entry.bytes);
    if (*index == 0) {
        *index = static_cast<uint32_t>(media.sampleDescriptions.size() + 1);
        *added = std::move(entry);
    }
    return noErr;
}

}  // namespace

extern "C" Media NewTrackMedia(Track track, OSType mediaType, TimeScale timeScale, Handle dataRef,
                               OSType dataRefType) {
    RoutineCall call("NewTrackMedia", track, mediaType, timeScale, dataRef, dataRefType);
    TrackRecord* record = TrackArgument(call, track);
    if (record == nullptr) {
        return nullptr;
    }
    // A track has one media for its whole life.
    if (record->media != nullptr || timeScale <= 0) {
        call.Fail(paramErr);
        return nullptr;
    }
    const HandleRecord* reference = nullptr;
    if (dataRef != nullptr && (reference = HandleArgument(call, dataRef)) == nullptr) {
        return nullptr;
    }
    try {
        auto media = std::make_unique<MediaRecord>(record);
        media->timeScale = timeScale;
        media->handlerType = mediaType;
        media->handlerManufacturer = engine::kAppleManufacturer;
        media->handlerName = DefaultHandlerName(mediaType);
        media->creationTime = media->modificationTime = engine::CurrentMacintoshTime();
        media->mediaInformationHeader = engine::DefaultMediaInformationHeader(mediaType);
        media->dataHandlerAtom = DataHandlerAtom(
            dataRefType == URLDataHandlerSubType ? URLDataHandlerSubType : AliasDataHandlerSubType);
        if (reference != nullptr) {
            engine::DataReference named;
            const OSErr error =
                DataReferenceFromHandle(*reference, dataRefType, record->movie->filePath, &named);
            if (error != noErr) {
                call.Fail(error);
                return nullptr;
            }
            media->dataReferences.push_back(std::move(named));
        }
        record->media = std::move(media);
    } catch (const std::bad_alloc&) {
        call.Fail(memFullErr);
        return nullptr;
    }
    record->movie->changed = true;
    return record->media.get();
}

extern "C" OSErr BeginMediaEdits(Media media) {
    RoutineCall call("BeginMediaEdits", media);
    if (MediaRecord* record = MediaArgument(call, media)) {
        record->editing = true;
    }
    return call.Result();
}

extern "C" OSErr EndMediaEdits(Media media) {
    RoutineCall call("EndMediaEdits", media);
    if (MediaRecord* record = MediaArgument(call, media)) {
        record->editing = false;
    }
    return call.Result();
}

extern "C" OSErr AddMediaSample(Media media, Handle dataIn, int32_t inOffset, uint32_t size,
                                TimeValue durationPerSample,
                                SampleDescriptionHandle sampleDescription, int32_t numberOfSamples,
                                int16_t sampleFlags, TimeValue* sampleTime) {
    RoutineCall call("AddMediaSample", media, dataIn, inOffset, size, durationPerSample,
                     sampleDescription, numberOfSamples, sampleFlags, sampleTime);
    MediaRecord* record = MediaArgument(call, media);
    const HandleRecord* data = record == nullptr ? nullptr : HandleArgument(call, dataIn);
    if (data == nullptr) {
        return call.Result();
    }
    if (inOffset < 0 || uint64_t{static_cast<uint32_t>(inOffset)} + size > data->Size() ||
        numberOfSamples <= 0 || size % static_cast<uint32_t>(numberOfSamples) != 0 ||
        durationPerSample <= 0) {
        return call.Finish(paramErr);
    }
    const uint32_t count = static_cast<uint32_t>(numberOfSamples);
    const int64_t addedDuration = int64_t{durationPerSample} * count;
    if (record->samples.sampleCount > uint32_t{std::numeric_limits<int32_t>::max()} - count) {
        return call.Finish(paramErr);
    }
    if (record->duration > std::numeric_limits<TimeValue>::max() - addedDuration) {
        return call.Finish(invalidDuration);
    }
    const uint32_t existingMemory = FindMemoryReference(*record);
    const uint32_t memoryIndex = existingMemory != 0
                                     ? existingMemory
                                     : static_cast<uint32_t>(record->dataReferences.size() + 1);
    uint32_t descriptionIndex = 0;
    engine::SampleDescriptionEntry newDescription;
    try {
        const OSErr error = ChooseDescription(call, *record, sampleDescription, memoryIndex,
                                              &descriptionIndex, &newDescription);
        if (error != noErr) {
            return call.Finish(error);
        }
    } catch (const std::bad_alloc&) {
        return call.Finish(memFullErr);
    }
    // The new description and memory reference go in first, and out again if the samples
    // cannot follow them.
    const bool addsDescription = descriptionIndex > record->sampleDescriptions.size();
    const bool addsMemory = existingMemory == 0;
    try {
        record->sampleDescriptions.reserve(record->sampleDescriptions.size() + 1);
        record->dataReferences.reserve(record->dataReferences.size() + 1);
        if (addsMemory) {
            record->dataReferences.push_back(MemoryReference());
        }
        if (addsDescription) {
            record->sampleDescriptions.push_back(std::move(newDescription));
        }
        AppendSamples(*record, {count, size / count, static_cast<uint32_t>(durationPerSample),
                                (sampleFlags & mediaSampleNotSync) == 0, descriptionIndex,
                                memoryIndex, data->Bytes() + inOffset, size});
    } catch (const std::exception&) {
        // std::bad_alloc, or std::length_error for tables longer than a vector can be here.
        if (addsDescription && record->sampleDescriptions.size() == descriptionIndex) {
            record->sampleDescriptions.pop_back();
        }
        if (addsMemory && record->dataReferences.size() == memoryIndex) {
            record->dataReferences.pop_back();
        }
        return call.Finish(memFullErr);
    }
    if (sampleTime != nullptr) {
        *sampleTime = static_cast<TimeValue>(record->duration - addedDuration);
    }
    record->track->movie->changed = true;
    return noErr;
}

extern "C" Track GetMediaTrack(Media media) {
    RoutineCall call("GetMediaTrack", media);
    const MediaRecord* record = MediaArgument(call, media);
    return record == nullptr ? nullptr : record->track;
}

extern "C" TimeValue GetMediaDuration(Media media) {
    RoutineCall call("GetMediaDuration", media);
    const MediaRecord* record = MediaArgument(call, media);
    return record == nullptr ? 0 : engine::AsTimeValue(record->duration);
}

extern "C" TimeScale GetMediaTimeScale(Media media) {
    RoutineCall call("GetMediaTimeScale", media);
    const MediaRecord* record = MediaArgument(call, media);
    return record == nullptr ? 0 : record->timeScale;
}

extern "C" int16_t GetMediaLanguage(Media media) {
    RoutineCall call("GetMediaLanguage", media);
    const MediaRecord* record = MediaArgument(call, media);
    return record == nullptr ? 0 : static_cast<int16_t>(record->language);
}

extern "C" void GetMediaHandlerDescription(Media media, OSType* mediaType,
                                           unsigned char* creatorName,
                                           OSType* creatorManufacturer) {
    RoutineCall call("GetMediaHandlerDescription", media, mediaType, creatorName,
                     creatorManufacturer);
    const MediaRecord* record = MediaArgument(call, media);
    if (mediaType != nullptr) {
        *mediaType = record == nullptr ? 0 : record->handlerType;
    }
    if (creatorManufacturer != nullptr) {
        *creatorManufacturer = record == nullptr ? 0 : record->handlerManufacturer;
    }
    if (creatorName != nullptr) {
        const std::size_t length =
            record == nullptr ? 0 : std::min<std::size_t>(record->handlerName.size(), 255);
        creatorName[0] = static_cast<unsigned char>(length);
        if (length != 0) {
            std::memcpy(creatorName + 1, record->handlerName.data(), length);
        }
    }
}

extern "C" int32_t GetMediaSampleCount(Media media) {
    RoutineCall call("GetMediaSampleCount", media);
    const MediaRecord* record = MediaArgument(call, media);
    return record == nullptr
               ? 0
               : static_cast<int32_t>(std::min<uint32_t>(record->samples.sampleCount,
                                                         std::numeric_limits<int32_t>::max()));
}

extern "C" int32_t GetMediaSampleDescriptionCount(Media media) {
    RoutineCall call("GetMediaSampleDescriptionCount", media);
    const MediaRecord* record = MediaArgument(call, media);
    return record == nullptr ? 0 : static_cast<int32_t>(record->sampleDescriptions.size());
}

extern "C" void GetMediaSampleDescription(Media media, int32_t index,
                                          SampleDescriptionHandle descH) {
    RoutineCall call("GetMediaSampleDescription", media, index, descH);
    const MediaRecord* record = MediaArgument(call, media);
    HandleRecord* handle =
        record == nullptr ? nullptr : HandleArgument(call, reinterpret_cast<Handle>(descH));
    if (handle == nullptr) {
        return;
    }
    if (index < 1 || static_cast<std::size_t>(index) > record->sampleDescriptions.size()) {
        call.Fail(invalidSampleDescIndex);
        return;
    }
    try {
        const std::vector<char> native = engine::DescriptionToNative(
            record->sampleDescriptions[static_cast<std::size_t>(index) - 1], record->handlerType);
        handle->Assign(native.data(), native.size());
    } catch (const std::bad_alloc&) {
        call.Fail(memFullErr);
    }
}

namespace {

// How many samples from `first` one GetMediaSample gives: those that follow it in its chunk
// with its size, duration and description, up to `limit` (0: no limit) and `maxBytes` (0: as many
// bytes as the size the routine gives can say).
uint32_t SamplesTakenTogether(const MediaRecord& media, const engine::MediaSample& first,
                              int32_t limit, int32_t maxBytes) {
    uint32_t count = 1;
    engine::MediaSample next;
    while ((limit <= 0 || count < static_cast<uint32_t>(limit)) &&
           engine::FindSample(media, first.number + count, &next) == noErr &&
           next.chunk == first.chunk && next.size == first.size &&
           next.duration == first.duration && next.sync == first.sync &&
           uint64_t{first.size} * (count + 1) <= uint64_t(maxBytes > 0 ? maxBytes : INT32_MAX)) {
        ++count;
    }
    return count;
}

}  // namespace

extern "C" OSErr GetMediaSample(Media media, Handle dataOut, int32_t maxSizeToGrow, int32_t* size,
                                TimeValue time, TimeValue* sampleTime, TimeValue* durationPerSample,
                                SampleDescriptionHandle sampleDescriptionH,
                                int32_t* sampleDescriptionIndex, int32_t maxNumberOfSamples,
                                int32_t* numberOfSamples, int16_t* sampleFlags) {
    RoutineCall call("GetMediaSample", media, dataOut, maxSizeToGrow, size, time, sampleTime,
                     durationPerSample, sampleDescriptionH, sampleDescriptionIndex,
                     maxNumberOfSamples, numberOfSamples, sampleFlags);
    const MediaRecord* record = MediaArgument(call, media);
    if (record == nullptr) {
        return call.Result();
    }
    HandleRecord* data = nullptr;
    if (dataOut != nullptr && (data = HandleArgument(call, dataOut)) == nullptr) {
        return call.Result();
    }
    HandleRecord* description = nullptr;
    if (sampleDescriptionH != nullptr &&
        (description = HandleArgument(call, reinterpret_cast<Handle>(sampleDescriptionH))) ==
            nullptr) {
        return call.Result();
    }
    engine::MediaSample first;
    const OSErr found = engine::FindSampleAtTime(*record, time, &first);
    if (found != noErr) {
        return call.Finish(found);
    }
    if (maxSizeToGrow > 0 && first.size > static_cast<uint32_t>(maxSizeToGrow)) {
        return call.Finish(paramErr);
    }
    const uint32_t count = SamplesTakenTogether(*record, first, maxNumberOfSamples, maxSizeToGrow);
    engine::MediaSample span = first;
    span.size = first.size * count;
    try {
        if (data != nullptr) {
            std::vector<uint8_t> bytes;
            const OSErr read = engine::ReadSampleBytes(*record, span, &bytes);
            if (read != noErr) {
                return call.Finish(read);
            }
            data->Assign(bytes.data(), bytes.size());
        }
        if (description != nullptr && first.descriptionIndex >= 1 &&
            first.descriptionIndex <= record->sampleDescriptions.size()) {
            const std::vector<char> native = engine::DescriptionToNative(
                record->sampleDescriptions[first.descriptionIndex - 1], record->handlerType);
            description->Assign(native.data(), native.size());
        }
    } catch (const std::bad_alloc&) {
        return call.Finish(memFullErr);
    }
    if (size != nullptr) {
        *size = static_cast<int32_t>(span.size);
    }
    if (sampleTime != nullptr) {
        *sampleTime = engine::AsTimeValue(first.decodeTime);
    }
    if (durationPerSample != nullptr) {
        *durationPerSample = static_cast<TimeValue>(first.duration);
    }
    if (sampleDescriptionIndex != nullptr) {
        *sampleDescriptionIndex = static_cast<int32_t>(first.descriptionIndex);
    }
    if (numberOfSamples != nullptr) {
        *numberOfSamples = static_cast<int32_t>(count);
    }
    if (sampleFlags != nullptr) {
        // A partial sync sample is no sync sample; the flag that says it is one
        // (mediaSamplePartialSync, 1 << 16) does not fit these 16 bits.
        *sampleFlags = first.sync ? 0 : mediaSampleNotSync;
    }
    return noErr;
}
