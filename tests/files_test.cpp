// The file layer: the data library's lookup, reads, seeks and every fatal message; the
// disk layer; the library writer and the mklib tool.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "files/library_writer.h"
#include "support/fatal_test.h"
#include "support/image_files.h"
#include "support/named_pipe.h"

namespace {

// These tests build small libraries in memory or in scratch files, open them, and work on their
// entries through the same file_system interface that the disk layer offers. Opening a library
// makes library_files the active file system, a global choice that lasts until it is reset. The
// library serves one entry at a time through a single shared handle, so an entry must be closed
// before the next is opened. Damaged libraries are made by changing chosen bytes of a good one.
class files_test : public fatal_test {
 protected:
  // Without the reset, the next test would start with this one's library still active, and the
  // check for an fopen before openlib would not see its message.
  void TearDown() override { reset_file_system_for_tests(); }
};

// The buffer is sized from filesize, so an empty entry reads zero bytes and gives an empty string.
// The entry is closed before returning because only one may be open.
std::string read_entry(const char* name) {
  file_system& files = *active_file_system;
  std::FILE* file = files.fopen(name, "rb");
  std::string text(static_cast<std::size_t>(files.filesize(file)), '\0');
  EXPECT_EQ(files.fread(text.data(), 1, text.size(), file), text.size());
  files.fclose(file);
  return text;
}

TEST_F(files_test, library_round_trip_through_a_file) {
  const std::string path = scratch_path("round.lib");
  write_library(path, {{"roof.gif", bytes_of("roof pixels")}, {"hall.3ds", bytes_of("hall")}, {"e", {}}});
  EXPECT_EQ(openlib(path.c_str()), 0);
  EXPECT_EQ(active_file_system, &library_files);
  EXPECT_EQ(library_files.entry_count, 3);
  EXPECT_EQ(read_entry("hall.3ds"), "hall");
  EXPECT_EQ(read_entry("roof.gif"), "roof pixels");
  EXPECT_EQ(read_entry("e"), "");
  // Contents are stored scrambled; the directory is plain.
  const std::vector<std::uint8_t> raw = read_file_bytes(path);
  // Entry contents come first in the file, so byte 0 is the 'r' of "roof pixels" XORed with the
  // key.
  EXPECT_EQ(raw[0], static_cast<std::uint8_t>('r' ^ library_key));
  EXPECT_EQ(std::string(raw.end() - 4, raw.end()), "OYZO");
  std::filesystem::remove(path);
}

TEST_F(files_test, lookup_ignores_case_and_the_first_duplicate_wins) {
  // The two names differ only in case, which makes them duplicates for the lookup; either spelling
  // reaches the one listed first.
  served_library library({{"roof.gif", bytes_of("first")}, {"ROOF.GIF", bytes_of("second")}});
  EXPECT_EQ(read_entry("ROOF.GIF"), "first");
  EXPECT_EQ(read_entry("Roof.Gif"), "first");
  // One character short of a stored name: the lookup has to compare whole names, not just a
  // beginning.
  EXPECT_FATAL(read_entry("roof.gi"), "File not found in library: roof.gi");
}

TEST_F(files_test, positions_inside_an_entry) {
  served_library library({{"a", bytes_of("abcdef")}, {"b", bytes_of("XYZ")}});
  file_system& files = *active_file_system;
  std::FILE* file = files.fopen("a", "rb");
  EXPECT_EQ(files.ftell(file), 0);
  EXPECT_EQ(files.fgetc(file), 'a');
  // The origins are those of stdio: 0 is the start, 1 the current position, 2 the end. After 'a'
  // the position is 1, and 2 further on is 3, where 'd' stands.
  EXPECT_EQ(files.fseek(file, 2, 1), 0);
  EXPECT_EQ(files.fgetc(file), 'd');
  EXPECT_EQ(files.fseek(file, 0, 2), 0);
  EXPECT_EQ(files.ftell(file), files.filesize(file));
  // Reads are not limited to the entry: the next entry's bytes follow, descrambled.
  EXPECT_EQ(files.fgetc(file), 'X');
  // Two back from the end of a six-byte entry is position 4, wherever the reading had got to.
  // fread counts items, so one item of two bytes returns 1, and the third, zeroed byte of pair
  // ends the string.
  EXPECT_EQ(files.fseek(file, -2, 2), 0);
  char pair[3] = {};
  EXPECT_EQ(files.fread(pair, 2, 1, file), 1u);
  EXPECT_STREQ(pair, "ef");
  files.fseek(file, 1, 0);
  EXPECT_EQ(files.fgetc(file), 'b');
  // At the end of the library file nothing is left.
  files.fseek(file, static_cast<long>(library.bytes().size()), 0);
  // Entry a starts at the beginning of the file, so the file's length is also the position just
  // past its last byte. Reading there gives -1 or zero items, not a fatal error.
  EXPECT_EQ(files.fgetc(file), -1);
  EXPECT_EQ(files.fread(pair, 1, 1, file), 0u);
  files.fclose(file);
}

TEST_F(files_test, misuse_of_library_operations_is_fatal) {
  // Called on library_files directly, because without an open library the active file system is
  // the disk layer.
  EXPECT_FATAL(library_files.fopen("title.gif", "rb"), "Attempt to open title.gif before openlib()");
  served_library library({{"title.gif", bytes_of("t")}, {"hall.3ds", bytes_of("h")}});
  file_system& files = *active_file_system;
  // Any FILE pointer other than the library's own handle will do here; it must be refused before
  // it is used.
  std::FILE* stranger = stdin;
  char byte;
  EXPECT_FATAL(files.fclose(stranger), "Incorrect file pointer in fclose()");
  EXPECT_FATAL(files.fread(&byte, 1, 1, stranger), "Incorrect file pointer in fread()");
  EXPECT_FATAL(files.fgetc(stranger), "Incorrect file pointer in fgetc()");
  EXPECT_FATAL(files.fseek(stranger, 0, 0), "Incorrect file pointer in fseek()");
  EXPECT_FATAL(files.filesize(stranger), "Incorrect file pointer in filesize()");
  // The right handle with no entry open gets past the pointer check and must stop at the second
  // one, which has its own message.
  std::FILE* handle = library_files.handle;
  EXPECT_FATAL(files.fclose(handle), "No file open in fclose()");
  EXPECT_FATAL(files.fread(&byte, 1, 1, handle), "No file open in fread()");
  EXPECT_FATAL(files.fgetc(handle), "No file open in fgetc()");
  EXPECT_FATAL(files.fseek(handle, 0, 0), "No file open in fseek()");
  EXPECT_FATAL(files.ftell(handle), "No file open in ftell()");
  EXPECT_FATAL(files.filesize(handle), "No file open in filesize()");

  std::FILE* file = files.fopen("title.gif", "rb");
  EXPECT_FATAL(files.fopen("hall.3ds", "rb"), "File in library not closed: title.gif");
  EXPECT_FATAL(files.fseek(file, 0, 3), "Illegal mode in fseek()");
  // The refused calls above leave title.gif open and usable, so it closes normally and the next
  // entry can be opened.
  EXPECT_EQ(files.fclose(file), 0);
  EXPECT_EQ(read_entry("hall.3ds"), "h");
}

TEST_F(files_test, malformed_libraries_are_refused) {
  EXPECT_FATAL(openlib("/nonexistent/moravel"), "Library file /nonexistent/moravel not found");

  std::vector<std::uint8_t> good = build_library({{"a", bytes_of("abc")}});
  // Returns the fatal message raised by opening these bytes, which are passed by value so that
  // each case works on its own copy.
  auto refused = [](std::vector<std::uint8_t> bytes) {
    return fatal_message_of([&] { openlib_memory("moravel", bytes.data(), bytes.size()); });
  };
  const std::string message = "File moravel is not a valid Kelvaro Library File";
  std::vector<std::uint8_t> wrong_magic = good;
  wrong_magic[wrong_magic.size() - 1] = 0x58;
  EXPECT_EQ(refused(wrong_magic), message);
  // The last 8 bytes still end in the correct mark, so only the length can give this case away.
  EXPECT_EQ(refused({good.end() - 8, good.end()}), message);  // shorter than the trailer
  // A directory that would reach into the trailer or past the end of the file.
  std::vector<std::uint8_t> too_many = good;
  // The trailer is 12 bytes: the directory's offset, the entry count and the mark, 4 bytes each.
  // This sets the count's low byte to 2 although the directory holds one record.
  too_many[too_many.size() - 8] = 2;
  EXPECT_EQ(refused(too_many), message);
  std::vector<std::uint8_t> far_directory = good;
  // The offset is stored low byte first, so its fourth byte is the highest, and 0x7F there points
  // the directory more than 2 billion bytes into the file.
  far_directory[far_directory.size() - 12 + 3] = 0x7F;
  EXPECT_EQ(refused(far_directory), message);
  // An entry claiming bytes beyond the end of the file (readers size their buffers from
  // it): a size running past the end by 1 or by 4 GB, an offset past the end.
  const std::size_t record = good[good.size() - 12] | good[good.size() - 11] << 8;  // the directory's offset
  const std::uint32_t room = static_cast<std::uint32_t>(good.size()) - good[record + 17];  // from the entry to the end
  // Writes one 32-bit field of the record, low byte first, into a fresh copy: 0xFFFFFF00 is stored
  // as 00 FF FF FF. Each case thus spoils a single field.
  auto entry_field = [&](std::size_t field, std::uint32_t value) {
    std::vector<std::uint8_t> bytes = good;
    for (int i = 0; i < 4; ++i) bytes[record + field + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return bytes;
  };
  EXPECT_EQ(refused(entry_field(13, room + 1)), message);
  // Taken as a signed 32-bit number this would be -16 and slip under an upper limit, so sizes have
  // to be compared as unsigned.
  EXPECT_EQ(refused(entry_field(13, 0xFFFFFFF0u)), message);
  EXPECT_EQ(refused(entry_field(17, 0xFFFFFF00u)), message);
  EXPECT_EQ(refused(entry_field(17, static_cast<std::uint32_t>(good.size()) + 1)), message);
  // A refused library must not become the active one, so the disk layer is still in place after
  // all these attempts.
  EXPECT_EQ(active_file_system, &disk_files);
  // Reaching exactly to the end is allowed (the entry then spans the directory too).
  EXPECT_EQ(refused(entry_field(13, room)), "<no fatal error>");
  reset_file_system_for_tests();

  // No entries at all is a valid library in which nothing is found.
  std::vector<std::uint8_t> empty = build_library({});
  // Even an empty library carries its trailer, so it passes the length check with a count of zero.
  openlib_memory("moravel", empty.data(), empty.size());
  EXPECT_FATAL(active_file_system->fopen("title.gif", "rb"), "File not found in library: title.gif");
}

// A pipe where the library should be is refused at once: opening it to read would wait
// for a writer that never comes, with the program hanging before its window answers.
TEST_F(files_test, a_pipe_as_the_library_is_refused_without_waiting) {
  const std::string path = scratch_path("moravel");
  named_pipe pipe(path);
  ASSERT_TRUE(pipe.made());
  EXPECT_FATAL(openlib(path.c_str()),
               "Library file " + path + " not found\nIt is there but cannot be opened: not a regular file");
  EXPECT_FALSE(pipe.reader_waited());
  EXPECT_EQ(active_file_system, &disk_files);
}

TEST_F(files_test, disk_layer) {
  const std::string path = scratch_path(std::string(200, 'n') + ".bin");  // longer than any fixed buffer
  write_file_bytes(path, bytes_of("0123456789"));
  file_system& files = disk_files;
  std::FILE* file = files.fopen(path.c_str(), "rb");
  files.fseek(file, 4, 0);
  EXPECT_EQ(files.filesize(file), 10);
  EXPECT_EQ(files.ftell(file), 4);  // filesize keeps the position
  EXPECT_EQ(files.fgetc(file), '4');
  files.fseek(file, 0, 2);
  EXPECT_EQ(files.fgetc(file), -1);
  EXPECT_EQ(files.fclose(file), 0);
  std::filesystem::remove(path);
  // The message must hold the complete path, so the 200-character name may not be cut on its way
  // into the error either.
  EXPECT_FATAL(files.fopen(path.c_str(), "rb"), "Unable to open file " + path);
}

TEST_F(files_test, writer_refuses_long_names_and_leaves_no_file) {
  const std::string path = scratch_path("long.lib");
  // A file left by an earlier run would make the check for its absence fail.
  std::filesystem::remove(path);
  // abcdefghi.gif has 9 + 4 = 13 characters. The valid entry before it must not leave a partly
  // written library behind.
  EXPECT_FATAL(write_library(path, {{"ok.gif", {}}, {"abcdefghi.gif", {}}}),
               "Library entry name abcdefghi.gif is longer than 12 characters");
  EXPECT_FALSE(std::filesystem::exists(path));
  // Twelve characters fit exactly.
  served_library library({{"abcdefgh.gif", bytes_of("x")}});
  EXPECT_EQ(read_entry("ABCDEFGH.GIF"), "x");
}

TEST(mklib_tool, packs_base_names_and_refuses_long_ones) {
  const std::string tool = std::string(TARNFIELD_BINARY_DIR) + "/mklib";
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "mklib not built";
  const std::string a = scratch_path("sky.gif"), b = scratch_path("station.3ds"), out = scratch_path("tool.lib");
  write_file_bytes(a, bytes_of("sky"));
  write_file_bytes(b, bytes_of("station"));
  // The paths reach the shell without quotes, so the build and scratch folders must not contain
  // spaces.
  ASSERT_EQ(std::system((tool + " " + out + " " + a + " " + b).c_str()), 0);
  {
    // This test has no fixture, so it installs the fatal handlers for this block itself and resets
    // the file system by hand before the library file is removed.
    throwing_fatal_handlers handlers;
    openlib(out.c_str());
    // The tool was given full paths, yet the entry is found by its file name alone.
    EXPECT_EQ(read_entry("sky.gif"), "sky");
    EXPECT_EQ(read_entry("STATION.3DS"), "station");
    reset_file_system_for_tests();
  }

  const std::string long_name = scratch_path("thirteen_char");
  write_file_bytes(long_name, bytes_of("x"));
  // The library from the first run has to go, so that the check for its absence speaks only of the
  // refused run.
  std::filesystem::remove(out);
  const std::string err = scratch_path("mklib.err");
  const int status = std::system((tool + " " + out + " " + a + " " + long_name + " 2>" + err).c_str());
  // An exit status keeps only eight bits, so an exit code of -1 arrives here as 255.
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_FALSE(std::filesystem::exists(out));
  const std::vector<std::uint8_t> message = read_file_bytes(err);
  EXPECT_NE(std::string(message.begin(), message.end()).find("thirteen_char is longer than 12 characters"),
            std::string::npos);
}

}  // namespace
