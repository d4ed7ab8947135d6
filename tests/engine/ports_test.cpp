#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/engine/base/movie_toolbox.h"
#include "platform/engine/quickdraw/ports.h"

namespace {

constexpr Rect kBounds = {0, 0, 240, 320};

// Two live ports, and no current port before or after each test.
class Ports : public ::testing::Test {
  protected:
    void SetUp() override {
        first_ = engine::RegisterPort(std::make_unique<engine::PortHolder>(kBounds));
        second_ = engine::RegisterPort(std::make_unique<engine::PortHolder>(kBounds));
    }
    void TearDown() override {
        MacSetPort(nullptr);
        engine::UnregisterPort(first_).reset();
        engine::UnregisterPort(second_).reset();
    }

    static GrafPtr CurrentPort() {
        GrafPtr port = reinterpret_cast<GrafPtr>(0x1);
        GetPort(&port);
        EXPECT_EQ(GetMoviesError(), noErr);
        return port;
    }

    CGrafPtr first_ = nullptr;
    CGrafPtr second_ = nullptr;
};

TEST_F(Ports, ThereIsNoCurrentPortUntilOneIsSet) {
    EXPECT_EQ(CurrentPort(), nullptr);
}

TEST_F(Ports, LivePortsAndNullBecomeCurrent) {
    MacSetPort(first_);
    EXPECT_EQ(GetMoviesError(), noErr);
    EXPECT_EQ(CurrentPort(), first_);
    MacSetPort(second_);
    EXPECT_EQ(CurrentPort(), second_);
    MacSetPort(nullptr);
    EXPECT_EQ(GetMoviesError(), noErr);
    EXPECT_EQ(CurrentPort(), nullptr);
}

TEST_F(Ports, PortsThatAreNotLiveAreRefusedAndTheCurrentOneStays) {
    CGrafPort imitation{};
    imitation.portRect = kBounds;
    std::unique_ptr<engine::PortHolder> unregistered = engine::UnregisterPort(second_);
    ASSERT_NE(unregistered, nullptr);
    CGrafPtr freed = engine::RegisterPort(std::make_unique<engine::PortHolder>(kBounds));
    engine::UnregisterPort(freed).reset();
    const std::vector<std::pair<const char*, GrafPtr>> notLive = {
        {"a record the engine did not make", &imitation},
        {"a port taken out of the live set", unregistered->Port()},
        {"a port whose record is freed", freed},
        {"an address inside a live port",
         reinterpret_cast<GrafPtr>(reinterpret_cast<char*>(first_) + 16)},
    };
    MacSetPort(first_);
    for (const auto& [what, port] : notLive) {
        SCOPED_TRACE(what);
        MacSetPort(port);
        EXPECT_EQ(GetMoviesError(), paramErr);
        EXPECT_EQ(CurrentPort(), first_);
    }
    second_ = engine::RegisterPort(std::move(unregistered));
}

TEST_F(Ports, UnregisteringTheCurrentPortLeavesNoCurrentPort) {
    MacSetPort(second_);
    std::unique_ptr<engine::PortHolder> holder = engine::UnregisterPort(second_);
    EXPECT_FALSE(engine::IsLivePort(second_));
    EXPECT_EQ(CurrentPort(), nullptr);
    second_ = engine::RegisterPort(std::move(holder));
    EXPECT_TRUE(engine::IsLivePort(second_));
}

TEST_F(Ports, GetPortWithNowhereToStoreIsRefused) {
    GetPort(nullptr);
    EXPECT_EQ(GetMoviesError(), paramErr);
}

TEST_F(Ports, APortRecordHasItsBoundsWhereQuickDrawKeepsThem) {
    Rect atOffset16;
    std::memcpy(&atOffset16, reinterpret_cast<const char*>(first_) + 16, sizeof atOffset16);
    EXPECT_EQ(atOffset16.bottom, kBounds.bottom);
    EXPECT_EQ(atOffset16.right, kBounds.right);
    EXPECT_EQ(first_->portVersion & 0xC000, 0xC000) << "marked as a colour port";
    EXPECT_EQ(first_->rgbBkColor.red, 0xFFFF);
    EXPECT_EQ(first_->rgbFgColor.red, 0);
}

}  // namespace
