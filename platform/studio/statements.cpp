#include "platform/studio/statements.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "platform/studio/host.h"

namespace studio {
namespace script {
namespace {

// A graphics world's sides are QuickDraw coordinates: 16-bit.
constexpr int32_t kLargestWorldSide = 32767;

bool IsNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool IsDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

class StatementParser {
  public:
    explicit StatementParser(std::string_view text) : text_(text) {}

    std::optional<Statement> Parse(std::string* error) {
        Statement statement;
        statement.text = std::string(text_);
        if (!ParseStatement(&statement)) {
            if (error != nullptr) {
                *error = error_;
            }
            return std::nullopt;
        }
        return statement;
    }

  private:
    bool ParseStatement(Statement* statement) {
        std::size_t nameColumn = SkipSpaces();
        statement->name = std::string(Word());
        if (statement->name.empty()) {
            return Fail("expected a method, property or variable name");
        }
        if (EqualIgnoringCase(statement->name, "wait")) {
            return ParseWait(statement);
        }
        if (IsReservedWord(statement->name)) {
            at_ = nameColumn;
            return Fail("a statement cannot start with " + statement->name);
        }
        if (Peek('(')) {
            statement->form = Statement::Form::Call;
            return ParseArguments(&statement->operands) && ParseEnd();
        }
        if (Peek('=')) {
            ++at_;
            return ParseAssignedValue(statement) && ParseEnd();
        }
        statement->form = Statement::Form::Call;
        return ParseEnd();
    }

    bool ParseWait(Statement* statement) {
        statement->form = Statement::Form::Wait;
        std::vector<Operand> operands;
        if (!Peek('(')) {
            return Fail("wait wants its milliseconds in parentheses: wait(MS)");
        }
        std::size_t open = at_;
        if (!ParseArguments(&operands)) {
            return false;
        }
        if (operands.size() != 1 || operands[0].kind != Operand::Kind::Integer ||
            operands[0].integer < 0) {
            at_ = open;
            return Fail("wait wants one whole number of milliseconds, 0 or more");
        }
        statement->milliseconds = operands[0].integer;
        return ParseEnd();
    }

    // After "Name =": a value, or gworld(WIDTH, HEIGHT).
    bool ParseAssignedValue(Statement* statement) {
        std::size_t valueColumn = SkipSpaces();
        std::size_t saved = at_;
        std::string_view word = Word();
        if (EqualIgnoringCase(word, "gworld") && Peek('(')) {
            statement->form = Statement::Form::GraphicsWorld;
            std::vector<Operand> sides;
            if (!ParseArguments(&sides)) {
                return false;
            }
            if (sides.size() != 2 || !IsWorldSide(sides[0]) || !IsWorldSide(sides[1])) {
                at_ = valueColumn;
                return Fail("gworld wants a width and a height, whole numbers from 1 to " +
                            std::to_string(kLargestWorldSide));
            }
            statement->width = sides[0].integer;
            statement->height = sides[1].integer;
            return true;
        }
        at_ = saved;
        statement->form = Statement::Form::Assignment;
        Operand value;
        if (!ParseOperand(&value)) {
            return false;
        }
        statement->operands.push_back(std::move(value));
        return true;
    }

    static bool IsWorldSide(const Operand& operand) {
        return operand.kind == Operand::Kind::Integer && operand.integer >= 1 &&
               operand.integer <= kLargestWorldSide;
    }

    // "(" [value {"," value}] ")"
    bool ParseArguments(std::vector<Operand>* operands) {
        ++at_;  // the "(" Peek found
        if (Peek(')')) {
            ++at_;
            return true;
        }
        while (true) {
            Operand operand;
            if (!ParseOperand(&operand)) {
                return false;
            }
            operands->push_back(std::move(operand));
            if (Peek(',')) {
                ++at_;
            } else if (Peek(')')) {
                ++at_;
                return true;
            } else {
                return Fail("expected \",\" or \")\"");
            }
        }
    }

    bool ParseOperand(Operand* operand) {
        SkipSpaces();
        if (at_ >= text_.size()) {
            return Fail("expected a value");
        }
        char c = text_[at_];
        if (c == '"') {
            return ParseString(operand);
        }
        if (c == '&') {
            return ParseHex(operand);
        }
        if (c == '-' || c == '.' || IsDigit(c)) {
            return ParseNumber(operand);
        }
        if (IsNameStart(c)) {
            return ParseWordValue(operand);
        }
        return Fail("expected a value");
    }

    bool ParseString(Operand* operand) {
        std::size_t start = at_++;
        operand->kind = Operand::Kind::String;
        while (at_ < text_.size()) {
            char c = text_[at_++];
            if (c != '"') {
                operand->text += c;
            } else if (at_ < text_.size() && text_[at_] == '"') {
                operand->text += '"';
                ++at_;
            } else {
                return true;
            }
        }
        at_ = start;
        return Fail("the string has no closing quote");
    }

    // &h followed by up to 8 hexadecimal digits: the 32-bit pattern, so &hFFFFFFFF is -1.
    bool ParseHex(Operand* operand) {
        std::size_t start = at_;
        if (at_ + 1 >= text_.size() || (text_[at_ + 1] != 'h' && text_[at_ + 1] != 'H')) {
            return Fail("expected &h and hexadecimal digits");
        }
        at_ += 2;
        std::size_t digits = at_;
        while (at_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[at_]))) {
            ++at_;
        }
        std::size_t count = at_ - digits;
        if (count == 0 || count > 8 || (at_ < text_.size() && IsNameChar(text_[at_]))) {
            at_ = start;
            return Fail("expected &h and 1 to 8 hexadecimal digits");
        }
        std::string hex(text_.substr(digits, count));
        operand->kind = Operand::Kind::Integer;
        operand->integer = static_cast<int32_t>(std::strtoul(hex.c_str(), nullptr, 16));
        return true;
    }

    // [-] digits [. digits] [e [+-] digits], or [-] . digits ...; a double when it has a point
    // or an exponent, an integer otherwise.
    bool ParseNumber(Operand* operand) {
        std::size_t start = at_;
        if (text_[at_] == '-') {
            ++at_;
        }
        std::size_t mantissaDigits = SkipDigits();
        bool isDouble = false;
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            mantissaDigits += SkipDigits();
            isDouble = true;
        }
        if (mantissaDigits > 0 && at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) {
                ++at_;
            }
            if (SkipDigits() == 0) {
                at_ = start;
                return Fail("expected the digits of an exponent");
            }
            isDouble = true;
        }
        if (mantissaDigits == 0 || (at_ < text_.size() && IsNameChar(text_[at_]))) {
            at_ = start;
            return Fail("expected a number");
        }
        std::string number(text_.substr(start, at_ - start));
        if (isDouble) {
            operand->kind = Operand::Kind::Double;
            operand->number = std::strtod(number.c_str(), nullptr);
            if (!std::isfinite(operand->number)) {
                at_ = start;
                return Fail("the double " + number + " is out of range");
            }
            return true;
        }
        long long value = number.size() <= 12 ? std::strtoll(number.c_str(), nullptr, 10) : 0;
        if (number.size() > 12 || value < INT32_MIN || value > INT32_MAX) {
            at_ = start;
            return Fail("the integer " + number + " does not fit in 32 bits");
        }
        operand->kind = Operand::Kind::Integer;
        operand->integer = static_cast<int32_t>(value);
        return true;
    }

    bool ParseWordValue(Operand* operand) {
        std::size_t start = at_;
        std::string_view word = Word();
        if (EqualIgnoringCase(word, "true") || EqualIgnoringCase(word, "false")) {
            operand->kind = Operand::Kind::Boolean;
            operand->boolean = EqualIgnoringCase(word, "true");
        } else if (EqualIgnoringCase(word, "nil")) {
            operand->kind = Operand::Kind::Nil;
        } else if (IsReservedWord(word)) {
            at_ = start;
            return Fail(std::string(word) + " is not a value");
        } else {
            operand->kind = Operand::Kind::Variable;
            operand->text = std::string(word);
        }
        return true;
    }

    std::size_t SkipDigits() {
        std::size_t start = at_;
        while (at_ < text_.size() && IsDigit(text_[at_])) {
            ++at_;
        }
        return at_ - start;
    }

    std::size_t SkipSpaces() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) {
            ++at_;
        }
        return at_;
    }

    bool Peek(char c) {
        SkipSpaces();
        return at_ < text_.size() && text_[at_] == c;
    }

    std::string_view Word() {
        SkipSpaces();
        std::size_t start = at_;
        if (at_ < text_.size() && IsNameStart(text_[at_])) {
            while (at_ < text_.size() && IsNameChar(text_[at_])) {
                ++at_;
            }
        }
        return text_.substr(start, at_ - start);
    }

    bool ParseEnd() {
        SkipSpaces();
        return at_ == text_.size() ? true : Fail("unexpected text");
    }

    bool Fail(const std::string& message) {
        error_ = message + " at column " + std::to_string(at_ + 1);
        return false;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::string error_;
};

}  // namespace

bool IsReservedWord(std::string_view name) {
    for (std::string_view word : {"true", "false", "nil", "wait", "gworld"}) {
        if (EqualIgnoringCase(name, word)) {
            return true;
        }
    }
    return false;
}

std::optional<Statement> ParseStatement(std::string_view text, std::string* error) {
    return StatementParser(text).Parse(error);
}

}  // namespace script
}  // namespace studio
