// Temporary entry until the window layer lands: runs the option parser only.
#include "core/win_main.h"

#include "core/fatal.h"
#include "core/options.h"

int win_main(int argc, char** argv) {
  parse_options(argc, argv, option_table);
  engine_init();
  engine_exit();
  return 0;
}
