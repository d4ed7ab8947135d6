// Inside the movie file reader: the atoms of a moov read into the model, one small reader per
// atom, found through a table keyed by the atom's type and the container it is in (the same code
// can mean different things in different containers, as 'hdlr' in mdia and in minf does).
#pragma once

#include <string>
#include <vector>

#include "platform/engine/base/atom_reader.h"
#include "platform/engine/base/atom_types.h"
#include "platform/engine/base/engine_control.h"
#include "platform/engine/model/movie_model.h"
#include "platform/engine/model/source_file.h"

namespace engine {

enum class AtomContext {
    movie,
    track,
    edits,
    media,
    mediaInformation,
    dataInformation,
    sampleTable,
    compressedMovie,
    movieExtends,   // mvex
    movieFragment,  // moof
    trackFragment,  // traf
};

// One atom on the way from the moov to the one being read: its type, and its number among its
// parent's children of that type, of how many.
struct AtomPathStep {
    OSType type = 0;
    uint32_t number = 1;
    uint32_t ofSameType = 1;
};
// "trak[2]": the number only where there are several of the type.
[[nodiscard]] std::string AtomPathStepText(const AtomPathStep& step);
[[nodiscard]] std::string AtomPathText(const std::vector<AtomPathStep>& steps);

// What reading a moov tells besides the movie: where it was refused, and on request every atom
// it met on the way.
struct MovieAtomReport {
    uint64_t fileOffset = 0;          // the moov's place in its file, for the offsets below
    engine_control::Refusal refusal;  // error noErr until a reader refuses
    std::vector<engine_control::AtomLine>* atoms = nullptr;  // filled when not null
};


// A stretch of the movie file.
struct FileSpan {
    uint64_t offset = 0;
    uint64_t size = 0;
};

// The movie fragments of a file and where its movie data lies, from its top-level atoms, in file
// order.
struct MovieFragmentSource {
    const SourceFile* file = nullptr;
    std::vector<FileSpan> fragments;  // each moof whole
    std::vector<FileSpan> mediaData;  // each mdat's payload
};

// mvex/trex: a track's defaults for the samples of its fragments.
struct TrackExtends {
    uint32_t trackID = 0;
    uint32_t descriptionIndex = 1;
    uint32_t duration = 0;
    uint32_t size = 0;
    uint32_t flags = 0;
};

struct MovieFragmentReadState;

// What the readers fill, and what they have seen so far.
struct MovieReadState {
    MovieRecord* movie = nullptr;
    TrackRecord* track = nullptr;  // the trak being read
    MediaRecord* media = nullptr;  // its mdia
    bool sawMovieHeader = false;
    bool sawTrackHeader = false;
    bool sawMediaHeader = false;
    int64_t savedCurrentTime = 0;  // mvhd's current time, restored once the tracks are in
    int64_t trackHeaderDuration = 0;  // the trak's tkhd duration (movie scale)
    uint32_t sampleTablesSeen = 0;  // one bit per stbl table read for the current media
    // The cmov being read: its compressor and its cmvd (no start until one is read).
    OSType compressor = 0;
    Atom compressedData;
    // Movie fragments: whether the moov announced them (mvex), each track's defaults, the moof
    // being read, and the tracks whose samples fragments added to.
    bool sawMovieExtends = false;
    std::vector<TrackExtends> trackExtends;
    MovieFragmentReadState* fragment = nullptr;
    std::vector<const TrackRecord*> fragmentedTracks;
    // Where the first fragment of a track without samples before it starts, in its media scale.
    std::vector<std::pair<const TrackRecord*, int64_t>> fragmentedMediaStarts;
    int depth = 0;
    const uint8_t* moovStart = nullptr;  // for file offsets
    std::vector<AtomPathStep> path;      // the moov, and the atoms read inside it down to here
    MovieAtomReport* report = nullptr;

    // Records the first refusal, the innermost: the atom at the end of `path`, or with
    // `unreadableHeader` a header in it that cannot be read.
    void Refuse(OSErr error, const uint8_t* unreadableHeader = nullptr);
    [[nodiscard]] uint64_t FileOffset(const uint8_t* place) const;
};

using AtomReaderFunction = OSErr (*)(MovieReadState& state, const Atom& atom);

struct AtomReaderEntry {
    AtomContext context;
    OSType type;
    AtomReaderFunction read;
};

// A table of readers, as a range.
struct AtomReaderTable {
    const AtomReaderEntry* begin;
    const AtomReaderEntry* end;
};
// The readers of the sample tables (stbl's children).
[[nodiscard]] AtomReaderTable SampleTableReaders();

// The reader of `type` in `context`, from the moov's own readers, the sample tables' and the
// fragments', or null.
[[nodiscard]] const AtomReaderEntry* FindAtomReader(AtomContext context, OSType type);

// stbl: the sample tables, by the readers SampleTableReaders holds.
[[nodiscard]] OSErr ReadSampleTable(MovieReadState& state, const Atom& atom);

// The atom whole, with a fresh 32-bit header, as kept atoms are held. Throws std::bad_alloc.
[[nodiscard]] std::vector<uint8_t> WholeAtom(const Atom& atom);

// Reads the children of a container: each by its reader for `context`; padding (free, skip,
// wide) dropped; anything else kept whole in `kept`, after the last atom read before it.
[[nodiscard]] OSErr ReadChildren(MovieReadState& state, AtomContext context, const Atom& parent,
                                 OpaqueAtoms* kept);

// The payload of a full atom: version and flags first.
struct FullAtomHead {
    uint8_t version = 0;
    uint32_t flags = 0;
};
[[nodiscard]] FullAtomHead ReadFullAtomHead(FieldReader& reader);

// The readers of mvex, moof and traf children.
[[nodiscard]] AtomReaderTable FragmentReaders();

// mvex: the movie's fragments are announced, with each track's defaults.
[[nodiscard]] OSErr ReadMovieExtends(MovieReadState& state, const Atom& atom);

// Reads each moof of `source` in turn, its samples joining their tracks' sample tables as if
// the file were not fragmented. A damaged fragment (a run outside its mdat, counts that
// overflow, fragments out of order, a description that is not there) ends the fragments: the
// movie keeps the samples of those before it. A traf of a track the moov does not have is
// skipped. Gives an error only for what stops the whole movie (memFullErr, ioErr).
[[nodiscard]] OSErr ReadMovieFragments(MovieReadState& state, const MovieFragmentSource& source);

// Where the fragments start the track's media in the file (its media scale): 0 unless its first
// fragment starts later than 0 with no samples before it. The sample table starts at 0.
[[nodiscard]] int64_t FragmentedMediaStart(const MovieReadState& state, const TrackRecord& track);

// The moov's payload read into `movie`, with the samples of the fragments `fragments` lists; where
// it was refused, and the atoms met, in `report`.
[[nodiscard]] OSErr ReadMovieAtom(const Atom& moov, const MovieFragmentSource& fragments,
                                   MovieRecord* movie, MovieAtomReport* report);

}  // namespace engine
