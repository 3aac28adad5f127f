// Windows form of the system interface. The program's text is UTF-8; the system's narrow
// calls read names in the ANSI code page, which is UTF-8 only where the program's
// manifest is honoured (Windows 10 1903 and later), so every name goes to the wide calls,
// converted from UTF-8 here, and everything the system gives back is converted to UTF-8.
#include "platform/system.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <psapi.h>
#include <shellapi.h>
#include <shlobj.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// UTF-16 text as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8(const wchar_t* text, std::size_t size) {
  if (size == 0) return std::string();
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), out.data(), length, nullptr, nullptr);
  return out;
}
std::string utf8(const std::wstring& text) { return utf8(text.data(), text.size()); }

// UTF-8 text as UTF-16 for the wide calls; invalid bytes become U+FFFD.
std::wstring wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
  return out;
}

// Quotes one argument so that the C runtime's command-line parser gives it back as it is:
// backslashes count only before a double quote.
void append_argument(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

}  // namespace

void use_utf8_command_line(int& argc, char**& argv) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments != nullptr && count > 0) {
    // Kept for the whole run, as the C runtime keeps its own argv.
    static std::vector<std::string> texts;
    static std::vector<char*> pointers;
    texts.clear();
    for (int i = 0; i < count; ++i) texts.push_back(utf8(arguments[i], std::wcslen(arguments[i])));
    pointers.clear();
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    argc = count;
    argv = pointers.data();
  }
  LocalFree(arguments);
  // A console shows what the programs print (UTF-8) as it is.
  if (GetConsoleWindow() != nullptr) SetConsoleOutputCP(CP_UTF8);
}

std::FILE* open_file(const std::string& path, const char* mode) {
  return _wfopen(wide(path).c_str(), wide(mode).c_str());
}

std::filesystem::path file_path(const std::string& path) { return std::filesystem::path(wide(path)); }

std::string path_text(const std::filesystem::path& path) { return utf8(path.native()); }

std::string current_folder() {
  const DWORD length = GetCurrentDirectoryW(0, nullptr);
  if (length == 0) return std::string();
  std::wstring folder(length, L'\0');
  const DWORD written = GetCurrentDirectoryW(length, folder.data());
  if (written == 0 || written >= length) return std::string();
  folder.resize(written);
  return utf8(folder);
}

std::string executable_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::string();
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);  // cut off: try a longer buffer
  }
  const std::size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return std::string();
  return utf8(path.substr(0, slash));
}

std::string user_settings_folder() {
  PWSTR folder = nullptr;
  std::string base;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder))) base = utf8(folder, std::wcslen(folder));
  CoTaskMemFree(folder);
  return base.empty() ? std::string() : base + "\\tarnfield";
}

bool make_folders(const std::string& path) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  // Every prefix that ends before a separator, then the whole path. Drive roots and the
  // server and share of a network path cannot be made: they exist or a later part fails.
  for (std::size_t end = path.find_first_of("\\/", 1);; end = path.find_first_of("\\/", end + 1)) {
    const std::wstring part = wide(path.substr(0, end));
    if (CreateDirectoryW(part.c_str(), nullptr) == 0) {
      const DWORD failure = GetLastError();
      const DWORD attributes = GetFileAttributesW(part.c_str());
      const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
      if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        errno = ENOTDIR;  // a file where a folder should be
        return false;
      }
      if (!exists && end == std::string::npos) {
        errno = failure == ERROR_ACCESS_DENIED ? EACCES : failure == ERROR_PATH_NOT_FOUND ? ENOENT : EIO;
        return false;
      }
    }
    if (end == std::string::npos) return true;
  }
}

bool read_small_file(const std::string& path, std::size_t limit, std::string& text) {
  text.clear();
  // Opening a folder fails here (no backup semantics); pipes and devices are refused by
  // their type before anything is read.
  HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  bool ok = GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) &&
            static_cast<std::uint64_t>(size.QuadPart) <= limit;
  if (ok) {
    text.resize(limit + 1);
    std::size_t got = 0;
    while (got < text.size()) {
      DWORD read = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(text.size() - got, 1u << 20));
      if (!ReadFile(file, text.data() + got, want, &read, nullptr)) {
        ok = false;
        break;
      }
      if (read == 0) break;
      got += read;
    }
    ok = ok && got <= limit;  // a file that grew while it was read is not taken either
    text.resize(ok ? got : 0);
  }
  CloseHandle(file);
  return ok;
}

namespace {

// "what path: the system's reason" for the last failed call.
std::string reason(const std::string& what, const std::string& path) {
  const DWORD code = GetLastError();
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text = length > 0 && message ? utf8(message, length) : "error " + std::to_string(code);
  LocalFree(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
  return what + " " + path + ": " + text;
}

}  // namespace

// The bytes go into a new file beside path, flushed to the disk, which then takes path's
// place in one rename (MoveFileEx replaces an existing file). A symbolic link at path is
// replaced itself, not the file it points to.
std::FILE* open_regular_file(const std::string& path, std::string& error) {
  // A folder fails to open here (no backup semantics); pipes and devices (CON, NUL) are
  // refused by their type before anything is read.
  HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    errno = missing ? ENOENT : code == ERROR_ACCESS_DENIED ? EACCES : EIO;
    error = std::strerror(errno);
    return nullptr;
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    error = "not a regular file";
    errno = EINVAL;
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    error = std::strerror(errno);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "rb");
  if (file == nullptr) {
    error = std::strerror(errno);
    _close(fd);
  }
  return file;
}

std::string make_unique_file(const std::string& prefix, const std::string& suffix, std::string& error) {
  // CREATE_NEW fails when the name is taken, so the process id and a counter that skips
  // taken names give a file no other run has.
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string name =
        prefix + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++) + suffix;
    HANDLE file = CreateFileW(wide(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return name;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  const DWORD code = GetLastError();
  errno = code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND ? ENOENT
          : code == ERROR_ACCESS_DENIED                               ? EACCES
                                                                      : EIO;
  error = std::strerror(errno);
  return std::string();
}

bool replace_file(const std::string& path, const void* bytes, std::size_t size, std::string& error) {
  if (path.empty()) {
    error = "No file name given";
    return false;
  }
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = "Cannot write " + path + ": not a regular file";
    return false;
  }
  const std::size_t slash = path.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  HANDLE file = INVALID_HANDLE_VALUE;
  std::string temporary;
  for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = folder + "." + base + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt);
    file = CreateFileW(wide(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    error = reason("Cannot write", path);
    return false;
  }
  if (GetFileType(file) != FILE_TYPE_DISK) {  // a device name such as NUL
    CloseHandle(file);
    error = "Cannot write " + path + ": not a regular file";
    return false;
  }
  bool ok = true;
  const auto* next = static_cast<const char*>(bytes);
  for (std::size_t left = size; ok && left > 0;) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 20));
    ok = WriteFile(file, next, chunk, &written, nullptr) && written > 0;
    next += written;
    left -= written;
  }
  ok = ok && FlushFileBuffers(file);
  if (!ok) error = reason("Cannot write", path);
  if (!CloseHandle(file) && ok) {
    error = reason("Cannot write", path);
    ok = false;
  }
  if (ok && !MoveFileExW(wide(temporary).c_str(), wide(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = reason("Cannot replace", path);
    ok = false;
  }
  if (!ok) DeleteFileW(wide(temporary).c_str());  // ours: made with CREATE_NEW above
  return ok;
}

void end_on_stop_signals_with_children() {
  // The box runs in this process: the runtime's default for the signals ends it.
  for (int signal : {SIGINT, SIGTERM})
    if (std::signal(signal, SIG_DFL) == SIG_IGN) std::signal(signal, SIG_IGN);
}

int usable_processor_count() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return std::popcount(static_cast<std::uint64_t>(process));
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

void set_environment(const char* name, const char* value) {
  // The C library's copy (getenv) and the process's own (what child processes inherit).
  _putenv_s(name, value);
  SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str());
}

bool connect_console_output() {
  auto missing = [](DWORD which) {
    HANDLE handle = GetStdHandle(which);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE;
  };
  const bool output = missing(STD_OUTPUT_HANDLE), error = missing(STD_ERROR_HANDLE);
  if (!output && !error) return true;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return !output;
  SetConsoleOutputCP(CP_UTF8);
  if (output && std::freopen("CONOUT$", "w", stdout) == nullptr) return false;
  if (error) std::freopen("CONOUT$", "w", stderr);
  return true;
}

void flush_console_input() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input != nullptr && input != INVALID_HANDLE_VALUE && GetFileType(input) == FILE_TYPE_CHAR)
    FlushConsoleInputBuffer(input);
}

// The C library has no stream over memory here: the bytes go into a temporary file that
// the system deletes when the stream is closed (and keeps in its cache meanwhile).
std::FILE* open_memory_stream(const void* bytes, std::size_t size) {
  wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"tfm", 0, name) == 0) return nullptr;
  HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DeleteFileW(name);
    return nullptr;
  }
  const auto* at = static_cast<const char*>(bytes);
  for (std::size_t left = size; left > 0;) {
    const DWORD chunk = static_cast<DWORD>(left < (1u << 30) ? left : (1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, at, chunk, &written, nullptr) || written == 0) {
      CloseHandle(file);
      return nullptr;
    }
    at += written;
    left -= written;
  }
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
    CloseHandle(file);
    return nullptr;
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_RDONLY | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(file);
    return nullptr;
  }
  std::FILE* stream = _fdopen(descriptor, "rb");
  if (stream == nullptr) _close(descriptor);
  return stream;
}

// The waits of std::atomic in this C++ runtime can miss a wake (the value is checked
// outside the lock that notify never takes); the system's own wait on an address cannot.
static_assert(sizeof(std::atomic<int>) == sizeof(int) && sizeof(std::atomic<std::uint32_t>) == 4);

// WaitOnAddress may also return without a change: it is asked again until the word moved.
template <typename word_type>
void wait_until_changed(const std::atomic<word_type>& word, word_type seen) {
  while (word.load(std::memory_order_acquire) == seen)
    WaitOnAddress(const_cast<std::atomic<word_type>*>(&word), &seen, sizeof seen, INFINITE);
}

void word_wait(const std::atomic<std::uint32_t>& word, std::uint32_t seen) { wait_until_changed(word, seen); }
void word_wait(const std::atomic<int>& word, int seen) { wait_until_changed(word, seen); }
void word_wake_one(std::atomic<std::uint32_t>& word) { WakeByAddressSingle(&word); }
void word_wake_one(std::atomic<int>& word) { WakeByAddressSingle(&word); }
void word_wake_all(std::atomic<std::uint32_t>& word) { WakeByAddressAll(&word); }
void word_wake_all(std::atomic<int>& word) { WakeByAddressAll(&word); }

double thread_processor_ms() {
  FILETIME created, ended, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return 0;
  auto ticks = [](const FILETIME& time) {
    return static_cast<double>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  };
  return (ticks(kernel) + ticks(user)) * 1e-4;  // 100-nanosecond ticks
}

double peak_resident_mib() {
  PROCESS_MEMORY_COUNTERS counters{};
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return static_cast<double>(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
}

program_id start_program(const std::vector<std::string>& arguments, std::FILE** input, bool silent) {
  if (arguments.empty()) return -1;
  std::wstring line;
  for (const std::string& argument : arguments) append_argument(line, wide(argument));

  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  HANDLE nothing = INVALID_HANDLE_VALUE, read_end = nullptr, write_end = nullptr;
  if (silent) {
    nothing = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
    if (nothing == INVALID_HANDLE_VALUE) return -1;
    startup.hStdOutput = startup.hStdError = nothing;
  }
  if (input) {
    if (!CreatePipe(&read_end, &write_end, &inherited, 0)) {
      if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
      return -1;
    }
    SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);  // our end stays ours
    startup.hStdInput = read_end;
  }
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
  if (read_end) CloseHandle(read_end);
  if (!started) {
    if (write_end) CloseHandle(write_end);
    return -1;
  }
  CloseHandle(process.hThread);
  if (input) {
    const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(write_end), _O_WRONLY | _O_BINARY);
    *input = descriptor < 0 ? nullptr : _fdopen(descriptor, "wb");
    if (*input == nullptr) {
      if (descriptor >= 0) _close(descriptor); else CloseHandle(write_end);
    }
  }
  return reinterpret_cast<program_id>(process.hProcess);
}

bool wait_program(program_id program) {
  if (program < 0) return false;
  HANDLE process = reinterpret_cast<HANDLE>(program);
  DWORD code = 1;
  const bool ended = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return ended && code == 0;
}

std::string ffmpeg_install_hint() {
  // CreateProcess looks in the program's own folder first, then along the PATH.
  std::wstring path(MAX_PATH, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length < path.size() ? length : 0);
  const std::size_t slash = path.find_last_of(L"\\/");
  const std::string program = slash == std::wstring::npos ? "the program" : utf8(path.substr(slash + 1));
  return "download a build of ffmpeg for Windows (https://ffmpeg.org/download.html links to them) and put "
         "ffmpeg.exe from its bin folder beside " + program + ", or into a folder on the PATH";
}
