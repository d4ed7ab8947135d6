// Calling a plugin's method by the shape of its declaration, without libffi: each shape the
// host supports is one typed function-pointer call (the C convention), and a declaration picks
// its shape by the C types its parameters and result travel as. The method's object always comes
// first and is not part of the shape.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/studio/declaration.h"

namespace studio {

// One argument as it travels: integers signed 32-bit, booleans one byte, doubles by value, and
// strings, objects and byref variables as addresses.
union CallSlot {
    int32_t integer;
    uint8_t boolean;
    double number;
    void* pointer;
};

// What a call gives back, in the member of its declared result type.
union CallResult {
    int32_t integer;
    uint8_t boolean;
    double number;
    void* pointer;
};

// The shape of a method's call: its result's carrier, then its parameters' in parentheses, one
// letter each: v none, i integer, b boolean, d double, p address. "b(ipp)" is a method of an
// integer and two byref parameters with a boolean result.
std::string ShapeOf(const Declaration& declaration);
// The shape of a computed property's setter: no result, the property's value as its parameter.
std::string SetterShapeOf(const Declaration& declaration);

// Calls `function` with `self` and one slot per parameter of the shape.
using ShapeCall = CallResult (*)(void* function, void* self, const CallSlot* arguments);

// The call for that shape, or null when the host has no call of that shape.
ShapeCall FindShapeCall(std::string_view shape);

// Every shape the host can call, in its table's order.
std::vector<std::string_view> SupportedShapes();

}  // namespace studio
