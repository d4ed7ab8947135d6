// Method declarations in the host's syntax:
//   Name[(Parameter, ...)] [as Type]
//   Parameter = [byref] name as Type [= default]
// Keywords and type names are matched without regard to case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace studio {

enum class Type { None, Integer, Boolean, Double, String, Movie, FolderItem, Graphics, Picture };

// The type's name as the host spells it ("integer"), "" for None.
std::string_view TypeName(Type type);

struct Parameter {
    std::string name;
    Type type = Type::None;
    bool byref = false;
    std::optional<std::string> defaultText;  // the default as written ("2", "true", "-1")
};

struct Declaration {
    std::string name;
    std::vector<Parameter> parameters;
    Type result = Type::None;
};

// The declaration, or none with a message in *error.
std::optional<Declaration> ParseDeclaration(std::string_view text, std::string* error = nullptr);

}  // namespace studio
