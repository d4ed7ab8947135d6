// The QuickTime for Windows types and routines the plugin calls, with QuickTime's names, argument
// types and record layouts. Records use QuickTime's 68K alignment (2-byte packing).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef int16_t OSErr;
typedef int32_t OSStatus;
typedef unsigned char Boolean;
typedef uint32_t OSType;
typedef int32_t TimeValue;
typedef int32_t TimeScale;
typedef int32_t Fixed;  // 16.16; 0x10000 is 1.0
typedef int16_t ScriptCode;
typedef int32_t ComponentResult;
typedef char* Ptr;
typedef char** Handle;
typedef unsigned char Str63[64];
typedef const unsigned char* ConstStr255Param;

typedef struct MovieRecord* Movie;
typedef struct TrackRecord* Track;
typedef struct UserDataRecord* UserData;
typedef struct TimeBaseRecord* TimeBase;
typedef struct ComponentInstanceRecord* ComponentInstance;
typedef ComponentInstance MovieController;

#pragma pack(push, 2)

struct Rect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

struct Point {
    int16_t v;
    int16_t h;
};

struct RGBColor {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};

struct wide {
    int32_t hi;
    uint32_t lo;
};

struct TimeRecord {
    wide value;
    TimeScale scale;
    TimeBase base;
};

struct EventRecord {
    uint16_t what;
    uint32_t message;
    uint32_t when;
    Point where;
    uint16_t modifiers;
};

// A file named by volume, parent folder and leaf name.
struct FSSpec {
    int16_t vRefNum;
    int32_t parID;
    Str63 name;
};

struct Picture {
    int16_t picSize;
    Rect picFrame;
};
typedef Picture* PicPtr;
typedef PicPtr* PicHandle;

typedef struct PixMap** PixMapHandle;
typedef struct PixPat** PixPatHandle;
typedef struct MacRegion** RgnHandle;

// The colour graphics port; an offscreen graphics world and a window are ports too.
struct CGrafPort {
    int16_t device;
    PixMapHandle portPixMap;
    int16_t portVersion;
    Handle grafVars;
    int16_t chExtra;
    int16_t pnLocHFrac;
    Rect portRect;
    RgnHandle visRgn;
    RgnHandle clipRgn;
    PixPatHandle bkPixPat;
    RGBColor rgbFgColor;
    RGBColor rgbBkColor;
    Point pnLoc;
    Point pnSize;
    int16_t pnMode;
    PixPatHandle pnPixPat;
    PixPatHandle fillPixPat;
    int16_t pnVis;
    int16_t txFont;
    uint8_t txFace;
    uint8_t txFaceFiller;
    int16_t txMode;
    int16_t txSize;
    Fixed spExtra;
    int32_t fgColor;
    int32_t bkColor;
    int16_t colrBit;
    int16_t patStretch;
    Handle picSave;
    Handle rgnSave;
    Handle polySave;
    void* grafProcs;
};

#pragma pack(pop)

typedef CGrafPort GrafPort;
typedef GrafPort* GrafPtr;
typedef CGrafPort* CGrafPtr;
typedef CGrafPtr GWorldPtr;
typedef GrafPtr WindowPtr;
typedef WindowPtr WindowRef;

typedef struct GDevice* GDPtr;
typedef GDPtr* GDHandle;

typedef OSErr (*MovieProgressProcPtr)(Movie movie, int16_t message, int16_t whatOperation,
                                      Fixed percentDone, int32_t refcon);
typedef MovieProgressProcPtr MovieProgressUPP;

// ---- Constants ----------------------------------------------------------------------------------

enum : OSErr {
    noErr = 0,
    fnfErr = -43,
    paramErr = -50,
    movieToolboxUninitialized = -2020,
};

// CreateMovieFile flags
enum : uint32_t {
    createMovieFileDeleteCurFile = 0x80000000u,
    createMovieFileDontCreateMovie = 0x40000000u,
    createMovieFileDontOpenFile = 0x20000000u,
    createMovieFileDontCreateResFile = 0x10000000u,
};

// FlattenMovie and FlattenMovieData flags
enum : int32_t {
    flattenAddMovieToDataFork = 0x1,
    flattenActiveTracksOnly = 0x4,
    flattenDontInterleaveFlatten = 0x8,
    flattenFSSpecPtrIsDataRefRecordPtr = 0x10,
    flattenCompressMovieResource = 0x20,
    flattenForceMovieResourceBeforeMovieData = 0x40,
};

enum : int16_t {
    movieInDataForkResID = -1,
    smCurrentScript = -2,
    smSystemScript = -1,
};

// NewMovie and NewMovieFromFile flags
enum : int32_t {
    newMovieActive = 1,
    newMovieDontResolveDataRefs = 2,
    newMovieDontAskUnresolvedDataRefs = 4,
    newMovieDontAutoAlternates = 8,
};

// ---- Movie Toolbox --------------------------------------------------------------------------

OSErr GetMoviesError(void);

TimeScale GetMovieTimeScale(Movie movie);
TimeValue GetMovieDuration(Movie movie);
TimeValue GetMovieTime(Movie movie, TimeRecord* currentTime);
void SetMovieTimeValue(Movie movie, TimeValue newTime);
TimeValue GetMoviePosterTime(Movie movie);
void SetMoviePosterTime(Movie movie, TimeValue posterTime);
void GetMovieSelection(Movie movie, TimeValue* selectionTime, TimeValue* selectionDuration);
void SetMovieSelection(Movie movie, TimeValue selectionTime, TimeValue selectionDuration);
void GetMovieActiveSegment(Movie movie, TimeValue* startTime, TimeValue* duration);
void SetMovieActiveSegment(Movie movie, TimeValue startTime, TimeValue duration);
void GetMovieNextInterestingTime(Movie movie, int16_t interestingTimeFlags, int16_t numMediaTypes,
                                 const OSType* whichMediaTypes, TimeValue time, Fixed rate,
                                 TimeValue* interestingTime, TimeValue* interestingDuration);

void StartMovie(Movie movie);
void StopMovie(Movie movie);
void GoToBeginningOfMovie(Movie movie);
void GoToEndOfMovie(Movie movie);
Boolean IsMovieDone(Movie movie);
void MoviesTask(Movie movie, int32_t maxMilliSecToUse);
OSErr UpdateMovie(Movie movie);

Fixed GetMovieRate(Movie movie);
void SetMovieRate(Movie movie, Fixed rate);
Fixed GetMoviePreferredRate(Movie movie);
void SetMoviePreferredRate(Movie movie, Fixed rate);
int16_t GetMovieVolume(Movie movie);
void SetMovieVolume(Movie movie, int16_t volume);
int16_t GetMoviePreferredVolume(Movie movie);
void SetMoviePreferredVolume(Movie movie, int16_t volume);
Boolean GetMovieActive(Movie movie);
void SetMovieActive(Movie movie, Boolean active);
void SetMoviePlayHints(Movie movie, int32_t flags, int32_t flagsMask);
OSErr LoadMovieIntoRam(Movie movie, TimeValue time, TimeValue duration, int32_t flags);
int32_t GetMovieLoadState(Movie movie);

// Adds the source movie's tracks in parallel at the selection; errors through GetMoviesError.
void AddMovieSelection(Movie movie, Movie source);
// Removes the selection from the movie; later material moves up to close the gap.
void ClearMovieSelection(Movie movie);
Boolean HasMovieChanged(Movie movie);
void ClearMovieChanged(Movie movie);

void GetMovieBox(Movie movie, Rect* boxRect);
void SetMovieBox(Movie movie, const Rect* boxRect);
void GetMovieGWorld(Movie movie, CGrafPtr* port, GDHandle* gdh);
void SetMovieGWorld(Movie movie, CGrafPtr port, GDHandle gdh);
PicHandle GetMoviePict(Movie movie, TimeValue time);
PicHandle GetMoviePosterPict(Movie movie);

Track GetMovieIndTrackType(Movie movie, int32_t index, OSType trackType, int32_t flags);
UserData GetMovieUserData(Movie movie);
OSErr GetUserDataItem(UserData userData, void* data, int32_t size, OSType udType, int32_t index);
OSErr SetUserDataItem(UserData userData, void* data, int32_t size, OSType udType, int32_t index);
int16_t CountUserDataType(UserData userData, OSType udType);
OSErr RemoveUserData(UserData userData, OSType udType, int32_t index);

OSErr CreateMovieFile(const FSSpec* fileSpec, OSType creator, ScriptCode scriptTag,
                      int32_t createMovieFileFlags, int16_t* resRefNum, Movie* newMovie);
OSErr AddMovieResource(Movie movie, int16_t resRefNum, int16_t* resId, ConstStr255Param resName);
OSErr CloseMovieFile(int16_t resRefNum);
void FlattenMovie(Movie movie, int32_t movieFlattenFlags, const FSSpec* theFile, OSType creator,
                  ScriptCode scriptTag, int32_t createMovieFileFlags, int16_t* resId,
                  ConstStr255Param resName);
Movie FlattenMovieData(Movie movie, int32_t movieFlattenFlags, const FSSpec* theFile,
                       OSType creator, ScriptCode scriptTag, int32_t createMovieFileFlags);
void DisposeMovie(Movie movie);
void SetMovieProgressProc(Movie movie, MovieProgressUPP proc, int32_t refcon);

OSErr BeginFullScreen(Ptr* restoreState, GDHandle whichGD, int16_t* desiredWidth,
                      int16_t* desiredHeight, WindowRef* newWindow, RGBColor* eraseColor,
                      int32_t flags);
OSErr EndFullScreen(Ptr fullState, int32_t flags);

// ---- QuickDraw ------------------------------------------------------------------------------

void GetPort(GrafPtr* port);
void MacSetPort(GrafPtr port);
void KillPicture(PicHandle picture);
GDHandle GetDeviceList(void);
GDHandle GetMainDevice(void);
GDHandle GetNextDevice(GDHandle device);
Boolean TestDeviceAttribute(GDHandle device, int16_t attribute);
void GetGWorld(CGrafPtr* port, GDHandle* gdh);
void SetGWorld(CGrafPtr port, GDHandle gdh);
GDHandle GetGWorldDevice(GWorldPtr offscreenGWorld);

// ---- QuickTime's Windows routines -----------------------------------------------------------

OSErr NativePathNameToFSSpec(char* inName, FSSpec* outFile, int32_t flags);
int32_t NativeEventToMacEvent(void* nativeEvent, EventRecord* macEvent);
GrafPtr CreatePortAssociation(void* theWnd, Ptr storage, int32_t flags);
void DestroyPortAssociation(CGrafPtr port);
void* GetPortNativeWindow(GrafPtr port);
void QTMLSetWindowWndProc(WindowRef theWindow, void* windowProc);
// A packed device-independent bitmap made from the picture, or null.
void* GetDIBFromPICT(PicHandle picture);

// ---- Movie controller -----------------------------------------------------------------------

ComponentResult MCIsPlayerEvent(MovieController controller, const EventRecord* event);

}  // extern "C"

static_assert(sizeof(Rect) == 8, "Rect");
static_assert(sizeof(FSSpec) == 70, "FSSpec");
static_assert(offsetof(FSSpec, name) == 6, "FSSpec name");
static_assert(sizeof(EventRecord) == 16, "EventRecord");
static_assert(sizeof(TimeRecord) == 16, "TimeRecord");
static_assert(offsetof(CGrafPort, portRect) == 16, "portRect");
static_assert(offsetof(CGrafPort, grafProcs) == 104, "grafProcs");
static_assert(sizeof(CGrafPort) == 108, "CGrafPort");
