// The table of call shapes: every shape the movie extension's declarations and the host's
// fixture plugin use, each instantiated once as a typed call.
#include "platform/studio/call_shapes.h"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace studio {
namespace {

template <typename T>
constexpr char kCarrier = 'p';
template <>
constexpr char kCarrier<void> = 'v';
template <>
constexpr char kCarrier<int32_t> = 'i';
template <>
constexpr char kCarrier<uint8_t> = 'b';
template <>
constexpr char kCarrier<double> = 'd';

template <typename T>
T FromSlot(const CallSlot& slot) {
    if constexpr (std::is_same_v<T, int32_t>) {
        return slot.integer;
    } else if constexpr (std::is_same_v<T, uint8_t>) {
        return slot.boolean;
    } else if constexpr (std::is_same_v<T, double>) {
        return slot.number;
    } else {
        static_assert(std::is_same_v<T, void*>, "arguments travel as the four carriers");
        return slot.pointer;
    }
}

template <typename R>
CallResult ToResult(R value) {
    CallResult result{};
    if constexpr (std::is_same_v<R, int32_t>) {
        result.integer = value;
    } else if constexpr (std::is_same_v<R, uint8_t>) {
        result.boolean = value;
    } else if constexpr (std::is_same_v<R, double>) {
        result.number = value;
    } else {
        static_assert(std::is_same_v<R, void*>, "results travel as the four carriers");
        result.pointer = value;
    }
    return result;
}

template <typename R, typename... A>
struct Shape {
    static constexpr char kName[] = {kCarrier<R>, '(', kCarrier<A>..., ')', '\0'};

    template <std::size_t... I>
    static CallResult Run(void* function, void* self, const CallSlot* arguments,
                          std::index_sequence<I...>) {
        auto typed = reinterpret_cast<R (*)(void*, A...)>(function);
        if constexpr (std::is_void_v<R>) {
            typed(self, FromSlot<A>(arguments[I])...);
            return CallResult{};
        } else {
            return ToResult<R>(typed(self, FromSlot<A>(arguments[I])...));
        }
    }

    static CallResult Call(void* function, void* self, const CallSlot* arguments) {
        return Run(function, self, arguments, std::index_sequence_for<A...>{});
    }
};

struct ShapeRow {
    std::string_view name;
    ShapeCall call;
};

template <typename R, typename... A>
constexpr ShapeRow Row() {
    return {Shape<R, A...>::kName, &Shape<R, A...>::Call};
}

using I = int32_t;
using B = uint8_t;
using D = double;
using P = void*;

// Grouped by parameter count; a new declaration whose shape is missing here is reported at
// registration, and its row belongs here.
constexpr ShapeRow kShapes[] = {
    // Getters and methods without parameters.
    Row<void>(),
    Row<I>(),
    Row<B>(),
    Row<D>(),
    Row<P>(),
    // One parameter: setters, and methods of one value.
    Row<void, I>(),
    Row<void, B>(),
    Row<void, D>(),
    Row<void, P>(),
    Row<I, I>(),
    Row<I, B>(),
    Row<I, P>(),
    Row<B, I>(),
    Row<B, P>(),
    Row<P, D>(),
    Row<P, P>(),
    // Two parameters.
    Row<void, I, I>(),
    Row<void, D, D>(),
    Row<void, P, P>(),
    Row<I, P, I>(),
    Row<B, P, P>(),
    Row<D, D, D>(),
    Row<P, I, I>(),
    // Three parameters.
    Row<I, I, B, I>(),
    Row<I, I, I, I>(),
    Row<I, D, D, I>(),
    Row<I, P, B, B>(),
    Row<B, I, P, P>(),
    Row<B, P, P, D>(),
    // Four parameters.
    Row<I, I, I, I, I>(),
    Row<I, P, P, B, P>(),
    Row<B, I, P, P, D>(),
    Row<D, I, D, B, D>(),
    Row<D, I, B, D, P>(),
    // Five parameters: drawing into a rectangle.
    Row<I, I, I, I, I, I>(),
    Row<I, P, I, I, I, I>(),
};

char CarrierOf(Type type) {
    switch (type) {
        case Type::None:
            return 'v';
        case Type::Integer:
            return 'i';
        case Type::Boolean:
            return 'b';
        case Type::Double:
            return 'd';
        default:
            return 'p';
    }
}

}  // namespace

std::string ShapeOf(const Declaration& declaration) {
    std::string shape(1, CarrierOf(declaration.result));
    shape += '(';
    for (const Parameter& parameter : declaration.parameters) {
        shape += parameter.byref ? 'p' : CarrierOf(parameter.type);
    }
    return shape + ')';
}

std::string SetterShapeOf(const Declaration& declaration) {
    return std::string("v(") + CarrierOf(declaration.result) + ')';
}

ShapeCall FindShapeCall(std::string_view shape) {
    for (const ShapeRow& row : kShapes) {
        if (row.name == shape) {
            return row.call;
        }
    }
    return nullptr;
}

std::vector<std::string_view> SupportedShapes() {
    std::vector<std::string_view> names;
    for (const ShapeRow& row : kShapes) {
        names.push_back(row.name);
    }
    return names;
}

}  // namespace studio
