// Process entry of the demo: hands the real command line to the program's entry routine.
#include <cstdlib>

#include "demo/win_main.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  connect_console_output();
  // exit, not return: in the browser build a main that has waited for the page (and so
  // was unwound and resumed by Asyncify) loses the value it returns.
  std::exit(win_main(argc, argv));
}
