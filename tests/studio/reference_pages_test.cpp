// The pages for the people who call the methods (docs/methods.md, docs/installing.md) against
// the built tree: every example, run with zyxhost on the sample movie, prints the lines its page
// shows, and the reference has one entry for each registered declaration and names no other.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/temporary_folder.h"
#include "zyxhost_runner.h"

namespace {

using studio_test::Lines;
using studio_test::ReadWholeFile;
using studio_test::RunZyxhost;

const char kMethodsPage[] = "docs/methods.md";
const char kInstallingPage[] = "docs/installing.md";

std::string PageText(const std::string& page) {
    return ReadWholeFile(std::string(ZYX_SOURCE_DIR) + "/" + page);
}

// An example: a fenced block marked zyxhost whose first line is "$ zyxhost ARGUMENTS" (lines
// ending in a backslash go on), followed by the lines zyxhost prints.
struct Example {
    int line = 0;  // of the command, in the page
    std::string command;
    std::vector<std::string> output;
};

// The words of a command as the shell splits them: blanks part words, single and double quotes
// hold theirs as they are, a backslash before a line break joins the lines.
std::vector<std::string> ShellWords(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            } else {
                word += c;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (c == '\\' && i + 1 < command.size() && command[i + 1] == '\n') {
            ++i;
        } else if (c == ' ' || c == '\n') {
            if (inWord) {
                words.push_back(word);
            }
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

std::vector<Example> ExamplesOf(const std::string& text) {
    std::vector<Example> examples;
    const std::vector<std::string> lines = Lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != "```zyxhost") {
            continue;
        }
        Example example;
        example.line = static_cast<int>(i) + 2;
        std::size_t at = i + 1;
        for (; at < lines.size(); ++at) {
            example.command += lines[at];
            if (lines[at].empty() || lines[at].back() != '\\') {
                break;
            }
            example.command += "\n";
        }
        for (++at; at < lines.size() && lines[at] != "```"; ++at) {
            example.output.push_back(lines[at]);
        }
        examples.push_back(example);
        i = at;
    }
    return examples;
}

// Where pictures and graphics worlds are written is not the page's business.
std::string WithoutPicturePaths(const std::string& line) {
    static const std::regex kPicturePath("(picture|gworld) ([0-9]+x[0-9]+) [^ ]+");
    return std::regex_replace(line, kPicturePath, "$1 $2 PATH");
}

std::vector<std::string> WithoutPicturePaths(std::vector<std::string> lines) {
    for (std::string& line : lines) {
        line = WithoutPicturePaths(line);
    }
    return lines;
}

std::vector<std::string> RegisteredDeclarations() {
    const studio_test::ToolRun run = RunZyxhost({"--list"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return Lines(run.out);
}

// The method name a declaration starts with.
std::string MethodName(const std::string& declaration) {
    return declaration.substr(0, declaration.find_first_of(" ("));
}

class ReferencePages : public testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(folder_.Path().empty()); }

    // The examples of a page, one after the other in a folder that holds the sample movie, as a
    // reader would run them.
    void RunExamplesOf(const std::string& page) {
        SCOPED_TRACE(page);
        const std::filesystem::path folder = folder_.Path() / "page";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const std::string sample = (folder / "sample.mov").string();
        const studio_test::CommandRun made =
            studio_test::RunCommand(studio_test::ShellQuoted(studio_test::BinPath("zyxsample")) +
                                    " " + studio_test::ShellQuoted(sample));
        ASSERT_EQ(made.exitCode, 0) << made.out;

        const std::vector<Example> examples = ExamplesOf(PageText(page));
        ASSERT_FALSE(examples.empty());
        for (const Example& example : examples) {
            SCOPED_TRACE(page + ":" + std::to_string(example.line) + ": " + example.command);
            std::vector<std::string> words = ShellWords(example.command);
            ASSERT_GE(words.size(), 2u);
            ASSERT_EQ(words[0], "$");
            ASSERT_EQ(words[1], "zyxhost");
            words.erase(words.begin(), words.begin() + 2);
            const studio_test::ToolRun run = RunZyxhost(words, {"", folder.string()});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(WithoutPicturePaths(Lines(run.out)), WithoutPicturePaths(example.output));
        }
    }

    zyx_test::TemporaryFolder folder_{"reference-pages"};
};

TEST_F(ReferencePages, EveryExamplePrintsTheLinesItsPageShows) {
    RunExamplesOf(kMethodsPage);
    RunExamplesOf(kInstallingPage);
}

// The entries are the level-4 headings that hold a declaration in backquotes.
TEST_F(ReferencePages, EveryRegisteredDeclarationHasOneEntryAndNoOtherIsThere) {
    const std::vector<std::string> registered = RegisteredDeclarations();
    ASSERT_EQ(registered.size(), 66u);
    std::map<std::string, int> entries;
    static const std::regex kEntry("#### `(.*)`");
    for (const std::string& line : Lines(PageText(kMethodsPage))) {
        std::smatch entry;
        if (std::regex_match(line, entry, kEntry)) {
            ++entries[entry[1]];
        }
    }
    for (const std::string& declaration : registered) {
        EXPECT_EQ(entries[declaration], 1) << declaration;
    }
    const std::set<std::string> known(registered.begin(), registered.end());
    for (const auto& [declaration, count] : entries) {
        EXPECT_EQ(known.count(declaration), 1u) << "not registered: " << declaration;
    }
}

TEST_F(ReferencePages, EveryMethodTheyNameIsRegistered) {
    std::set<std::string> names;
    for (const std::string& declaration : RegisteredDeclarations()) {
        names.insert(MethodName(declaration));
    }
    static const std::regex kMethodName("[A-Za-z]+ZYX\\b");
    for (const char* page : {kMethodsPage, kInstallingPage}) {
        const std::string text = PageText(page);
        for (std::sregex_iterator name(text.begin(), text.end(), kMethodName), end; name != end;
             ++name) {
            EXPECT_EQ(names.count(name->str()), 1u) << page << ": " << name->str();
        }
    }
}

// Each family of the reference (a level-2 heading with entries) shows at least one example.
TEST_F(ReferencePages, EveryFamilyHasAnExample) {
    std::map<std::string, std::pair<int, int>> families;  // entries, examples
    std::string family;
    for (const std::string& line : Lines(PageText(kMethodsPage))) {
        if (line.rfind("## ", 0) == 0) {
            family = line.substr(3);
        } else if (line.rfind("#### `", 0) == 0) {
            ++families[family].first;
        } else if (line == "```zyxhost") {
            ++families[family].second;
        }
    }
    int withEntries = 0;
    for (const auto& [name, counts] : families) {
        if (counts.first > 0) {
            ++withEntries;
            EXPECT_GT(counts.second, 0) << name;
        }
    }
    EXPECT_EQ(withEntries, 8);
}

}  // namespace
