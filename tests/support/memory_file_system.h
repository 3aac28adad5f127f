// A file_system serving named byte buffers from memory, for feeding readers in tests
// and fuzz targets without touching the disk. Opening an unknown name is fatal, like
// the disk's "Unable to open file %s". Install it with scoped_file_system.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "files/file_system.h"

class memory_file_system final : public file_system {
 public:
  void add(const std::string& name, std::vector<std::uint8_t> bytes) { files_[name] = std::move(bytes); }
  void add(const std::string& name, const std::uint8_t* data, std::size_t size) {
    files_[name].assign(data, data + size);
  }

  std::FILE* fopen(const char* name, const char* mode) override;
  int fclose(std::FILE* handle) override;
  std::size_t fread(void* buffer, std::size_t size, std::size_t count, std::FILE* handle) override;
  int fgetc(std::FILE* handle) override;
  int fseek(std::FILE* handle, long offset, int mode) override;
  long ftell(std::FILE* handle) override;
  long filesize(std::FILE* handle) override;

  int open_count() const { return int(open_.size()); }

 private:
  struct open_file {
    const std::vector<std::uint8_t>* bytes;
    long pos;
  };
  open_file& of(std::FILE* handle);

  std::map<std::string, std::vector<std::uint8_t>> files_;
  std::map<std::FILE*, open_file> open_;
  std::uintptr_t next_handle_ = 0x1000;
};

// The files of a memory_file_system, each claiming `extra` bytes more than it holds, as
// a damaged file layer might: readers must allocate for the bytes that arrive.
class claiming_file_system final : public file_system {
 public:
  explicit claiming_file_system(long extra) : extra_(extra) {}
  void add(const std::string& name, std::vector<std::uint8_t> bytes) { files_.add(name, std::move(bytes)); }
  void add(const std::string& name, const std::uint8_t* data, std::size_t size) { files_.add(name, data, size); }

  std::FILE* fopen(const char* name, const char* mode) override { return files_.fopen(name, mode); }
  int fclose(std::FILE* handle) override { return files_.fclose(handle); }
  std::size_t fread(void* buffer, std::size_t size, std::size_t count, std::FILE* handle) override {
    return files_.fread(buffer, size, count, handle);
  }
  int fgetc(std::FILE* handle) override { return files_.fgetc(handle); }
  int fseek(std::FILE* handle, long offset, int mode) override { return files_.fseek(handle, offset, mode); }
  long ftell(std::FILE* handle) override { return files_.ftell(handle); }
  long filesize(std::FILE* handle) override { return files_.filesize(handle) + extra_; }

 private:
  memory_file_system files_;
  long extra_;
};

// Makes a file system the active one for its lifetime.
class scoped_file_system {
 public:
  explicit scoped_file_system(file_system& files) : previous_(active_file_system) { active_file_system = &files; }
  ~scoped_file_system() { active_file_system = previous_; }
  scoped_file_system(const scoped_file_system&) = delete;
  scoped_file_system& operator=(const scoped_file_system&) = delete;

 private:
  file_system* previous_;
};
