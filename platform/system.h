// What differs between the operating systems the demo runs on, behind one small
// interface: where the running program's file lies, where per-user settings are kept,
// making folders, reading and replacing small files safely, how many processors the
// process may use, setting an environment variable and the console. Each system has its
// own implementation file beside this one (system_posix.cpp for Linux); callers never
// test the system themselves. Main thread; nothing here raises fatal errors.
#pragma once

#include <cstddef>
#include <string>

// The folder that holds the running executable, without a trailing separator; empty
// when the system cannot tell.
std::string executable_folder();

// The per-user folder for tarnfield's settings ($XDG_CONFIG_HOME/tarnfield, else
// ~/.config/tarnfield on Linux), without a trailing separator; empty when the user has
// none. The folder is not created here.
std::string user_settings_folder();

// Creates a folder and every missing parent (existing ones are fine). False (errno says
// why) when one cannot be made or something other than a folder is in the way.
bool make_folders(const std::string& path);

// Reads a regular file of at most limit bytes into text. false for anything else: no
// such file, a folder, a device or a pipe (never opened in a way that could wait), or a
// longer file; text is then left empty.
bool read_small_file(const std::string& path, std::size_t limit, std::string& text);

// Replaces the file at path with the bytes, whole or not at all: they go into a new file
// beside it, which is renamed over path only once everything was written and flushed to
// the disk. On any failure the new file is removed and what path named is untouched.
// Refuses a path that names something other than a regular file (a device such as
// /dev/full, a folder, a pipe); a symbolic link keeps pointing where it did and the file
// it points to is the one replaced. A new file gets the usual permissions, a replaced
// one keeps its own. false with the reason (naming the path) in error.
bool replace_file(const std::string& path, const void* bytes, std::size_t size, std::string& error);

// Processors this process may run on (its affinity mask, so taskset and container limits
// count); at least 1.
int usable_processor_count();

// Sets an environment variable for this process (overwriting it).
void set_environment(const char* name, const char* value);

// Drops keystrokes typed at the console while the demo ran, so they do not reach the
// shell afterwards. Does nothing when standard input is not a terminal.
void flush_console_input();
