// What differs between the operating systems the demo runs on, behind one small
// interface: where the running program's file lies, where per-user settings are kept,
// making folders, reading and replacing small files safely, how many processors the
// process may use, setting an environment variable and the console, and for the tools and
// the conversion helpers a stream over memory, waits on a word, the process's figures and
// starting programs. Each system has its own implementation file beside this one
// (system_posix.cpp for Linux and the browser, system_windows.cpp for Windows); callers
// never test the system themselves. Main thread, except the waits on a word, which any thread may use;
// nothing here raises fatal errors.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Text in the program is UTF-8 throughout, file names included: the command line, the
// folders below, messages. Where the system's own calls take another encoding (Windows'
// narrow calls use the ANSI code page, which cannot spell most names), the Windows form
// goes through the wide calls, so any name round-trips.

// Makes the command line UTF-8 (on Windows argc and argv are replaced by the wide command
// line's arguments in UTF-8; the strings live until the process ends) and lets a console
// show UTF-8 output. Call first thing in main.
void use_utf8_command_line(int& argc, char**& argv);

// std::fopen for a UTF-8 file name.
std::FILE* open_file(const std::string& path, const char* mode);

// A filesystem path for a UTF-8 file name, and a path's UTF-8 text (in the system's own
// form: backslashes on Windows).
std::filesystem::path file_path(const std::string& path);
std::string path_text(const std::filesystem::path& path);

// The current folder (UTF-8, the system's form); empty when it cannot be told.
std::string current_folder();

// The folder that holds the running executable, without a trailing separator; empty
// when the system cannot tell.
std::string executable_folder();

// The per-user folder for tarnfield's settings ($XDG_CONFIG_HOME/tarnfield, else
// ~/.config/tarnfield on Linux; tarnfield in the user's application-data folder on
// Windows), without a trailing separator; empty when the user has none. The folder is
// not created here, except in the browser, where it is made and backed by the
// browser's persistent storage (a reload finds the files written there again).
std::string user_settings_folder();

// Creates a folder and every missing parent (existing ones are fine). False (errno says
// why) when one cannot be made or something other than a folder is in the way.
bool make_folders(const std::string& path);

// Reads a regular file of at most limit bytes into text. false for anything else: no
// such file, a folder, a device or a pipe (never opened in a way that could wait), or a
// longer file; text is then left empty.
bool read_small_file(const std::string& path, std::size_t limit, std::string& text);

// Opens a file for reading in binary mode, as fopen(path, "rb") does, only when it is a
// regular file, and never waits: a pipe, a device or a folder is refused at once (opening
// a pipe to read would wait for a writer, and the program with it). nullptr on failure
// with the reason in error ("not a regular file", or the system's text) and errno set
// (EINVAL for something that is not a regular file).
std::FILE* open_regular_file(const std::string& path, std::string& error);

// Creates a new, empty file named prefix, then characters the system picks so that no
// existing file has that name, then suffix, and returns its name; another run asking
// with the same prefix gets another file. Empty with the reason in error when none can
// be made (no such folder, no room, no permission).
std::string make_unique_file(const std::string& prefix, const std::string& suffix, std::string& error);

// Replaces the file at path with the bytes, whole or not at all: they go into a new file
// beside it, which is renamed over path only once everything was written and flushed to
// the disk. On any failure the new file is removed and what path named is untouched.
// Refuses a path that names something other than a regular file (a device such as
// /dev/full, a folder, a pipe); a symbolic link keeps pointing where it did and the file
// it points to is the one replaced. A new file gets the usual permissions, a replaced
// one keeps its own. false with the reason (naming the path) in error.
bool replace_file(const std::string& path, const void* bytes, std::size_t size, std::string& error);

// For a program about to wait until someone answers a message box: from now on SIGINT,
// SIGTERM and SIGHUP (those not ignored, as under nohup) end the process as they do by
// default, and every process it started with it (on X11 the box runs in a child process
// of its own, which would stay on the screen). Starts no thread, so a box forked right
// after it is safe.
void end_on_stop_signals_with_children();

// Processors this process may run on (its affinity mask, so taskset and container limits
// count); at least 1. In the browser 1: that build has no threads.
int usable_processor_count();

// Sets an environment variable for this process (overwriting it).
void set_environment(const char* name, const char* value);

// Lets standard output and error reach the console the program was started from when
// they lead nowhere (Windows starts a window program without them, so "-help" would
// print to nothing). Does nothing when they are set, or without such a console. false
// when standard output still leads nowhere (a window program started from the desktop):
// what it would print is then better shown in a message box.
bool connect_console_output();

// Drops keystrokes typed at the console while the demo ran, so they do not reach the
// shell afterwards. Does nothing when standard input is not a terminal.
void flush_console_input();

// A read-only stream over size bytes, which stay untouched and outlive the stream;
// nullptr when none can be made.
std::FILE* open_memory_stream(const void* bytes, std::size_t size);

// Sleeping on a 32-bit word until another thread changes it and wakes its sleepers, as
// std::atomic's wait and notify do: word_wait returns once the word no longer holds
// seen (read with acquire order). A wake after a change always reaches a thread that
// saw the old value.
void word_wait(const std::atomic<std::uint32_t>& word, std::uint32_t seen);
void word_wait(const std::atomic<int>& word, int seen);
void word_wake_one(std::atomic<std::uint32_t>& word);
void word_wake_one(std::atomic<int>& word);
void word_wake_all(std::atomic<std::uint32_t>& word);
void word_wake_all(std::atomic<int>& word);

// Processor time the calling thread has used, in milliseconds (the system's own
// granularity: finer than a microsecond on Linux, the scheduler's tick on Windows). In
// WebAssembly, which has no such clock, the wall clock.
double thread_processor_ms();

// The most memory the process has held resident so far, in MiB.
double peak_resident_mib();

// A program started by start_program; negative when none was started.
using program_id = std::intptr_t;

// Starts a program found on the search path with these arguments (the first names the
// program); no shell reads them, so each reaches the program as it is. input: when not
// null, receives a stream writing to the program's standard input. silent: its output
// and error output are discarded. The browser build starts none (negative, errno ENOSYS).
program_id start_program(const std::vector<std::string>& arguments, std::FILE** input, bool silent);

// Waits for a started program to end; true when it exited with code 0.
bool wait_program(program_id program);

// Where a user of this system gets ffmpeg (the capture tool's video encoder) and where
// start_program finds it: the second half of the message that says it is missing.
std::string ffmpeg_install_hint();
