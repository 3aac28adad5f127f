#include "files/data_folder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/system.h"

// The installed data folder: relative to the program's folder (so an installation that
// is moved, or installed with another prefix than configured, still finds its data), and
// the absolute folder of the configured prefix. Set by the build for this file.
#ifndef TARNFIELD_DATA_RELATIVE
#define TARNFIELD_DATA_RELATIVE "../share/tarnfield"
#endif
#ifndef TARNFIELD_DATA_DIR
#define TARNFIELD_DATA_DIR ""
#endif

namespace {

// The folder given by a tool's --data; empty: the usual search.
std::string only_folder;

bool holds_separator(const char* name) { return std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr; }

// The path of name in folder; in the current folder, the bare name.
std::string in_folder(const std::string& folder, const char* name) {
  return folder == "." ? std::string(name) : folder + "/" + name;
}

}  // namespace

std::vector<std::string> data_search_folders() {
  if (!only_folder.empty()) return {only_folder};
  std::vector<std::string> folders{"."};
  const std::string program = executable_folder();
  std::vector<std::string> candidates;
  if (!program.empty()) {
    candidates.push_back(program);
    if (TARNFIELD_DATA_RELATIVE[0] != '\0')
      candidates.push_back(path_text((file_path(program) / TARNFIELD_DATA_RELATIVE).lexically_normal()));
  }
  if (TARNFIELD_DATA_DIR[0] != '\0') candidates.emplace_back(TARNFIELD_DATA_DIR);
  for (std::string& folder : candidates) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The same folder reached two ways (the current folder is the program's) is searched once.
    std::error_code failure;
    const bool repeated = std::any_of(folders.begin(), folders.end(), [&](const std::string& seen) {
      return seen == folder || std::filesystem::equivalent(file_path(seen), file_path(folder), failure);
    });
    if (!repeated) folders.push_back(folder);
  }
  return folders;
}

std::string find_data_file(const char* name) {
  if (holds_separator(name)) return name;
  const std::vector<std::string> folders = data_search_folders();
  for (const std::string& folder : folders) {
    const std::string path = in_folder(folder, name);
    std::error_code failure;
    // Whatever holds the name counts (an unreadable file too): its open then says why.
    const std::filesystem::file_type type = std::filesystem::symlink_status(file_path(path), failure).type();
    if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none) return path;
  }
  return in_folder(folders.front(), name);
}

bool data_file_found(const char* name) {
  const std::string path = find_data_file(name);
  std::error_code failure;
  return std::filesystem::exists(std::filesystem::symlink_status(file_path(path), failure));
}

std::string data_search_report() {
  const std::vector<std::string> folders = data_search_folders();
  std::string report;
  if (only_folder.empty()) {
    // The installed data folder when there is one (third in the list), else the program's.
    const std::string program = executable_folder();
    if (TARNFIELD_DATA_RELATIVE[0] != '\0' && !program.empty())
      report = "The data files belong in " +
               path_text((file_path(program) / TARNFIELD_DATA_RELATIVE).lexically_normal()) +
               ", the installed data folder, or beside the program.\n";
    else if (!program.empty())
      report = "The data files moravel and tarnfield.xm belong beside the program, in " + program + ".\n";
  }
  std::string searched;
  for (const std::string& folder : folders) {
    if (!searched.empty()) searched += ", ";
    if (folder == ".") {
      const std::string here = current_folder();
      searched += here.empty() ? std::string("the current folder") : here + " (the current folder)";
    } else {
      searched += path_text(file_path(folder).make_preferred());
    }
  }
  return report + "Looked in: " + searched;
}

void set_data_folder(const std::string& folder) { only_folder = folder; }
