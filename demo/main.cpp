// Process entry of the demo: hands the real command line to the program's entry routine.
#include "demo/win_main.h"

int main(int argc, char** argv) { return win_main(argc, argv); }
