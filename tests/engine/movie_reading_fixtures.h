// Movie files for the reading tests: made with ffmpeg once per run into a shared cache, or built
// atom by atom here, independently of the engine's own writer; and ffprobe's view of a file.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/engine/model/movie_model.h"
#include "tests/fixture_cache.h"

namespace movie_reading_test {

using Bytes = std::vector<uint8_t>;

// ---- Building atoms --------------------------------------------------------------------------

inline void Append(Bytes& bytes, const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}
inline void U8(Bytes& bytes, uint8_t value) {
    bytes.push_back(value);
}
inline void U16(Bytes& bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value >> 8));
    bytes.push_back(static_cast<uint8_t>(value));
}
inline void U32(Bytes& bytes, uint32_t value) {
    U16(bytes, static_cast<uint16_t>(value >> 16));
    U16(bytes, static_cast<uint16_t>(value));
}
inline void U64(Bytes& bytes, uint64_t value) {
    U32(bytes, static_cast<uint32_t>(value >> 32));
    U32(bytes, static_cast<uint32_t>(value));
}
inline void Type(Bytes& bytes, const char* code) {
    bytes.insert(bytes.end(), code, code + 4);
}
inline void Zeros(Bytes& bytes, std::size_t count) {
    bytes.insert(bytes.end(), count, 0);
}

// An atom with a 32-bit size.
inline Bytes Atom(const char* type, const Bytes& payload) {
    Bytes bytes;
    U32(bytes, static_cast<uint32_t>(8 + payload.size()));
    Type(bytes, type);
    Append(bytes, payload);
    return bytes;
}
inline Bytes Atom(const char* type, std::initializer_list<Bytes> children) {
    Bytes payload;
    for (const Bytes& child : children) {
        Append(payload, child);
    }
    return Atom(type, payload);
}
// An atom with the 64-bit size form.
inline Bytes LargeAtom(const char* type, const Bytes& payload) {
    Bytes bytes;
    U32(bytes, 1);
    Type(bytes, type);
    U64(bytes, 16 + payload.size());
    Append(bytes, payload);
    return bytes;
}
inline Bytes FullAtomHead(uint8_t version, uint32_t flags) {
    Bytes bytes;
    U32(bytes, (uint32_t{version} << 24) | flags);
    return bytes;
}
inline void Matrix(Bytes& bytes) {
    for (uint32_t value : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) {
        U32(bytes, value);
    }
}

// The description of a hand-built movie: one video track of `frames` samples of `sampleSize`
// bytes each, `frameDuration` long in media scale `mediaScale`, one sample a chunk, in an mdat
// before the moov (or after it).
struct HandMovie {
    uint32_t movieScale = 600;
    uint32_t mediaScale = 30;
    uint32_t frames = 6;
    uint32_t frameDuration = 1;
    uint32_t sampleSize = 10;
    uint32_t currentTime = 0;
    uint8_t movieHeaderVersion = 0;
    uint8_t trackHeaderVersion = 0;
    uint8_t mediaHeaderVersion = 0;
    bool largeChunkOffsets = false;
    bool editList = true;
    bool syncTable = true;  // every other frame a sync frame
    bool mdatAfterMoov = false;
    bool pascalHandlerName = true;
    bool unknownAtoms = false;  // one at each level, to be kept
    bool userDataTerminator = false;
    // The dref's one entry, whole; empty for a self-reference. With another file's reference the
    // samples are in that file's mdat (MediaData), from offset 8.
    Bytes dataReferenceEntry;
};

// The byte `index` of sample `sample`, so that a sample read from the wrong place shows.
inline uint8_t SampleByte(uint32_t sample, uint32_t index) {
    return static_cast<uint8_t>(sample * 37 + index * 11 + 5);
}

inline Bytes MovieHeader(const HandMovie& movie, uint64_t duration) {
    Bytes payload = FullAtomHead(movie.movieHeaderVersion, 0);
    if (movie.movieHeaderVersion == 1) {
        U64(payload, 1);
        U64(payload, 2);
        U32(payload, movie.movieScale);
        U64(payload, duration);
    } else {
        U32(payload, 1);
        U32(payload, 2);
        U32(payload, movie.movieScale);
        U32(payload, static_cast<uint32_t>(duration));
    }
    U32(payload, 0x10000);  // preferred rate
    U16(payload, 0x100);    // preferred volume
    Zeros(payload, 10);
    Matrix(payload);
    U32(payload, 0);  // preview
    U32(payload, 0);
    U32(payload, 0);  // poster
    U32(payload, 0);  // selection
    U32(payload, 0);
    U32(payload, movie.currentTime);
    U32(payload, 2);  // next track ID
    return Atom("mvhd", payload);
}

inline Bytes TrackHeader(const HandMovie& movie, uint64_t duration) {
    Bytes payload = FullAtomHead(movie.trackHeaderVersion, 0xF);
    if (movie.trackHeaderVersion == 1) {
        U64(payload, 1);
        U64(payload, 2);
        U32(payload, 1);  // track ID
        U32(payload, 0);
        U64(payload, duration);
    } else {
        U32(payload, 1);
        U32(payload, 2);
        U32(payload, 1);
        U32(payload, 0);
        U32(payload, static_cast<uint32_t>(duration));
    }
    Zeros(payload, 8);
    U16(payload, 0);  // layer
    U16(payload, 0);  // alternate group
    U16(payload, 0);  // volume
    U16(payload, 0);
    Matrix(payload);
    U32(payload, 160 << 16);
    U32(payload, 120 << 16);
    return Atom("tkhd", payload);
}

inline Bytes MediaHeader(const HandMovie& movie) {
    const uint64_t duration = uint64_t{movie.frames} * movie.frameDuration;
    Bytes payload = FullAtomHead(movie.mediaHeaderVersion, 0);
    if (movie.mediaHeaderVersion == 1) {
        U64(payload, 1);
        U64(payload, 2);
        U32(payload, movie.mediaScale);
        U64(payload, duration);
    } else {
        U32(payload, 1);
        U32(payload, 2);
        U32(payload, movie.mediaScale);
        U32(payload, static_cast<uint32_t>(duration));
    }
    U16(payload, 0);  // language
    U16(payload, 0);  // quality
    return Atom("mdhd", payload);
}

inline Bytes Handler(const char* component, const char* subtype, const std::string& name,
                     bool pascalName) {
    Bytes payload = FullAtomHead(0, 0);
    Type(payload, component);
    Type(payload, subtype);
    Type(payload, "appl");
    U32(payload, 0);
    U32(payload, 0);
    if (pascalName) {
        U8(payload, static_cast<uint8_t>(name.size()));
        payload.insert(payload.end(), name.begin(), name.end());
    } else {
        payload.insert(payload.end(), name.begin(), name.end());
        U8(payload, 0);
    }
    return Atom("hdlr", payload);
}

inline Bytes VideoDescription() {
    Bytes entry;
    U32(entry, 86);
    Type(entry, "raw ");
    Zeros(entry, 6);
    U16(entry, 1);  // data reference index
    U16(entry, 0);  // version
    U16(entry, 0);
    Type(entry, "appl");
    U32(entry, 0);
    U32(entry, 0);
    U16(entry, 160);
    U16(entry, 120);
    U32(entry, 72 << 16);
    U32(entry, 72 << 16);
    U32(entry, 0);
    U16(entry, 1);
    Zeros(entry, 32);
    U16(entry, 24);
    U16(entry, 0xFFFF);
    return entry;
}

inline Bytes Counted(const char* type, uint32_t count, const Bytes& entries) {
    Bytes payload = FullAtomHead(0, 0);
    U32(payload, count);
    Append(payload, entries);
    return Atom(type, payload);
}

inline Bytes Unknown(const char* type) {
    return Atom(type, Bytes{1, 2, 3, 4, 5});
}

// The moov of the hand-built movie, with its chunks at `dataStart` onwards.
inline Bytes MovieAtom(const HandMovie& movie, uint64_t dataStart) {
    const uint64_t mediaDuration = uint64_t{movie.frames} * movie.frameDuration;
    const uint64_t movieDuration = mediaDuration * movie.movieScale / movie.mediaScale;

    Bytes descriptions = VideoDescription();
    Bytes times;
    U32(times, movie.frames);
    U32(times, movie.frameDuration);
    Bytes sync;
    uint32_t syncCount = 0;
    for (uint32_t sample = 1; sample <= movie.frames; sample += 2) {
        U32(sync, sample);
        ++syncCount;
    }
    Bytes chunks;
    U32(chunks, 1);
    U32(chunks, 1);
    U32(chunks, 1);
    Bytes sizes = FullAtomHead(0, 0);
    U32(sizes, movie.sampleSize);
    U32(sizes, movie.frames);
    Bytes offsets;
    for (uint32_t sample = 0; sample < movie.frames; ++sample) {
        const uint64_t offset = dataStart + uint64_t{sample} * movie.sampleSize;
        if (movie.largeChunkOffsets) {
            U64(offsets, offset);
        } else {
            U32(offsets, static_cast<uint32_t>(offset));
        }
    }
    Bytes tableChildren;
    Append(tableChildren, Counted("stsd", 1, descriptions));
    Append(tableChildren, Counted("stts", 1, times));
    if (movie.syncTable) {
        Append(tableChildren, Counted("stss", syncCount, sync));
    }
    Append(tableChildren, Counted("stsc", 1, chunks));
    Append(tableChildren, Atom("stsz", sizes));
    Append(tableChildren,
           Counted(movie.largeChunkOffsets ? "co64" : "stco", movie.frames, offsets));
    if (movie.unknownAtoms) {
        Append(tableChildren, Unknown("xstb"));
    }
    Bytes selfReference;
    U32(selfReference, 12);
    Type(selfReference, "alis");
    U32(selfReference, 1);
    if (!movie.dataReferenceEntry.empty()) {
        selfReference = movie.dataReferenceEntry;
    }

    Bytes videoHeader = FullAtomHead(0, 1);
    U16(videoHeader, 0x40);
    U16(videoHeader, 0x8000);
    U16(videoHeader, 0x8000);
    U16(videoHeader, 0x8000);

    Bytes minfChildren;
    Append(minfChildren, Atom("vmhd", videoHeader));
    Append(minfChildren,
           Handler("dhlr", "alis", "Apple Alias Data Handler", movie.pascalHandlerName));
    Append(minfChildren, Atom("dinf", {Counted("dref", 1, selfReference)}));
    if (movie.unknownAtoms) {
        Append(minfChildren, Unknown("xmnf"));
    }
    Append(minfChildren, Atom("stbl", tableChildren));

    Bytes mdiaChildren;
    Append(mdiaChildren, MediaHeader(movie));
    Append(mdiaChildren,
           Handler("mhlr", "vide", "Apple Video Media Handler", movie.pascalHandlerName));
    if (movie.unknownAtoms) {
        Append(mdiaChildren, Unknown("xmdi"));
    }
    Append(mdiaChildren, Atom("minf", minfChildren));

    Bytes trakChildren;
    Append(trakChildren, TrackHeader(movie, movieDuration));
    if (movie.editList) {
        Bytes edit;
        U32(edit, static_cast<uint32_t>(movieDuration));
        U32(edit, 0);
        U32(edit, 0x10000);
        Append(trakChildren, Atom("edts", {Counted("elst", 1, edit)}));
    }
    if (movie.unknownAtoms) {
        Append(trakChildren, Unknown("xtrk"));
    }
    Append(trakChildren, Atom("mdia", mdiaChildren));

    Bytes title;
    U16(title, 5);
    U16(title, 0);
    for (char c : std::string("Hello")) {
        U8(title, static_cast<uint8_t>(c));
    }
    Bytes userData = Atom("\xA9nam", title);
    Append(userData, Atom("LOOP", Bytes{0, 0, 0, 0}));
    if (movie.userDataTerminator) {
        U32(userData, 0);
    }

    Bytes moovChildren;
    Append(moovChildren, MovieHeader(movie, movieDuration));
    if (movie.unknownAtoms) {
        Append(moovChildren, Unknown("xmov"));
    }
    Append(moovChildren, Atom("trak", trakChildren));
    Append(moovChildren, Atom("udta", userData));
    if (movie.unknownAtoms) {
        // QuickTime 7 metadata, which the Movie Toolbox's user-data calls do not touch.
        Bytes keys = FullAtomHead(0, 0);
        U32(keys, 1);
        Append(keys, Atom("mdta", Bytes{'t', 'i', 't', 'l', 'e'}));
        Append(moovChildren, Atom("meta", {Handler("mhlr", "mdta", "", false), Atom("keys", keys),
                                           Atom("ilst", Bytes{})}));
    }
    return Atom("moov", moovChildren);
}

inline Bytes MediaData(const HandMovie& movie) {
    Bytes payload;
    for (uint32_t sample = 0; sample < movie.frames; ++sample) {
        for (uint32_t index = 0; index < movie.sampleSize; ++index) {
            U8(payload, SampleByte(sample, index));
        }
    }
    return Atom("mdat", payload);
}

inline Bytes FileType() {
    Bytes payload;
    Type(payload, "qt  ");
    U32(payload, 0x20050300);
    Type(payload, "qt  ");
    return Atom("ftyp", payload);
}

// The whole file: ftyp, wide, then mdat and moov in the order asked for; only the moov when the
// samples are in another file.
inline Bytes MovieFile(const HandMovie& movie) {
    Bytes file = FileType();
    if (!movie.dataReferenceEntry.empty()) {
        Append(file, MovieAtom(movie, 8));
        return file;
    }
    Append(file, Atom("wide", Bytes{}));
    const Bytes mdat = MediaData(movie);
    if (movie.mdatAfterMoov) {
        // The moov's size does not depend on where the data is, so build it twice.
        const std::size_t moovSize = MovieAtom(movie, 0).size();
        Append(file, MovieAtom(movie, file.size() + moovSize + 8));
        Append(file, mdat);
    } else {
        const uint64_t dataStart = file.size() + 8;
        Append(file, mdat);
        Append(file, MovieAtom(movie, dataStart));
    }
    return file;
}

// An alias record, version 2, as the Alias Manager writes one: volume and file names, the
// relative route (levels up from the movie's folder, names down to the file) and tag 2, the
// absolute path "Volume:dir:file".
inline Bytes AliasRecord(const std::string& volume, const std::string& fileName, int16_t levelsFrom,
                         int16_t levelsTo, const std::string& absolutePath) {
    Bytes record;
    U32(record, 0);  // user type
    U16(record, 0);  // record size, filled in below
    U16(record, 2);  // version
    U16(record, 0);  // a file
    U8(record, static_cast<uint8_t>(volume.size()));
    record.insert(record.end(), volume.begin(), volume.end());
    Zeros(record, 27 - volume.size());
    U32(record, 0);       // volume date
    U16(record, 0x482B);  // 'H+'
    U16(record, 0);       // fixed disk
    U32(record, 0);       // parent directory
    U8(record, static_cast<uint8_t>(fileName.size()));
    record.insert(record.end(), fileName.begin(), fileName.end());
    Zeros(record, 63 - fileName.size());
    Zeros(record, 16);  // file number, creation date, creator, type
    U16(record, static_cast<uint16_t>(levelsFrom));
    U16(record, static_cast<uint16_t>(levelsTo));
    Zeros(record, 16);  // attributes, file system, reserved
    U16(record, 2);
    U16(record, static_cast<uint16_t>(absolutePath.size()));
    record.insert(record.end(), absolutePath.begin(), absolutePath.end());
    if (absolutePath.size() % 2 != 0) {
        U8(record, 0);
    }
    U16(record, 0xFFFF);
    U16(record, 0);
    record[4] = static_cast<uint8_t>(record.size() >> 8);
    record[5] = static_cast<uint8_t>(record.size());
    return record;
}

// A dref entry of `type` with flags 0 and `data`.
inline Bytes ReferenceEntry(const char* type, const Bytes& data) {
    Bytes payload = FullAtomHead(0, 0);
    Append(payload, data);
    return Atom(type, payload);
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(stream), {});
}

// ---- ffmpeg and ffprobe ------------------------------------------------------------------------

inline std::string RunCommand(const std::string& command, int* status) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        *status = -1;
        return output;
    }
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, got);
    }
    *status = pclose(pipe);
    return output;
}

using zyx_test::FixtureCache;

// What ffmpeg makes is made on Linux; under Wine a file that is not there yet is a failure that
// says where it comes from.
inline bool MadeElsewhere(const std::filesystem::path& file) {
#if defined(_WIN32)
    ADD_FAILURE() << file.string()
                  << " is made with ffmpeg on Linux, before the Windows run "
                     "(scripts/windows_tests.sh)";
    return true;
#else
    (void)file;
    return false;
#endif
}

// The file ffmpeg makes from `arguments` (everything between the inputs and the output name),
// made once into the cache under a name that changes with the arguments; tests running at the
// same time each write their own file and the last one moved into place wins.
inline std::filesystem::path FfmpegFixture(const std::string& name, const std::string& arguments,
                                           const std::string& extension = ".mov") {
    std::ostringstream key;
    key << std::hex << std::hash<std::string>{}(arguments);
    const std::filesystem::path file = FixtureCache() / (name + "-" + key.str() + extension);
    if (std::filesystem::exists(file) || MadeElsewhere(file)) {
        return file;
    }
    const std::filesystem::path partial =
        FixtureCache() / (name + "-" + key.str() + "." + std::to_string(getpid()) + extension);
    int status = 0;
    const std::string output = RunCommand("ffmpeg -hide_banner -loglevel error -nostdin -y " +
                                              arguments + " '" + partial.string() + "' 2>&1",
                                          &status);
    EXPECT_EQ(status, 0) << output;
    std::error_code ignored;
    std::filesystem::rename(partial, file, ignored);
    return file;
}

// ffprobe's view of every stream (or packet) of a file: one map of the fields asked for each.
using ProbeRecord = std::map<std::string, std::string>;
inline std::vector<ProbeRecord> Probe(const std::filesystem::path& file, const std::string& section,
                                      const std::string& entries, const std::string& select = "") {
    int status = 0;
    const std::string output =
        RunCommand("ffprobe -v error " + select + " -show_entries " + section + "=" + entries +
                       " -of compact=p=0 '" + file.string() + "'",
                   &status);
    EXPECT_EQ(status, 0) << output;
    std::vector<ProbeRecord> records;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) {
        if (line.empty()) {
            continue;
        }
        ProbeRecord record;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '|');) {
            const std::size_t equals = field.find('=');
            if (equals != std::string::npos) {
                record[field.substr(0, equals)] = field.substr(equals + 1);
            }
        }
        records.push_back(record);
    }
    return records;
}

// Each sample of the media where ffprobe finds the packets of its stream `stream` (from 0), in
// the tables' order (edits left aside): the same offset, size and key-frame flag.
inline void ExpectSamplesAreFfprobesPackets(const std::filesystem::path& file, int stream,
                                            const MediaRecord& media) {
    const auto packets = Probe(file, "packet", "pos,size,flags",
                               "-ignore_editlist 1 -select_streams " + std::to_string(stream));
    ASSERT_EQ(media.samples.sampleCount, packets.size());
    engine::SampleCursor cursor(media);
    engine::MediaSample sample;
    for (const auto& packet : packets) {
        ASSERT_TRUE(cursor.Next(&sample));
        EXPECT_EQ(sample.offset, std::stoull(packet.at("pos"))) << sample.number;
        EXPECT_EQ(sample.size, std::stoul(packet.at("size"))) << sample.number;
        EXPECT_EQ(sample.sync, packet.at("flags")[0] == 'K') << sample.number;
    }
}

}  // namespace movie_reading_test
