#include "platform/engine/sound/sound_formats.h"

#include <cmath>

#include "platform/engine/base/atom_types.h"
#include "platform/engine/base/big_endian.h"
#include "platform/engine/base/four_char_code.h"

namespace engine {
namespace {

// One format. `bits` 0 matches any sample size; `bytesPerChannel` is the packet's bytes per
// channel of constant formats (0: the sample size's).
struct SoundFormatRow {
    OSType format;
    int bits;
    AVCodecID codec;
    SoundPacking packing;
    int framesPerPacket;
    int bytesPerChannel;
    int prerollPackets;
};

constexpr SoundPacking kConstant = SoundPacking::constant;
constexpr SoundPacking kPerSample = SoundPacking::perSample;

// Tried in order; 'mp4a' rows are chosen by the esds object type below, 'lpcm' by its flags.
constexpr SoundFormatRow kSoundFormats[] = {
    {FourCC("twos"), 8, AV_CODEC_ID_PCM_S8, kConstant, 1, 1, 0},
    {FourCC("twos"), 24, AV_CODEC_ID_PCM_S24BE, kConstant, 1, 3, 0},
    {FourCC("twos"), 32, AV_CODEC_ID_PCM_S32BE, kConstant, 1, 4, 0},
    {FourCC("twos"), 0, AV_CODEC_ID_PCM_S16BE, kConstant, 1, 2, 0},
    {FourCC("sowt"), 8, AV_CODEC_ID_PCM_S8, kConstant, 1, 1, 0},
    {FourCC("sowt"), 24, AV_CODEC_ID_PCM_S24LE, kConstant, 1, 3, 0},
    {FourCC("sowt"), 32, AV_CODEC_ID_PCM_S32LE, kConstant, 1, 4, 0},
    {FourCC("sowt"), 0, AV_CODEC_ID_PCM_S16LE, kConstant, 1, 2, 0},
    {FourCC("raw "), 16, AV_CODEC_ID_PCM_S16BE, kConstant, 1, 2, 0},
    {FourCC("raw "), 0, AV_CODEC_ID_PCM_U8, kConstant, 1, 1, 0},
    {FourCC("NONE"), 0, AV_CODEC_ID_PCM_S16BE, kConstant, 1, 2, 0},
    {FourCC("in24"), 0, AV_CODEC_ID_PCM_S24BE, kConstant, 1, 3, 0},
    {FourCC("in32"), 0, AV_CODEC_ID_PCM_S32BE, kConstant, 1, 4, 0},
    {FourCC("fl32"), 0, AV_CODEC_ID_PCM_F32BE, kConstant, 1, 4, 0},
    {FourCC("fl64"), 0, AV_CODEC_ID_PCM_F64BE, kConstant, 1, 8, 0},
    {FourCC("ulaw"), 0, AV_CODEC_ID_PCM_MULAW, kConstant, 1, 1, 0},
    {FourCC("alaw"), 0, AV_CODEC_ID_PCM_ALAW, kConstant, 1, 1, 0},
    {FourCC("ima4"), 0, AV_CODEC_ID_ADPCM_IMA_QT, kConstant, 64, 34, 0},
    {FourCC("mp4a"), 0, AV_CODEC_ID_AAC, kPerSample, 1, 0, 2},
    {FourCC(".mp3"), 0, AV_CODEC_ID_MP3, kPerSample, 1, 0, 2},
    {FourCC(".mp2"), 0, AV_CODEC_ID_MP2, kPerSample, 1, 0, 1},
    {FourCC("ms\0U"), 0, AV_CODEC_ID_MP3, kPerSample, 1, 0, 2},
    {FourCC("samr"), 0, AV_CODEC_ID_AMR_NB, kPerSample, 1, 0, 1},
    {FourCC("QDM2"), 0, AV_CODEC_ID_QDM2, kPerSample, 1, 0, 2},
    {FourCC("alac"), 0, AV_CODEC_ID_ALAC, kPerSample, 1, 0, 0},
};

// MPEG-4 object types of the 'esds' atom.
constexpr uint8_t kObjectAac = 0x40;
constexpr uint8_t kObjectAacMain = 0x66;
constexpr uint8_t kObjectAacLow = 0x67;
constexpr uint8_t kObjectAacScalable = 0x68;
constexpr uint8_t kObjectMpeg2Audio = 0x69;
constexpr uint8_t kObjectMpeg1Audio = 0x6B;

// 'lpcm' flags of version 2 descriptions.
constexpr uint32_t kLpcmFloat = 0x1;
constexpr uint32_t kLpcmBigEndian = 0x2;
constexpr uint32_t kLpcmSigned = 0x4;

const SoundFormatRow* FindRow(OSType format, int bits) {
    for (const SoundFormatRow& row : kSoundFormats) {
        if (row.format == format && (row.bits == 0 || row.bits == bits)) {
            return &row;
        }
    }
    return nullptr;
}

AVCodecID LinearPcmCodec(uint32_t flags, int bits) {
    const bool big = (flags & kLpcmBigEndian) != 0;
    if (flags & kLpcmFloat) {
        return bits == 64 ? (big ? AV_CODEC_ID_PCM_F64BE : AV_CODEC_ID_PCM_F64LE)
                          : (big ? AV_CODEC_ID_PCM_F32BE : AV_CODEC_ID_PCM_F32LE);
    }
    switch (bits) {
        case 8:
            return (flags & kLpcmSigned) ? AV_CODEC_ID_PCM_S8 : AV_CODEC_ID_PCM_U8;
        case 16:
            return big ? AV_CODEC_ID_PCM_S16BE : AV_CODEC_ID_PCM_S16LE;
        case 24:
            return big ? AV_CODEC_ID_PCM_S24BE : AV_CODEC_ID_PCM_S24LE;
        case 32:
            return big ? AV_CODEC_ID_PCM_S32BE : AV_CODEC_ID_PCM_S32LE;
        default:
            return AV_CODEC_ID_NONE;
    }
}

// 'in24', 'in32', 'fl32' and 'fl64' are little-endian when their 'enda' atom says so.
AVCodecID LittleEndianTwin(AVCodecID codec) {
    switch (codec) {
        case AV_CODEC_ID_PCM_S24BE:
            return AV_CODEC_ID_PCM_S24LE;
        case AV_CODEC_ID_PCM_S32BE:
            return AV_CODEC_ID_PCM_S32LE;
        case AV_CODEC_ID_PCM_F32BE:
            return AV_CODEC_ID_PCM_F32LE;
        case AV_CODEC_ID_PCM_F64BE:
            return AV_CODEC_ID_PCM_F64LE;
        default:
            return codec;
    }
}

bool SaysLittleEndian(const SoundDescription& description) {
    const std::optional<ByteSpan> enda = SoundExtensionAtom(description, kEndiannessAtom);
    return enda && enda->size >= 2 && (enda->data[0] | enda->data[1]) != 0;
}

std::vector<uint8_t> Copy(ByteSpan bytes) {
    return std::vector<uint8_t>(bytes.data, bytes.data + bytes.size);
}

// ALAC's decoder takes the whole 'alac' atom, header included.
std::vector<uint8_t> AppleLosslessExtradata(const SoundDescription& description) {
    const std::optional<ByteSpan> atom = SoundExtensionAtom(description, kAppleLosslessAtom);
    if (!atom) {
        return {};
    }
    std::vector<uint8_t> extradata(8 + atom->size);
    PutBigEndian32(extradata.data(), static_cast<uint32_t>(extradata.size()));
    PutBigEndian32(extradata.data() + 4, kAppleLosslessAtom);
    std::copy(atom->data, atom->data + atom->size, extradata.begin() + 8);
    return extradata;
}

void ChooseMpeg4Decoder(const SoundDescription& description, SoundDecoderChoice* choice) {
    const std::optional<ElementaryStream> stream = ReadSoundElementaryStream(description);
    if (!stream) {
        return;  // AAC, the usual content, with the decoder's own guesses
    }
    switch (stream->objectType) {
        case kObjectAac:
        case kObjectAacMain:
        case kObjectAacLow:
        case kObjectAacScalable:
            choice->extradata = Copy(stream->decoderSpecific);
            break;
        case kObjectMpeg1Audio:
        case kObjectMpeg2Audio:
            // Layers I to III: the MPEG audio decoder follows each frame's header.
            choice->codec = AV_CODEC_ID_MP3;
            break;
        default:
            choice->codec = AV_CODEC_ID_NONE;
    }
}

}  // namespace

std::optional<SoundDecoderChoice> ChooseSoundDecoder(const SoundDescription& description) {
    if (description.channels <= 0 || description.channels > 64 ||
        !(description.sampleRate >= 1 && description.sampleRate <= 768000)) {
        return std::nullopt;
    }
    SoundDecoderChoice choice;
    choice.sampleRate = static_cast<int>(std::lround(description.sampleRate));
    choice.channels = description.channels;
    int bytesPerChannel = 0;
    if (description.format == FourCC("lpcm")) {
        choice.codec = LinearPcmCodec(description.lpcmFlags, description.bitsPerSample);
        choice.packing = SoundPacking::constant;
        bytesPerChannel = description.bitsPerSample / 8;
    } else {
        const SoundFormatRow* row = FindRow(description.format, description.bitsPerSample);
        if (row == nullptr) {
            return std::nullopt;
        }
        choice.codec = row->codec;
        choice.packing = row->packing;
        choice.framesPerPacket = row->framesPerPacket;
        choice.prerollPackets = row->prerollPackets;
        bytesPerChannel = row->bytesPerChannel;
        if (SaysLittleEndian(description)) {
            choice.codec = LittleEndianTwin(choice.codec);
        }
    }
    if (description.format == FourCC("mp4a")) {
        ChooseMpeg4Decoder(description, &choice);
    } else if (choice.codec == AV_CODEC_ID_ALAC) {
        choice.extradata = AppleLosslessExtradata(description);
    } else if (choice.codec == AV_CODEC_ID_QDM2) {
        if (const std::optional<ByteSpan> wave = SoundExtensionAtom(description, kSoundWaveAtom)) {
            choice.extradata = Copy(*wave);
        }
    } else if (choice.codec == AV_CODEC_ID_AMR_NB) {
        choice.channels = 1;
    }
    if (choice.codec == AV_CODEC_ID_NONE) {
        return std::nullopt;
    }
    if (choice.packing == SoundPacking::constant) {
        choice.bytesPerPacket = bytesPerChannel * choice.channels;
        // Versions 1 and 2 say it themselves.
        if (description.version != 0 && description.framesPerPacket > 0 &&
            description.bytesPerPacket > 0 && description.framesPerPacket <= 4096 &&
            description.bytesPerPacket <= 65536) {
            choice.framesPerPacket = static_cast<int>(description.framesPerPacket);
            choice.bytesPerPacket = static_cast<int>(description.bytesPerPacket);
        }
        if (choice.bytesPerPacket <= 0) {
            return std::nullopt;
        }
    }
    return choice;
}

}  // namespace engine
