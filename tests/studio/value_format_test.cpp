// How zyxhost prints a statement's outcome: doubles, the parts of a line, and the JSON object.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/studio/value_format.h"

namespace studio {
namespace {

struct DoubleCase {
    double value;
    const char* printed;
};

TEST(FormatDouble, ShortestFormWithAPointOrExponentAlways) {
    const double inf = std::numeric_limits<double>::infinity();
    const DoubleCase cases[] = {
        {1.5, "1.5"},
        {100.0, "100.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1e-04, "1e-04"},
        {0.002, "0.002"},
        {1e20, "1e+20"},
        {123456789.0, "123456789.0"},
        {1.0 / 3.0, "0.3333333333333333"},
        {-2.5, "-2.5"},
        {5e-324, "5e-324"},
        {inf, "inf"},
        {-inf, "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const DoubleCase& c : cases) {
        EXPECT_EQ(FormatDouble(c.value), c.printed);
    }
}

StatementOutcome EveryPart() {
    StatementOutcome outcome;
    outcome.statement = "F(\"a\", t, d)";
    outcome.raised = RaisedException{"UnsupportedOperationException", "say \"no\"", -3};
    outcome.result = PrintedValue::Integer(-50);
    outcome.byref = {{"t", PrintedValue::Integer(600)}, {"d", PrintedValue::Double(0.5)}};
    outcome.graphicsWorlds = {{"g", 4, 3, "out/001-g.bmp"}, {"h", 1, 2, "out/001-h.bmp"}};
    return outcome;
}

struct OutcomeCase {
    const char* what;
    StatementOutcome outcome;
    const char* line;
    const char* json;
};

StatementOutcome With(StatementOutcome outcome, std::optional<PrintedValue> result) {
    outcome.result = std::move(result);
    return outcome;
}

StatementOutcome Plain(const char* statement) {
    StatementOutcome outcome;
    outcome.statement = statement;
    return outcome;
}

StatementOutcome Picture() {
    StatementOutcome outcome = Plain("MoviePictureZYX(0)");
    outcome.picture = WrittenImage{"", 160, 120, "./002-picture.bmp"};
    return outcome;
}

// A cut sequence, an encoded surrogate, an overlong form and stray bytes, beside whole sequences
// of two and four bytes.
StatementOutcome NotUtf8() {
    StatementOutcome outcome =
        With(Plain("E(\"caf\xE9 \xC3\xA9\")"),
             PrintedValue::Text("\xE2\x82 \xED\xA0\x80 \xC0\xAF \xF0\x9F\x8E\xAC\xFF"));
    outcome.graphicsWorlds = {{"g", 1, 1, "d\xE9j\xC3\xA0/001-g.bmp"}};
    return outcome;
}

TEST(FormatOutcome, LinesAndJsonCarryTheSameParts) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const OutcomeCase cases[] = {
        {"no result", Plain("PlayZYX"), "PlayZYX",
         R"j({"statement": "PlayZYX", "result": null, "byref": {}, "raised": null, "picture": null, "gworld": []})j"},
        {"every part", EveryPart(),
         R"(F("a", t, d) ; raised UnsupportedOperationException "say ""no""" -3 = -50 ; t = 600 ; d = 0.5 ; gworld 4x3 out/001-g.bmp ; gworld 1x2 out/001-h.bmp)",
         R"j({"statement": "F(\"a\", t, d)", "result": -50, "byref": {"t": 600, "d": 0.5}, "raised": {"class": "UnsupportedOperationException", "message": "say \"no\"", "error": -3}, "picture": null, "gworld": [{"var": "g", "width": 4, "height": 3, "path": "out/001-g.bmp"}, {"var": "h", "width": 1, "height": 2, "path": "out/001-h.bmp"}]})j"},
        {"a double", With(Plain("DurationZYX"), PrintedValue::Double(100.0)), "DurationZYX = 100.0",
         R"j({"statement": "DurationZYX", "result": 100.0, "byref": {}, "raised": null, "picture": null, "gworld": []})j"},
        {"nan", With(Plain("D"), PrintedValue::Double(nan)), "D = nan",
         R"j({"statement": "D", "result": "nan", "byref": {}, "raised": null, "picture": null, "gworld": []})j"},
        {"-inf", With(Plain("D"), PrintedValue::Double(-std::numeric_limits<double>::infinity())),
         "D = -inf",
         R"j({"statement": "D", "result": "-inf", "byref": {}, "raised": null, "picture": null, "gworld": []})j"},
        {"a boolean", With(Plain("B"), PrintedValue::Boolean(false)), "B = false",
         R"j({"statement": "B", "result": false, "byref": {}, "raised": null, "picture": null, "gworld": []})j"},
        {"nil", With(Plain("P"), PrintedValue::Nil()), "P = nil",
         R"j({"statement": "P", "result": null, "byref": {}, "raised": null, "picture": null, "gworld": []})j"},
        {"text", With(Plain("E"), PrintedValue::Text("a\"b\\\n")), "E = \"a\"\"b\\\n\"",
         R"j({"statement": "E", "result": "a\"b\\\u000a", "byref": {}, "raised": null, "picture": null, "gworld": []})j"},
        // JSON lines are UTF-8: other bytes go as the characters of their values.
        {"bytes that are not UTF-8", NotUtf8(),
         "E(\"caf\xE9 \xC3\xA9\") = \"\xE2\x82 \xED\xA0\x80 \xC0\xAF \xF0\x9F\x8E\xAC\xFF\" ; "
         "gworld 1x1 d\xE9j\xC3\xA0/001-g.bmp",
         R"j({"statement": "E(\"caf\u00e9 )j"
         "\xC3\xA9"
         R"j(\")", "result": "\u00e2\u0082 \u00ed\u00a0\u0080 \u00c0\u00af )j"
         "\xF0\x9F\x8E\xAC"
         R"j(\u00ff", "byref": {}, "raised": null, "picture": null, "gworld": [{"var": "g", "width": 1, "height": 1, "path": "d\u00e9j)j"
         "\xC3\xA0"
         R"j(/001-g.bmp"}]})j"},
        {"a picture", Picture(), "MoviePictureZYX(0) = picture 160x120 ./002-picture.bmp",
         R"j({"statement": "MoviePictureZYX(0)", "result": null, "byref": {}, "raised": null, "picture": {"width": 160, "height": 120, "path": "./002-picture.bmp"}, "gworld": []})j"},
    };
    for (const OutcomeCase& c : cases) {
        EXPECT_EQ(FormatLine(c.outcome), c.line) << c.what;
        EXPECT_EQ(FormatJson(c.outcome), c.json) << c.what;
    }
}

}  // namespace
}  // namespace studio
