// The in-memory movie: what a movie resource holds (header values, tracks, media, sample tables,
// user data, atoms kept unread) and where each sample's bytes live. The file reader fills it, the
// creation routines build it, the file writer saves it.
//
// Times are 64-bit here so that version 1 headers read whole; routines give them as TimeValue.
// Sample descriptions are kept as the file holds them (big-endian stsd entries); the routines that
// take or give SampleDescriptionHandles convert their native-order fields.
//
// Reading a sample's bytes, wherever they live (a file through a data reference, or memory for
// media added with AddMediaSample):
//
//     engine::SampleCursor cursor(media);
//     engine::MediaSample sample;
//     while (cursor.Next(&sample)) {
//         std::vector<uint8_t> bytes;
//         if (engine::ReadSampleBytes(media, sample, &bytes) != noErr) ...
//     }
//
// Chunks (for a writer copying media a chunk at a time): engine::ChunkLayout(media).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/base/four_char_code.h"
#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/base/retired_addresses.h"
#include "platform/engine/model/playback_state.h"
#include "platform/engine/model/source_file.h"
#include "platform/engine/model/time_base.h"

struct MovieRecord;
struct TrackRecord;
struct MediaRecord;
struct UserDataRecord;

namespace engine {

class SampleTimeIndex;
class SoundDecoding;
class VideoDecoding;

// ---- Live handles --------------------------------------------------------------------------

// The kinds of record the engine hands out by address and owns elsewhere (a track by its movie,
// a media by its track, user data by its movie or track).
enum class LiveKind { track, media, userData };

// While a record holds its membership, its address is live for its kind; a handle is checked
// against the set before it is used, so one the engine did not make is never dereferenced.
class LiveMembership {
  public:
    // Throws std::bad_alloc when the set cannot grow.
    LiveMembership(LiveKind kind, const void* address);
    ~LiveMembership();
    LiveMembership(const LiveMembership&) = delete;
    LiveMembership& operator=(const LiveMembership&) = delete;

  private:
    LiveKind kind_;
    const void* address_;
};
[[nodiscard]] bool IsLiveAddress(LiveKind kind, const void* address);
[[nodiscard]] std::size_t LiveAddressCount(LiveKind kind);

// ---- Pieces shared by movies, tracks and media --------------------------------------------

// a b u c d v x y w; u, v and w are 2.30, the rest 16.16.
using Matrix = std::array<Fixed, 9>;
inline constexpr Matrix kIdentityMatrix = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};

// An atom the engine does not interpret, kept whole so that a movie written back loses nothing.
struct OpaqueAtom {
    OSType type = 0;
    // The whole atom, header included; the header is rewritten with a 32-bit size when read.
    std::vector<uint8_t> bytes;
    // The type of the last atom the engine did interpret before it in the same container, 0 when
    // it came before all of them: a writer puts it back after that one. Kept in file order.
    OSType after = 0;
};
using OpaqueAtoms = std::vector<OpaqueAtom>;

// Seconds since 1904, as movie files keep dates.
[[nodiscard]] uint64_t CurrentMacintoshTime();

// `value` in scale `from` expressed in scale `to`, rounded toward zero; 0 when a scale is not
// positive. Exact in 64 bits for any value, saturating at the int64_t range.
[[nodiscard]] int64_t ConvertTime(int64_t value, int64_t from, int64_t to);

// ---- User data -----------------------------------------------------------------------------

struct UserDataItem {
    OSType type = 0;
    std::vector<uint8_t> bytes;  // the payload, after the item's size and type
};

}  // namespace engine

// A movie's or a track's user data (its 'udta'). The handle is its address.
struct UserDataRecord : engine::RetiredAddresses {
    explicit UserDataRecord(MovieRecord* owningMovie)
        : movie(owningMovie), membership(engine::LiveKind::userData, this) {}

    MovieRecord* movie;  // whose changed flag user-data changes set; may be null
    std::vector<engine::UserDataItem> items;  // in file order

  private:
    engine::LiveMembership membership;
};

namespace engine {

// ---- Media -----------------------------------------------------------------------------------

// Where a media's samples live. Every sample description names one with its 1-based index.
struct DataReference {
    enum class Kind {
        self,    // the file the movie was read from (flag 1)
        alias,   // an 'alis' record naming another file
        url,     // a 'url ' entry, a file URL
        memory,  // bytes held by the engine: media added with AddMediaSample, not yet saved
        other,   // anything else ('rsrc', unknown types): kept, samples not readable
    };
    Kind kind = Kind::memory;
    OSType type = AliasDataHandlerSubType;  // the dref entry's type
    uint32_t flags = 0;                     // the entry's 24-bit flags (1 = self-reference)
    std::vector<uint8_t> data;              // the entry's data after version and flags, as read
    // The file the samples are read from, open while the movie reads from it; null when the
    // reference is unresolved (or memory). `path` is its path, or the one that failed.
    std::shared_ptr<SourceFile> file;
    std::string path;
    // Kind::memory only: the bytes the chunk offsets point into.
    std::vector<uint8_t> memoryBytes;
};

// One stsd entry.
struct SampleDescriptionEntry {
    OSType format = 0;
    uint16_t dataReferenceIndex = 1;  // 1-based, into MediaRecord::dataReferences
    // The whole entry as the file holds it: size word, format, 6 reserved bytes, data-reference
    // index, then the media-specific bytes, all big-endian.
    std::vector<uint8_t> bytes;
};

struct TimeToSampleRun {  // stts
    uint32_t sampleCount = 0;
    uint32_t sampleDuration = 0;
};
struct CompositionOffsetRun {  // ctts
    uint32_t sampleCount = 0;
    int32_t offset = 0;
};
struct SampleToChunkRun {  // stsc; all 1-based
    uint32_t firstChunk = 1;
    uint32_t samplesPerChunk = 0;
    uint32_t descriptionIndex = 1;
};

[[nodiscard]] inline bool operator==(const TimeToSampleRun& a, const TimeToSampleRun& b) {
    return a.sampleCount == b.sampleCount && a.sampleDuration == b.sampleDuration;
}
[[nodiscard]] inline bool operator==(const CompositionOffsetRun& a, const CompositionOffsetRun& b) {
    return a.sampleCount == b.sampleCount && a.offset == b.offset;
}
[[nodiscard]] inline bool operator==(const SampleToChunkRun& a, const SampleToChunkRun& b) {
    return a.firstChunk == b.firstChunk && a.samplesPerChunk == b.samplesPerChunk &&
           a.descriptionIndex == b.descriptionIndex;
}

// The sample tables, compact as the file keeps them.
struct SampleTable {
    uint32_t sampleCount = 0;
    std::vector<TimeToSampleRun> timeToSample;
    std::vector<CompositionOffsetRun> compositionOffsets;  // empty: no ctts
    std::vector<SampleToChunkRun> sampleToChunk;
    uint32_t uniformSampleSize = 0;      // nonzero: every sample has this size
    std::vector<uint32_t> sampleSizes;   // one a sample when uniformSampleSize is 0
    std::vector<uint64_t> chunkOffsets;  // into the chunk's data reference
    // 1-based, ascending; none means every sample is a sync sample (no stss).
    std::optional<std::vector<uint32_t>> syncSamples;
    // stps: 1-based, ascending; open-GOP key frames, which the sync samples do not list. Empty
    // when the file has none.
    std::vector<uint32_t> partialSyncSamples;
    OpaqueAtoms opaqueAtoms;  // stbl children not listed above (sdtp, sgpd, sbgp, cslg, ...)
    // Moved on by whatever changes the tables once they are read or made (adding samples), so
    // that what is built from them, the time index and the decoder, is built again.
    uint64_t revision = 0;
};

}  // namespace engine

// A track's media. The Media handle is its address. Owned by its track.
struct MediaRecord : engine::RetiredAddresses {
    explicit MediaRecord(TrackRecord* owningTrack)
        : track(owningTrack), membership(engine::LiveKind::media, this) {}

    TrackRecord* track;

    // mdhd
    TimeScale timeScale = kDefaultMovieTimeScale;
    int64_t duration = 0;  // media scale; the sum of the sample durations for media built here
    uint16_t language = 0;
    uint16_t quality = 0;
    uint64_t creationTime = 0;
    uint64_t modificationTime = 0;

    // The media handler (mdia/hdlr): subtype, manufacturer, flags and name (without its length
    // byte or terminator).
    OSType handlerType = 0;
    OSType handlerManufacturer = 0;
    uint32_t handlerFlags = 0;
    uint32_t handlerFlagsMask = 0;
    std::string handlerName;

    // minf: the media information header atom (vmhd, smhd, gmhd, nmhd, ...) kept whole, and the
    // data handler's hdlr kept whole; empty when there was none (a writer makes a default).
    std::vector<uint8_t> mediaInformationHeader;
    std::vector<uint8_t> dataHandlerAtom;

    std::vector<engine::SampleDescriptionEntry> sampleDescriptions;  // stsd, 1-based by index
    std::vector<engine::DataReference> dataReferences;               // dref, 1-based by index
    engine::SampleTable samples;

    bool editing = false;  // between BeginMediaEdits and EndMediaEdits

    // The sample tables in display order for GetMovieNextInterestingTime, made on first use and
    // made again once the tables have changed.
    mutable std::shared_ptr<const engine::SampleTimeIndex> timeIndex;
    // The decoder of the media's compressed video, kept between pictures so that a later frame
    // continues from the samples already decoded; made on first use.
    mutable std::shared_ptr<engine::VideoDecoding> videoDecoding;
    // The decoder of the media's sound, kept between output buffers; made when it first plays.
    mutable std::shared_ptr<engine::SoundDecoding> soundDecoding;

    engine::OpaqueAtoms mdiaOpaqueAtoms;
    engine::OpaqueAtoms minfOpaqueAtoms;
    engine::OpaqueAtoms dinfOpaqueAtoms;

  private:
    engine::LiveMembership membership;
};

namespace engine {

struct EditListEntry {          // elst
    int64_t trackDuration = 0;  // movie scale
    int64_t mediaTime = 0;      // media scale; -1 is an empty edit
    Fixed mediaRate = 0x10000;
};

[[nodiscard]] inline bool operator==(const EditListEntry& a, const EditListEntry& b) {
    return a.trackDuration == b.trackDuration && a.mediaTime == b.mediaTime &&
           a.mediaRate == b.mediaRate;
}

// tkhd flags, as QuickTime movie files mean them
enum : uint32_t {
    kTrackEnabled = 0x1,
    kTrackInMovie = 0x2,
    kTrackInPreview = 0x4,
    kTrackInPoster = 0x8,
};

// The major brand (ftyp) of QuickTime movie files, which is also that of movies made here.
inline constexpr OSType kQuickTimeBrand = FourCC("qt  ");

}  // namespace engine

// A movie's track. The Track handle is its address. Owned by its movie.
struct TrackRecord : engine::RetiredAddresses {
    TrackRecord(MovieRecord* owningMovie, uint32_t trackID)
        : movie(owningMovie),
          id(trackID),
          userData(std::make_unique<UserDataRecord>(owningMovie)),
          membership(engine::LiveKind::track, this) {}

    // The sum of the edits' durations, in the movie's scale.
    [[nodiscard]] int64_t Duration() const;

    MovieRecord* movie;
    uint32_t id;
    uint32_t flags = engine::kTrackEnabled | engine::kTrackInMovie | engine::kTrackInPreview |
                     engine::kTrackInPoster;
    uint64_t creationTime = 0;
    uint64_t modificationTime = 0;
    int16_t layer = 0;
    int16_t alternateGroup = 0;
    int16_t volume = 0;  // 8.8
    engine::Matrix matrix = engine::kIdentityMatrix;
    Fixed width = 0;
    Fixed height = 0;

    // The track's edits. A file without edts maps its media 1:1 from time 0; the reader gives
    // that one edit and leaves hadEditList false.
    std::vector<engine::EditListEntry> edits;
    bool hadEditList = false;

    std::unique_ptr<MediaRecord> media;  // null until NewTrackMedia (or a file's mdia)
    std::unique_ptr<UserDataRecord> userData;
    engine::OpaqueAtoms opaqueAtoms;       // trak children kept unread (tref, meta, load, ...)
    engine::OpaqueAtoms editsOpaqueAtoms;  // edts children other than elst

  private:
    engine::LiveMembership membership;
};

// What a Movie handle points at. Owned by the live-movie set from NewMovie (or a file) until
// DisposeMovie; it owns its tracks, their media and the user data.
struct MovieRecord : engine::RetiredAddresses {
    explicit MovieRecord(bool startsActive)
        : active(startsActive), userData(std::make_unique<UserDataRecord>(this)) {}

    // The end of the longest track, in the movie's scale.
    [[nodiscard]] int64_t Duration() const;

    // mvhd
    TimeScale timeScale = kDefaultMovieTimeScale;
    Fixed preferredRate = 0x10000;
    int16_t preferredVolume = 0x100;  // 8.8
    engine::Matrix matrix = engine::kIdentityMatrix;
    int64_t previewTime = 0;
    int64_t previewDuration = 0;
    int64_t posterTime = 0;
    int64_t selectionTime = 0;
    int64_t selectionDuration = 0;
    uint32_t nextTrackID = 1;
    uint64_t creationTime = 0;
    uint64_t modificationTime = 0;

    bool active;
    bool changed = false;    // HasMovieChanged
    int16_t volume = 0x100;  // the current volume, negative when muted
    // The current time and rate; the current time the file saved is its start.
    engine::TimeBaseState timeBase;
    engine::PlaybackState playback;

    std::vector<std::unique_ptr<TrackRecord>> tracks;  // in file order
    std::unique_ptr<UserDataRecord> userData;
    engine::OpaqueAtoms opaqueAtoms;  // moov children kept unread (meta, iods, ...)

    // The major brand of the file the movie was read from: it says what the track flags mean.
    // QuickTime's for movies made here and for files without a file type atom.
    OSType majorBrand = engine::kQuickTimeBrand;

    // The file the movie was read from, or that CreateMovieFile made for it; empty for none.
    // Self-references resolve to it.
    std::string filePath;
};

namespace engine {

// Sets a value the movie file keeps: a change marks the movie changed, the same value does not.
template <typename Field, typename Value>
void SetSavedValue(MovieRecord& movie, Field& field, const Value& value) {
    if (field != value) {
        field = value;
        movie.changed = true;
    }
}

// ---- Samples ----------------------------------------------------------------------------------

// One sample and where its bytes are.
struct MediaSample {
    uint32_t number = 0;     // 1-based
    int64_t decodeTime = 0;  // media scale
    uint32_t duration = 0;   // media scale
    int32_t compositionOffset = 0;
    uint32_t size = 0;
    bool sync = true;
    uint32_t descriptionIndex = 1;    // 1-based
    uint32_t chunk = 1;               // 1-based
    uint64_t offset = 0;              // in the data reference
    uint32_t dataReferenceIndex = 1;  // 1-based, from the description
};

// Walks a media's samples in order, all tables in step. The tables must be consistent (the
// reader checks files' tables with CheckSampleTable; the creation routines keep them so); a cursor
// over inconsistent tables stops early rather than read outside them.
class SampleCursor {
  public:
    explicit SampleCursor(const MediaRecord& media);
    // The next sample, or false at the end.
    [[nodiscard]] bool Next(MediaSample* sample);

  private:
    const MediaRecord& media_;
    MediaSample current_{};
    uint32_t emitted_ = 0;
    std::size_t timeRun_ = 0;
    uint32_t leftInTimeRun_ = 0;
    std::size_t offsetRun_ = 0;
    uint32_t leftInOffsetRun_ = 0;
    std::size_t chunkRun_ = 0;
    uint32_t chunk_ = 0;
    uint32_t leftInChunk_ = 0;
    uint64_t nextOffset_ = 0;
    std::size_t syncIndex_ = 0;
};

// The sample with that 1-based number; invalidSampleNum when there is none.
[[nodiscard]] OSErr FindSample(const MediaRecord& media, uint32_t number, MediaSample* sample);
// The sample whose decode span holds `mediaTime`; timeNotInMedia when none does.
[[nodiscard]] OSErr FindSampleAtTime(const MediaRecord& media, int64_t mediaTime,
                                     MediaSample* sample);

// noErr when the sample's bytes all lie in its data reference, checked before anything is sized
// by the sample's size, which comes from the file: invalidDataRef for no such reference,
// couldNotResolveDataRef for a reference with no file, invalidSampleTable (in memory) or eofErr
// (in a file) for bytes past its end.
[[nodiscard]] OSErr CheckSampleInReach(const MediaRecord& media, const MediaSample& sample);
// The sample's bytes, from its file or from memory. couldNotResolveDataRef for a reference with
// no file; badPublicMovieAtom / eofErr / ioErr when the file does not hold them.
[[nodiscard]] OSErr ReadSampleBytes(const MediaRecord& media, const MediaSample& sample,
                                    std::vector<uint8_t>* bytes);
// `size` bytes at `offset` of the media's data reference `dataReferenceIndex` (1-based).
[[nodiscard]] OSErr ReadMediaBytes(const MediaRecord& media, uint32_t dataReferenceIndex,
                                   uint64_t offset, std::size_t size, uint8_t* destination);

// One chunk: consecutive samples stored together.
struct MediaChunk {
    uint32_t number = 0;       // 1-based
    uint32_t firstSample = 0;  // 1-based
    uint32_t sampleCount = 0;
    uint32_t descriptionIndex = 1;
    uint32_t dataReferenceIndex = 1;
    uint64_t offset = 0;
    uint64_t byteCount = 0;
};
// Every chunk of the media in order. Throws std::bad_alloc.
[[nodiscard]] std::vector<MediaChunk> ChunkLayout(const MediaRecord& media);

// invalidSampleTable unless the tables agree with each other and with the descriptions and data
// references: counts, chunk runs, sizes, sync numbers, description indices.
[[nodiscard]] OSErr CheckSampleTable(const MediaRecord& media);

// The nearest sample before `number` that decoding may start from: a sync sample, or a partial
// sync sample (an open-GOP key frame: a start for the frames shown after it, while those shown
// before it need the group before). None when there is none before it; every sample is one when
// the table has no stss.
[[nodiscard]] std::optional<uint32_t> KeySampleBefore(const SampleTable& table, uint32_t number);

// The sum of the sample durations, in the media's scale.
[[nodiscard]] int64_t SampleTableDuration(const SampleTable& table);

// ---- Movie-level helpers -------------------------------------------------------------------

// The media's default media information header for its handler type (vmhd for video, smhd for
// sound, gmhd otherwise), whole. Throws std::bad_alloc.
[[nodiscard]] std::vector<uint8_t> DefaultMediaInformationHeader(OSType handlerType);

// Changes the movie's time scale, expressing every time it keeps in the new one: the edits'
// durations, poster, selection, preview, active segment and current time. Sets the changed flag.
void ChangeMovieTimeScale(MovieRecord& movie, TimeScale timeScale);

// The ID the movie's next new track gets: never one in use, and never reused after a track has
// gone. When the IDs run out, nextTrackID becomes 0 and no more tracks are made.
[[nodiscard]] uint32_t TakeTrackID(MovieRecord& movie);

// The track with that ID in the movie, or null.
[[nodiscard]] TrackRecord* FindTrackByID(const MovieRecord& movie, uint32_t id);

// The live record behind a handle, or null.
[[nodiscard]] TrackRecord* FindLiveTrack(const void* track);
[[nodiscard]] MediaRecord* FindLiveMedia(const void* media);
[[nodiscard]] UserDataRecord* FindLiveUserData(const void* userData);

// Visual and audible media, for GetMovieIndTrackType's characteristics.
[[nodiscard]] bool IsVisualMediaType(OSType mediaType);

// The track's flags as a QuickTime movie file means them. ISO files (any major brand but
// QuickTime's) mark no track for the poster or the preview, and use 0x8 to say that the track's
// size is an aspect ratio: there every track counts in both.
[[nodiscard]] uint32_t QuickTimeTrackFlags(const TrackRecord& track);
[[nodiscard]] bool IsAudibleMediaType(OSType mediaType);

}  // namespace engine
