/*
 * Checks how LaneAdmission admits calls under a byte budget and a limit on open calls. enter
 * either opens a call at once or puts it in line. leave frees the call's share and returns the ids
 * that then open, in the order they came.
 */
#include "framework/bridge/lane_admission.h"

#include <gtest/gtest.h>

#include <vector>

namespace teskan::framework {
namespace {

using Ids = std::vector<LaneAdmission::Id>;
constexpr std::size_t MiB = 1u << 20;

TEST(LaneAdmission, CallsAreLetInInOrderWhileTheyFitTheBudget) {
    LaneAdmission lane({96 * MiB, 16});
    EXPECT_TRUE(lane.enter(1, 40 * MiB));
    EXPECT_TRUE(lane.enter(2, 40 * MiB));
    EXPECT_FALSE(lane.enter(3, 40 * MiB)); // 120 MiB would not fit
    EXPECT_FALSE(lane.enter(4, 1 * MiB));  // fits, but does not overtake 3
    EXPECT_EQ(lane.open_bytes(), 80 * MiB);
    EXPECT_EQ(lane.waiting_calls(), 2u);

    // Freeing 1's 40 MiB leaves 40 + 40 + 1 = 81 MiB, which fits the 96 MiB budget, so 3 and then
    // 4 open together.
    EXPECT_EQ(lane.leave(1), (Ids{3, 4}));
    EXPECT_EQ(lane.open_bytes(), 81 * MiB);
    EXPECT_EQ(lane.leave(7), Ids{}); // unknown
    EXPECT_EQ(lane.leave(2), Ids{});
    EXPECT_EQ(lane.leave(3), Ids{});
    EXPECT_EQ(lane.leave(4), Ids{});
    EXPECT_EQ(lane.open_calls(), 0u);
}

TEST(LaneAdmission, ACallLargerThanTheBudgetGoesAloneWhenNothingIsOpen) {
    LaneAdmission lane({8 * MiB, 16});
    EXPECT_TRUE(lane.enter(1, 1 * MiB));
    EXPECT_FALSE(lane.enter(2, 40 * MiB));
    EXPECT_EQ(lane.leave(1), Ids{2});
    // 2 went in alone although it was over budget; 3 waits because 40 + 1 MiB exceeds 8.
    EXPECT_FALSE(lane.enter(3, 1 * MiB));
    EXPECT_EQ(lane.leave(2), Ids{3});
}

TEST(LaneAdmission, FewEnoughCallsAreOpenWhateverTheirSize) {
    LaneAdmission lane({96 * MiB, 2});
    EXPECT_TRUE(lane.enter(1, 64 * 1024));
    EXPECT_TRUE(lane.enter(2, 64 * 1024));
    EXPECT_FALSE(lane.enter(3, 64 * 1024));
    // Leaving while still waiting takes the call out of the line and opens nobody.
    EXPECT_EQ(lane.leave(3), Ids{}); // gave up while waiting
    EXPECT_EQ(lane.waiting_calls(), 0u);
    EXPECT_FALSE(lane.enter(4, 64 * 1024));
    EXPECT_EQ(lane.leave(2), Ids{4});
}

} // namespace
} // namespace teskan::framework
