#include "framework/state_map.h"

#include "base/mutex.h"

#include <gtest/gtest.h>

namespace teskan::framework {
namespace {

struct Counter {
    int value = 0;
};
struct Name {
    std::string text;
};

TEST(StateMap, OneObjectPerTypeFoundByType) {
    StateMap states;
    states.emplace<Counter>(Counter{7});
    states.emplace<Mutex<Name>>(Name{"x"}); // a type that cannot move is built in place
    ASSERT_NE(states.get<Counter>(), nullptr);
    EXPECT_EQ(states.get<Counter>()->value, 7);
    EXPECT_EQ(states.get<Mutex<Name>>()->lock()->text, "x");
    EXPECT_EQ(states.get<Name>(), nullptr);
    // The same object every time: state is shared, not copied.
    states.get<Counter>()->value = 8;
    EXPECT_EQ(states.get<Counter>()->value, 8);
}

TEST(StateMap, SecondObjectOfATypePanicsAndKeepsTheFirst) {
    StateMap states;
    states.emplace<Counter>(Counter{1});
    EXPECT_THROW(states.emplace<Counter>(Counter{2}), Panic);
    EXPECT_EQ(states.get<Counter>()->value, 1);
}

} // namespace
} // namespace teskan::framework
