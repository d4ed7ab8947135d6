// The host's declaration syntax:
//   Name[([Parameter, ...])] [as Type]      Parameter = [byref] name as Type [= default]
// Defaults are checked against their parameter's type, since the host supplies them.
#include "platform/studio/declaration.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace studio {
namespace {

struct TypeRow {
    std::string_view name;
    Type type;
};
constexpr TypeRow kTypes[] = {
    {"integer", Type::Integer},   {"boolean", Type::Boolean}, {"double", Type::Double},
    {"string", Type::String},     {"movie", Type::Movie},     {"folderitem", Type::FolderItem},
    {"graphics", Type::Graphics}, {"picture", Type::Picture},
};

bool SameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool IsDigits(std::string_view text, bool hex) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!(hex ? std::isxdigit(u) : std::isdigit(u))) {
            return false;
        }
    }
    return true;
}

bool IsIntegerLiteral(std::string_view text) {
    if (text.size() > 2 && text[0] == '&' && (text[1] == 'h' || text[1] == 'H')) {
        return text.size() <= 10 && IsDigits(text.substr(2), true);
    }
    bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        text.remove_prefix(1);
    }
    if (!IsDigits(text, false) || text.size() > 10) {
        return false;
    }
    long long value = std::strtoll(std::string(text).c_str(), nullptr, 10);
    return value <= (negative ? 2147483648LL : 2147483647LL);
}

bool IsDoubleLiteral(std::string_view text) {
    std::string copy(text);
    char* end = nullptr;
    std::strtod(copy.c_str(), &end);
    bool plainNumber = !copy.empty() && (std::isdigit(static_cast<unsigned char>(copy[0])) ||
                                         copy[0] == '-' || copy[0] == '+' || copy[0] == '.');
    return plainNumber && end == copy.c_str() + copy.size();
}

bool IsStringLiteral(std::string_view text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
        return false;
    }
    std::string_view inside = text.substr(1, text.size() - 2);
    for (std::size_t i = 0; i < inside.size(); ++i) {
        if (inside[i] == '"') {
            if (i + 1 >= inside.size() || inside[i + 1] != '"') {
                return false;
            }
            ++i;  // "" is a quote inside the text
        }
    }
    return true;
}

bool DefaultFits(std::string_view text, Type type) {
    switch (type) {
        case Type::Integer:
            return IsIntegerLiteral(text);
        case Type::Boolean:
            return SameWord(text, "true") || SameWord(text, "false");
        case Type::Double:
            return IsDoubleLiteral(text) || IsIntegerLiteral(text);
        case Type::String:
            return IsStringLiteral(text);
        default:
            return SameWord(text, "nil");
    }
}

class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::optional<Declaration> Parse(std::string* error) {
        Declaration declaration;
        bool ok = ParseName(&declaration.name, "a method name") && ParseParameters(&declaration) &&
                  ParseResult(&declaration.result) && ParseEnd();
        if (!ok) {
            if (error != nullptr) {
                *error = error_;
            }
            return std::nullopt;
        }
        return declaration;
    }

  private:
    void SkipSpaces() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) {
            ++at_;
        }
    }

    bool Fail(const std::string& message) {
        error_ = message + " at column " + std::to_string(at_ + 1);
        return false;
    }

    bool Peek(char c) {
        SkipSpaces();
        return at_ < text_.size() && text_[at_] == c;
    }

    std::string_view Word() {
        SkipSpaces();
        std::size_t start = at_;
        if (at_ < text_.size() &&
            (std::isalpha(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_')) {
            ++at_;
            while (at_ < text_.size() &&
                   (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_')) {
                ++at_;
            }
        }
        return text_.substr(start, at_ - start);
    }

    std::string_view PeekWord() {
        std::size_t saved = at_;
        std::string_view word = Word();
        at_ = saved;
        return word;
    }

    bool ParseName(std::string* name, const char* what) {
        std::string_view word = Word();
        if (word.empty()) {
            return Fail(std::string("expected ") + what);
        }
        *name = std::string(word);
        return true;
    }

    bool ParseType(Type* type) {
        std::string_view word = Word();
        if (!SameWord(word, "as")) {
            return Fail("expected \"as\"");
        }
        std::string_view name = Word();
        if (name.empty()) {
            return Fail("expected a type after \"as\"");
        }
        for (const TypeRow& row : kTypes) {
            if (SameWord(row.name, name)) {
                *type = row.type;
                return true;
            }
        }
        at_ -= name.size();
        return Fail("unknown type \"" + std::string(name) + "\"");
    }

    bool ParseDefault(Parameter* parameter) {
        SkipSpaces();
        std::size_t start = at_;
        bool quoted = false;
        while (at_ < text_.size() && (quoted || (text_[at_] != ',' && text_[at_] != ')'))) {
            quoted ^= text_[at_] == '"';
            ++at_;
        }
        std::string_view value = text_.substr(start, at_ - start);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
            value.remove_suffix(1);
        }
        if (value.empty()) {
            return Fail("expected a default value after \"=\"");
        }
        if (parameter->byref) {
            return Fail("a byref parameter cannot have a default");
        }
        if (!DefaultFits(value, parameter->type)) {
            return Fail("default " + std::string(value) + " does not fit type " +
                        std::string(TypeName(parameter->type)));
        }
        parameter->defaultText = std::string(value);
        return true;
    }

    bool ParseParameter(Declaration* declaration) {
        Parameter parameter;
        if (SameWord(PeekWord(), "byref")) {
            std::size_t saved = at_;
            Word();
            if (SameWord(PeekWord(), "as")) {
                at_ = saved;  // a parameter that is itself named byref
            } else {
                parameter.byref = true;
            }
        }
        if (!ParseName(&parameter.name, "a parameter name") || !ParseType(&parameter.type)) {
            return false;
        }
        for (const Parameter& earlier : declaration->parameters) {
            if (SameWord(earlier.name, parameter.name)) {
                return Fail("parameter " + parameter.name + " appears twice");
            }
        }
        if (Peek('=')) {
            ++at_;
            if (!ParseDefault(&parameter)) {
                return false;
            }
        }
        declaration->parameters.push_back(std::move(parameter));
        return true;
    }

    bool ParseParameters(Declaration* declaration) {
        if (!Peek('(')) {
            return true;
        }
        ++at_;
        if (Peek(')')) {
            ++at_;
            return true;
        }
        while (true) {
            if (!ParseParameter(declaration)) {
                return false;
            }
            if (Peek(',')) {
                ++at_;
                continue;
            }
            if (Peek(')')) {
                ++at_;
                return true;
            }
            return Fail("expected \",\" or \")\"");
        }
    }

    bool ParseResult(Type* result) {
        if (PeekWord().empty()) {
            return true;
        }
        return ParseType(result);
    }

    bool ParseEnd() {
        SkipSpaces();
        return at_ == text_.size() ? true : Fail("unexpected text");
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::string error_;
};

}  // namespace

std::string_view TypeName(Type type) {
    for (const TypeRow& row : kTypes) {
        if (row.type == type) {
            return row.name;
        }
    }
    return "";
}

std::optional<Declaration> ParseDeclaration(std::string_view text, std::string* error) {
    return Parser(text).Parse(error);
}

}  // namespace studio
