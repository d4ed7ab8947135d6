#include "platform/studio/atom_tree.h"

#include "platform/studio/engine_errors.h"

namespace studio {
namespace {

using engine_control::AtomLine;
using engine_control::AtomUse;

struct UseRow {
    AtomUse use;
    const char* text;
};
constexpr UseRow kUses[] = {
    {AtomUse::read, "read"},
    {AtomUse::kept, "kept"},
    {AtomUse::padding, "padding"},
    {AtomUse::passedOver, "passed over"},
    {AtomUse::unreadable, "unreadable"},
};

std::string UseText(AtomUse use) {
    for (const UseRow& row : kUses) {
        if (row.use == use) {
            return row.text;
        }
    }
    return "?";
}

// The last step of the line's path, "trak[2]".
std::string NameOf(const AtomLine& line) {
    if (line.use == AtomUse::unreadable) {
        return "(atom header)";
    }
    const std::size_t slash = line.atomPath.rfind('/');
    return slash == std::string::npos ? line.atomPath : line.atomPath.substr(slash + 1);
}

std::string LineText(const AtomLine& line, const engine_control::Refusal& refusal) {
    std::string text(2 * static_cast<std::size_t>(line.depth), ' ');
    text += NameOf(line) + "  offset " + std::to_string(line.offset);
    if (line.use != AtomUse::unreadable) {
        text += ", size " + std::to_string(line.size);
    }
    text += ": " +
            (line.refused ? "refused, " + DescribeEngineError(refusal.error) : UseText(line.use));
    return text + "\n";
}

}  // namespace

std::string AtomTreeText(const std::vector<AtomLine>& lines,
                         const engine_control::Refusal& refusal) {
    std::string text;
    for (const AtomLine& line : lines) {
        text += LineText(line, refusal);
    }
    return text;
}

}  // namespace studio
