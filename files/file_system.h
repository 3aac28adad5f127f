// The file layer: every asset read (GIF, PCX, .3ds) goes through active_file_system,
// which is the disk until openlib succeeds and the data library from then on.
// Failures never come back as error codes: each ends in fatal_error with a fixed message.
// Main thread only; at most one library entry is open at any time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Seven operations named after their stdio counterparts. A file is identified by a
// runtime FILE pointer. The slot order of the virtual operations is the one below.
class file_system {
 public:
  // Never returns a null handle: a file that cannot be opened is fatal.
  virtual std::FILE* fopen(const char* name, const char* mode) = 0;
  virtual int fclose(std::FILE* handle) = 0;
  // Returns the number of whole items read.
  virtual std::size_t fread(void* buffer, std::size_t size, std::size_t count, std::FILE* handle) = 0;
  // Next byte 0..255, or -1 when nothing is left.
  virtual int fgetc(std::FILE* handle) = 0;
  // mode: 0 from the start, 1 from the current position, 2 from the end. Returns 0.
  virtual int fseek(std::FILE* handle, long offset, int mode) = 0;
  virtual long ftell(std::FILE* handle) = 0;
  // Length of the file in bytes.
  virtual long filesize(std::FILE* handle) = 0;

 protected:
  ~file_system() = default;
};

// Plain stdio on the working directory. Names of any length are accepted.
class disk_file_system final : public file_system {
 public:
  std::FILE* fopen(const char* name, const char* mode) override;
  int fclose(std::FILE* handle) override;
  std::size_t fread(void* buffer, std::size_t size, std::size_t count, std::FILE* handle) override;
  int fgetc(std::FILE* handle) override;
  int fseek(std::FILE* handle, long offset, int mode) override;
  long ftell(std::FILE* handle) override;
  long filesize(std::FILE* handle) override;
};

// Longest entry name a library can hold (an 8.3 name); stored NUL-terminated in 13 bytes.
constexpr int library_name_length = 12;
// One directory record on disk: 13 bytes of name, size and offset (unsigned 32-bit LE).
constexpr int library_entry_bytes = 21;
// The trailer: directory offset, entry count, magic, 4 bytes each.
constexpr int library_trailer_bytes = 12;
constexpr char library_magic[4] = {'O', 'Y', 'Z', 'O'};
// Every byte of every entry's contents is stored XOR-ed with this value.
constexpr std::uint8_t library_key = 0xA5;

// A directory record as held in memory. name is always NUL-terminated.
struct library_entry {
  char name[library_name_length + 1];
  std::uint32_t size;    // bytes
  std::uint32_t offset;  // of the entry's first byte from the start of the library file
};

// Serves the entries of one library file. Reads are not limited to the open entry:
// a read past its end returns the bytes that follow it in the library file.
class library_file_system final : public file_system {
 public:
  std::FILE* fopen(const char* name, const char* mode) override;
  int fclose(std::FILE* handle) override;
  std::size_t fread(void* buffer, std::size_t size, std::size_t count, std::FILE* handle) override;
  int fgetc(std::FILE* handle) override;
  int fseek(std::FILE* handle, long offset, int mode) override;
  long ftell(std::FILE* handle) override;
  long filesize(std::FILE* handle) override;

  std::FILE* library_file = nullptr;  // the open library file
  std::FILE* handle = nullptr;        // what fopen hands out; equal to library_file
  library_entry* directory = nullptr; // read by openlib, kept for the whole run
  int entry_count = 0;
  int open_entry = -1;                // directory position of the open entry, -1 when none
  int opened = 0;                     // 1 after openlib
};

extern disk_file_system disk_files;
extern library_file_system library_files;
// The file system every reader calls. Points at disk_files from static initialisation.
extern file_system* active_file_system;

// Opens the named file as the data library and makes it the active file system.
// Returns 0; a missing or malformed library is fatal. Called once by the program.
int openlib(const char* name);

// Opens a library held in memory (a copy of the bytes is kept), as openlib does with a
// file; `name` is used in messages. For tests and fuzzing.
int openlib_memory(const char* name, const void* bytes, std::size_t size);

// Tests only: closes any library, forgets its directory and makes the disk active again.
void reset_file_system_for_tests();
