// A small plugin for testing the host on its own: one method per parameter and result type,
// registered in the level-9 layout or the level 10 to 12 layout according to the host's version,
// as a real plugin chooses. It is written against the plugin's own view of the host records, and
// reaches graphics worlds through the engine, as a plugin reaches them through QuickTime.
#include <cstdlib>
#include <cstring>

#include "host/host_api.h"
#include "platform/engine/base/movie_toolbox.h"
#include "platform/win32/win32.h"

#ifdef _WIN32
#define FIXTURE_EXPORT extern "C" __declspec(dllexport)
#else
#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

HostResolver gResolver = nullptr;
int32_t gNothingCalls = 0;
int32_t gLevelProperty = 0;
double gRatioProperty = 0.0;
HostBoolean gFlagProperty = 0;

template <typename Entry>
Entry Find(const char* name) {
    return reinterpret_cast<Entry>(gResolver(name));
}

int32_t SelfAddress(HostObject self) {
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(self));
}

int32_t Digits(HostObject, int32_t hundreds, int32_t tens, int32_t ones) {
    return hundreds * 100 + tens * 10 + ones;
}

int32_t BooleanByte(HostObject, HostBoolean flag) {
    return flag;
}

HostBoolean RawBoolean(HostObject, int32_t value) {
    return static_cast<HostBoolean>(value);
}

double Mix(HostObject, int32_t a, double x, HostBoolean flag, double y) {
    return a * 1e6 + x * 1e3 + flag + y;
}

void Swap(HostObject, int32_t* integer, double* number) {
    int32_t old = *integer;
    *integer = static_cast<int32_t>(*number);
    *number = old;
}

// Reads the string through the old-host record: word 1 storage, text one byte in, word 3 count.
int32_t TextLength(HostObject, HostString text) {
    return text != nullptr ? text->length : -1;
}

int32_t TextByte(HostObject, HostString text, int32_t index) {
    return static_cast<unsigned char>(text->storage[1 + index]);
}

HostBoolean SameObject(HostObject self, HostObject other) {
    return self == other;
}

HostBoolean IsNil(HostObject, HostObject graphics) {
    return graphics == nullptr;
}

int32_t PathLength(HostObject, HostObject folderItem) {
    auto path = Find<PathFromFolderItemEntry>("REALpathFromFolderItem")(folderItem);
    if (path == nullptr) {
        return -1;
    }
    int32_t length = path->length;
    Find<StringReferenceEntry>("REALUnlockString")(path);
    return length;
}

// A 24-bit packed DIB whose pixel (x, y from the top) is blue x, green y, red 0x80.
HostObject MakePicture(HostObject, int32_t width, int32_t height) {
    int32_t rowBytes = (width * 3 + 3) / 4 * 4;
    auto* dib = static_cast<uint8_t*>(GlobalAlloc(GPTR, 40 + rowBytes * height));
    int32_t header[10] = {40, width, height, 1 | (24 << 16), 0, rowBytes * height, 0, 0, 0, 0};
    std::memcpy(dib, header, sizeof header);
    for (int32_t row = 0; row < height; ++row) {
        uint8_t* pixel = dib + 40 + rowBytes * row;  // bottom-up: row 0 is the bottom line
        for (int32_t x = 0; x < width; ++x, pixel += 3) {
            pixel[0] = static_cast<uint8_t>(x);
            pixel[1] = static_cast<uint8_t>(height - 1 - row);
            pixel[2] = 0x80;
        }
    }
    return Find<BuildPictureFromDIBEntry>("REALBuildPictureFromDIB")(dib, true);
}

void Raise(HostObject, HostString message) {
    auto exception = Find<NewInstanceEntry>("PluginNewInstance")("UnsupportedOperationException");
    Find<SetPropValueStringEntry>("REALSetPropValueString")(exception, "Message", message);
    Find<SetPropValueIntEntry>("REALSetPropValueInt")(exception, "ErrorNumber", 7);
    Find<RaiseExceptionEntry>("RuntimeRaiseException")(exception);
    Find<ObjectReferenceEntry>("REALUnlockObject")(exception);
}

double Defaults(HostObject, int32_t a, HostBoolean flag, double x, HostString text) {
    return a + flag * 1e3 + x * 1e4 + (text != nullptr ? text->length : 0) * 1e6;
}

double Quotient(HostObject, double dividend, double divisor) {
    return dividend / divisor;
}

// Two overloads of one name: which one ran, and what it was given.
int32_t PickOne(HostObject, int32_t a) {
    return 1000 + a;
}
int32_t PickTwo(HostObject, int32_t a, int32_t b, int32_t c) {
    return 2000 + a * 100 + b * 10 + c;
}

// Gives the caller its own reference to the string it was passed.
HostString Echo(HostObject, HostString text) {
    if (text != nullptr) {
        Find<StringReferenceEntry>("REALLockString")(text);
    }
    return text;
}

HostBoolean HasMovie(HostObject, HostObject other) {
    return other != nullptr && Find<GetMovieMovieEntry>("getMovieMovie")(other) != nullptr;
}

// Sets the pixel at (x, y) from the top left of a graphics world to 0xAARRGGBB, in the world's
// memory order A, R, G, B. 0, or -1 for a handle that is no graphics world.
int32_t Paint(HostObject, int32_t gworldHandle, int32_t x, int32_t y, int32_t argb) {
    auto world = reinterpret_cast<GWorldPtr>(static_cast<uintptr_t>(gworldHandle));
    PixMapHandle pixels = gworldHandle != 0 ? GetGWorldPixMap(world) : nullptr;
    if (pixels == nullptr || !LockPixels(pixels)) {
        return -1;
    }
    auto* pixel =
        reinterpret_cast<uint8_t*>(GetPixBaseAddr(pixels)) + y * GetPixRowBytes(pixels) + x * 4;
    auto pattern = static_cast<uint32_t>(argb);
    for (int byte = 0; byte < 4; ++byte) {
        pixel[byte] = static_cast<uint8_t>(pattern >> (24 - 8 * byte));
    }
    UnlockPixels(pixels);
    return 0;
}

void Nothing(HostObject) {
    ++gNothingCalls;
}

int32_t GetLevel(HostObject) {
    return gLevelProperty;
}
void SetLevel(HostObject, int32_t value) {
    gLevelProperty = value;
}
double GetRatio(HostObject) {
    return gRatioProperty;
}
void SetRatio(HostObject, double value) {
    gRatioProperty = value;
}
HostBoolean GetFlag(HostObject) {
    return gFlagProperty;
}
void SetFlag(HostObject, HostBoolean value) {
    gFlagProperty = value;
}

template <typename Function>
void* Address(Function function) {
    return reinterpret_cast<void*>(function);
}

REALmethodDefinition gMethods[] = {
    {Address(SelfAddress), nullptr, "SelfAddressZYX as integer", 0, nullptr, 0},
    {Address(Digits), nullptr,
     "DigitsZYX(hundreds as integer, tens as integer, ones as integer) as integer", 0, nullptr, 0},
    {Address(BooleanByte), nullptr, "BooleanByteZYX(flag as boolean) as integer", 0, nullptr, 0},
    {Address(RawBoolean), nullptr, "RawBooleanZYX(value as integer) as boolean", 0, nullptr, 0},
    {Address(Mix), nullptr,
     "MixZYX(a as integer, x as double, flag as boolean, y as double) as double", 0, nullptr, 0},
    {Address(Swap), nullptr, "SwapZYX(byref i as integer, byref d as double)", 0, nullptr, 0},
    {Address(TextLength), nullptr, "TextLengthZYX(text as string) as integer", 0, nullptr, 0},
    {Address(TextByte), nullptr, "TextByteZYX(text as string, index as integer) as integer", 0,
     nullptr, 0},
    {Address(SameObject), nullptr, "SameMovieZYX(other as movie) as boolean", 0, nullptr, 0},
    {Address(IsNil), nullptr, "IsNilGraphicsZYX(g as graphics) as boolean", 0, nullptr, 0},
    {Address(PathLength), nullptr, "PathLengthZYX(file as folderitem) as integer", 0, nullptr, 0},
    {Address(MakePicture), nullptr,
     "MakePictureZYX(width as integer, height as integer) as picture", 0, nullptr, 0},
    {Address(Raise), nullptr, "RaiseZYX(message as string)", 0, nullptr, 0},
    {Address(Defaults), nullptr,
     "DefaultsZYX(a as integer = &hFF, flag as boolean = true, x as double = 2.5, text as string = "
     "\"abc\") as double",
     0, nullptr, 0},
    {Address(Nothing), nullptr, "NothingZYX", 0, nullptr, 0},
    {Address(Quotient), nullptr, "QuotientZYX(dividend as double, divisor as double) as double", 0,
     nullptr, 0},
    {Address(PickOne), nullptr, "PickZYX(a as integer) as integer", 0, nullptr, 0},
    {Address(PickTwo), nullptr, "PickZYX(a as integer, b as integer, c as integer = 7) as integer",
     0, nullptr, 0},
    {Address(Echo), nullptr, "EchoZYX(text as string) as string", 0, nullptr, 0},
    {Address(HasMovie), nullptr, "HasMovieZYX(other as movie) as boolean", 0, nullptr, 0},
    {Address(Paint), nullptr,
     "PaintZYX(GWorldHandle as integer, x as integer, y as integer, argb as integer) as integer", 0,
     nullptr, 0},
    {Address(GetLevel), Address(SetLevel), "LevelZYX as integer", 0, nullptr, 0},
    {Address(GetRatio), Address(SetRatio), "RatioZYX as double", 0, nullptr, 0},
    {Address(GetFlag), Address(SetFlag), "FlagZYX as boolean", 0, nullptr, 0},
};
constexpr uint32_t kMethodCount = sizeof gMethods / sizeof gMethods[0];

REALclassDefinition MovieDefinition() {
    REALclassDefinition definition{};
    definition.name = "movie";
    definition.methods = gMethods;
    definition.methodCount = kMethodCount;
    return definition;
}
REALclassDefinition gDefinition = MovieDefinition();

// The level-9 record and list live in blocks of exactly their size, so that a host reading past
// either is caught by the address sanitizer. They live as long as the plugin; kept in used
// variables so that the leak checker sees them held.
__attribute__((used)) uint32_t* gLevel9Record = nullptr;
__attribute__((used)) uint32_t* gLevel9Methods = nullptr;

void* Level9Definition() {
    gLevel9Methods = static_cast<uint32_t*>(std::calloc(kMethodCount, 16));
    for (uint32_t i = 0; i < kMethodCount; ++i) {
        std::memcpy(gLevel9Methods + i * 4, &gMethods[i], 16);
    }
    gLevel9Record = static_cast<uint32_t*>(std::calloc(25, 4));
    gLevel9Record[0] = 9;
    std::memcpy(&gLevel9Record[1], &gDefinition.name, 4);
    std::memcpy(&gLevel9Record[9], &gLevel9Methods, 4);
    gLevel9Record[10] = kMethodCount;
    return gLevel9Record;
}

int32_t LevelForVersion(double version) {
    return version >= 2013.03 ? 12 : version >= 2013.0 ? 11 : version >= 2012.0 ? 10 : 9;
}

}  // namespace

FIXTURE_EXPORT void REALPluginMain(HostResolver resolver) {
    gResolver = resolver;
    auto version = Find<GetRBVersionEntry>("REALGetRBVersion");
    int32_t level = LevelForVersion(version != nullptr ? version() : 0.0);
    if (auto announce = Find<RegisterPluginVersionEntry>("RegisterPluginVersion")) {
        announce(level);
    }
    if (auto enter = Find<EnterMoviesEntry>("REALenterMovies")) {
        enter();
    }
    auto registerExtension = Find<RegisterClassExtensionEntry>("PluginRegisterClassExtension");
    if (registerExtension == nullptr) {
        return;
    }
    if (level >= 10) {
        gDefinition.version = static_cast<uint32_t>(level);
        registerExtension(&gDefinition);
    } else {
        registerExtension(static_cast<REALclassDefinition*>(Level9Definition()));
    }
}

// For the tests: how often NothingZYX ran in this copy of the plugin.
FIXTURE_EXPORT int32_t FixtureNothingCalls() {
    return gNothingCalls;
}
