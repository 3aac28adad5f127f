// The program's entry routine: creates the window and runs demo_main.
#pragma once

int win_main(int argc, char** argv);
