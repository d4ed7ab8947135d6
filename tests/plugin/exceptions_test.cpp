// Host exceptions as the plugin raises them.
#include <gtest/gtest.h>

#include "tests/plugin/plugin_fixture.h"
#include "tests/probe/probe_api.h"

namespace zyx_test {
namespace {

struct RaiseCase {
    const char* name;
    std::set<std::string> classes;
    std::set<std::string> without;
    const char* className;
    const char* message;
    std::optional<std::string> raisedClass;  // none: nothing is raised
    std::string raisedMessage;
};

const RaiseCase kRaiseCases[] = {
    {"known class",
     {"UnsupportedOperationException", "RuntimeException"},
     {},
     "UnsupportedOperationException",
     "QuickTime not available",
     "UnsupportedOperationException",
     "QuickTime not available"},
    {"unknown class",
     {"RuntimeException"},
     {},
     "NoSuchException",
     "QuickTime not available",
     "RuntimeException",
     "QuickTime not available"},
    {"no class at all",
     {},
     {},
     "UnsupportedOperationException",
     "QuickTime not available",
     std::nullopt,
     ""},
    {"null message", {"RuntimeException"}, {}, "RuntimeException", nullptr, "RuntimeException", ""},
    {"empty message", {"RuntimeException"}, {}, "RuntimeException", "", "RuntimeException", ""},
    {"no raise entry",
     {"RuntimeException"},
     {"RuntimeRaiseException"},
     "RuntimeException",
     "m",
     std::nullopt,
     ""},
    {"no property entries",
     {"RuntimeException"},
     {"REALSetPropValueString", "REALSetPropValueInt"},
     "RuntimeException",
     "m",
     "RuntimeException",
     ""},
};

TEST(HostExceptions, RaiseReleasesTheObjectAndTheMessageOnEveryPath) {
    for (const RaiseCase& raiseCase : kRaiseCases) {
        SCOPED_TRACE(raiseCase.name);
        studio::HostOptions options = OptionsFor(2013.03, ProbePath());
        options.classes = raiseCase.classes;
        options.without = raiseCase.without;
        auto host = LoadedHost(options);
        auto raise =
            ProbeFunction<ProbeRaiseHostExceptionFunction>(*host, "ProbeRaiseHostException");
        const studio::Ledger before = host->ledger();
        raise(raiseCase.className, raiseCase.message);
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

}  // namespace
}  // namespace zyx_test
