#include "framework/bridge/ordered_gate.h"

#include <gtest/gtest.h>

#include <string>

namespace teskan::framework {
namespace {

TEST(OrderedGate, CallsGoOnInTheOrderTheyCameWhateverOrderTheyBecomeWhole) {
    OrderedGate gate;
    std::string ran;
    gate.pass([&] { ran += 'a'; });
    EXPECT_EQ(ran, "a"); // nothing before it: at once

    OrderedGate::Place b = gate.reserve();
    gate.pass([&] { ran += 'c'; }, 10);
    OrderedGate::Place d = gate.reserve();
    gate.pass([&] { ran += 'e'; }, 5);
    EXPECT_EQ(ran, "a");
    EXPECT_EQ(gate.waiting_weight(), 15u);

    gate.fill(
        d, [&] { ran += 'd'; }, 7); // whole, but b is still on its way
    EXPECT_EQ(ran, "a");
    gate.fill(b, [&] { ran += 'b'; });
    EXPECT_EQ(ran, "abcde");
    EXPECT_TRUE(gate.empty());
    EXPECT_EQ(gate.waiting_weight(), 0u);
}

TEST(OrderedGate, AGivenUpCallLetsTheCallsBehindItGoOn) {
    OrderedGate gate;
    std::string ran;
    OrderedGate::Place stuck = gate.reserve();
    OrderedGate::Place later = gate.reserve();
    gate.pass([&] { ran += 'x'; });
    gate.drop(later); // a place behind the head: only it goes
    EXPECT_EQ(ran, "");
    gate.drop(stuck);
    EXPECT_EQ(ran, "x");
    gate.drop(stuck); // twice, or a place filled already: nothing happens
    gate.fill(stuck, [&] { ran += '!'; });
    EXPECT_EQ(ran, "x");
    EXPECT_TRUE(gate.empty());
}

TEST(OrderedGate, AStepThatPassesAnotherCallRunsItAfterItselfInOrder) {
    OrderedGate gate;
    std::string ran;
    OrderedGate::Place first = gate.reserve();
    gate.pass([&] { ran += 'b'; });
    gate.fill(first, [&] {
        ran += 'a';
        gate.pass([&] { ran += 'c'; }); // arrives while the line runs: behind b
    });
    EXPECT_EQ(ran, "abc");
}

} // namespace
} // namespace teskan::framework
