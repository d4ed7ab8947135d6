// Track, media and user-data queries: media types, time code, sound, streaming, QuickTime VR,
// auto-play and looping.
#include "host/host_strings.h"
#include "movie/method_frame.h"
#include "movie/movie_methods.h"

namespace zyx {
namespace {

constexpr OSType kStreamMediaType = 0x7374726D;           // 'strm'
constexpr OSType kTimeCodeMediaType = 0x746D6364;         // 'tmcd'
constexpr OSType kAudioMediaCharacteristic = 0x65617273;  // 'ears'
constexpr OSType kAutoPlayItem = 0x706C6179;              // 'play'
constexpr OSType kLoopingItem = 0x4C4F4F50;               // 'LOOP'
constexpr OSType kControllerTypeItem = 0x63747970;        // 'ctyp'
constexpr OSType kQTVRQTVRType = 0x71747672;              // 'qtvr'
constexpr OSType kQTVROldPanoType = 0x5354706E;           // 'STpn'
constexpr OSType kQTVROldObjectType = 0x73746E61;         // 'stna'
constexpr OSType kUnknownControllerType = 0x3F3F3F3F;     // '????'

// GetMovieIndTrackType flags
constexpr int32_t kMovieTrackMediaType = 1;
constexpr int32_t kMovieTrackCharacteristic = 2;
constexpr int32_t kMovieTrackEnabledOnly = 4;

constexpr int32_t kNoLooping = 2;

bool HasTrackOfType(Movie movie, OSType type, int32_t flags) {
    return GetMovieIndTrackType(movie, 1, type, flags) != nullptr;
}

// User data keeps 4-byte items big-endian; this machine is little-endian.
uint32_t ReverseBytes(uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

// The first item of `type` as a 4-byte big-endian number; `fallback` when there is no list or
// no item. The fallback's own bytes take what the item holds, so a shorter item fills only its
// first bytes before the reversal.
uint32_t FourByteItem(Movie movie, OSType type, uint32_t fallback) {
    const UserData list = GetMovieUserData(movie);
    if (list == nullptr) {
        return fallback;
    }
    uint32_t value = fallback;
    if (GetUserDataItem(list, &value, sizeof value, type, 0) != noErr) {
        return fallback;
    }
    return ReverseBytes(value);
}

}  // namespace

// The code is taken as given: the match is exact, case and all.
HostBoolean IsMediaTypeInMovieZYX(HostObject object, HostString mediaType) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<HostBoolean>(EarlyGroup::Booleans);
    }
    return HasTrackOfType(frame.Movie(), FourCharCodeFromString(mediaType),
                          kMovieTrackMediaType | kMovieTrackEnabledOnly);
}

// Disabled time-code tracks count too: a time code is there whether or not it is shown.
HostBoolean MovieHasTimeCodeTrackZYX(HostObject object) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<HostBoolean>(EarlyGroup::Booleans);
    }
    return HasTrackOfType(frame.Movie(), kTimeCodeMediaType, kMovieTrackMediaType);
}

HostBoolean MovieHasSoundTrackZYX(HostObject object) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<HostBoolean>(EarlyGroup::Booleans);
    }
    return HasTrackOfType(frame.Movie(), kAudioMediaCharacteristic,
                          kMovieTrackCharacteristic | kMovieTrackEnabledOnly);
}

HostBoolean IsQTVRmovieZYX(HostObject object) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<HostBoolean>(EarlyGroup::Booleans);
    }
    const OSType controller =
        FourByteItem(frame.Movie(), kControllerTypeItem, kUnknownControllerType);
    return controller == kQTVRQTVRType || controller == kQTVROldPanoType ||
           controller == kQTVROldObjectType;
}

HostBoolean IsStreamedMovieZYX(HostObject object) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<HostBoolean>(EarlyGroup::Booleans);
    }
    return HasTrackOfType(frame.Movie(), kStreamMediaType,
                          kMovieTrackMediaType | kMovieTrackEnabledOnly);
}

HostBoolean IsAutoPlayMovieZYX(HostObject object) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<HostBoolean>(EarlyGroup::Booleans);
    }
    const UserData list = GetMovieUserData(frame.Movie());
    if (list == nullptr) {
        return 0;
    }
    uint8_t flag = 0;
    if (GetUserDataItem(list, &flag, sizeof flag, kAutoPlayItem, 0) != noErr) {
        return 0;
    }
    return flag != 0 ? 1 : 0;
}

// Whatever a file stores comes back, in range or not.
int32_t LoopingZYX(HostObject object) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return frame.EarlyResult<int32_t>(EarlyGroup::PlainIntegers);
    }
    return static_cast<int32_t>(FourByteItem(frame.Movie(), kLoopingItem, kNoLooping));
}

// Every assignment first clears the looping items, so a movie never holds more than one; only
// 0 (normal) and 1 (palindrome) write a new one.
void SetLoopingZYX(HostObject object, int32_t value) {
    const MethodFrame frame(object);
    if (frame.Stopped()) {
        return;
    }
    const UserData list = GetMovieUserData(frame.Movie());
    if (list == nullptr) {
        return;
    }
    for (int16_t count = CountUserDataType(list, kLoopingItem); count > 0; --count) {
        (void)RemoveUserData(list, kLoopingItem, 1);
    }
    if (value == 0 || value == 1) {
        uint32_t stored = ReverseBytes(static_cast<uint32_t>(value));
        (void)SetUserDataItem(list, &stored, sizeof stored, kLoopingItem, 0);
    }
}

}  // namespace zyx
