// The probe plugin's extra exports, as the tests call them through the host.
#pragma once

#include <cstdint>

#include "host/host_api.h"
#include "quicktime/quicktime.h"

// One view of a string reader: its bytes and count, and whether a zero byte ends it there.
struct ProbeView {
    static constexpr int32_t kCapacity = 256;
    char bytes[kCapacity];
    int32_t length;      // the count the reader gives
    int32_t textLength;  // strlen of the text it gives
    bool terminated;     // text[length] is zero
};

struct ProbeViews {
    ProbeView macRoman;
    ProbeView windowsLatin1;
    bool macRomanAskedTwiceSame;
    bool failed;
};

extern "C" {
typedef double (*ProbeHostVersionFunction)();
typedef int32_t (*ProbeSdkLevelFunction)();
typedef int32_t (*ProbeSdkLevelForVersionFunction)(double);
typedef HostString (*ProbeBuildHostStringFunction)(const char*, int64_t, TextEncoding);
typedef void (*ProbeReadViewsFunction)(HostString, ProbeViews*);
typedef int32_t (*ProbeObtainStringDataFunction)(HostString, TextEncoding, StringData*,
                                                 unsigned char*, int32_t);
typedef uint32_t (*ProbeFourCharCodeFunction)(HostString);
typedef int32_t (*ProbeNativePathTextFunction)(HostObject, char*, int32_t);
typedef HostBoolean (*ProbeFolderItemToFSSpecFunction)(HostObject, FSSpec*);
typedef void (*ProbeRaiseHostExceptionFunction)(const char*, const char*);
typedef TimeValue (*ProbeTimeValueFromSecondsFunction)(double, TimeScale);
typedef double (*ProbeSecondsFromTimeValueFunction)(TimeValue, TimeScale);
typedef int32_t (*ProbeTruncateToInt32Function)(double);
typedef void* (*ProbeAllocateBlockFunction)(int64_t);
typedef void (*ProbeReleaseBlockFunction)(void*);
}
