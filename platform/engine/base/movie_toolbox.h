// Movie Toolbox routines the engine provides beyond those the plugin calls: the creation and
// inspection routines that the host and the tests use.
#pragma once

#include "platform/engine/base/four_char_code.h"
#include "quicktime/quicktime.h"

extern "C" {

// Result codes beyond the few that quicktime/quicktime.h names.
enum : OSErr {
    unimpErr = -4,
    ioErr = -36,
    bdNamErr = -37,
    fnOpnErr = -38,
    eofErr = -39,
    dupFNErr = -48,
    opWrErr = -49,
    permErr = -54,
    wrPermErr = -61,
    memFullErr = -108,
    nilHandleErr = -109,
    memWZErr = -111,
    dirNFErr = -120,
    userCanceledErr = -128,
    cDepthErr = -157,
    resNotFound = -192,
    couldNotResolveDataRef = -2000,
    badImageDescription = -2001,
    badPublicMovieAtom = -2002,
    cantFindHandler = -2003,
    cantOpenHandler = -2004,
    noMediaHandler = -2006,
    noDataHandler = -2007,
    invalidMedia = -2008,
    invalidTrack = -2009,
    invalidMovie = -2010,
    invalidSampleTable = -2011,
    invalidDataRef = -2012,
    invalidDuration = -2014,
    invalidTime = -2015,
    badEditList = -2017,
    mediaTypesDontMatch = -2018,
    progressProcAborted = -2019,
    cantCreateSingleForkFile = -2022,
    userDataItemNotFound = -2026,
    badTrackIndex = -2028,
    trackIDNotFound = -2029,
    trackNotInMovie = -2030,
    timeNotInTrack = -2031,
    timeNotInMedia = -2032,
    badEditIndex = -2033,
    invalidRect = -2036,
    invalidSampleNum = -2037,
    invalidSampleDescIndex = -2039,
    noMovieFound = -2048,
    featureUnsupported = -2053,
    noVideoTrackInMovieErr = -2054,
    qtParamErr = -2202,
};

// NativePathNameToFSSpec flags
enum : uint32_t {
    kErrorIfFileNotFound = 0x80000000u,
};

// The Movie Toolbox's time scale for a movie made without one.
enum : TimeScale {
    kDefaultMovieTimeScale = 600,
};

Movie NewMovie(int32_t flags);
void SetMovieTimeScale(Movie movie, TimeScale timeScale);
OSErr GetMoviesStickyError(void);
void ClearMoviesStickyError(void);

// NativePathNameToFSSpec for a path that is UTF-8 text, as the host's folder items give it; every
// name on the file system can be reached this way.
OSErr UTF8PathNameToFSSpec(const char* path, FSSpec* outFile, int32_t flags);

// ---- Memory Manager handles (media data, sample descriptions, user data) ----------------------

Handle NewHandle(int32_t byteCount);
Handle NewHandleClear(int32_t byteCount);
void DisposeHandle(Handle handle);
int32_t GetHandleSize(Handle handle);
void SetHandleSize(Handle handle, int32_t newSize);
OSErr PtrToHand(const void* source, Handle* destination, int32_t size);
OSErr MemError(void);

// ---- Tracks, media and samples -------------------------------------------------------------

typedef struct MediaRecord* Media;

#pragma pack(push, 2)
// The common head of every sample description; media-specific fields follow it.
struct SampleDescription {
    int32_t descSize;
    OSType dataFormat;
    int32_t resvd1;
    int16_t resvd2;
    int16_t dataRefIndex;
};
struct ImageDescription {
    int32_t idSize;
    OSType cType;
    int32_t resvd1;
    int16_t resvd2;
    int16_t dataRefIndex;
    int16_t version;
    int16_t revisionLevel;
    OSType vendor;
    uint32_t temporalQuality;
    uint32_t spatialQuality;
    int16_t width;
    int16_t height;
    Fixed hRes;
    Fixed vRes;
    int32_t dataSize;
    int16_t frameCount;
    unsigned char name[32];
    int16_t depth;
    int16_t clutID;
};
struct SoundDescription {
    int32_t descSize;
    OSType dataFormat;
    int32_t resvd1;
    int16_t resvd2;
    int16_t dataRefIndex;
    int16_t version;
    int16_t revlevel;
    OSType vendor;
    int16_t numChannels;
    int16_t sampleSize;
    int16_t compressionID;
    int16_t packetSize;
    Fixed sampleRate;  // unsigned 16.16
};
#pragma pack(pop)
typedef SampleDescription** SampleDescriptionHandle;
typedef ImageDescription** ImageDescriptionHandle;
typedef SoundDescription** SoundDescriptionHandle;

// Media types and data reference types
enum : OSType {
    VideoMediaType = engine::FourCC("vide"),
    SoundMediaType = engine::FourCC("soun"),
    TextMediaType = engine::FourCC("text"),
    TimeCodeMediaType = engine::FourCC("tmcd"),
    MusicMediaType = engine::FourCC("musi"),
    MPEGMediaType = engine::FourCC("MPEG"),
    StreamMediaType = engine::FourCC("strm"),
    AliasDataHandlerSubType = engine::FourCC("alis"),
    URLDataHandlerSubType = engine::FourCC("url "),
    VisualMediaCharacteristic = engine::FourCC("eyes"),
    AudioMediaCharacteristic = engine::FourCC("ears"),
};

// AddMediaSample flags
enum : int16_t {
    mediaSampleNotSync = 0x1,
    mediaSampleShadowSync = 0x2,
};

// GetMovieIndTrackType flags
enum : int32_t {
    movieTrackMediaType = 1 << 0,
    movieTrackCharacteristic = 1 << 1,
    movieTrackEnabledOnly = 1 << 2,
};

Track NewMovieTrack(Movie movie, Fixed width, Fixed height, int16_t trackVolume);
void DisposeMovieTrack(Track track);
Media NewTrackMedia(Track track, OSType mediaType, TimeScale timeScale, Handle dataRef,
                    OSType dataRefType);
OSErr BeginMediaEdits(Media media);
OSErr EndMediaEdits(Media media);
OSErr AddMediaSample(Media media, Handle dataIn, int32_t inOffset, uint32_t size,
                     TimeValue durationPerSample, SampleDescriptionHandle sampleDescription,
                     int32_t numberOfSamples, int16_t sampleFlags, TimeValue* sampleTime);
OSErr InsertMediaIntoTrack(Track track, TimeValue trackStart, TimeValue mediaTime,
                           TimeValue mediaDuration, Fixed mediaRate);
void SetTrackEnabled(Track track, Boolean isEnabled);
Boolean GetTrackEnabled(Track track);

int32_t GetMovieTrackCount(Movie movie);
Track GetMovieIndTrack(Movie movie, int32_t index);
Track GetMovieTrack(Movie movie, int32_t trackID);
int32_t GetTrackID(Track track);
Movie GetTrackMovie(Track track);
Media GetTrackMedia(Track track);
Track GetMediaTrack(Media media);
TimeValue GetTrackDuration(Track track);
int16_t GetTrackLayer(Track track);
void SetTrackLayer(Track track, int16_t layer);
int16_t GetTrackVolume(Track track);
void GetTrackDimensions(Track track, Fixed* width, Fixed* height);
TimeValue GetMediaDuration(Media media);
TimeScale GetMediaTimeScale(Media media);
int16_t GetMediaLanguage(Media media);
void GetMediaHandlerDescription(Media media, OSType* mediaType, unsigned char* creatorName,
                                OSType* creatorManufacturer);
int32_t GetMediaSampleCount(Media media);
int32_t GetMediaSampleDescriptionCount(Media media);
void GetMediaSampleDescription(Media media, int32_t index, SampleDescriptionHandle descH);
// The sample at a media time: its data (into a handle the caller gives, resized), size, start,
// duration, description index and flags; null pointers are skipped.
OSErr GetMediaSample(Media media, Handle dataOut, int32_t maxSizeToGrow, int32_t* size,
                     TimeValue time, TimeValue* sampleTime, TimeValue* durationPerSample,
                     SampleDescriptionHandle sampleDescriptionH, int32_t* sampleDescriptionIndex,
                     int32_t maxNumberOfSamples, int32_t* numberOfSamples, int16_t* sampleFlags);
int32_t GetTrackEditCount(Track track);
// GetMoviePict of one track, enabled or not.
PicHandle GetTrackPict(Track track, TimeValue time);
// GetMovieNextInterestingTime for one track, enabled or not; times in the movie's scale.
void GetTrackNextInterestingTime(Track track, int16_t interestingTimeFlags, TimeValue time,
                                 Fixed rate, TimeValue* interestingTime,
                                 TimeValue* interestingDuration);

// ---- User data ------------------------------------------------------------------------------

UserData GetTrackUserData(Track track);
OSErr AddUserData(UserData userData, Handle data, OSType udType);
// The item's whole payload into a handle the caller gives (resized).
OSErr GetUserData(UserData userData, Handle data, OSType udType, int32_t index);
OSType GetNextUserDataType(UserData userData, OSType udType);

// ---- Movie header values --------------------------------------------------------------------

void GetMovieMatrix(Movie movie, Fixed matrix[9]);
void SetMovieMatrix(Movie movie, const Fixed matrix[9]);

// ---- Movie files ----------------------------------------------------------------------------

enum : int8_t {
    fsCurPerm = 0,
    fsRdPerm = 1,
    fsWrPerm = 2,
    fsRdWrPerm = 3,
};

OSErr OpenMovieFile(const FSSpec* fileSpec, int16_t* resRefNum, int8_t permission);
OSErr NewMovieFromFile(Movie* theMovie, int16_t resRefNum, int16_t* resId, unsigned char* resName,
                       int16_t newMovieFlags, Boolean* dataRefWasChanged);

// ---- Offscreen graphics worlds --------------------------------------------------------------

typedef uint32_t GWorldFlags;
typedef struct ColorTable** CTabHandle;
enum : GWorldFlags {
    pixPurge = 1,
    noNewDevice = 2,
    useTempMem = 4,
    keepLocal = 8,
    pixelsPurgeable = 0x40,
    pixelsLocked = 0x80,
};

OSErr NewGWorld(GWorldPtr* offscreenGWorld, int16_t pixelDepth, const Rect* boundsRect,
                CTabHandle cTable, GDHandle aGDevice, GWorldFlags flags);
void DisposeGWorld(GWorldPtr offscreenGWorld);
PixMapHandle GetGWorldPixMap(GWorldPtr offscreenGWorld);
Ptr GetPixBaseAddr(PixMapHandle pixMap);
int32_t GetPixRowBytes(PixMapHandle pixMap);
Boolean LockPixels(PixMapHandle pixMap);
void UnlockPixels(PixMapHandle pixMap);

}  // extern "C"
