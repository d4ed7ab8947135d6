#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/studio/host.h"
#include "studio_support.h"

namespace studio {
namespace {

const char* const kEntryNames[] = {
    "RegisterPluginVersion",   "REALGetRBVersion",
    "REALenterMovies",         "PluginRegisterClassExtension",
    "getMovieMovie",           "PluginNewInstance",
    "REALSetPropValueString",  "REALSetPropValueInt",
    "RuntimeRaiseException",   "REALLockObject",
    "REALUnlockObject",        "REALBuildString",
    "REALSetStringEncoding",   "REALGetStringEncoding",
    "REALConvertString",       "REALLockString",
    "REALUnlockString",        "PluginGetStringData",
    "PluginDisposeStringData", "StringGetCString",
    "REALLoadGlobalMethod",    "REALBuildPictureFromDIB",
    "REALpathFromFolderItem",
};

TEST(Resolver, AnswersEveryEntryWithAnAddressOfItsOwn) {
    Host first;
    Host second;
    std::set<void*> addresses;
    for (const char* name : kEntryNames) {
        void* mine = first.resolver()(name);
        void* theirs = second.resolver()(name);
        ASSERT_NE(mine, nullptr) << name;
        ASSERT_NE(theirs, nullptr) << name;
        EXPECT_NE(mine, theirs) << name << ": hosts must not share entry addresses";
        EXPECT_EQ(first.resolver()(name), mine) << name << ": the answer is stable";
        addresses.insert(mine);
    }
    EXPECT_EQ(addresses.size(), std::size(kEntryNames));
    EXPECT_NE(first.resolver(), second.resolver());
}

TEST(Resolver, MatchesNamesExactlyAndAnswersNullForUnknownOnes) {
    Host host;
    for (const char* name : {"getmoviemovie", "GetMovieMovie", "realLockObject", "LenB",
                             "REALLockObject ", "", "NoSuchEntry"}) {
        EXPECT_EQ(host.resolver()(name), nullptr) << '"' << name << '"';
    }
    EXPECT_EQ(host.resolver()(nullptr), nullptr);
    EXPECT_EQ(host.faults().size(), 1u);  // a null name
}

TEST(Resolver, CountsEveryQueryByName) {
    Host host;
    host.resolver()("REALLockString");
    host.resolver()("REALLockString");
    host.resolver()("NoSuchEntry");
    EXPECT_EQ(host.ResolverQueries("REALLockString"), 2);
    EXPECT_EQ(host.ResolverQueries("NoSuchEntry"), 1);
    EXPECT_EQ(host.ResolverQueries("REALUnlockString"), 0);
    EXPECT_EQ(host.TotalResolverQueries(), 3);
}

TEST(Resolver, LeavesOutTheEntriesItIsToldToAndStillCountsThem) {
    HostOptions options;
    options.without = {"REALLockString", "getMovieMovie"};
    Host host(options);
    EXPECT_EQ(host.resolver()("REALLockString"), nullptr);
    EXPECT_EQ(host.resolver()("getMovieMovie"), nullptr);
    EXPECT_NE(host.resolver()("REALUnlockString"), nullptr);
    EXPECT_EQ(host.ResolverQueries("REALLockString"), 1);
}

TEST(Resolver, OffersTheVersionEntryOnlyWithAVersion) {
    HostOptions without;
    without.version.reset();
    EXPECT_EQ(Host(without).resolver()("REALGetRBVersion"), nullptr);

    for (double version : {2013.03, 2012.0, 2014.5}) {
        HostOptions with;
        with.version = version;
        Host host(with);
        auto get = studio_test::EntryOf<records::GetRBVersionEntry>(host, "REALGetRBVersion");
        ASSERT_NE(get, nullptr);
        EXPECT_EQ(get(), version);
    }
}

TEST(Resolver, StartUpEntriesRecordWhatThePluginSaid) {
    HostOptions options;
    options.enterMoviesAnswer = -2020;
    Host host(options);
    auto enter = studio_test::EntryOf<records::EnterMoviesEntry>(host, "REALenterMovies");
    auto announce =
        studio_test::EntryOf<records::RegisterPluginVersionEntry>(host, "RegisterPluginVersion");
    EXPECT_FALSE(host.announcedLevel());
    EXPECT_EQ(enter(), -2020);
    EXPECT_EQ(enter(), -2020);
    announce(11);
    EXPECT_EQ(host.enterMoviesCalls(), 2);
    EXPECT_EQ(host.announcedLevel(), 11);
}

TEST(EntryLog, NamesTheEntriesCalledInOrderAndNotTheLookups) {
    HostOptions options;
    options.logEntryCalls = true;
    Host host(options);
    auto build = studio_test::EntryOf<records::BuildStringEntry>(host, "REALBuildString");
    auto unlock = studio_test::EntryOf<records::ReferenceEntry>(host, "REALUnlockString");
    auto load = studio_test::EntryOf<records::LoadGlobalMethodEntry>(host, "REALLoadGlobalMethod");
    auto lenB =
        reinterpret_cast<records::LenBMethod>(load(nullptr, "LenB( s as string ) as integer"));
    ASSERT_NE(lenB, nullptr);
    void* text = build("abc", 3);
    EXPECT_EQ(lenB(text), 3);
    unlock(text);
    EXPECT_EQ(host.EntryCalls(),
              (std::vector<std::string>{"REALLoadGlobalMethod", "REALBuildString", "LenB",
                                        "REALUnlockString"}));
    host.ClearEntryCalls();
    EXPECT_TRUE(host.EntryCalls().empty());
    unlock(build("d", 1));
    EXPECT_EQ(host.EntryCalls(), (std::vector<std::string>{"REALBuildString", "REALUnlockString"}));

    Host unlogged;
    studio_test::EntryOf<records::BuildStringEntry>(unlogged, "REALBuildString")("abc", 3);
    EXPECT_TRUE(unlogged.EntryCalls().empty()) << "only a host asked to keeps a log";
}

// Entries are bound to their host through the slot it holds while it lives.
TEST(HostSlots, EveryLiveHostHasEntriesOfItsOwnAndOneTooManyHasNone) {
    std::vector<std::unique_ptr<Host>> hosts;
    std::set<void*> resolvers;
    std::set<void*> buildStrings;
    for (std::size_t i = 0; i < kHostSlots; ++i) {
        hosts.push_back(std::make_unique<Host>());
        ASSERT_NE(hosts.back()->resolver(), nullptr) << "host " << i;
        resolvers.insert(reinterpret_cast<void*>(hosts.back()->resolver()));
        buildStrings.insert(hosts.back()->resolver()("REALBuildString"));
    }
    EXPECT_EQ(resolvers.size(), kHostSlots);
    EXPECT_EQ(buildStrings.size(), kHostSlots);

    // Each entry acts on its own host: a string built through host 5 is host 5's alone.
    auto build = studio_test::EntryOf<records::BuildStringEntry>(*hosts[5], "REALBuildString");
    auto* made = static_cast<String*>(build("abc", 3));
    EXPECT_EQ(hosts[5]->ReferenceCount(made), 1);
    EXPECT_EQ(hosts[4]->ReferenceCount(made), 0);
    EXPECT_EQ(hosts[6]->ReferenceCount(made), 0);
    hosts[5]->Release(made);

    Host extra;
    EXPECT_EQ(extra.resolver(), nullptr);
    ASSERT_EQ(extra.faults().size(), 1u);
    EXPECT_NE(extra.faults()[0].find("host slots"), std::string::npos) << extra.faults()[0];
    std::string error;
    EXPECT_FALSE(extra.Load(&error));
    EXPECT_NE(error.find("no entries"), std::string::npos) << error;

    // A host that dies gives its slot to the next one.
    hosts.erase(hosts.begin() + 3);
    Host next;
    EXPECT_NE(next.resolver(), nullptr);
    EXPECT_TRUE(next.faults().empty());
}

TEST(HostSlots, AnEntryOfAHostThatDiedDoesNothing) {
    void* buildAddress = nullptr;
    void* lockAddress = nullptr;
    {
        Host gone;
        buildAddress = gone.resolver()("REALBuildString");
        lockAddress = gone.resolver()("REALLockObject");
    }
    auto build = reinterpret_cast<records::BuildStringEntry>(buildAddress);
    auto lock = reinterpret_cast<records::ReferenceEntry>(lockAddress);
    EXPECT_EQ(build("abc", 3), nullptr);
    int notAnObject = 0;
    lock(&notAnObject);  // would record a fault on a live host; here nothing is left to act on
    EXPECT_EQ(notAnObject, 0);
}

}  // namespace
}  // namespace studio
