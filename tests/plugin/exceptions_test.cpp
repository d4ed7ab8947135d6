// Host exceptions as the plugin raises them.
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/plugin/plugin_fixture.h"
#include "tests/probe/probe_api.h"

namespace zyx_test {
namespace {

// The host entries of each step, in the order the steps come.
const std::vector<std::string> kBuildMessage = {"REALBuildString", "REALSetStringEncoding"};
const std::vector<std::string> kNewInstance = {"PluginNewInstance"};
const std::vector<std::string> kFallBack = {"PluginNewInstance"};
const std::vector<std::string> kSetMessage = {"REALSetPropValueString"};
const std::vector<std::string> kSetNumber = {"REALSetPropValueInt"};
const std::vector<std::string> kRaise = {"RuntimeRaiseException"};
const std::vector<std::string> kUnlockException = {"REALUnlockObject"};
const std::vector<std::string> kUnlockMessage = {"REALUnlockString"};

std::vector<std::string> Steps(std::initializer_list<std::vector<std::string>> steps) {
    std::vector<std::string> calls;
    for (const std::vector<std::string>& step : steps) {
        calls.insert(calls.end(), step.begin(), step.end());
    }
    return calls;
}

struct RaiseCase {
    const char* name;
    std::set<std::string> classes;
    std::set<std::string> without;
    const char* className;
    const char* message;
    std::optional<std::string> raisedClass;  // none: nothing is raised
    std::string raisedMessage;
    std::vector<std::string> calls;
};

const RaiseCase kRaiseCases[] = {
    {"known class",
     {"UnsupportedOperationException", "RuntimeException"},
     {},
     "UnsupportedOperationException",
     "QuickTime not available",
     "UnsupportedOperationException",
     "QuickTime not available",
     Steps({kBuildMessage, kNewInstance, kSetMessage, kSetNumber, kRaise, kUnlockException,
            kUnlockMessage})},
    {"unknown class",
     {"RuntimeException"},
     {},
     "NoSuchException",
     "QuickTime not available",
     "RuntimeException",
     "QuickTime not available",
     Steps({kBuildMessage, kNewInstance, kFallBack, kSetMessage, kSetNumber, kRaise,
            kUnlockException, kUnlockMessage})},
    {"no class at all",
     {},
     {},
     "UnsupportedOperationException",
     "QuickTime not available",
     std::nullopt,
     "",
     Steps({kBuildMessage, kNewInstance, kFallBack, kUnlockMessage})},
    {"null message",
     {"RuntimeException"},
     {},
     "RuntimeException",
     nullptr,
     "RuntimeException",
     "",
     Steps({kNewInstance, kSetMessage, kSetNumber, kRaise, kUnlockException})},
    {"empty message",
     {"RuntimeException"},
     {},
     "RuntimeException",
     "",
     "RuntimeException",
     "",
     Steps({kNewInstance, kSetMessage, kSetNumber, kRaise, kUnlockException})},
    {"no raise entry",
     {"RuntimeException"},
     {"RuntimeRaiseException"},
     "RuntimeException",
     "m",
     std::nullopt,
     "",
     Steps(
         {kBuildMessage, kNewInstance, kSetMessage, kSetNumber, kUnlockException, kUnlockMessage})},
    {"no property entries",
     {"RuntimeException"},
     {"REALSetPropValueString", "REALSetPropValueInt"},
     "RuntimeException",
     "m",
     "RuntimeException",
     "",
     Steps({kBuildMessage, kNewInstance, kRaise, kUnlockException, kUnlockMessage})},
};

// The message is made before the object, "Message" set before "ErrorNumber", the object let go
// only after the raise, and the message last.
TEST(HostExceptions, RaiseReleasesTheObjectAndTheMessageOnEveryPath) {
    for (const RaiseCase& raiseCase : kRaiseCases) {
        SCOPED_TRACE(raiseCase.name);
        studio::HostOptions options = OptionsFor(2013.03, ProbePath());
        options.classes = raiseCase.classes;
        options.without = raiseCase.without;
        options.logEntryCalls = true;
        auto host = LoadedHost(options);
        auto raise =
            ProbeFunction<ProbeRaiseHostExceptionFunction>(*host, "ProbeRaiseHostException");
        const studio::Ledger before = host->ledger();
        host->ClearEntryCalls();
        raise(raiseCase.className, raiseCase.message);
        EXPECT_EQ(host->EntryCalls(), raiseCase.calls);
        EXPECT_EQ(host->ledger(), before) << studio::Describe(host->ledger());
        EXPECT_TRUE(host->faults().empty()) << host->faults().front();
        if (!raiseCase.raisedClass) {
            EXPECT_TRUE(host->raised().empty());
            continue;
        }
        ASSERT_EQ(host->raised().size(), 1u);
        EXPECT_EQ(host->raised()[0].className, *raiseCase.raisedClass);
        EXPECT_EQ(host->raised()[0].message, raiseCase.raisedMessage);
        EXPECT_EQ(host->raised()[0].errorNumber, 0);
    }
}

// On a host without QuickTime a method raises and calls nothing else of the host: the movie is
// never looked up.
TEST(HostExceptions, AGuardedMethodCallsOnlyTheRaisesEntries) {
    studio::HostOptions options = OptionsFor(2014.0);
    options.logEntryCalls = true;
    auto host = LoadedHost(options);
    studio::Object* movie = host->NewMovieObject(nullptr);
    const std::vector<const studio::RegisteredMethod*> duration = host->MethodsNamed("DurationZYX");
    ASSERT_EQ(duration.size(), 1u);
    host->ClearEntryCalls();
    host->Call(*duration[0], movie, {});
    EXPECT_EQ(host->EntryCalls(), kRaiseCases[0].calls);
    host->Release(movie);
}

}  // namespace
}  // namespace zyx_test
