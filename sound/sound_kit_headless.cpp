// The headless back end's output: no device and no thread. The host (a test, the
// offline capture) mixes by calling sound_render_frames in step with its own clock,
// so syncs are reported exactly where the rendered frames pass them.
#include "sound/sound_output.h"

namespace {

bool on_demand_open(int, int, int, const std::string&, std::string&) { return true; }
bool on_demand_start(std::string&) { return true; }
void on_demand_stop() {}
void on_demand_close() {}

}  // namespace

const sound_output sound_output_on_demand = {"on demand", on_demand_open, on_demand_start, on_demand_stop,
                                             on_demand_close, nullptr};
