#include <gtest/gtest.h>

#include <set>
#include <string>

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

}  // namespace
}  // namespace studio
