// Extra exports of the probe plugin: the inner parts of the plugin that no method reaches yet,
// each run exactly as the plugin runs it, on the host that loaded this copy.
#include <cstdint>
#include <cstring>

#include "host/blocks.h"
#include "host/host_exceptions.h"
#include "host/host_strings.h"
#include "host/plugin_state.h"
#include "movie/method_frame.h"
#include "movie/saving.h"
#include "tests/probe/probe_api.h"

#if defined(_WIN32)
#define PROBE extern "C" __declspec(dllexport)
#else
#define PROBE extern "C" __attribute__((visibility("default")))
#endif

namespace {

void CopyView(const char* text, int32_t length, ProbeView* view) {
    view->length = length;
    view->terminated = text[length] == '\0';
    const int32_t kept = length < ProbeView::kCapacity ? length : ProbeView::kCapacity;
    std::memcpy(view->bytes, text, static_cast<std::size_t>(kept));
    view->textLength = static_cast<int32_t>(std::strlen(text));
}

}  // namespace

PROBE double ProbeHostVersion() {
    return zyx::HostVersion();
}
PROBE int32_t ProbeSdkLevel() {
    return zyx::SdkLevel();
}
PROBE int32_t ProbeSdkLevelForVersion(double version) {
    return zyx::SdkLevelForVersion(version);
}

PROBE HostString ProbeBuildHostString(const char* bytes, int64_t count, TextEncoding encoding) {
    return zyx::BuildHostString(bytes, count, encoding);
}

PROBE void ProbeReadViews(HostString string, ProbeViews* views) {
    zyx::StringReader reader(string);
    const char* macRoman = reader.MacRomanText();
    views->macRomanAskedTwiceSame =
        reader.MacRomanText() == macRoman && reader.MacRomanLength() == reader.MacRomanLength();
    CopyView(macRoman, reader.MacRomanLength(), &views->macRoman);
    CopyView(reader.WindowsLatin1Text(), reader.WindowsLatin1Length(), &views->windowsLatin1);
    views->failed = reader.Failed();
    reader.Dispose();
    reader.Dispose();
}

PROBE int32_t ProbeObtainStringData(HostString string, TextEncoding encoding, StringData* copy,
                                    unsigned char* bytes, int32_t capacity) {
    StringData record{};
    const zyx::StringDataOwner owner = zyx::ObtainStringData(string, encoding, &record);
    if (owner != zyx::StringDataOwner::None) {
        *copy = record;
        const int32_t wanted = record.length + 4;
        std::memcpy(bytes, record.data,
                    static_cast<std::size_t>(wanted < capacity ? wanted : capacity));
    }
    zyx::ReleaseStringData(&record, owner);
    return static_cast<int32_t>(owner);
}

PROBE uint32_t ProbeFourCharCode(HostString string) {
    return zyx::FourCharCodeFromString(string);
}

PROBE int32_t ProbeNativePathText(HostObject item, char* text, int32_t capacity) {
    zyx::FolderItemPath path(item);
    const char* native = path.NativePathText();
    if (native == nullptr) {
        return -1;
    }
    const bool sameOnSecondAsk = path.NativePathText() == native;
    std::strncpy(text, native, static_cast<std::size_t>(capacity));
    text[capacity - 1] = '\0';
    return sameOnSecondAsk ? static_cast<int32_t>(std::strlen(native)) : -2;
}

PROBE HostBoolean ProbeFolderItemToFSSpec(HostObject item, FSSpec* spec) {
    return zyx::FolderItemToFSSpec(spec, item) ? 1 : 0;
}

PROBE void ProbeRaiseHostException(const char* className, const char* message) {
    zyx::RaiseHostException(className, message);
}

PROBE TimeValue ProbeTimeValueFromSeconds(double seconds, TimeScale scale) {
    return zyx::TimeValueFromSeconds(seconds, scale);
}

PROBE double ProbeSecondsFromTimeValue(TimeValue value, TimeScale scale) {
    return zyx::SecondsFromTimeValue(value, scale);
}

PROBE int32_t ProbeTruncateToInt32(double value) {
    return zyx::TruncateToInt32(value);
}

PROBE void* ProbeAllocateBlock(int64_t count) {
    return zyx::AllocateBlock(count);
}
PROBE void ProbeReleaseBlock(void* block) {
    zyx::ReleaseBlock(block);
}
