#include "platform/studio/value_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace studio {
namespace {

// Quotes as the host's language writes them: a quote inside is doubled.
std::string HostQuoted(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

std::string JsonQuoted(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string LineValue(const PrintedValue& value) {
    switch (value.kind) {
        case PrintedValue::Kind::Integer:
            return std::to_string(value.integer);
        case PrintedValue::Kind::Double:
            return FormatDouble(value.number);
        case PrintedValue::Kind::Boolean:
            return value.boolean ? "true" : "false";
        case PrintedValue::Kind::Text:
            return HostQuoted(value.text);
        case PrintedValue::Kind::Nil:
            break;
    }
    return "nil";
}

std::string JsonValue(const PrintedValue& value) {
    switch (value.kind) {
        case PrintedValue::Kind::Double:
            // JSON has no infinities or NaN: those go as strings.
            return std::isfinite(value.number) ? FormatDouble(value.number)
                                               : JsonQuoted(FormatDouble(value.number));
        case PrintedValue::Kind::Text:
            return JsonQuoted(value.text);
        case PrintedValue::Kind::Nil:
            return "null";
        default:
            return LineValue(value);
    }
}

std::string Size(const WrittenImage& image) {
    return std::to_string(image.width) + "x" + std::to_string(image.height);
}

std::string JsonImage(const WrittenImage& image) {
    return "\"width\": " + std::to_string(image.width) +
           ", \"height\": " + std::to_string(image.height) +
           ", \"path\": " + JsonQuoted(image.path);
}

}  // namespace

PrintedValue PrintedValue::Integer(int32_t value) {
    PrintedValue printed;
    printed.kind = Kind::Integer;
    printed.integer = value;
    return printed;
}

PrintedValue PrintedValue::Double(double value) {
    PrintedValue printed;
    printed.kind = Kind::Double;
    printed.number = value;
    return printed;
}

PrintedValue PrintedValue::Boolean(bool value) {
    PrintedValue printed;
    printed.kind = Kind::Boolean;
    printed.boolean = value;
    return printed;
}

PrintedValue PrintedValue::Nil() {
    return PrintedValue{};
}

PrintedValue PrintedValue::Text(std::string value) {
    PrintedValue printed;
    printed.kind = Kind::Text;
    printed.text = std::move(value);
    return printed;
}

std::string FormatDouble(double value) {
    if (std::isnan(value)) {
        return "nan";  // to_chars would say "-nan" for the NaN x86 arithmetic makes
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    char buffer[64];
    std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, written.ptr);
    if (text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}

std::string FormatLine(const StatementOutcome& outcome) {
    std::string line = outcome.statement;
    if (outcome.raised) {
        line += " ; raised " + outcome.raised->className + " " +
                HostQuoted(outcome.raised->message) + " " +
                std::to_string(outcome.raised->errorNumber);
    }
    if (outcome.picture) {
        line += " = picture " + Size(*outcome.picture) + " " + outcome.picture->path;
    } else if (outcome.result) {
        line += " = " + LineValue(*outcome.result);
    }
    for (const auto& [variable, value] : outcome.byref) {
        line += " ; " + variable + " = " + LineValue(value);
    }
    for (const WrittenImage& world : outcome.graphicsWorlds) {
        line += " ; gworld " + Size(world) + " " + world.path;
    }
    return line;
}

std::string FormatJson(const StatementOutcome& outcome) {
    std::string json = "{\"statement\": " + JsonQuoted(outcome.statement);
    json += ", \"result\": " + (outcome.result ? JsonValue(*outcome.result) : "null");
    json += ", \"byref\": {";
    for (std::size_t i = 0; i < outcome.byref.size(); ++i) {
        json += (i > 0 ? ", " : "") + JsonQuoted(outcome.byref[i].first) + ": " +
                JsonValue(outcome.byref[i].second);
    }
    json += "}, \"raised\": ";
    if (outcome.raised) {
        json += "{\"class\": " + JsonQuoted(outcome.raised->className) +
                ", \"message\": " + JsonQuoted(outcome.raised->message) +
                ", \"error\": " + std::to_string(outcome.raised->errorNumber) + "}";
    } else {
        json += "null";
    }
    json += ", \"picture\": " +
            (outcome.picture ? "{" + JsonImage(*outcome.picture) + "}" : std::string("null"));
    json += ", \"gworld\": [";
    for (std::size_t i = 0; i < outcome.graphicsWorlds.size(); ++i) {
        const WrittenImage& world = outcome.graphicsWorlds[i];
        json += (i > 0 ? ", " : "") + std::string("{\"var\": ") + JsonQuoted(world.variable) +
                ", " + JsonImage(world) + "}";
    }
    return json + "]}";
}

}  // namespace studio
