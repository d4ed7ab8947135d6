// What zyxhost prints for a statement that ran: one line of text,
//   STATEMENT[ ; raised CLASS "MESSAGE" NUMBER][ = RESULT][ ; VAR = VALUE]...[ ; gworld WxH
//   PATH]...
// or one JSON object with the same parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/studio/host.h"

namespace studio {

// A result or byref value as printed.
struct PrintedValue {
    enum class Kind { Integer, Double, Boolean, Nil, Text };
    Kind kind = Kind::Nil;
    int32_t integer = 0;
    double number = 0.0;
    bool boolean = false;
    std::string text;

    static PrintedValue Integer(int32_t value);
    static PrintedValue Double(double value);
    static PrintedValue Boolean(bool value);
    static PrintedValue Nil();
    static PrintedValue Text(std::string value);
};

// A picture or graphics world written out as a BMP file.
struct WrittenImage {
    std::string variable;  // graphics worlds: the variable as the statement names it
    int width = 0;
    int height = 0;
    std::string path;
};

struct StatementOutcome {
    std::string statement;
    std::optional<RaisedException> raised;
    std::optional<PrintedValue> result;  // none for a call without a result, and for a picture
    std::optional<WrittenImage> picture;
    std::vector<std::pair<std::string, PrintedValue>> byref;  // in argument order
    std::vector<WrittenImage> graphicsWorlds;
};

// std::to_chars's shortest form, with ".0" added when that holds neither '.' nor 'e' (100.0,
// -0.0); inf, -inf and nan (of either sign) as those words.
std::string FormatDouble(double value);

std::string FormatLine(const StatementOutcome& outcome);
std::string FormatJson(const StatementOutcome& outcome);

}  // namespace studio
