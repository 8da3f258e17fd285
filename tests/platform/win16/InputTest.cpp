/*
 * Checks that key state and beeps go through replaceable callbacks: each test installs its own, or
 * null, and puts back the one the setter returned, so later tests see the earlier state.
 */
#include "platform/win16/Input.h"
#include "platform/win16/Types.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace win16;

TEST(Input, NothingHeldWithoutProvider) {
  auto saved = SetKeyStateProvider(nullptr);
  for (int vk : {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LEFT, 0, 255}) {
    EXPECT_EQ(GetKeyState(vk), 0) << vk;
    EXPECT_FALSE(IsKeyDown(GetKeyState(vk)));
  }
  SetKeyStateProvider(saved);
}

TEST(Input, ProviderDecides) {
  // -128 sets the sign bit of the 16-bit state, which IsKeyDown looks at; the low bit alone, as in
  // 1, does not count as down.
  auto saved = SetKeyStateProvider([](int vk) -> int16_t { return vk == VK_CONTROL ? int16_t(-128) : 0; });
  EXPECT_TRUE(IsKeyDown(GetKeyState(VK_CONTROL)));
  EXPECT_FALSE(IsKeyDown(GetKeyState(VK_SHIFT)));
  EXPECT_FALSE(IsKeyDown(1));  // toggled only
  auto mine = SetKeyStateProvider(saved);
  EXPECT_TRUE(mine);
  EXPECT_EQ(GetKeyState(VK_CONTROL), 0);
}

TEST(Input, BeepIsObservable) {
  MessageBeep(0);  // no hook: nothing happens
  std::vector<unsigned> beeps;
  auto saved = SetMessageBeepHook([&](unsigned t) { beeps.push_back(t); });
  MessageBeep(0);
  MessageBeep(0x30);
  SetMessageBeepHook(saved);
  MessageBeep(0);
  EXPECT_EQ(beeps, (std::vector<unsigned>{0, 0x30}));
}

}  // namespace
