// The readers of a moov's atoms above the sample tables: movie and track headers, edits, media
// headers and handlers, media information, data references and user data.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "platform/engine/base/big_endian.h"
#include "platform/engine/base/four_char_code.h"
#include "platform/engine/files/compressed_movie.h"
#include "platform/engine/files/movie_atom_reading.h"
#include "platform/engine/model/data_references.h"
#include "platform/engine/model/time_base.h"

namespace engine {
namespace {

// Containers nest five deep in a movie (moov, trak, mdia, minf, stbl); anything deeper is damage.
constexpr int kDeepestContainer = 8;
constexpr uint64_t kLargestTime = uint64_t{std::numeric_limits<int64_t>::max()};
constexpr int64_t kFixedOne = 0x10000;

// A size that depends on a full atom's version: version 1 has 64-bit times where 0 has 32-bit.
struct SizeByVersion {
    std::size_t version0;
    std::size_t version1;
    [[nodiscard]] constexpr std::size_t For(uint8_t version) const {
        return version == 1 ? version1 : version0;
    }
};
// The fields of each header after its version and flags.
constexpr SizeByVersion kMovieHeaderFields{96, 108};
constexpr SizeByVersion kTrackHeaderFields{80, 92};
constexpr SizeByVersion kMediaHeaderFields{20, 32};
constexpr SizeByVersion kEditListEntry{12, 20};

bool IsPadding(OSType type) {
    return type == kFreeAtom || type == kSkipAtom || type == kWideAtom;
}

Matrix ReadMatrix(FieldReader& reader) {
    Matrix matrix{};
    for (Fixed& value : matrix) {
        value = reader.I32();
    }
    return matrix;
}

// A 32- or 64-bit field by the atom's version.
uint64_t ReadSized(FieldReader& reader, uint8_t version) {
    return version == 1 ? reader.U64() : reader.U32();
}

OSErr ReadMovieHeader(MovieReadState& state, const Atom& atom) {
    FieldReader reader(atom);
    const FullAtomHead head = ReadFullAtomHead(reader);
    if (state.sawMovieHeader || head.version > 1 ||
        reader.Remaining() < kMovieHeaderFields.For(head.version)) {
        return badPublicMovieAtom;
    }
    MovieRecord& movie = *state.movie;
    movie.creationTime = ReadSized(reader, head.version);
    movie.modificationTime = ReadSized(reader, head.version);
    const uint32_t timeScale = reader.U32();
    (void)ReadSized(reader, head.version);  // the duration follows from the tracks
    if (timeScale == 0 || timeScale > uint32_t{std::numeric_limits<TimeScale>::max()}) {
        return invalidMovie;
    }
    movie.timeScale = static_cast<TimeScale>(timeScale);
    movie.preferredRate = reader.I32();
    movie.preferredVolume = reader.I16();
    reader.Skip(10);
    movie.matrix = ReadMatrix(reader);
    movie.previewTime = reader.I32();
    movie.previewDuration = reader.I32();
    movie.posterTime = reader.I32();
    movie.selectionTime = reader.I32();
    movie.selectionDuration = reader.I32();
    state.savedCurrentTime = reader.I32();
    movie.nextTrackID = reader.U32();
    state.sawMovieHeader = true;
    return reader.Failed() ? OSErr{badPublicMovieAtom} : OSErr{noErr};
}

OSErr ReadTrack(MovieReadState& state, const Atom& atom) {
    MovieRecord& movie = *state.movie;
    movie.tracks.reserve(movie.tracks.size() + 1);
    auto track = std::make_unique<TrackRecord>(&movie, 0);
    state.track = track.get();
    state.media = nullptr;
    state.sawTrackHeader = false;
    state.trackHeaderDuration = 0;
    const OSErr error = ReadChildren(state, AtomContext::track, atom, &track->opaqueAtoms);
    state.track = nullptr;
    state.media = nullptr;
    if (error != noErr) {
        return error;
    }
    if (!state.sawTrackHeader || track->media == nullptr ||
        FindTrackByID(movie, track->id) != nullptr) {
        return badPublicMovieAtom;
    }
    // A track without edts plays its media from time 0 for the duration its header gives.
    if (!track->hadEditList && state.trackHeaderDuration > 0) {
        track->edits.push_back({state.trackHeaderDuration, 0, static_cast<Fixed>(kFixedOne)});
    }
    movie.tracks.push_back(std::move(track));
    return noErr;
}

OSErr ReadTrackHeader(MovieReadState& state, const Atom& atom) {
    FieldReader reader(atom);
    const FullAtomHead head = ReadFullAtomHead(reader);
    if (state.sawTrackHeader || head.version > 1 ||
        reader.Remaining() < kTrackHeaderFields.For(head.version)) {
        return badPublicMovieAtom;
    }
    TrackRecord& track = *state.track;
    track.flags = head.flags;
    track.creationTime = ReadSized(reader, head.version);
    track.modificationTime = ReadSized(reader, head.version);
    track.id = reader.U32();
    reader.Skip(4);
    const uint64_t duration = ReadSized(reader, head.version);
    reader.Skip(8);
    track.layer = reader.I16();
    track.alternateGroup = reader.I16();
    track.volume = reader.I16();
    reader.Skip(2);
    track.matrix = ReadMatrix(reader);
    track.width = reader.I32();
    track.height = reader.I32();
    if (reader.Failed() || track.id == 0 || duration > kLargestTime) {
        return badPublicMovieAtom;
    }
    state.trackHeaderDuration = static_cast<int64_t>(duration);
    state.sawTrackHeader = true;
    return noErr;
}

OSErr ReadEdits(MovieReadState& state, const Atom& atom) {
    return ReadChildren(state, AtomContext::edits, atom, &state.track->editsOpaqueAtoms);
}

OSErr ReadEditList(MovieReadState& state, const Atom& atom) {
    FieldReader reader(atom);
    const FullAtomHead head = ReadFullAtomHead(reader);
    const uint32_t count = reader.U32();
    const std::size_t entrySize = kEditListEntry.For(head.version);
    if (reader.Failed() || head.version > 1 || state.track->hadEditList ||
        !reader.Holds(count, entrySize)) {
        return badPublicMovieAtom;
    }
    std::vector<EditListEntry> edits;
    edits.reserve(count);
    uint64_t trackDuration = 0;  // the track's movie time stays a signed 64-bit time
    for (uint32_t index = 0; index < count; ++index) {
        EditListEntry edit;
        const uint64_t duration = ReadSized(reader, head.version);
        edit.mediaTime = head.version == 1 ? reader.I64() : reader.I32();
        edit.mediaRate = reader.I32();
        if (duration > kLargestTime - trackDuration || edit.mediaTime < -1 || edit.mediaRate < 0) {
            return badEditList;
        }
        trackDuration += duration;
        edit.trackDuration = static_cast<int64_t>(duration);
        edits.push_back(edit);
    }
    state.track->edits = std::move(edits);
    state.track->hadEditList = true;
    return noErr;
}

OSErr ReadMedia(MovieReadState& state, const Atom& atom) {
    TrackRecord& track = *state.track;
    if (track.media != nullptr) {
        return badPublicMovieAtom;
    }
    track.media = std::make_unique<MediaRecord>(&track);
    state.media = track.media.get();
    state.sawMediaHeader = false;
    state.sampleTablesSeen = 0;
    const OSErr error =
        ReadChildren(state, AtomContext::media, atom, &track.media->mdiaOpaqueAtoms);
    if (error != noErr) {
        return error;
    }
    return state.sawMediaHeader ? OSErr{noErr} : OSErr{badPublicMovieAtom};
}

OSErr ReadMediaHeader(MovieReadState& state, const Atom& atom) {
    FieldReader reader(atom);
    const FullAtomHead head = ReadFullAtomHead(reader);
    if (state.sawMediaHeader || head.version > 1 ||
        reader.Remaining() < kMediaHeaderFields.For(head.version)) {
        return badPublicMovieAtom;
    }
    MediaRecord& media = *state.media;
    media.creationTime = ReadSized(reader, head.version);
    media.modificationTime = ReadSized(reader, head.version);
    const uint32_t timeScale = reader.U32();
    const uint64_t duration = ReadSized(reader, head.version);
    media.language = reader.U16();
    media.quality = reader.U16();
    if (timeScale == 0 || timeScale > uint32_t{std::numeric_limits<TimeScale>::max()}) {
        return invalidMedia;
    }
    if (reader.Failed() || duration > kLargestTime) {
        return badPublicMovieAtom;
    }
    media.timeScale = static_cast<TimeScale>(timeScale);
    media.duration = static_cast<int64_t>(duration);
    state.sawMediaHeader = true;
    return noErr;
}

// A handler's name: a Pascal string in QuickTime files, a C string in MP4 files.
std::string HandlerName(const uint8_t* bytes, std::size_t size) {
    if (size == 0) {
        return std::string();
    }
    const std::size_t length = bytes[0];
    const bool isPascalString =
        length + 1 <= size &&
        std::all_of(bytes + 1 + length, bytes + size, [](uint8_t byte) { return byte == 0; }) &&
        std::find(bytes + 1, bytes + 1 + length, 0) == bytes + 1 + length;
    if (isPascalString) {
        return std::string(reinterpret_cast<const char*>(bytes + 1), length);
    }
    const uint8_t* end = std::find(bytes, bytes + size, 0);
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(end - bytes));
}

OSErr ReadMediaHandler(MovieReadState& state, const Atom& atom) {
    FieldReader reader(atom);
    (void)ReadFullAtomHead(reader);
    reader.Skip(4);  // the component type, 'mhlr'
    MediaRecord& media = *state.media;
    media.handlerType = reader.U32();
    media.handlerManufacturer = reader.U32();
    media.handlerFlags = reader.U32();
    media.handlerFlagsMask = reader.U32();
    if (reader.Failed()) {
        return badPublicMovieAtom;
    }
    media.handlerName = HandlerName(reader.Here(), reader.Remaining());
    return noErr;
}

OSErr ReadMediaInformation(MovieReadState& state, const Atom& atom) {
    return ReadChildren(state, AtomContext::mediaInformation, atom, &state.media->minfOpaqueAtoms);
}

OSErr KeepMediaInformationHeader(MovieReadState& state, const Atom& atom) {
    if (!state.media->mediaInformationHeader.empty()) {
        return badPublicMovieAtom;
    }
    state.media->mediaInformationHeader = WholeAtom(atom);
    return noErr;
}

OSErr KeepDataHandler(MovieReadState& state, const Atom& atom) {
    if (!state.media->dataHandlerAtom.empty()) {
        return badPublicMovieAtom;
    }
    state.media->dataHandlerAtom = WholeAtom(atom);
    return noErr;
}

OSErr ReadDataInformation(MovieReadState& state, const Atom& atom) {
    return ReadChildren(state, AtomContext::dataInformation, atom, &state.media->dinfOpaqueAtoms);
}

OSErr ReadDataReferences(MovieReadState& state, const Atom& atom) {
    constexpr std::size_t kEntryHead = 12;
    FieldReader reader(atom);
    (void)ReadFullAtomHead(reader);
    const uint32_t count = reader.U32();
    MediaRecord& media = *state.media;
    if (reader.Failed() || !media.dataReferences.empty() || !reader.Holds(count, kEntryHead)) {
        return badPublicMovieAtom;
    }
    std::vector<DataReference> references;
    references.reserve(count);
    for (uint32_t index = 0; index < count; ++index) {
        Atom entry;
        const OSErr error = ReadAtomHeader(reader.Here(), reader.Remaining(), &entry);
        if (error != noErr || entry.PayloadSize() < 4) {
            return badPublicMovieAtom;
        }
        reader.Skip(entry.size);
        DataReference reference;
        reference.type = entry.type;
        reference.flags = BigEndian32(entry.Payload()) & 0xFFFFFFu;
        reference.kind = DataReferenceKind(reference.type, reference.flags);
        reference.data.assign(entry.Payload() + 4, entry.Payload() + entry.PayloadSize());
        references.push_back(std::move(reference));
    }
    media.dataReferences = std::move(references);
    return noErr;
}

// User data items, each size + type + payload; a 32-bit zero may end the list.
OSErr ReadUserDataItems(MovieReadState& state, const Atom& atom, UserDataRecord& userData) {
    AtomWalker walker(atom.Payload(), atom.PayloadSize());
    for (;;) {
        if (walker.AtEndMarker()) {
            return noErr;
        }
        Atom item;
        bool found = false;
        const OSErr error = walker.Next(&item, &found);
        if (error != noErr) {
            state.Refuse(error, walker.Here());
            return error;
        }
        if (!found) {
            return noErr;
        }
        userData.items.push_back(
            {item.type, std::vector<uint8_t>(item.Payload(), item.Payload() + item.PayloadSize())});
    }
}

OSErr ReadMovieUserData(MovieReadState& state, const Atom& atom) {
    return ReadUserDataItems(state, atom, *state.movie->userData);
}

OSErr ReadTrackUserData(MovieReadState& state, const Atom& atom) {
    return ReadUserDataItems(state, atom, *state.track->userData);
}

OSErr ReadDataCompression(MovieReadState& state, const Atom& atom) {
    FieldReader reader(atom);
    state.compressor = reader.U32();
    return reader.Failed() ? OSErr{badPublicMovieAtom} : OSErr{noErr};
}

OSErr KeepCompressedMovieData(MovieReadState& state, const Atom& atom) {
    state.compressedData = atom;
    return noErr;
}

// cmov: the moov it holds, inflated, read in place of the compressed one's content.
OSErr ReadCompressedMovie(MovieReadState& state, const Atom& atom) {
    OpaqueAtoms ignored;
    state.compressor = 0;
    state.compressedData = Atom{};
    if (const OSErr error = ReadChildren(state, AtomContext::compressedMovie, atom, &ignored);
        error != noErr) {
        return error;
    }
    if (state.compressor != kZlibCompressor) {
        return featureUnsupported;
    }
    if (state.compressedData.start == nullptr) {
        return badPublicMovieAtom;
    }
    std::vector<uint8_t> inflated;
    if (const OSErr error = InflateMovieAtom(state.compressedData.Payload(),
                                             state.compressedData.PayloadSize(), &inflated);
        error != noErr) {
        return error;
    }
    Atom moov;
    if (ReadAtomHeader(inflated.data(), inflated.size(), &moov) != noErr ||
        moov.type != kMovieAtom || moov.size != inflated.size()) {
        return badPublicMovieAtom;
    }
    return ReadChildren(state, AtomContext::movie, moov, &state.movie->opaqueAtoms);
}

constexpr AtomReaderEntry kMovieAtomReaders[] = {
    {AtomContext::movie, kMovieHeaderAtom, ReadMovieHeader},
    {AtomContext::movie, kTrackAtom, ReadTrack},
    {AtomContext::movie, kUserDataAtom, ReadMovieUserData},
    {AtomContext::movie, kMovieExtendsAtom, ReadMovieExtends},
    {AtomContext::movie, kCompressedMovieAtom, ReadCompressedMovie},
    {AtomContext::compressedMovie, kDataCompressionAtom, ReadDataCompression},
    {AtomContext::compressedMovie, kCompressedMovieDataAtom, KeepCompressedMovieData},
    {AtomContext::track, kTrackHeaderAtom, ReadTrackHeader},
    {AtomContext::track, kEditsAtom, ReadEdits},
    {AtomContext::track, kMediaAtom, ReadMedia},
    {AtomContext::track, kUserDataAtom, ReadTrackUserData},
    {AtomContext::edits, kEditListAtom, ReadEditList},
    {AtomContext::media, kMediaHeaderAtom, ReadMediaHeader},
    {AtomContext::media, kHandlerAtom, ReadMediaHandler},
    {AtomContext::media, kMediaInformationAtom, ReadMediaInformation},
    {AtomContext::mediaInformation, kVideoMediaHeaderAtom, KeepMediaInformationHeader},
    {AtomContext::mediaInformation, kSoundMediaHeaderAtom, KeepMediaInformationHeader},
    {AtomContext::mediaInformation, kBaseMediaHeaderAtom, KeepMediaInformationHeader},
    {AtomContext::mediaInformation, kNullMediaHeaderAtom, KeepMediaInformationHeader},
    {AtomContext::mediaInformation, kHintMediaHeaderAtom, KeepMediaInformationHeader},
    {AtomContext::mediaInformation, kSubtitleMediaHeaderAtom, KeepMediaInformationHeader},
    {AtomContext::mediaInformation, kHandlerAtom, KeepDataHandler},
    {AtomContext::mediaInformation, kDataInformationAtom, ReadDataInformation},
    {AtomContext::mediaInformation, kSampleTableAtom, ReadSampleTable},
    {AtomContext::dataInformation, kDataReferencesAtom, ReadDataReferences},
};

// The children of a container counted by type, so that each can be numbered among those of its
// type. The count walks the children as ReadChildren does, stopping where it stops; a map, since
// a damaged container may hold thousands of types.
class SiblingNumbers {
  public:
    explicit SiblingNumbers(const Atom& parent) {
        AtomWalker walker(parent.Payload(), parent.PayloadSize());
        Atom child;
        bool found = false;
        while (!walker.AtEndMarker() && walker.Next(&child, &found) == noErr && found) {
            ++tallies_[child.type].total;
        }
    }
    // The step for the next child, of `type`.
    [[nodiscard]] AtomPathStep Next(OSType type) {
        Tally& tally = tallies_[type];
        ++tally.seen;
        return {type, tally.seen, std::max(tally.seen, tally.total)};
    }

  private:
    struct Tally {
        uint32_t seen = 0;
        uint32_t total = 0;
    };
    std::map<OSType, Tally> tallies_;
};

engine_control::AtomUse UseOf(const AtomReaderEntry* reader, OSType type) {
    if (reader != nullptr) {
        return engine_control::AtomUse::read;
    }
    return IsPadding(type) ? engine_control::AtomUse::padding : engine_control::AtomUse::kept;
}

// For zyxhost --atoms: the atom at the end of the state's path (or, unreadable, inside it).
void NoteAtom(const MovieReadState& state, const uint8_t* start, std::size_t size,
              engine_control::AtomUse use) {
    if (state.report == nullptr || state.report->atoms == nullptr) {
        return;
    }
    engine_control::AtomLine line;
    const bool unreadable = use == engine_control::AtomUse::unreadable;
    line.depth = static_cast<int>(state.path.size()) - (unreadable ? 0 : 1);
    line.type = unreadable ? 0 : state.path.back().type;
    line.offset = state.FileOffset(start);
    line.size = size;
    line.use = use;
    line.atomPath = AtomPathText(state.path);
    state.report->atoms->push_back(std::move(line));
}

}  // namespace

std::string AtomPathStepText(const AtomPathStep& step) {
    std::string text = FourCCText(step.type);
    if (step.ofSameType > 1) {
        text += "[" + std::to_string(step.number) + "]";
    }
    return text;
}

std::string AtomPathText(const std::vector<AtomPathStep>& steps) {
    std::string text;
    for (const AtomPathStep& step : steps) {
        text += (text.empty() ? "" : "/") + AtomPathStepText(step);
    }
    return text;
}

void MovieReadState::Refuse(OSErr error, const uint8_t* unreadableHeader) {
    if (report == nullptr || report->refusal.error != noErr) {
        return;
    }
    report->refusal.error = error;
    report->refusal.atomPath = AtomPathText(path);
    report->refusal.headerOffset =
        unreadableHeader == nullptr ? -1 : static_cast<int64_t>(FileOffset(unreadableHeader));
}

uint64_t MovieReadState::FileOffset(const uint8_t* place) const {
    const uint64_t fileOffset = report == nullptr ? 0 : report->fileOffset;
    return fileOffset + static_cast<uint64_t>(place - moovStart);
}

const AtomReaderEntry* FindAtomReader(AtomContext context, OSType type) {
    const AtomReaderTable tables[] = {
        {std::begin(kMovieAtomReaders), std::end(kMovieAtomReaders)},
        SampleTableReaders(),
        FragmentReaders(),
    };
    for (const AtomReaderTable& table : tables) {
        const auto found = std::find_if(table.begin, table.end, [&](const AtomReaderEntry& entry) {
            return entry.context == context && entry.type == type;
        });
        if (found != table.end) {
            return found;
        }
    }
    return nullptr;
}

FullAtomHead ReadFullAtomHead(FieldReader& reader) {
    const uint32_t word = reader.U32();
    return {static_cast<uint8_t>(word >> 24), word & 0xFFFFFFu};
}

std::vector<uint8_t> WholeAtom(const Atom& atom) {
    std::vector<uint8_t> bytes(8 + atom.PayloadSize());
    PutBigEndian32(&bytes[0], static_cast<uint32_t>(bytes.size()));
    PutBigEndian32(&bytes[4], atom.type);
    if (atom.PayloadSize() != 0) {
        std::memcpy(&bytes[8], atom.Payload(), atom.PayloadSize());
    }
    return bytes;
}

OSErr ReadChildren(MovieReadState& state, AtomContext context, const Atom& parent,
                   OpaqueAtoms* kept) {
    if (state.depth >= kDeepestContainer) {
        return badPublicMovieAtom;
    }
    ++state.depth;
    AtomWalker walker(parent.Payload(), parent.PayloadSize());
    SiblingNumbers numbers(parent);
    OSType lastRead = 0;
    OSErr error = noErr;
    for (;;) {
        if (walker.AtEndMarker()) {
            break;
        }
        Atom child;
        bool found = false;
        error = walker.Next(&child, &found);
        if (error != noErr) {
            NoteAtom(state, walker.Here(), 0, engine_control::AtomUse::unreadable);
            state.Refuse(error, walker.Here());
            break;
        }
        if (!found) {
            break;
        }
        const AtomReaderEntry* reader = FindAtomReader(context, child.type);
        state.path.push_back(numbers.Next(child.type));
        NoteAtom(state, child.start, child.size, UseOf(reader, child.type));
        if (reader != nullptr) {
            error = reader->read(state, child);
            if (error != noErr) {
                // The innermost refusal is recorded first; the levels around it keep it.
                state.Refuse(error);
                state.path.pop_back();
                break;
            }
            lastRead = child.type;
        } else if (!IsPadding(child.type)) {
            kept->push_back({child.type, WholeAtom(child), lastRead});
        }
        state.path.pop_back();
    }
    --state.depth;
    return error;
}

namespace {

// A track without edts whose header gives no duration plays all its media from time 0; the
// movie's time scale is known only once the whole moov is read.
void GiveMediaLongEdit(const MovieRecord& movie, TrackRecord& track) {
    if (!track.edits.empty() || track.media == nullptr) {
        return;
    }
    const int64_t duration =
        ConvertTime(track.media->duration, track.media->timeScale, movie.timeScale);
    if (duration > 0) {
        track.edits.push_back({duration, 0, static_cast<Fixed>(kFixedOne)});
    }
}

// The path of the track at `index` of `count`, and of atoms below it.
std::vector<AtomPathStep> TrackPath(std::size_t index, std::size_t count,
                                    std::initializer_list<OSType> below) {
    std::vector<AtomPathStep> path = {
        {kMovieAtom, 1, 1},
        {kTrackAtom, static_cast<uint32_t>(index + 1), static_cast<uint32_t>(count)}};
    for (const OSType type : below) {
        path.push_back({type, 1, 1});
    }
    return path;
}

// Every edit's media, from its media time on, must be reachable with a signed 64-bit media time,
// so that mapping movie time into it cannot overflow.
bool EditsStayInMediaTime(const TrackRecord& track, TimeScale movieScale) {
    for (const EditListEntry& edit : track.edits) {
        if (edit.mediaTime < 0) {
            continue;
        }
        const int64_t mediaLength =
            MultiplyDivide(edit.trackDuration, int64_t{track.media->timeScale} * edit.mediaRate,
                           int64_t{movieScale} * kFixedOne);
        if (mediaLength > std::numeric_limits<int64_t>::max() - edit.mediaTime) {
            return false;
        }
    }
    return true;
}

bool IsFragmented(const MovieReadState& state, const TrackRecord& track) {
    return std::find(state.fragmentedTracks.begin(), state.fragmentedTracks.end(), &track) !=
           state.fragmentedTracks.end();
}

// The media time at which the media's last frame to be shown ends, composition offsets counted.
int64_t EndOfTheLastFrame(const MediaRecord& media) {
    int64_t end = 0;
    SampleCursor cursor(media);
    MediaSample sample;
    while (cursor.Next(&sample)) {
        const int64_t shownEnd = sample.decodeTime + sample.compositionOffset + sample.duration;
        end = std::max(end, shownEnd);
    }
    return end;
}

// A fragmented track's header knows only the samples of the moov (or none): without edts its
// media plays from time 0 until its last frame has been shown, as the unfragmented file does,
// after an empty edit where its first fragment starts later.
void GiveEditToTheLastFrame(const MovieReadState& state, TrackRecord& track) {
    const TimeScale mediaScale = track.media->timeScale;
    const int64_t start =
        ConvertTime(FragmentedMediaStart(state, track), mediaScale, state.movie->timeScale);
    const int64_t duration =
        ConvertTime(EndOfTheLastFrame(*track.media), mediaScale, state.movie->timeScale);
    if (start > 0) {
        track.edits.push_back({start, -1, static_cast<Fixed>(kFixedOne)});
    }
    if (duration > 0) {
        track.edits.push_back({duration, 0, static_cast<Fixed>(kFixedOne)});
    }
}

// In a fragmented movie an edit of no duration runs on to the end of the media, which the moov
// written before the fragments could not know. Media times count from where the fragments
// start the media.
void FitEditsToFragmentedMedia(const MovieReadState& state, TrackRecord& track) {
    const int64_t mediaStart = FragmentedMediaStart(state, track);
    for (EditListEntry& edit : track.edits) {
        if (edit.mediaTime >= 0) {
            edit.mediaTime = std::max<int64_t>(0, edit.mediaTime - mediaStart);
        }
        if (edit.trackDuration == 0 && edit.mediaTime >= 0) {
            const int64_t rest = EndOfTheLastFrame(*track.media) - edit.mediaTime;
            edit.trackDuration = std::max<int64_t>(
                0, ConvertTime(rest, track.media->timeScale, state.movie->timeScale));
        }
    }
}

}  // namespace

OSErr ReadMovieAtom(const Atom& moov, const MovieFragmentSource& fragments, MovieRecord* movie,
                    MovieAtomReport* report) {
    MovieReadState state;
    state.movie = movie;
    state.report = report;
    state.moovStart = moov.start;
    state.path.push_back({kMovieAtom, 1, 1});
    OSErr error = ReadChildren(state, AtomContext::movie, moov, &movie->opaqueAtoms);
    if (error != noErr) {
        return error;
    }
    if (!state.sawMovieHeader) {
        state.Refuse(invalidMovie);
        return invalidMovie;
    }
    if (state.sawMovieExtends) {
        error = ReadMovieFragments(state, fragments);
        if (error != noErr) {
            return error;
        }
    }
    uint32_t largestID = 0;
    const std::size_t trackCount = movie->tracks.size();
    for (std::size_t index = 0; index < trackCount; ++index) {
        TrackRecord& track = *movie->tracks[index];
        largestID = std::max(largestID, track.id);
        const bool fragmented = IsFragmented(state, track);
        if (fragmented) {
            track.media->duration =
                std::max(track.media->duration, SampleTableDuration(track.media->samples));
        }
        if (!track.hadEditList) {
            if (fragmented) {
                // The header's duration counts only the moov's own samples, often none.
                track.edits.clear();
                GiveEditToTheLastFrame(state, track);
            } else {
                GiveMediaLongEdit(*movie, track);
            }
        } else {
            if (state.sawMovieExtends) {
                FitEditsToFragmentedMedia(state, track);
            }
            if (!EditsStayInMediaTime(track, movie->timeScale)) {
                state.path = TrackPath(index, trackCount, {kEditsAtom, kEditListAtom});
                state.Refuse(badEditList);
                return badEditList;
            }
        }
        error = CheckSampleTable(*track.media);
        if (error != noErr) {
            state.path =
                TrackPath(index, trackCount, {kMediaAtom, kMediaInformationAtom, kSampleTableAtom});
            state.Refuse(error);
            return error;
        }
    }
    if (movie->nextTrackID <= largestID) {
        movie->nextTrackID = largestID == UINT32_MAX ? 0 : largestID + 1;
    }
    SetMovieCurrentTime(*movie, state.savedCurrentTime);
    return noErr;
}

}  // namespace engine
