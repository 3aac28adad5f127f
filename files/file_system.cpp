#include "files/file_system.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/fatal.h"
#include "files/data_folder.h"
#include "platform/system.h"

disk_file_system disk_files;
library_file_system library_files;
file_system* active_file_system = &disk_files;

namespace {

// The copy of an in-memory library behind its memory stream; kept until reset.
std::uint8_t* library_memory = nullptr;

// Case-insensitive for ASCII letters only (the names are 8.3 file names; no locale).
bool ascii_iequal(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

std::uint32_t read_u32le(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Reads the trailer and the directory of an open library stream and makes the library
// active. The stream is owned by the library from here on.
void open_library_stream(const char* name, std::FILE* file) {
  // The directory must lie inside the file before the trailer: a directory offset or
  // count pointing elsewhere would make us allocate and read garbage, so it is refused
  // with the same message as a wrong magic.
  std::uint8_t offset_bytes[4] = {}, count_bytes[4] = {}, magic[4] = {};
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  long length = ok ? std::ftell(file) : -1;
  ok = ok && length >= library_trailer_bytes && std::fseek(file, length - library_trailer_bytes, SEEK_SET) == 0;
  ok = ok && std::fread(offset_bytes, 4, 1, file) == 1 && std::fread(count_bytes, 4, 1, file) == 1 &&
       std::fread(magic, 4, 1, file) == 1;
  ok = ok && std::strncmp(reinterpret_cast<const char*>(magic), library_magic, 4) == 0;
  std::uint64_t directory_offset = read_u32le(offset_bytes);
  std::uint64_t count = read_u32le(count_bytes);
  ok = ok && directory_offset + count * library_entry_bytes <= static_cast<std::uint64_t>(length - library_trailer_bytes);
  if (!ok) {
    std::fclose(file);
    fatal_error("File %s is not a valid Kelvaro Library File", name);
  }

  auto* raw = check_alloc(static_cast<std::uint8_t*>(std::malloc(count * library_entry_bytes + 1)));
  if (std::fseek(file, static_cast<long>(directory_offset), SEEK_SET) != 0 ||
      std::fread(raw, library_entry_bytes, count, file) != count) {
    std::free(raw);
    std::fclose(file);
    fatal_error("File %s is not a valid Kelvaro Library File", name);
  }
  auto* directory = check_alloc(static_cast<library_entry*>(std::malloc((count + 1) * sizeof(library_entry))));
  bool entries_inside = true;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* record = raw + i * library_entry_bytes;
    std::memcpy(directory[i].name, record, library_name_length + 1);
    directory[i].name[library_name_length] = 0;  // a record without its NUL still ends here
    directory[i].size = read_u32le(record + 13);
    directory[i].offset = read_u32le(record + 17);
    // Readers size their buffers from filesize: an entry must lie inside the file.
    if (std::uint64_t{directory[i].offset} + directory[i].size > static_cast<std::uint64_t>(length))
      entries_inside = false;
  }
  std::free(raw);
  if (!entries_inside) {
    std::free(directory);
    std::fclose(file);
    fatal_error("File %s is not a valid Kelvaro Library File", name);
  }

  library_files.library_file = file;
  library_files.handle = file;
  library_files.directory = directory;
  library_files.entry_count = static_cast<int>(count);
  library_files.open_entry = -1;
  library_files.opened = 1;
  active_file_system = &library_files;
}

}  // namespace

// ---- disk -------------------------------------------------------------------------

std::FILE* disk_file_system::fopen(const char* name, const char* mode) {
  std::FILE* file = open_file(name, mode);
  if (file == nullptr) fatal_error("Unable to open file %s", name);
  return file;
}

int disk_file_system::fclose(std::FILE* handle) { return std::fclose(handle); }

std::size_t disk_file_system::fread(void* buffer, std::size_t size, std::size_t count, std::FILE* handle) {
  return std::fread(buffer, size, count, handle);
}

int disk_file_system::fgetc(std::FILE* handle) { return std::fgetc(handle); }

int disk_file_system::fseek(std::FILE* handle, long offset, int mode) { return std::fseek(handle, offset, mode); }

long disk_file_system::ftell(std::FILE* handle) { return std::ftell(handle); }

long disk_file_system::filesize(std::FILE* handle) {
  long position = std::ftell(handle);
  std::fseek(handle, 0, SEEK_END);
  long length = std::ftell(handle);
  std::fseek(handle, position, SEEK_SET);
  return length;
}

// ---- library ----------------------------------------------------------------------

std::FILE* library_file_system::fopen(const char* name, const char* /*mode: always binary read*/) {
  if (!opened) fatal_error("Attempt to open %s before openlib()", name);
  if (open_entry != -1) fatal_error("File in library not closed: %s", directory[open_entry].name);
  for (int i = 0; i < entry_count; ++i) {
    if (ascii_iequal(directory[i].name, name)) {
      open_entry = i;
      std::fseek(library_file, static_cast<long>(directory[i].offset), SEEK_SET);
      return handle;
    }
  }
  fatal_error("File not found in library: %s", name);
}

int library_file_system::fclose(std::FILE* file) {
  if (file != handle) fatal_error("Incorrect file pointer in fclose()");
  if (open_entry == -1) fatal_error("No file open in fclose()");
  open_entry = -1;
  return 0;
}

std::size_t library_file_system::fread(void* buffer, std::size_t size, std::size_t count, std::FILE* file) {
  if (file != handle) fatal_error("Incorrect file pointer in fread()");
  if (open_entry == -1) fatal_error("No file open in fread()");
  std::size_t items = std::fread(buffer, size, count, library_file);
  // The whole requested span is descrambled, read or not: callers see only whole items.
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  for (std::size_t i = 0, n = size * count; i < n; ++i) bytes[i] ^= library_key;
  return items;
}

int library_file_system::fgetc(std::FILE* file) {
  if (file != handle) fatal_error("Incorrect file pointer in fgetc()");
  if (open_entry == -1) fatal_error("No file open in fgetc()");
  std::uint8_t byte = 0;
  if (fread(&byte, 1, 1, file) != 1) return -1;
  return byte;
}

int library_file_system::fseek(std::FILE* file, long offset, int mode) {
  if (file != handle) fatal_error("Incorrect file pointer in fseek()");
  if (open_entry == -1) fatal_error("No file open in fseek()");
  const library_entry& entry = directory[open_entry];
  long long target = 0;
  switch (mode) {
    case 0: target = static_cast<long long>(entry.offset) + offset; break;
    case 1: target = static_cast<long long>(std::ftell(library_file)) + offset; break;
    case 2: target = static_cast<long long>(entry.offset) + entry.size + offset; break;
    default: fatal_error("Illegal mode in fseek()");
  }
  std::fseek(library_file, static_cast<long>(target), SEEK_SET);
  return 0;
}

long library_file_system::ftell(std::FILE* /*any handle*/) {
  // Without an open entry there is no offset to measure from.
  if (open_entry == -1) fatal_error("No file open in ftell()");
  return std::ftell(library_file) - static_cast<long>(directory[open_entry].offset);
}

long library_file_system::filesize(std::FILE* file) {
  if (file != handle) fatal_error("Incorrect file pointer in filesize()");
  if (open_entry == -1) fatal_error("No file open in filesize()");
  return static_cast<long>(directory[open_entry].size);
}

// ---- opening ----------------------------------------------------------------------

int openlib(const char* name) {
  const std::string path = find_data_file(name);
  // Only a regular file: a pipe would keep the program waiting in the open for a writer.
  std::string why;
  std::FILE* file = open_regular_file(path, why);
  if (file == nullptr) {
    // Below the message: why a library that is there cannot be opened, or for a bare name
    // where the data files belong and where the library was looked for.
    std::string detail;
    if (errno != ENOENT)
      detail = "\nIt is there but cannot be opened: " + why;
    else if (std::strpbrk(name, "/\\") == nullptr)
      detail = "\n" + data_search_report();
    fatal_error("Library file %s not found%s", path.c_str(), detail.c_str());
  }
  open_library_stream(path.c_str(), file);
  return 0;
}

int openlib_memory(const char* name, const void* bytes, std::size_t size) {
  if (size < static_cast<std::size_t>(library_trailer_bytes))
    fatal_error("File %s is not a valid Kelvaro Library File", name);
  auto* copy = check_alloc(static_cast<std::uint8_t*>(std::malloc(size)));
  std::memcpy(copy, bytes, size);
  std::FILE* file = check_alloc(open_memory_stream(copy, size));
  std::free(library_memory);
  library_memory = nullptr;
  try {
    open_library_stream(name, file);
  } catch (...) {
    std::free(copy);  // the throwing test handler: keep fuzzing free of leaks
    throw;
  }
  library_memory = copy;
  return 0;
}

void reset_file_system_for_tests() {
  if (library_files.library_file != nullptr) std::fclose(library_files.library_file);
  std::free(library_files.directory);
  std::free(library_memory);
  library_memory = nullptr;
  library_files = library_file_system();
  active_file_system = &disk_files;
}
