// Process entry of the demo: hands the real command line to the program's entry routine.
#include "demo/win_main.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  use_utf8_command_line(argc, argv);
  return win_main(argc, argv);
}
