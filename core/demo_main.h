// The demo itself, run by win_main once the window exists.
#pragma once

int demo_main(int argc, char** argv);
