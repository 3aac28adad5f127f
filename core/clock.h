// The clock: hundredths of a second as a double, from a monotonic millisecond counter
// taken as unsigned 32 bits (it wraps after about 49.7 days; nothing compensates). The
// system's counter starts with the program (its first reading is 0), so nothing drawn
// depends on the machine's uptime.
// Any thread may call get_time.
#pragma once

#include <cstdint>

double get_time();

// Where the milliseconds come from. The default is the system's monotonic clock counted
// from its first reading (system_milliseconds); the headless platform installs a
// virtual clock. nullptr restores the default.
using millisecond_source = std::uint32_t (*)();
void set_clock_source(millisecond_source source);
// The source installed now (nullptr: the default).
millisecond_source clock_source_in_use();
std::uint32_t system_milliseconds();

// get_time() when the demo's music started; read by the first scene.
extern double demo_start_time;
