// Process entry of the demo: hands the real command line to the program's entry routine.
#include <cstdlib>

#include "demo/win_main.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  use_utf8_command_line(argc, argv);
  const int code = win_main(argc, argv);
#if defined(__EMSCRIPTEN__)
  // In the browser a main that has waited for the page (unwound and resumed by Asyncify)
  // loses the value it returns: the code goes out through exit.
  std::exit(code);
#endif
  return code;
}
