// The two pieces of a time-code track that the engine's routines have no call for: the video
// track's 'tref' naming the time-code track, and the 'gmhd' holding the time-code media
// information ('tcmi'). Both are atoms the engine keeps whole and writes back as they are.
#include <cstdint>
#include <new>

#include "platform/engine/base/atom_writer.h"
#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/model/movie_model.h"
#include "platform/engine/sample_movie/sample_movie.h"

namespace sample_movie {
namespace {

using engine::AtomWriter;
using engine::FourCC;
using engine::ScopedAtom;

std::vector<uint8_t> TimeCodeReference(uint32_t timeCodeTrackID) {
    AtomWriter writer;
    {
        ScopedAtom reference(writer, FourCC("tref"));
        ScopedAtom timeCode(writer, FourCC("tmcd"));
        writer.WriteU32(timeCodeTrackID);
    }
    return writer.TakeBytes();
}

// gmhd{gmin, tmcd{tcmi}}: white 12-point text on black, the system font.
std::vector<uint8_t> TimeCodeMediaInformation() {
    constexpr uint16_t kDitherCopy = 0x40;
    constexpr uint16_t kOpColour = 0x8000;
    AtomWriter writer;
    {
        ScopedAtom header(writer, FourCC("gmhd"));
        {
            ScopedAtom base(writer, FourCC("gmin"), 0, 0);
            writer.WriteU16(kDitherCopy);
            for (int component = 0; component < 3; ++component) {
                writer.WriteU16(kOpColour);
            }
            writer.WriteI16(0);  // balance
            writer.WriteU16(0);
        }
        ScopedAtom timeCode(writer, FourCC("tmcd"));
        ScopedAtom information(writer, FourCC("tcmi"), 0, 0);
        writer.WriteU16(0);   // font
        writer.WriteU16(0);   // face
        writer.WriteU16(12);  // size
        writer.WriteU16(0);
        for (int component = 0; component < 3; ++component) {
            writer.WriteU16(0xFFFF);
        }
        for (int component = 0; component < 3; ++component) {
            writer.WriteU16(0);
        }
        writer.WritePascalString("");
    }
    return writer.TakeBytes();
}

}  // namespace

void LinkTimeCodeTrack(Track video, Track timeCode) {
    TrackRecord* videoRecord = engine::FindLiveTrack(video);
    TrackRecord* timeCodeRecord = engine::FindLiveTrack(timeCode);
    if (videoRecord == nullptr || timeCodeRecord == nullptr || timeCodeRecord->media == nullptr) {
        throw ToolboxFailure{"LinkTimeCodeTrack", invalidTrack};
    }
    try {
        engine::OpaqueAtom reference;
        reference.type = FourCC("tref");
        reference.bytes = TimeCodeReference(timeCodeRecord->id);
        reference.after = FourCC("tkhd");
        videoRecord->opaqueAtoms.push_back(std::move(reference));
        timeCodeRecord->media->mediaInformationHeader = TimeCodeMediaInformation();
    } catch (const std::bad_alloc&) {
        throw ToolboxFailure{"LinkTimeCodeTrack", memFullErr};
    }
}

}  // namespace sample_movie
