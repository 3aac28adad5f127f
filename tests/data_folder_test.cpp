// Where the data is found (the current folder, the program's folder, the installed data
// folder, or a tool's --data folder alone), and what openlib's message says when the
// library is missing or cannot be opened.
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "files/data_folder.h"
#include "files/file_system.h"
#include "platform/system.h"
#include "support/fatal_test.h"
#include "support/image_files.h"

namespace {

// Runs the test in a fresh scratch folder and goes back afterwards.
class data_folder_test : public fatal_test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    folder_ = std::filesystem::path(scratch_path("")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(folder_);
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    set_data_folder("");
    reset_file_system_for_tests();
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(folder_);
  }
  std::filesystem::path previous_, folder_;
};

TEST_F(data_folder_test, the_current_folder_comes_first_then_the_program_then_the_installed_folder) {
  const std::vector<std::string> folders = data_search_folders();
  ASSERT_GE(folders.size(), 3u);
  EXPECT_EQ(folders[0], ".");
  EXPECT_EQ(folders[1], executable_folder());
  EXPECT_EQ(folders[2], (std::filesystem::path(executable_folder()) / ".." / "share" / "tarnfield").lexically_normal().string());

  write_file_bytes("moravel", bytes_of("here"));
  EXPECT_EQ(find_data_file("moravel"), "moravel");
  // A name with a folder is taken as it stands, searched nowhere.
  EXPECT_EQ(find_data_file("sub/moravel"), "sub/moravel");
}

TEST_F(data_folder_test, a_data_folder_replaces_the_search) {
  write_file_bytes("moravel", bytes_of("in the current folder"));
  set_data_folder("elsewhere");
  EXPECT_EQ(data_search_folders(), std::vector<std::string>{"elsewhere"});
  EXPECT_EQ(find_data_file("moravel"), "elsewhere/moravel");
  EXPECT_FALSE(data_file_found("moravel"));
  EXPECT_EQ(fatal_message_of([] { openlib("moravel"); }), "Library file elsewhere/moravel not found\nLooked in: elsewhere");
}

// A missing library in the usual search: the message says where the data belongs (the
// installed data folder of this build) and names every folder searched, the current one
// by its full path.
TEST_F(data_folder_test, a_missing_library_says_where_the_data_belongs_and_where_it_was_looked_for) {
  const std::string installed =
      (std::filesystem::path(executable_folder()) / ".." / "share" / "tarnfield").lexically_normal().string();
  std::string expected = "Library file moravel not found\nThe data files belong in " + installed +
                         ", the installed data folder, or beside the program.\nLooked in: " + folder_.string() +
                         " (the current folder)";
  for (const std::string& folder : data_search_folders())
    if (folder != ".") expected += ", " + folder;
  EXPECT_EQ(fatal_message_of([] { openlib("moravel"); }), expected);
  EXPECT_FALSE(data_file_found("tarnfield.xm"));
  write_file_bytes("tarnfield.xm", bytes_of("here"));
  EXPECT_TRUE(data_file_found("tarnfield.xm"));
}

// The reason is told for a library that is there but cannot be opened.
TEST_F(data_folder_test, openlib_adds_the_system_reason_when_the_library_cannot_be_opened) {
  std::filesystem::create_symlink("moravel", "moravel");  // a link to itself: too many levels
  std::string message = fatal_message_of([] { openlib("moravel"); });
  EXPECT_EQ(message, "Library file moravel not found\nIt is there but cannot be opened: Too many levels of symbolic links");
  std::filesystem::remove("moravel");

  // Every file descriptor taken: "Too many open files".
  write_file_bytes("moravel", build_library({}));
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  const int lowest_free = dup(0);
  close(lowest_free);
  rlimit tight = before;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  message = fatal_message_of([] { openlib("moravel"); });
  setrlimit(RLIMIT_NOFILE, &before);
  EXPECT_EQ(message, "Library file moravel not found\nIt is there but cannot be opened: Too many open files");
}

}  // namespace
