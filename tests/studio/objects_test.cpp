#include <gtest/gtest.h>

#include <string>

#include "platform/studio/host.h"
#include "studio_support.h"

namespace studio {
namespace {

using studio_test::EntryOf;

// ---- Making objects

TEST(NewInstance, MakesKnownClassesWhateverTheirCase) {
    Host host;
    auto make = EntryOf<records::NewInstanceEntry>(host, "PluginNewInstance");
    struct Case {
        const char* asked;
        const char* madeClass;
    };
    for (const Case& c : {Case{"UnsupportedOperationException", "UnsupportedOperationException"},
                          Case{"runtimeexception", "RuntimeException"}, Case{"MOVIE", "movie"},
                          Case{"FolderItem", "folderitem"}}) {
        SCOPED_TRACE(c.asked);
        auto* object = static_cast<Object*>(make(c.asked));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(host.ClassOf(object), c.madeClass);
        EXPECT_EQ(host.ReferenceCount(object), 1);
        host.Release(object);
    }
    EXPECT_EQ(make("NoSuchException"), nullptr);
    EXPECT_EQ(make(""), nullptr);
    EXPECT_TRUE(host.ledger().references.empty());
}

TEST(NewInstance, KnowsOnlyTheClassesItIsGiven) {
    HostOptions options;
    options.classes = {"OnlyThisException"};
    Host host(options);
    auto make = EntryOf<records::NewInstanceEntry>(host, "PluginNewInstance");
    EXPECT_EQ(make("RuntimeException"), nullptr);
    auto* object = static_cast<Object*>(make("onlythisexception"));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(host.ClassOf(object), "OnlyThisException");
    host.Release(object);
}

// ---- Properties

TEST(Properties, StringPropertyKeepsItsOwnReference) {
    Host host;
    auto make = EntryOf<records::NewInstanceEntry>(host, "PluginNewInstance");
    auto setString = EntryOf<records::SetPropValueStringEntry>(host, "REALSetPropValueString");
    auto setInt = EntryOf<records::SetPropValueIntEntry>(host, "REALSetPropValueInt");
    auto* exception = static_cast<Object*>(make("RuntimeException"));
    String* message = host.NewString("went wrong", kASCII);

    EXPECT_TRUE(setString(exception, "Message", message));
    EXPECT_EQ(host.ReferenceCount(message), 2);
    host.Release(message);
    EXPECT_EQ(host.StringProperty(exception, "message"), "went wrong");
    EXPECT_TRUE(setInt(exception, "errornumber", -5));
    EXPECT_EQ(host.IntegerProperty(exception, "ErrorNumber"), -5);

    // Replacing the message lets the old string go; nil empties it.
    EXPECT_TRUE(setString(exception, "Message", nullptr));
    EXPECT_EQ(host.ReferenceCount(message), 0);
    EXPECT_EQ(host.StringProperty(exception, "Message"), "");
    host.Release(exception);
    EXPECT_TRUE(host.ledger().references.empty()) << Describe(host.ledger());
    EXPECT_TRUE(host.faults().empty());
}

TEST(Properties, SettingTheSameStringAgainKeepsIt) {
    Host host;
    auto make = EntryOf<records::NewInstanceEntry>(host, "PluginNewInstance");
    auto setString = EntryOf<records::SetPropValueStringEntry>(host, "REALSetPropValueString");
    auto* exception = static_cast<Object*>(make("RuntimeException"));
    String* message = host.NewString("again", kASCII);
    setString(exception, "Message", message);
    host.Release(message);
    EXPECT_TRUE(setString(exception, "Message", message));
    EXPECT_EQ(host.StringProperty(exception, "Message"), "again");
    host.Release(exception);
    EXPECT_TRUE(host.faults().empty());
}

TEST(Properties, UnknownOrMistypedPropertiesAreRefused) {
    Host host;
    auto setString = EntryOf<records::SetPropValueStringEntry>(host, "REALSetPropValueString");
    auto setInt = EntryOf<records::SetPropValueIntEntry>(host, "REALSetPropValueInt");
    Object* exception = static_cast<Object*>(
        EntryOf<records::NewInstanceEntry>(host, "PluginNewInstance")("RuntimeException"));
    Object* movie = host.NewMovieObject(nullptr);
    String* text = host.NewString("x", kASCII);
    EXPECT_FALSE(setString(exception, "ErrorNumber", text));
    EXPECT_FALSE(setInt(exception, "Message", 1));
    EXPECT_FALSE(setInt(exception, "Reason", 1));
    EXPECT_FALSE(setString(movie, "Message", text));
    EXPECT_FALSE(setInt(nullptr, "ErrorNumber", 1));
    EXPECT_EQ(host.faults().size(), 5u);
    EXPECT_EQ(host.ReferenceCount(text), 1);
    host.Release(text);
    host.Release(movie);
    host.Release(exception);
}

// ---- Movies and folder items

TEST(MovieObjects, GetMovieMovieGivesTheMovieOrNull) {
    Host host;
    auto getMovie = EntryOf<records::GetMovieMovieEntry>(host, "getMovieMovie");
    Movie someMovie = reinterpret_cast<Movie>(0x1000);
    Object* withMovie = host.NewMovieObject(someMovie);
    Object* withoutMovie = host.NewMovieObject(nullptr);
    EXPECT_EQ(getMovie(withMovie), someMovie);
    EXPECT_EQ(host.MovieOf(withMovie), someMovie);
    EXPECT_EQ(getMovie(withoutMovie), nullptr);
    EXPECT_TRUE(host.faults().empty());

    Object* folder = host.NewFolderItem("/tmp");
    EXPECT_EQ(getMovie(folder), nullptr);
    EXPECT_EQ(getMovie(nullptr), nullptr);
    EXPECT_EQ(host.faults().size(), 2u);
    for (Object* object : {withMovie, withoutMovie, folder}) {
        host.Release(object);
    }
}

TEST(FolderItems, PathComesAsANewUtf8String) {
    Host host;
    auto path = EntryOf<records::PathFromFolderItemEntry>(host, "REALpathFromFolderItem");
    Object* folder = host.NewFolderItem("/tmp/caf\xC3\xA9.mov");
    auto* text = static_cast<String*>(path(folder));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(host.Bytes(text), "/tmp/caf\xC3\xA9.mov");
    EXPECT_EQ(host.EncodingOf(text), kUTF8);
    EXPECT_EQ(host.ReferenceCount(text), 1);
    host.Release(text);

    Object* movie = host.NewMovieObject(nullptr);
    EXPECT_EQ(path(movie), nullptr);
    EXPECT_EQ(path(nullptr), nullptr);
    EXPECT_EQ(host.faults().size(), 2u);
    host.Release(movie);
    host.Release(folder);
}

// ---- References and misuse

TEST(ObjectReferences, LedgerNamesObjectsAndFollowsTheirCounts) {
    Host host;
    auto lock = EntryOf<records::ReferenceEntry>(host, "REALLockObject");
    auto unlock = EntryOf<records::ReferenceEntry>(host, "REALUnlockObject");
    Object* movie = host.NewMovieObject(nullptr);
    Object* graphics = host.NewGraphics();
    Ledger before = host.ledger();
    EXPECT_EQ(before.references.at("object 1 (movie)"), 1) << Describe(before);
    EXPECT_EQ(before.references.at("object 2 (graphics)"), 1) << Describe(before);

    lock(movie);
    host.Lock(movie);
    EXPECT_EQ(host.ReferenceCount(movie), 3);
    unlock(movie);
    unlock(movie);
    EXPECT_EQ(host.ledger(), before);

    unlock(graphics);
    EXPECT_FALSE(host.IsLive(graphics));
    EXPECT_EQ(host.ledger().references.count("object 2 (graphics)"), 0u);
    unlock(graphics);  // dead now
    ASSERT_EQ(host.faults().size(), 1u);
    EXPECT_NE(host.faults()[0].find("already destroyed"), std::string::npos) << host.faults()[0];

    int stranger = 0;
    lock(&stranger);
    EXPECT_EQ(host.faults().size(), 2u);
    lock(nullptr);
    unlock(nullptr);
    EXPECT_EQ(host.faults().size(), 2u);
    host.Release(movie);
    EXPECT_TRUE(host.ledger().references.empty());
}

TEST(ObjectReferences, HostsDoNotKnowEachOthersReferences) {
    Host first;
    Host second;
    Object* movie = first.NewMovieObject(nullptr);
    EntryOf<records::ReferenceEntry>(second, "REALLockObject")(movie);
    EXPECT_EQ(second.faults().size(), 1u);
    EXPECT_EQ(first.ReferenceCount(movie), 1);
    first.Release(movie);
}

// ---- Exceptions

TEST(RaisedExceptions, SnapshotKeepsClassMessageAndNumberButNoReference) {
    Host host;
    auto make = EntryOf<records::NewInstanceEntry>(host, "PluginNewInstance");
    auto setString = EntryOf<records::SetPropValueStringEntry>(host, "REALSetPropValueString");
    auto setInt = EntryOf<records::SetPropValueIntEntry>(host, "REALSetPropValueInt");
    auto raise = EntryOf<records::RaiseExceptionEntry>(host, "RuntimeRaiseException");
    auto unlockObject = EntryOf<records::ReferenceEntry>(host, "REALUnlockObject");
    Ledger before = host.ledger();

    // As a plugin raises: make, fill, raise, then let go of everything it made.
    String* message = host.NewString("caf\xE9 ferm\xE9", kWindowsLatin1);
    void* exception = make("UnsupportedOperationException");
    setString(exception, "Message", message);
    setInt(exception, "ErrorNumber", 42);
    raise(exception);
    unlockObject(exception);
    host.Release(message);

    ASSERT_EQ(host.raised().size(), 1u);
    EXPECT_EQ(host.raised()[0].className, "UnsupportedOperationException");
    EXPECT_EQ(host.raised()[0].message, "caf\xC3\xA9 ferm\xC3\xA9");
    EXPECT_EQ(host.raised()[0].errorNumber, 42);
    EXPECT_EQ(host.ledger(), before) << Describe(host.ledger());
    EXPECT_TRUE(host.faults().empty());

    host.ClearRaised();
    EXPECT_TRUE(host.raised().empty());
}

TEST(RaisedExceptions, AnUnfilledExceptionHasAnEmptyMessageAndNumberZero) {
    Host host;
    void* exception =
        EntryOf<records::NewInstanceEntry>(host, "PluginNewInstance")("RuntimeException");
    EntryOf<records::RaiseExceptionEntry>(host, "RuntimeRaiseException")(exception);
    EntryOf<records::RaiseExceptionEntry>(host, "RuntimeRaiseException")(nullptr);
    ASSERT_EQ(host.raised().size(), 1u);
    EXPECT_EQ(host.raised()[0].className, "RuntimeException");
    EXPECT_EQ(host.raised()[0].message, "");
    EXPECT_EQ(host.raised()[0].errorNumber, 0);
    EXPECT_EQ(host.faults().size(), 1u);  // raising nil
    host.Release(static_cast<Object*>(exception));
}

}  // namespace
}  // namespace studio
