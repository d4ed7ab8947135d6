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

// The length of the well-formed UTF-8 sequence that starts at `at`, or 0 when the bytes there are
// none (a stray continuation byte, a cut or overlong sequence, a surrogate, past U+10FFFF).
std::size_t Utf8SequenceLength(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t offset) {
        return at + offset < text.size() ? static_cast<unsigned char>(text[at + offset]) : 0u;
    };
    const unsigned lead = byte(0);
    struct Form {
        unsigned firstLead, lastLead;    // the lead bytes of this form
        unsigned secondLow, secondHigh;  // what the byte after the lead may be
        std::size_t length;
    };
    static constexpr Form kForms[] = {
        {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
        {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
        {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
    };
    for (const Form& form : kForms) {
        if (lead < form.firstLead || lead > form.lastLead) {
            continue;
        }
        if (byte(1) < form.secondLow || byte(1) > form.secondHigh) {
            return 0;
        }
        for (std::size_t offset = 2; offset < form.length; ++offset) {
            if ((byte(offset) & 0xC0) != 0x80) {
                return 0;
            }
        }
        return form.length;
    }
    return 0;
}

void AppendUnicodeEscape(std::string& quoted, unsigned char value) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", value);
    quoted += escape;
}

void AppendAsciiCharacter(std::string& quoted, char c) {
    if (c == '"' || c == '\\') {
        quoted += '\\';
        quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
        AppendUnicodeEscape(quoted, static_cast<unsigned char>(c));
    } else {
        quoted += c;
    }
}

// JSON text is UTF-8: a byte that is not part of a well-formed sequence goes as the character of
// its value (\u00XX), so that the line stays valid JSON and still shows which byte was there.
std::string JsonQuoted(const std::string& text) {
    std::string quoted = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            AppendAsciiCharacter(quoted, text[at]);
            ++at;
        } else if (const std::size_t length = Utf8SequenceLength(text, at); length > 0) {
            quoted.append(text, at, length);
            at += length;
        } else {
            AppendUnicodeEscape(quoted, byte);
            ++at;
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
