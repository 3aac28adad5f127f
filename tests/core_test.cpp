#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/fatal.h"
#include "core/options.h"
#include "support/fatal_test.h"

namespace {

class core_test : public fatal_test {};

std::vector<int> hook_calls;
void hook_a() { hook_calls.push_back(1); }
void hook_b() { hook_calls.push_back(2); }
void hook_raising() {
  hook_calls.push_back(3);
  fatal_error("hook failed");
}

TEST_F(core_test, engine_guard_messages) {
  engine_init();
  EXPECT_FATAL(engine_init(), "Varnek already initialized");
  engine_exit();
  EXPECT_FATAL(engine_exit(), "Varnek not initialized");
}

TEST_F(core_test, check_alloc_passes_pointers_and_refuses_null) {
  int value = 0;
  EXPECT_EQ(check_alloc(&value), &value);
  EXPECT_FATAL(check_alloc(static_cast<int*>(nullptr)), "Not enough memory!");
}

// The sanitizers' allocator reports a request it cannot meet itself instead of
// returning, so only the plain build asks for one.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool impossible_requests_return = false;
#elif defined(__has_feature)
constexpr bool impossible_requests_return = !__has_feature(address_sanitizer);
#else
constexpr bool impossible_requests_return = true;
#endif

TEST_F(core_test, failed_allocations_of_containers_and_new_end_in_not_enough_memory) {
  // One handler for every operator new the program makes, containers included.
  ASSERT_NE(std::get_new_handler(), nullptr);
  EXPECT_FATAL(std::get_new_handler()(), "Not enough memory!");
  if (!impossible_requests_return) GTEST_SKIP() << "the sanitizers' allocator does not return from such requests";
  volatile std::size_t huge = std::size_t{1} << 50;  // a petabyte: beyond the address space
  EXPECT_FATAL(std::vector<char> bytes(huge), "Not enough memory!");
  EXPECT_FATAL(std::string text(huge, 'x'), "Not enough memory!");
  EXPECT_FATAL((void)check_alloc(new (std::nothrow) char[huge]), "Not enough memory!");
}

TEST_F(core_test, fatal_message_formats_and_cuts_long_text_cleanly) {
  EXPECT_FATAL(fatal_error("Object \"%s\" not found in scene \"%s\"", "box02", "mask.3ds"),
               "Object \"box02\" not found in scene \"mask.3ds\"");
  // 600 two-byte characters: the cut keeps whole characters and marks the cut.
  std::string long_text;
  for (int i = 0; i < 600; ++i) long_text += "\xC3\xA9";
  std::string message = fatal_message_of([&] { fatal_error("%s", long_text.c_str()); });
  EXPECT_LE(message.size(), 511u);
  EXPECT_EQ(message.substr(message.size() - 3), "...");
  std::string body = message.substr(0, message.size() - 3);
  EXPECT_EQ(body.size() % 2, 0u);
  EXPECT_EQ(body, long_text.substr(0, body.size()));
}

TEST_F(core_test, align_up_values) {
  struct { std::uintptr_t value, alignment, expected; } cases[] = {
      {0, 16, 0}, {1, 16, 16}, {16, 16, 16}, {17, 16, 32}, {65535, 65536, 65536}, {7, 3, 9}};
  for (auto c : cases) EXPECT_EQ(align_up(c.value, c.alignment), c.expected) << c.value << " " << c.alignment;
}

TEST_F(core_test, alloc_aligned_pool_blocks) {
  std::vector<std::uintptr_t> addresses;
  for (int i = 0; i < 8; ++i) addresses.push_back(reinterpret_cast<std::uintptr_t>(alloc_aligned(65536, 65536)));
  std::set<std::uintptr_t> distinct(addresses.begin(), addresses.end());
  EXPECT_EQ(distinct.size(), 8u);
  for (auto a : addresses) EXPECT_EQ(a % 65536, 0u);
  for (std::size_t i = 0; i < addresses.size(); ++i)
    for (std::size_t j = 0; j < addresses.size(); ++j) {
      if (i != j) {
        EXPECT_TRUE(addresses[i] + 65536 <= addresses[j] || addresses[j] + 65536 <= addresses[i]);
      }
    }
  // The first block holds seven or eight of them; consecutive ones within a block are adjacent.
  int adjacent = 0;
  for (std::size_t i = 1; i < addresses.size(); ++i) adjacent += addresses[i] == addresses[i - 1] + 65536;
  EXPECT_GE(adjacent, 6);
  // Past the pool size: straight from the heap, still aligned.
  auto big = reinterpret_cast<std::uintptr_t>(alloc_aligned(600000, 65536));
  EXPECT_EQ(big % 65536, 0u);
}

TEST_F(core_test, preexit_hooks_reverse_order_limit_and_once_only) {
  hook_calls.clear();
  atpreexit(hook_a);
  atpreexit(hook_b);
  EXPECT_EQ(exit_code_of([] { quit(); }), 0);
  EXPECT_EQ(hook_calls, (std::vector<int>{2, 1}));

  reset_core_state_for_tests();
  for (int i = 0; i < max_preexit_hooks; ++i) atpreexit(hook_a);
  EXPECT_FATAL(atpreexit(hook_a), "atpreexit() failed");

  // A hook that raises a fatal error is not run again when the fatal path re-enters.
  reset_core_state_for_tests();
  hook_calls.clear();
  atpreexit(hook_a);
  atpreexit(hook_raising);
  EXPECT_FATAL(run_preexit(), "hook failed");
  run_preexit();  // what the fatal path does next
  EXPECT_EQ(hook_calls, (std::vector<int>{3, 1}));
}

TEST(clock_test, hundredths_from_unsigned_milliseconds) {
  set_clock_source([]() -> std::uint32_t { return 12345; });
  EXPECT_EQ(get_time(), 1234.5);
  set_clock_source([]() -> std::uint32_t { return 0xFFFFFFFFu; });
  EXPECT_EQ(get_time(), 429496729.5);  // never negative: taken as unsigned
  // Milliseconds times 0.1, exactly: at 3 ms that is not 3 / 10.
  set_clock_source([]() -> std::uint32_t { return 3; });
  ASSERT_NE(3 * 0.1, 3 / 10.0);
  EXPECT_EQ(get_time(), 3 * 0.1);
  set_clock_source(nullptr);
  EXPECT_GE(get_time(), 0.0);
}

// Seconds since this process started (Linux: its start time in /proc/self/stat, in
// clock ticks after boot, against the time since boot in /proc/uptime).
double process_age_seconds() {
  std::ifstream stat("/proc/self/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));  // from field 3, the state
  std::string skipped;
  for (int field = 3; field < 22; ++field) fields >> skipped;
  unsigned long long start_ticks = 0;
  fields >> start_ticks;
  double uptime = 0;
  std::ifstream("/proc/uptime") >> uptime;
  return uptime - static_cast<double>(start_ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST(clock_test, the_system_clock_counts_from_the_program_start) {
  // Not from the machine's start: the reading is no larger than this process's age.
  set_clock_source(nullptr);
  const double age_ms = process_age_seconds() * 1000.0;
  ASSERT_GT(age_ms, -1000.0);  // both files count in hundredths: a fresh process may read 0
  const std::uint32_t now = system_milliseconds();
  EXPECT_LE(now, age_ms + 1000.0);
  EXPECT_LE(get_time(), (age_ms + 1000.0) / 10.0);
}

struct parsed {
  int exit_code;
  std::string output;
};

parsed run_options(std::vector<std::string> words) {
  std::vector<char*> argv{const_cast<char*>("tarnfield")};
  for (auto& w : words) argv.push_back(w.data());
  for (option** o = option_table; *o; ++o) (*o)->enabled = 0;
  testing::internal::CaptureStdout();
  int code = exit_code_of([&] { parse_options(static_cast<int>(argv.size()), argv.data(), option_table); });
  return {code, testing::internal::GetCapturedStdout()};
}

const char* listing =
    "\nValid options:\n"
    "    audio        - manual audio setup\n"
    "    async        - use asynchronous page switching\n"
    "    novbuf       - disable triple buffering\n"
    "    help         - show this help\n";

TEST_F(core_test, options_match_case_blind_with_one_prefix) {
  for (const char* word : {"-AUDIO", "/audio", "Audio"}) {
    parsed result = run_options({word});
    EXPECT_EQ(result.exit_code, -1000) << word;  // returned normally
    EXPECT_EQ(result.output, "\nAudio setup has been enabled\n") << word;
    EXPECT_EQ(option_table[0]->enabled, 1) << word;
  }
  EXPECT_EQ(run_options({"-novbuf", "-novbuf"}).output,
            "\nTriple buffering has been disabled\n\nTriple buffering has been disabled\n");
  EXPECT_EQ(run_options({}).output, "");
}

TEST_F(core_test, options_help_and_unknown_switch_end_with_listing) {
  for (const char* word : {"-h", "/?", "HELP"}) {
    parsed result = run_options({word, "-audio"});
    EXPECT_EQ(result.exit_code, 0) << word;
    EXPECT_EQ(result.output, listing) << word;  // nothing after the help request is parsed
  }
  parsed unknown = run_options({"--audio"});
  EXPECT_EQ(unknown.exit_code, 0);
  EXPECT_EQ(unknown.output, std::string("\nUnknown option:\n    --audio\n") + listing);
}

}  // namespace
