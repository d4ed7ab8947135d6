// The host's calls by shape, against recorders whose C types are written out here for each
// declaration, independently of the host's table: a shape that passes an argument in the wrong
// type, place or width, or reads its result in the wrong one, shows as a wrong record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/studio/call_shapes.h"
#include "platform/studio/declaration.h"
#include "platform/studio/host.h"
#include "studio_support.h"

namespace studio {
namespace {

// What a recorder was given, one entry per argument after the object, as its own type.
struct Received {
    char carrier;
    int32_t integer = 0;
    uint8_t boolean = 0;
    double number = 0.0;
    void* pointer = nullptr;
};

struct Recording {
    void* self = nullptr;
    std::vector<Received> arguments;
    int calls = 0;
};
Recording gRecording;

// The results recorders give, one per carrier: a pattern in every bit that matters.
constexpr int32_t kIntegerResult = -1234567890;
constexpr uint8_t kBooleanResult = 0xA5;
constexpr double kDoubleResult = -3.0517578125e-05;
int gPointerTarget = 0;

template <typename T>
Received Receive(T value) {
    Received received{};
    if constexpr (std::is_same_v<T, int32_t>) {
        received.carrier = 'i';
        received.integer = value;
    } else if constexpr (std::is_same_v<T, uint8_t>) {
        received.carrier = 'b';
        received.boolean = value;
    } else if constexpr (std::is_same_v<T, double>) {
        received.carrier = 'd';
        received.number = value;
    } else {
        received.carrier = 'p';
        received.pointer = value;
    }
    return received;
}

template <typename R, typename... A>
R Record(void* self, A... arguments) {
    ++gRecording.calls;
    gRecording.self = self;
    gRecording.arguments = {Receive<A>(arguments)...};
    if constexpr (std::is_same_v<R, int32_t>) {
        return kIntegerResult;
    } else if constexpr (std::is_same_v<R, uint8_t>) {
        return kBooleanResult;
    } else if constexpr (std::is_same_v<R, double>) {
        return kDoubleResult;
    } else if constexpr (std::is_same_v<R, void*>) {
        return &gPointerTarget;
    }
}

template <typename R, typename... A>
void* Recorder() {
    return reinterpret_cast<void*>(&Record<R, A...>);
}

using I = int32_t;
using B = uint8_t;
using D = double;
using P = void*;

struct ShapeCase {
    const char* declaration;
    void* recorder;  // typed after the declaration, by hand
};

// The declarations of the movie extension and of the host's fixture plugin, one per shape.
const ShapeCase kCases[] = {
    {"PlayZYX", Recorder<void>()},
    {"TimeScaleZYX as integer", Recorder<I>()},
    {"IsMovieDoneZYX as boolean", Recorder<B>()},
    {"DurationZYX as double", Recorder<D>()},
    {"PosterPictureZYX as picture", Recorder<P>()},
    {"SetTimeZYX(value as integer)", Recorder<void, I>()},
    {"SetHighQualityZYX(value as boolean)", Recorder<void, B>()},
    {"SetSelectionStartZYX(value as double)", Recorder<void, D>()},
    {"RaiseZYX(message as string)", Recorder<void, P>()},
    {"EndFullScreenZYX(Flags as integer = 0) as integer", Recorder<I, I>()},
    {"BooleanByteZYX(flag as boolean) as integer", Recorder<I, B>()},
    {"DrawMovieZYX(g as graphics) as integer", Recorder<I, P>()},
    {"RawBooleanZYX(value as integer) as boolean", Recorder<B, I>()},
    {"IsMediaTypeInMovieZYX(mediatype as string) as boolean", Recorder<B, P>()},
    {"MoviePictureZYX(position as double) as picture", Recorder<P, D>()},
    {"EchoZYX(text as string) as string", Recorder<P, P>()},
    {"SetActiveSegmentFramesZYX(StartFrame as integer, DurationFrame as integer)",
     Recorder<void, I, I>()},
    {"SetActiveSegmentZYX(StartFrame as double, DurationFrame as double)", Recorder<void, D, D>()},
    {"GetActiveSegmentZYX(byref StartFrame as double, byref DurationFrame as double)",
     Recorder<void, P, P>()},
    {"TextByteZYX(text as string, index as integer) as integer", Recorder<I, P, I>()},
    {"NextInterestingVideoTimeZYX(byref time as integer, byref duration as integer) as boolean",
     Recorder<B, P, P>()},
    {"QuotientZYX(dividend as double, divisor as double) as double", Recorder<D, D, D>()},
    {"MakePictureZYX(width as integer, height as integer) as picture", Recorder<P, I, I>()},
    {"BeginFullScreenZYX(Flags as integer = 2, Play as boolean = true, ScreenIndex as integer = "
     "-1) as integer",
     Recorder<I, I, B, I>()},
    {"DigitsZYX(hundreds as integer, tens as integer, ones as integer) as integer",
     Recorder<I, I, I, I>()},
    {"LoadIntoRamZYX(Start as double, Duration as double, flags as integer) as integer",
     Recorder<I, D, D, I>()},
    {"SaveZYX(file as folderitem, Flatten as boolean, FlattenActiveTracksOnly as boolean) as "
     "integer",
     Recorder<I, P, B, B>()},
    {"NextInterestingVideoTimeWithFlagsZYX(flags as integer, byref time as integer, byref "
     "duration as integer) as boolean",
     Recorder<B, I, P, P>()},
    {"NextInterestingVideoTimeZYX(byref time as integer, byref duration as integer, rate as "
     "double) as boolean",
     Recorder<B, P, P, D>()},
    {"PaintZYX(GWorldHandle as integer, x as integer, y as integer, argb as integer) as integer",
     Recorder<I, I, I, I, I>()},
    {"FlattenMovieZYX(file as folderitem, creatorcode as string, ReplaceFile as boolean, "
     "ResourceName as string) as integer",
     Recorder<I, P, P, B, P>()},
    {"NextInterestingVideoTimeWithFlagsZYX(flags as integer, byref time as integer, byref "
     "duration as integer, rate as double) as boolean",
     Recorder<B, I, P, P, D>()},
    {"MixZYX(a as integer, x as double, flag as boolean, y as double) as double",
     Recorder<D, I, D, B, D>()},
    {"DefaultsZYX(a as integer, flag as boolean, x as double, text as string) as double",
     Recorder<D, I, B, D, P>()},
    {"DrawMovieGWorldIntoRectZYX(GWorldHandle as integer, left as integer, top as integer, width "
     "as integer, height as integer) as integer",
     Recorder<I, I, I, I, I, I>()},
    {"DrawMovieIntoRectZYX(g as graphics, left as integer, top as integer, width as integer, "
     "height as integer) as integer",
     Recorder<I, P, I, I, I, I>()},
};

Declaration Parsed(const char* text) {
    std::string error;
    std::optional<Declaration> declaration = ParseDeclaration(text, &error);
    EXPECT_TRUE(declaration) << text << ": " << error;
    return declaration.value_or(Declaration{});
}

// Arguments that differ in every position and fill every byte their carrier has: negative
// integers, booleans that are neither 0 nor 1, doubles with a fraction, distinct addresses.
std::vector<CallSlot> DistinctArguments(const std::string& shape, std::vector<int>& targets) {
    std::vector<CallSlot> slots;
    targets.assign(shape.size(), 0);
    for (std::size_t i = 2; i + 1 < shape.size(); ++i) {
        int position = static_cast<int>(i - 1);
        CallSlot slot{};
        switch (shape[i]) {
            case 'i':
                slot.integer = -0x01020304 * position;
                break;
            case 'b':
                slot.boolean = static_cast<uint8_t>(0x80 | position);
                break;
            case 'd':
                slot.number = position + 0.125;
                break;
            default:
                slot.pointer = &targets[i];
                break;
        }
        slots.push_back(slot);
    }
    return slots;
}

void ExpectReceived(const std::string& shape, const std::vector<CallSlot>& sent) {
    ASSERT_EQ(gRecording.arguments.size(), sent.size());
    for (std::size_t k = 0; k < sent.size(); ++k) {
        SCOPED_TRACE("argument " + std::to_string(k + 1));
        const Received& got = gRecording.arguments[k];
        char carrier = shape[k + 2];
        EXPECT_EQ(got.carrier, carrier) << "passed as the wrong type";
        switch (carrier) {
            case 'i':
                EXPECT_EQ(got.integer, sent[k].integer);
                break;
            case 'b':
                EXPECT_EQ(got.boolean, sent[k].boolean);
                break;
            case 'd':
                EXPECT_EQ(got.number, sent[k].number);
                break;
            default:
                EXPECT_EQ(got.pointer, sent[k].pointer);
                break;
        }
    }
}

void ExpectResult(char carrier, const CallResult& result) {
    switch (carrier) {
        case 'i':
            EXPECT_EQ(result.integer, kIntegerResult);
            break;
        case 'b':
            EXPECT_EQ(result.boolean, kBooleanResult);
            break;
        case 'd':
            EXPECT_EQ(result.number, kDoubleResult);
            break;
        case 'p':
            EXPECT_EQ(result.pointer, &gPointerTarget);
            break;
        default:
            break;
    }
}

TEST(CallShapes, EveryShapePassesEachArgumentInItsTypeAndPlaceAndGivesItsResult) {
    for (const ShapeCase& c : kCases) {
        SCOPED_TRACE(c.declaration);
        std::string shape = ShapeOf(Parsed(c.declaration));
        ShapeCall call = FindShapeCall(shape);
        ASSERT_NE(call, nullptr) << "no call of the shape " << shape;
        std::vector<int> targets;
        std::vector<CallSlot> sent = DistinctArguments(shape, targets);
        int self = 0;
        gRecording = Recording{};
        CallResult result = call(c.recorder, &self, sent.data());
        EXPECT_EQ(gRecording.calls, 1);
        EXPECT_EQ(gRecording.self, &self);
        ExpectReceived(shape, sent);
        ExpectResult(shape[0], result);
    }
}

TEST(CallShapes, TheCasesHereCoverEveryShapeTheHostHasAndNoOther) {
    std::set<std::string> tested;
    for (const ShapeCase& c : kCases) {
        EXPECT_TRUE(tested.insert(ShapeOf(Parsed(c.declaration))).second)
            << c.declaration << ": a second case of one shape";
    }
    std::set<std::string> supported;
    for (std::string_view shape : SupportedShapes()) {
        EXPECT_TRUE(supported.insert(std::string(shape)).second) << shape << " twice in the table";
    }
    EXPECT_EQ(tested, supported);
}

struct ShapeNameCase {
    const char* declaration;
    const char* shape;
    const char* setterShape;  // null: no value to assign
};

TEST(CallShapes, ADeclarationNamesItsShapeByTheCarriersOfItsTypes) {
    const ShapeNameCase cases[] = {
        {"PlayZYX", "v()", nullptr},
        {"VolumeZYX as integer", "i()", "v(i)"},
        {"ActiveZYX as boolean", "b()", "v(b)"},
        {"SelectionLengthZYX as double", "d()", "v(d)"},
        {"NameZYX as string", "p()", "v(p)"},
        {"SwapZYX(byref i as integer, byref d as double)", "v(pp)", nullptr},
        {"AddMovieSelectionZYX(sourcemovie as movie) as integer", "i(p)", "v(i)"},
        {"F(a as folderitem, b as graphics, c as picture, d as string) as picture", "p(pppp)",
         "v(p)"},
        {"F(a as boolean = true, b as double = 2.5)", "v(bd)", nullptr},
    };
    for (const ShapeNameCase& c : cases) {
        Declaration declaration = Parsed(c.declaration);
        EXPECT_EQ(ShapeOf(declaration), c.shape) << c.declaration;
        if (c.setterShape != nullptr) {
            EXPECT_EQ(SetterShapeOf(declaration), c.setterShape) << c.declaration;
        }
    }
}

TEST(CallShapes, AShapeTheHostLacksHasNoCall) {
    for (const char* shape : {"d(ddddd)", "v(id)", "", "i", "i(", "x()", "i(i) "}) {
        EXPECT_EQ(FindShapeCall(shape), nullptr) << '"' << shape << '"';
    }
}

// A declaration added to either plugin with a shape the table lacks fails here, not at a call.
TEST(CallShapes, EveryDeclarationOfTheRealPluginAndOfTheFixtureHasItsCall) {
    for (const std::string& plugin : {studio_test::BinPath(studio_test::PluginFileName("zyxmovie")),
                                      studio_test::FixturePluginPath()}) {
        SCOPED_TRACE(plugin);
        HostOptions options;
        options.pluginPath = plugin;
        Host host(options);
        std::string error;
        ASSERT_TRUE(host.Load(&error)) << error;
        const Registration* extension = host.movieExtension();
        ASSERT_NE(extension, nullptr);
        EXPECT_FALSE(extension->methods.empty());
        for (const RegisteredMethod& method : extension->methods) {
            EXPECT_NE(FindShapeCall(ShapeOf(method.declaration)), nullptr)
                << method.declarationText;
            if (method.setter != nullptr) {
                EXPECT_NE(FindShapeCall(SetterShapeOf(method.declaration)), nullptr)
                    << method.declarationText << " (its setter)";
            }
        }
        EXPECT_TRUE(host.faults().empty()) << host.faults()[0];
    }
}

}  // namespace
}  // namespace studio
