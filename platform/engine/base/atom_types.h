// The atom types the engine reads, writes or makes by default, named once, so that a search for
// a name finds its reader, its writer and its default alike.
#pragma once

#include "platform/engine/base/four_char_code.h"

namespace engine {

// Top level of a movie file.
inline constexpr OSType kFileTypeAtom = FourCC("ftyp");
inline constexpr OSType kMovieAtom = FourCC("moov");
inline constexpr OSType kMovieDataAtom = FourCC("mdat");
inline constexpr OSType kFreeAtom = FourCC("free");
inline constexpr OSType kSkipAtom = FourCC("skip");
inline constexpr OSType kWideAtom = FourCC("wide");

// The movie and its tracks.
inline constexpr OSType kMovieHeaderAtom = FourCC("mvhd");
inline constexpr OSType kCompressedMovieAtom = FourCC("cmov");
inline constexpr OSType kDataCompressionAtom = FourCC("dcom");
inline constexpr OSType kCompressedMovieDataAtom = FourCC("cmvd");
inline constexpr OSType kTrackAtom = FourCC("trak");
inline constexpr OSType kTrackHeaderAtom = FourCC("tkhd");
inline constexpr OSType kTrackReferenceAtom = FourCC("tref");
inline constexpr OSType kEditsAtom = FourCC("edts");
inline constexpr OSType kEditListAtom = FourCC("elst");
inline constexpr OSType kUserDataAtom = FourCC("udta");

// Movie fragments: the moov's announcement of them with each track's defaults, then each moof
// at the top level with one traf per track it adds samples to.
inline constexpr OSType kMovieExtendsAtom = FourCC("mvex");
inline constexpr OSType kMovieExtendsHeaderAtom = FourCC("mehd");
inline constexpr OSType kTrackExtendsAtom = FourCC("trex");
inline constexpr OSType kMovieFragmentAtom = FourCC("moof");
inline constexpr OSType kMovieFragmentHeaderAtom = FourCC("mfhd");
inline constexpr OSType kTrackFragmentAtom = FourCC("traf");
inline constexpr OSType kTrackFragmentHeaderAtom = FourCC("tfhd");
inline constexpr OSType kTrackFragmentDecodeTimeAtom = FourCC("tfdt");
inline constexpr OSType kTrackRunAtom = FourCC("trun");

// A track's media.
inline constexpr OSType kMediaAtom = FourCC("mdia");
inline constexpr OSType kMediaHeaderAtom = FourCC("mdhd");
inline constexpr OSType kHandlerAtom = FourCC("hdlr");
inline constexpr OSType kMediaInformationAtom = FourCC("minf");
inline constexpr OSType kVideoMediaHeaderAtom = FourCC("vmhd");
inline constexpr OSType kSoundMediaHeaderAtom = FourCC("smhd");
inline constexpr OSType kBaseMediaHeaderAtom = FourCC("gmhd");
inline constexpr OSType kBaseMediaInfoAtom = FourCC("gmin");
inline constexpr OSType kNullMediaHeaderAtom = FourCC("nmhd");
inline constexpr OSType kHintMediaHeaderAtom = FourCC("hmhd");
inline constexpr OSType kSubtitleMediaHeaderAtom = FourCC("sthd");
inline constexpr OSType kDataInformationAtom = FourCC("dinf");
inline constexpr OSType kDataReferencesAtom = FourCC("dref");

// The sample table.
inline constexpr OSType kSampleTableAtom = FourCC("stbl");
inline constexpr OSType kSampleDescriptionsAtom = FourCC("stsd");
inline constexpr OSType kTimeToSampleAtom = FourCC("stts");
inline constexpr OSType kCompositionOffsetsAtom = FourCC("ctts");
inline constexpr OSType kSyncSamplesAtom = FourCC("stss");
inline constexpr OSType kPartialSyncSamplesAtom = FourCC("stps");
inline constexpr OSType kSampleToChunkAtom = FourCC("stsc");
inline constexpr OSType kSampleSizesAtom = FourCC("stsz");
inline constexpr OSType kCompactSampleSizesAtom = FourCC("stz2");
inline constexpr OSType kChunkOffsetsAtom = FourCC("stco");
inline constexpr OSType kChunkOffsets64Atom = FourCC("co64");

// Extension atoms after a video sample description.
inline constexpr OSType kAvcConfigurationAtom = FourCC("avcC");
inline constexpr OSType kHevcConfigurationAtom = FourCC("hvcC");
inline constexpr OSType kElementaryStreamDescriptorAtom = FourCC("esds");
inline constexpr OSType kColourAtom = FourCC("colr");

// Extension atoms after a sound description: QuickTime's wrapper of a compressed format's
// settings, the original format in it, the byte order of 'in24' and 'in32', ALAC's settings.
inline constexpr OSType kSoundWaveAtom = FourCC("wave");
inline constexpr OSType kOriginalFormatAtom = FourCC("frma");
inline constexpr OSType kEndiannessAtom = FourCC("enda");
inline constexpr OSType kAppleLosslessAtom = FourCC("alac");

// What handler atoms name: the kind of component, and who made it.
inline constexpr OSType kMediaHandlerComponent = FourCC("mhlr");
inline constexpr OSType kDataHandlerComponent = FourCC("dhlr");
inline constexpr OSType kAppleManufacturer = FourCC("appl");
// The compressor a dcom names: the one the engine inflates and writes.
inline constexpr OSType kZlibCompressor = FourCC("zlib");

}  // namespace engine
