// What differs between the operating systems the demo runs on, behind one small
// interface: where the running program's file lies, where per-user settings are kept,
// making folders, setting an environment variable and the console. Each system has its
// own implementation file beside this one (system_posix.cpp for Linux); callers never
// test the system themselves. Main thread; nothing here raises fatal errors.
#pragma once

#include <string>

// The folder that holds the running executable, without a trailing separator; empty
// when the system cannot tell.
std::string executable_folder();

// The per-user folder for tarnfield's settings ($XDG_CONFIG_HOME/tarnfield, else
// ~/.config/tarnfield on Linux), without a trailing separator; empty when the user has
// none. The folder is not created here.
std::string user_settings_folder();

// Creates a folder and every missing parent (existing ones are fine). False when one
// cannot be made.
bool make_folders(const std::string& path);

// Sets an environment variable for this process (overwriting it).
void set_environment(const char* name, const char* value);

// Drops keystrokes typed at the console while the demo ran, so they do not reach the
// shell afterwards. Does nothing when standard input is not a terminal.
void flush_console_input();
