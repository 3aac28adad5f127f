// Where the data files (the library moravel, the module tarnfield.xm) are found: the
// current folder first, then the folder of the running program (the build folder while
// developing), then the installed data folder. Tools can name one folder instead
// (their --data). Names that hold a folder are used as they stand. Main thread only.
#pragma once

#include <string>
#include <vector>

// The folders searched, in order: "." (the current folder), the program's folder, the
// data folder installed beside the program (its bin/../share/tarnfield) and the one the
// build was configured to install into (neither on Windows, whose release is unpacked
// into one folder). Folders that are the same are listed once.
// After set_data_folder: that folder alone.
std::vector<std::string> data_search_folders();

// The path to open for the data file `name`: name itself when it holds a folder
// separator; else the first searched folder that holds something of that name (the
// bare name in the current folder); else the path in the first searched folder, so the
// caller's open fails with its usual message.
std::string find_data_file(const char* name);

// Whether a search for name (a bare name) finds something.
bool data_file_found(const char* name);

// For the message that says a data file is missing: where the data files belong (the
// installed data folder, else the program's own folder; not after set_data_folder) and
// the folders searched, the current one named as such, all in the system's own form
// (C:\Demos\tarnfield on Windows). Two lines.
std::string data_search_report();

// Searches only this folder from now on (a relative path stays relative to the current
// folder); empty: the usual search again.
void set_data_folder(const std::string& folder);
