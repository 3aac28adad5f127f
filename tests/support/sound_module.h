// A small XM module for the sound tests, written with the engine's XM writer: four
// channels (notes on 0, sync cells on 1..3), orders 0 1 2 1 with restart position 1,
// rows with several sync cells, and a pattern loop (E60 at row 0, E62 at row 2 of
// pattern 0, so rows 0..2 play three times). Speed 3, 250 BPM: 30 ms a row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct expected_sync {
  int value, order, row;
  bool operator==(const expected_sync&) const = default;
};

std::vector<std::uint8_t> sound_test_module_bytes();
// Writes the module into a fresh temporary file and returns its path.
std::string write_sound_test_module();
// The syncs one pass over the orders from first_order to the song's end reports, in order.
std::vector<expected_sync> sound_test_module_pass(int first_order);
// Rows one pass from first_order to the song's end plays (30 ms, 1323 frames at 44100 Hz each).
int sound_test_module_rows(int first_order);
