// Calling a plugin's method by its declaration: the object first, then each parameter in the
// declared type, through the call of the declaration's shape; defaults the caller leaves out are
// supplied by the host.
#include <cstdlib>
#include <string>

#include "platform/studio/call_shapes.h"
#include "platform/studio/host_state.h"

namespace studio {
namespace {

struct Frame {
    std::vector<CallSlot> slots;       // after the object, in parameter order
    std::vector<String*> temporaries;  // strings made for defaults, released after the call
};

bool IsObjectType(Type type) {
    return type == Type::Movie || type == Type::FolderItem || type == Type::Graphics ||
           type == Type::Picture;
}

int32_t IntegerFromLiteral(const std::string& text) {
    if (text.size() > 2 && text[0] == '&') {
        return static_cast<int32_t>(std::strtoul(text.c_str() + 2, nullptr, 16));
    }
    return static_cast<int32_t>(std::strtoll(text.c_str(), nullptr, 10));
}

std::string TextFromLiteral(const std::string& text) {
    std::string inside;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        inside += text[i];
        if (text[i] == '"') {
            ++i;  // "" stands for one quote
        }
    }
    return inside;
}

// The value the host supplies for a parameter left out; the parser checked that it fits.
Value DefaultValue(Host::State& host, const Parameter& parameter, Frame& frame) {
    const std::string& text = *parameter.defaultText;
    switch (parameter.type) {
        case Type::Integer:
            return Value::Integer(IntegerFromLiteral(text));
        case Type::Boolean:
            return Value::Boolean(EqualIgnoringCase(text, "true") ? 1 : 0);
        case Type::Double:
            return Value::Double(std::strtod(text.c_str(), nullptr));
        case Type::String: {
            std::string bytes = TextFromLiteral(text);
            if (bytes.empty()) {
                return Value::Text(nullptr);
            }
            String* made = host.MakeString(bytes, kUTF8);
            frame.temporaries.push_back(made);
            return Value::Text(made);
        }
        default:
            return Value::Reference(nullptr);
    }
}

// Puts one argument into the frame; false with a message when it does not fit the parameter.
bool AddArgument(const Parameter& parameter, const Argument& argument, Frame& frame,
                 std::string* problem) {
    CallSlot slot{};
    const Value& value = argument.value;
    if (parameter.byref) {
        if (parameter.type == Type::Integer && argument.integerVariable != nullptr) {
            slot.pointer = argument.integerVariable;
        } else if (parameter.type == Type::Double && argument.doubleVariable != nullptr) {
            slot.pointer = argument.doubleVariable;
        } else {
            *problem = "needs a byref " + std::string(TypeName(parameter.type)) + " variable";
            return false;
        }
        frame.slots.push_back(slot);
        return true;
    }
    bool fits = true;
    switch (parameter.type) {
        case Type::Integer:
            fits = value.kind == Value::Kind::Integer;
            slot.integer = value.integer;
            break;
        case Type::Boolean:
            fits = value.kind == Value::Kind::Boolean;
            slot.boolean = value.boolean;
            break;
        case Type::Double:
            fits = value.kind == Value::Kind::Double || value.kind == Value::Kind::Integer;
            slot.number = value.kind == Value::Kind::Integer ? value.integer : value.number;
            break;
        case Type::String:
            fits = value.kind == Value::Kind::String || value.kind == Value::Kind::None;
            slot.pointer = value.kind == Value::Kind::String ? value.string : nullptr;
            break;
        default:
            fits = IsObjectType(parameter.type) &&
                   (value.kind == Value::Kind::Object || value.kind == Value::Kind::None);
            slot.pointer = value.kind == Value::Kind::Object ? value.object : nullptr;
            break;
    }
    if (!fits || argument.integerVariable != nullptr || argument.doubleVariable != nullptr) {
        *problem = "needs a value of type " + std::string(TypeName(parameter.type));
        return false;
    }
    frame.slots.push_back(slot);
    return true;
}

bool BuildFrame(Host::State& host, const RegisteredMethod& method,
                const std::vector<Argument>& arguments, Frame& frame) {
    const std::vector<Parameter>& parameters = method.declaration.parameters;
    const std::string where = "Call " + method.declaration.name;
    if (arguments.size() > parameters.size()) {
        host.Fault(where + ": " + std::to_string(arguments.size()) + " arguments for " +
                   std::to_string(parameters.size()) + " parameters");
        return false;
    }
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const Parameter& parameter = parameters[i];
        std::string problem;
        if (i >= arguments.size() && !parameter.defaultText) {
            problem = "left out, and it has no default";
        } else {
            Argument argument = i < arguments.size()
                                    ? arguments[i]
                                    : Argument(DefaultValue(host, parameter, frame));
            AddArgument(parameter, argument, frame, &problem);
        }
        if (!problem.empty()) {
            host.Fault(where + ": argument " + std::to_string(i + 1) + " (" + parameter.name +
                       ") " + problem);
            return false;
        }
    }
    return true;
}

Value ResultValue(Host::State& host, Type type, const CallResult& result, const char* context) {
    switch (type) {
        case Type::None:
            return Value::None();
        case Type::Integer:
            return Value::Integer(result.integer);
        case Type::Boolean:
            return Value::Boolean(result.boolean);
        case Type::Double:
            return Value::Double(result.number);
        case Type::String:
            return Value::Text(result.pointer != nullptr ? host.FindString(result.pointer, context)
                                                         : nullptr);
        default:
            return Value::Reference(
                result.pointer != nullptr ? host.FindObject(result.pointer, context) : nullptr);
    }
}

void ReleaseTemporaries(Host::State& host, const Frame& frame) {
    for (String* temporary : frame.temporaries) {
        host.UnlockString(temporary);
    }
}

// The call for the shape; null, with a fault, when the host has none of that shape.
ShapeCall CallFor(Host::State& host, const std::string& shape, const std::string& where) {
    ShapeCall call = FindShapeCall(shape);
    if (call == nullptr) {
        host.Fault(where + ": the host cannot make a call of the shape " + shape);
    }
    return call;
}

}  // namespace

Value Host::Call(const RegisteredMethod& method, Object* self, const std::vector<Argument>& args) {
    State& host = *state_;
    host.raised.clear();
    const std::string where = "Call " + method.declaration.name;
    if (method.function == nullptr || method.declaration.name.empty()) {
        host.Fault(where + ": the method has no function or no readable declaration");
        return Value::None();
    }
    ShapeCall call = CallFor(host, ShapeOf(method.declaration), where);
    Frame frame;
    if (call == nullptr || !BuildFrame(host, method, args, frame)) {
        ReleaseTemporaries(host, frame);
        return Value::None();
    }
    CallResult answer = call(method.function, self, frame.slots.data());
    ReleaseTemporaries(host, frame);
    return ResultValue(host, method.declaration.result, answer, where.c_str());
}

void Host::Assign(const RegisteredMethod& method, Object* self, const Value& value) {
    State& host = *state_;
    host.raised.clear();
    const std::string where = "Assign " + method.declaration.name;
    Type type = method.declaration.result;
    if (method.setter == nullptr || type == Type::None || method.declaration.name.empty()) {
        host.Fault(where + ": not an assignable property");
        return;
    }
    ShapeCall call = CallFor(host, SetterShapeOf(method.declaration), where);
    if (call == nullptr) {
        return;
    }
    Frame frame;
    Parameter property;
    property.name = method.declaration.name;
    property.type = type;
    std::string problem;
    if (!AddArgument(property, Argument(value), frame, &problem)) {
        host.Fault(where + ": the value " + problem);
        return;
    }
    call(method.setter, self, frame.slots.data());
}

}  // namespace studio
