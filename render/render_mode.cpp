// The eight render modes. Kept apart from the registry so that code which only names
// a mode (every object starts with render_nothing) does not pull in the raster routines.
#include "render/render_mode.h"

//                                  name                    tr pr fn vn iz pu en nc
render_mode render_nothing       = {"render_nothing",       0, 0, 0, 0, 0, 0, 0, 0};
render_mode render_wire          = {"render_wire",          1, 1, 0, 0, 0, 0, 0, 1};
render_mode render_flat          = {"render_flat",          1, 1, 0, 0, 0, 0, 0, 0};
render_mode render_tex           = {"render_tex",           1, 1, 0, 0, 0, 0, 0, 0};
render_mode render_tex_persp     = {"render_tex_persp",     1, 1, 0, 0, 1, 1, 0, 0};
render_mode render_tex_add       = {"render_tex_add",       1, 1, 0, 0, 0, 0, 0, 1};
render_mode render_tex_add_persp = {"render_tex_add_persp", 1, 1, 0, 0, 1, 1, 0, 1};
render_mode render_env           = {"render_env",           1, 1, 0, 1, 0, 0, 1, 0};
