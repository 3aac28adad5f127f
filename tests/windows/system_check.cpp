// Checks one system's form of platform/system.h (built by wine_test.sh for Windows and
// for Linux alike, each with its own system_*.cpp):
//   system_check FOLDER PIPED PROGRAM ARGUMENT...
// FOLDER is a scratch folder to make folders in, named with non-ASCII characters, as is
// the folder holding system_check itself; PROGRAM ARGUMENT... is a command that copies its
// standard input to the file PIPED. Prints one line per failure and exits with 1 when
// there was one.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/system.h"

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
  if (ok) return;
  std::printf("FAIL: %s\n", what.c_str());
  ++failures;
}

}  // namespace

int main(int argc, char** argv) {
  use_utf8_command_line(argc, argv);
  if (argc < 4) {
    std::fputs("usage: system_check FOLDER PIPED PROGRAM ARGUMENT...\n", stderr);
    return 2;
  }
  const std::string folder = argv[1];

  // A stream over memory reads, seeks and ends like a file.
  std::vector<char> bytes(100000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  std::FILE* stream = open_memory_stream(bytes.data(), bytes.size());
  check(stream != nullptr, "open_memory_stream gave no stream");
  if (stream) {
    std::vector<char> back(bytes.size() + 1);
    check(std::fread(back.data(), 1, back.size(), stream) == bytes.size(), "the memory stream's length");
    check(std::memcmp(back.data(), bytes.data(), bytes.size()) == 0, "the memory stream's bytes");
    check(std::fseek(stream, 5000, SEEK_SET) == 0 && std::fgetc(stream) == static_cast<unsigned char>(bytes[5000]) &&
              std::ftell(stream) == 5001,
          "seeking in the memory stream");
    std::fclose(stream);
  }

  // Folders: nested ones made at once, existing ones fine, a file in the way refused.
  const std::string nested = folder + "/made/deeper/deepest";
  check(make_folders(nested) && make_folders(nested), "make_folders " + nested);
  std::FILE* probe = open_file(nested + "/probe", "w");
  check(probe != nullptr, "a file in the made folder");
  if (probe) std::fclose(probe);
  check(!make_folders(nested + "/probe/below"), "make_folders through a file");
  // Small files: replaced whole, read back within a limit, folders refused both ways.
  const std::string small = nested + "/small.txt";
  std::string error, text;
  check(replace_file(small, "first\n", 6, error) && replace_file(small, "second\n", 7, error), "replace_file: " + error);
  check(read_small_file(small, 100, text) && text == "second\n", "read_small_file gave '" + text + "'");
  check(!read_small_file(small, 3, text) && text.empty(), "read_small_file past its limit");
  check(!read_small_file(nested, 100, text), "read_small_file of a folder");
  check(!replace_file(nested, "x", 1, error) && !error.empty(), "replace_file over a folder");
  check(!read_small_file(folder + "/missing", 100, text), "read_small_file of a missing file");
  // Regular files open for reading; a folder and a missing file are refused with a reason.
  std::FILE* regular = open_regular_file(small, error);
  check(regular != nullptr && std::fgetc(regular) == 's', "open_regular_file: " + error);
  if (regular) std::fclose(regular);
  check(open_regular_file(nested, error) == nullptr && !error.empty(), "open_regular_file of a folder");
  check(open_regular_file(folder + "/missing", error) == nullptr && errno == ENOENT, "open_regular_file of a missing file");
  // Unique files: two asks with one prefix give two new files, with the suffix.
  const std::string one = make_unique_file(nested + "/.u-", ".wav", error);
  const std::string two = make_unique_file(nested + "/.u-", ".wav", error);
  check(!one.empty() && !two.empty() && one != two && one.substr(one.size() - 4) == ".wav", "make_unique_file: " + error);
  std::FILE* made = one.empty() ? nullptr : open_file(one, "rb");
  check(made != nullptr, "the unique file exists");
  if (made) std::fclose(made);
  std::error_code failure;
  check(std::filesystem::remove(file_path(one), failure) && std::filesystem::remove(file_path(two), failure),
        "the unique files can be removed");
  check(make_unique_file(folder + "/missing/.u-", ".wav", error).empty() && !error.empty(),
        "make_unique_file in a missing folder");
  check(usable_processor_count() >= 1, "usable_processor_count");

  check(!user_settings_folder().empty(), "no user settings folder");
  check(!executable_folder().empty(), "no executable folder");

  // Names in other scripts than Latin: the folder given on the command line and the
  // program's own folder exist under the names the system gives back, and every call that
  // takes a name makes and finds what it was asked for.
  check(std::filesystem::is_directory(file_path(folder)), "the folder from the command line: " + folder);
  check(std::filesystem::is_directory(file_path(executable_folder())), "the program's folder: " + executable_folder());
  check(!current_folder().empty() && std::filesystem::is_directory(file_path(current_folder())),
        "the current folder: " + current_folder());
  const std::string named = folder + "/Mes D\u00e9mos/\u03a9mega \u65e5\u672c";
  check(make_folders(named), "make_folders " + named);
  check(replace_file(named + "/\u00e9t\u00e9.txt", "\u00e9t\u00e9\n", 6, error) &&
            read_small_file(named + "/\u00e9t\u00e9.txt", 100, text) && text == "\u00e9t\u00e9\n",
        "replace_file and read_small_file with a non-ASCII name: " + error);
  std::FILE* written = open_file(named + "/\u65e5\u672c.bin", "wb");
  check(written != nullptr && std::fputs("bytes", written) >= 0 && std::fclose(written) == 0, "open_file for writing");
  std::vector<std::string> listed;
  std::error_code listing;
  for (const auto& entry : std::filesystem::directory_iterator(file_path(named), listing))
    listed.push_back(path_text(entry.path().filename()));
  std::sort(listed.begin(), listed.end());
  check(listed == std::vector<std::string>{"\u00e9t\u00e9.txt", "\u65e5\u672c.bin"},
        "the files in " + named + " by their names");
  std::FILE* read_back = open_file(named + "/\u65e5\u672c.bin", "rb");
  char five[6] = {};
  check(read_back != nullptr && std::fread(five, 1, 5, read_back) == 5 && std::strcmp(five, "bytes") == 0,
        "open_file for reading");
  if (read_back) std::fclose(read_back);

  // Environment.
  set_environment("TARNFIELD_SYSTEM_CHECK", "set");
  const char* value = std::getenv("TARNFIELD_SYSTEM_CHECK");
  check(value != nullptr && std::strcmp(value, "set") == 0, "set_environment");

  // Waits on a word: two threads hand a counter back and forth; a lost wake hangs here.
  std::atomic<int> word{0};
  constexpr int rounds = 100000;
  std::thread other([&word] {
    for (int i = 0; i < rounds; ++i) {
      word_wait(word, 2 * i);
      word.store(2 * i + 2);
      word_wake_all(word);
    }
  });
  for (int i = 0; i < rounds; ++i) {
    word.store(2 * i + 1);
    word_wake_one(word);
    word_wait(word, 2 * i + 1);
  }
  other.join();
  check(word.load() == 2 * rounds, "the word after the hand-overs");

  // A program with its standard input on a pipe; arguments reach it as they are.
  std::vector<std::string> command(argv + 3, argv + argc);
  std::FILE* input = nullptr;
  const program_id program = start_program(command, &input, false);
  check(program >= 0 && input != nullptr, "start_program " + command[0]);
  if (input) {
    std::fputs("through the pipe\n", input);
    std::fclose(input);
  }
  check(wait_program(program), "the program's exit code");
  std::FILE* piped = open_file(argv[2], "r");
  char line[64] = {};
  check(piped != nullptr && std::fgets(line, sizeof line, piped) != nullptr &&
            std::strncmp(line, "through the pipe", 16) == 0,
        "what the program read from the pipe");
  if (piped) std::fclose(piped);
  const program_id missing = start_program({"tarnfield-no-such-program"}, nullptr, true);
  check(missing < 0 || !wait_program(missing), "a missing program counts as failed");

  // The process's own figures.
  volatile double sink = 0;
  const double before = thread_processor_ms();
  for (int i = 0; i < 50000000; ++i) sink = sink + i * 0.5;
  check(thread_processor_ms() > before, "thread_processor_ms does not advance");
  check(peak_resident_mib() > 1, "peak_resident_mib");

  if (failures == 0) std::puts("system interface: all checks passed");
  return failures == 0 ? 0 : 1;
}
