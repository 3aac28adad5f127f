/*
 * Checks the scene table and the title's band values against figures written out by hand. The
 * timeline tests compare names, windows and lookups, then the separate loading order. The title
 * tests call title_band_value for 200 rows at fixed times, with no set-up beforehand.
 */
#include <gtest/gtest.h>

#include "demo/timeline.h"
#include "scenes/title.h"

namespace {

TEST(timeline_test, windows_follow_one_another_up_to_0x3200) {
  struct { const char* name; std::int32_t start, end; } windows[] = {
      {"title", 0, 0x120},        {"hall", 0x120, 0x400},     {"pylons", 0x400, 0x600}, {"globe", 0x600, 0x800},
      {"mask", 0x800, 0xA00},     {"credits", 0xA00, 0xC00},  {"station", 0xC00, 0xF00}, {"goo", 0xF00, 0x1000},
      {"ring", 0x1000, 0x1200},   {"finale", 0x1200, 0x3200},
  };
  // The index serves both tables, so windows needs a row for every scene, in the same order.
  for (int i = 0; i < demo_scene_count; ++i) {
    EXPECT_STREQ(demo_scenes[i].name, windows[i].name);
    EXPECT_EQ(demo_window_start(i), windows[i].start) << windows[i].name;
    EXPECT_EQ(demo_window_end(i), windows[i].end) << windows[i].name;
    EXPECT_EQ(find_demo_scene(windows[i].name), i);
    EXPECT_EQ(demo_scene_at(windows[i].start), i);
    // Windows are half-open: 0x11F is still title, while 0x120 is already hall.
    EXPECT_EQ(demo_scene_at(windows[i].end - 1), i);
  }
  // Lookup by name ignores case.
  EXPECT_EQ(find_demo_scene("GLOBE"), 3);
  EXPECT_EQ(find_demo_scene("nowhere"), -1);
  // Times past the last window stay with the last scene.
  EXPECT_EQ(demo_scene_at(0x5000), demo_scene_count - 1);
}

TEST(timeline_test, loaders_run_in_their_own_order) {
  const char* expected[] = {"title", "hall", "globe", "credits", "pylons", "goo", "finale", "ring", "station", "mask"};
  // Each load slot holds a scene index: slot 2 holds 3, globe.
  for (int i = 0; i < demo_scene_count; ++i) EXPECT_STREQ(demo_scenes[demo_load_order[i]].name, expected[i]);
}

TEST(title_test, bands_at_full_strength_at_the_start) {
  // At T = 0 the values are 288 + 46 +- 199: never below 135 and mostly limited to 255.
  int full = 0;
  for (int row = 0; row < 200; ++row) {
    std::uint8_t value = title_band_value(row, 0);
    EXPECT_GE(value, 135) << row;
    // A row reaches 255 once its sine sum is at least -79, since 334 - 79 = 255.
    full += value == 255;
  }
  EXPECT_GT(full, 140);
}

TEST(title_test, bands_fade_to_white) {
  // At T = 900, F' = 0: rows whose sine sum is below -45 are 0, others weak.
  int zero = 0, weak = 0;
  for (int row = 0; row < 200; ++row) {
    std::uint8_t value = title_band_value(row, 900);
    zero += value == 0;
    weak += value > 0 && value < 255;
    EXPECT_LE(value, 46 + 199) << row;
  }
  EXPECT_GT(zero, 0);
  EXPECT_GT(weak, 0);
  // Once F' + 46 + 199 < 1 every row is white.
  for (int row = 0; row < 200; ++row) EXPECT_EQ(title_band_value(row, 1700), 0) << row;
}

}  // namespace
