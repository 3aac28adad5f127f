// Picture conversion shared between the calling thread and helper threads that live
// for the window's lifetime. The drawing stays on the calling thread; only the
// conversion into the output (at full screen 4.9 MB of 32-bit pixels per frame, most of
// its cost the stores into memory the display server last read) is spread. Main thread
// only.
#pragma once

#include "platform/picture_convert.h"

// Converts as job.convert(0, job.bands()) would, and returns when every band is written.
// Bands are taken in small runs by the caller and by helpers as they come; a helper that
// wakes late finds the work done, so the caller never waits for a helper to start, only
// for runs a helper has begun. Starts the helpers on first use; with one processor the
// caller converts alone.
void convert_picture_shared(const picture_conversion& job);

// Caps the number of helper threads (at most 2, fewer on a machine with fewer than three
// processors; 0: the caller converts alone). Stops the running helpers.
void set_convert_helper_limit(int helpers);
// Number of helper threads convert_picture_shared uses (or will once started).
int convert_helper_count();

// Ends the helper threads and waits for them (safe when none run); the next shared
// conversion starts them again.
void stop_convert_helpers();
