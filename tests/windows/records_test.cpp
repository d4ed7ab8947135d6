// The records the plugin shares with the host, QuickTime and Windows, as this compiler lays them
// out: sizes and the offsets of the fields that are read across the boundary.
#include <gtest/gtest.h>

#include <cstddef>

#include <windows.h>

#include "host/host_api.h"
#include "quicktime/quicktime.h"

namespace {

struct Layout {
    const char* field;
    std::size_t actual;
    std::size_t expected;
};

Layout Row(const char* field, std::size_t actual, std::size_t expected) {
    return {field, actual, expected};
}

#define ZYX_SIZE(type, bytes) Row("sizeof " #type, sizeof(type), bytes)
#define ZYX_OFFSET(type, field, bytes) Row(#type "." #field, offsetof(type, field), bytes)

void ExpectLayouts(std::initializer_list<Layout> layouts) {
    for (const Layout& layout : layouts) {
        EXPECT_EQ(layout.actual, layout.expected) << layout.field;
    }
}

TEST(RecordLayout, HostRecordsAreThirtyTwoBitWords) {
    ExpectLayouts({
        ZYX_SIZE(void*, 4),
        ZYX_SIZE(REALmethodDefinition, 24),
        ZYX_OFFSET(REALmethodDefinition, declaration, 8),
        ZYX_OFFSET(REALmethodDefinition, attributeCount, 20),
        ZYX_SIZE(REALclassDefinition, 116),
        ZYX_OFFSET(REALclassDefinition, name, 4),
        ZYX_OFFSET(REALclassDefinition, methods, 36),
        ZYX_OFFSET(REALclassDefinition, methodCount, 40),
        ZYX_OFFSET(REALclassDefinition, attributes, 64),
        ZYX_OFFSET(REALclassDefinition, flags, 80),
        ZYX_OFFSET(REALclassDefinition, sharedMethodCount, 96),
        ZYX_OFFSET(REALclassDefinition, levelTenWords, 100),
        ZYX_SIZE(StringData, 20),
        ZYX_OFFSET(StringData, encoding, 8),
        ZYX_OFFSET(HostStringRecord, storage, 4),
        ZYX_OFFSET(HostStringRecord, length, 12),
    });
}

TEST(RecordLayout, QuickTimeRecordsKeepTheirTwoBytePacking) {
    ExpectLayouts({
        ZYX_SIZE(Rect, 8),
        ZYX_SIZE(Point, 4),
        ZYX_SIZE(RGBColor, 6),
        ZYX_SIZE(TimeRecord, 16),
        ZYX_OFFSET(TimeRecord, scale, 8),
        ZYX_OFFSET(TimeRecord, base, 12),
        ZYX_SIZE(EventRecord, 16),
        ZYX_OFFSET(EventRecord, message, 2),
        ZYX_OFFSET(EventRecord, when, 6),
        ZYX_OFFSET(EventRecord, where, 10),
        ZYX_OFFSET(EventRecord, modifiers, 14),
        ZYX_SIZE(FSSpec, 70),
        ZYX_OFFSET(FSSpec, parID, 2),
        ZYX_OFFSET(FSSpec, name, 6),
        ZYX_SIZE(CGrafPort, 108),
        ZYX_OFFSET(CGrafPort, portPixMap, 2),
        ZYX_OFFSET(CGrafPort, portRect, 16),
        ZYX_OFFSET(CGrafPort, rgbBkColor, 42),
        ZYX_OFFSET(CGrafPort, grafProcs, 104),
    });
}

// What the engine's DIBs and the plugin's window procedure take from Windows' own headers.
TEST(RecordLayout, WindowsRecordsAreTheToolchainsOwn) {
    ExpectLayouts({
        ZYX_SIZE(MSG, 28),
        ZYX_OFFSET(MSG, message, 4),
        ZYX_OFFSET(MSG, time, 16),
        ZYX_OFFSET(MSG, pt, 20),
        ZYX_SIZE(BITMAPINFOHEADER, 40),
        ZYX_OFFSET(BITMAPINFOHEADER, biBitCount, 14),
        ZYX_SIZE(WPARAM, 4),
        ZYX_SIZE(LPARAM, 4),
    });
}

}  // namespace
