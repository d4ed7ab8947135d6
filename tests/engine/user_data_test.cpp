#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/model_test_support.h"
#include "platform/engine/model/movies.h"

namespace {

using engine_test::MakeMovie;
using model_test::HandleOf;
using model_test::OwnedHandle;

constexpr OSType kFirst = engine::FourCC("abcd");
constexpr OSType kSecond = engine::FourCC("wxyz");
constexpr OSType kAbsent = engine::FourCC("none");

// A movie whose user data holds, in order: abcd "one", wxyz "other", abcd "two".
class UserDataItems : public testing::Test {
  protected:
    void SetUp() override {
        userData_ = GetMovieUserData(movie_.get());
        ASSERT_NE(userData_, nullptr);
        for (const auto& [type, text] : std::vector<std::pair<OSType, std::string>>{
                 {kFirst, "one"}, {kSecond, "other"}, {kFirst, "two"}}) {
            OwnedHandle data = HandleOf(text);
            ASSERT_EQ(AddUserData(userData_, data.get(), type), noErr);
        }
        engine::FindLiveMovie(movie_.get())->changed = false;
    }
    bool Changed() const { return engine::FindLiveMovie(movie_.get())->changed; }

    engine_test::OwnedMovie movie_ = MakeMovie();
    UserData userData_ = nullptr;
};

TEST_F(UserDataItems, GetUserDataItemCountsFromOneWithZeroAsTheFirst) {
    struct Case {
        OSType type;
        int32_t index;
        int32_t size;
        OSErr error;
        std::string bytes;  // the buffer afterwards, which starts as "########"
    };
    const Case cases[] = {
        {kFirst, 1, 3, noErr, "one#####"},
        {kFirst, 0, 3, noErr, "one#####"},
        {kFirst, 2, 3, noErr, "two#####"},
        {kSecond, 1, 5, noErr, "other###"},
        {kFirst, 1, 2, noErr, "on######"},  // a smaller buffer takes what fits
        {kFirst, 1, 8, noErr, "one#####"},  // a larger one takes the item
        {kFirst, 1, 0, noErr, "########"},
        {kFirst, 3, 3, userDataItemNotFound, "########"},
        {kFirst, -1, 3, userDataItemNotFound, "########"},
        {kAbsent, 1, 3, userDataItemNotFound, "########"},
        {kAbsent, 0, 3, userDataItemNotFound, "########"},
        {kFirst, 1, -1, paramErr, "########"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " size " + std::to_string(c.size));
        std::string buffer(8, '#');
        EXPECT_EQ(GetUserDataItem(userData_, buffer.data(), c.size, c.type, c.index), c.error);
        EXPECT_EQ(GetMoviesError(), c.error);
        EXPECT_EQ(buffer, c.bytes);
    }
    EXPECT_FALSE(Changed()) << "reading changes nothing";
}

TEST_F(UserDataItems, SetUserDataItemReplacesAndCreatesTheFirstWhenMissing) {
    struct Case {
        const char* what;
        OSType type;
        int32_t index;
        std::string bytes;
        OSErr error;
        // Then the items of `type` in order.
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {"index 0 replaces the first", kFirst, 0, "ONE", noErr, {"ONE", "two"}},
        {"index 1 replaces the first", kFirst, 1, "uno", noErr, {"uno", "two"}},
        {"index 2 replaces the second", kFirst, 2, "zwei", noErr, {"uno", "zwei"}},
        {"an index past the items is refused",
         kFirst,
         3,
         "drei",
         userDataItemNotFound,
         {"uno", "zwei"}},
        {"index 1 of a missing type creates it", kAbsent, 1, "new", noErr, {"new"}},
        {"index 0 finds the one created", kAbsent, 0, "newer", noErr, {"newer"}},
        {"index 2 of a type with one is refused", kAbsent, 2, "x", userDataItemNotFound, {"newer"}},
        {"a negative index is refused", kSecond, -1, "x", paramErr, {"other"}},
        {"an empty item", kSecond, 1, "", noErr, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine::FindLiveMovie(movie_.get())->changed = false;
        std::string bytes = c.bytes;
        EXPECT_EQ(SetUserDataItem(userData_, bytes.data(), static_cast<int32_t>(bytes.size()),
                                  c.type, c.index),
                  c.error);
        EXPECT_EQ(Changed(), c.error == noErr);
        std::vector<std::string> items;
        for (int16_t index = 1; index <= CountUserDataType(userData_, c.type); ++index) {
            OwnedHandle item = HandleOf("", 0);
            ASSERT_EQ(GetUserData(userData_, item.get(), c.type, index), noErr);
            items.push_back(model_test::HandleText(item.get()));
        }
        EXPECT_EQ(items, c.items);
    }
}

TEST_F(UserDataItems, RemoveUserDataCountsFromOneAndLaterItemsMoveUp) {
    EXPECT_EQ(RemoveUserData(userData_, kFirst, 0), userDataItemNotFound);
    EXPECT_EQ(RemoveUserData(userData_, kFirst, 3), userDataItemNotFound);
    EXPECT_EQ(RemoveUserData(userData_, kAbsent, 1), userDataItemNotFound);
    EXPECT_FALSE(Changed());
    EXPECT_EQ(CountUserDataType(userData_, kFirst), 2);
    EXPECT_EQ(RemoveUserData(userData_, kFirst, 1), noErr);
    EXPECT_TRUE(Changed());
    EXPECT_EQ(CountUserDataType(userData_, kFirst), 1);
    std::string buffer(3, '#');
    EXPECT_EQ(GetUserDataItem(userData_, buffer.data(), 3, kFirst, 1), noErr);
    EXPECT_EQ(buffer, "two");
    EXPECT_EQ(CountUserDataType(userData_, kSecond), 1);
}

TEST_F(UserDataItems, GetNextUserDataTypeWalksTheTypesInTheOrderTheyFirstAppear) {
    std::vector<OSType> types;
    for (OSType type = GetNextUserDataType(userData_, 0); type != 0;
         type = GetNextUserDataType(userData_, type)) {
        types.push_back(type);
        ASSERT_LT(types.size(), 10u);
    }
    EXPECT_EQ(types, (std::vector<OSType>{kFirst, kSecond}));
    EXPECT_EQ(GetNextUserDataType(userData_, kAbsent), 0u);
}

TEST_F(UserDataItems, GetUserDataResizesTheHandleToTheItem) {
    OwnedHandle item = HandleOf("a much longer text than the item");
    ASSERT_EQ(GetUserData(userData_, item.get(), kSecond, 0), noErr);
    EXPECT_EQ(model_test::HandleText(item.get()), "other");
    EXPECT_EQ(GetUserData(userData_, item.get(), kAbsent, 1), userDataItemNotFound);
    EXPECT_EQ(model_test::HandleText(item.get()), "other");
    EXPECT_EQ(GetUserData(userData_, nullptr, kSecond, 1), nilHandleErr);
}

TEST_F(UserDataItems, EachTrackHasUserDataOfItsOwnThatChangesTheMovie) {
    Track track = NewMovieTrack(movie_.get(), 0, 0, 0);
    UserData trackData = GetTrackUserData(track);
    ASSERT_NE(trackData, nullptr);
    EXPECT_NE(trackData, userData_);
    EXPECT_EQ(CountUserDataType(trackData, kFirst), 0);
    engine::FindLiveMovie(movie_.get())->changed = false;
    std::string name = "track";
    EXPECT_EQ(SetUserDataItem(trackData, name.data(), 5, kFirst, 1), noErr);
    EXPECT_TRUE(Changed());
    EXPECT_EQ(CountUserDataType(trackData, kFirst), 1);
    EXPECT_EQ(CountUserDataType(userData_, kFirst), 2);
    EXPECT_EQ(GetMovieUserData(movie_.get()), userData_) << "the same list each time";
}

TEST_F(UserDataItems, UserDataThatIsNotLiveIsRefused) {
    char imitation[64] = {};
    const UserData notLive[] = {nullptr, reinterpret_cast<UserData>(imitation),
                                reinterpret_cast<UserData>(movie_.get())};
    for (const UserData userData : notLive) {
        std::string buffer = "abc";
        EXPECT_EQ(GetUserDataItem(userData, buffer.data(), 3, kFirst, 1), paramErr);
        EXPECT_EQ(SetUserDataItem(userData, buffer.data(), 3, kFirst, 1), paramErr);
        EXPECT_EQ(CountUserDataType(userData, kFirst), 0);
        EXPECT_EQ(GetMoviesError(), paramErr);
        EXPECT_EQ(RemoveUserData(userData, kFirst, 1), paramErr);
        EXPECT_EQ(GetNextUserDataType(userData, 0), 0u);
    }
    EXPECT_EQ(CountUserDataType(userData_, kFirst), 2);
}

}  // namespace
