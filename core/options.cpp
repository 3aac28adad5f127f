/*
 * Matches each command-line word against a null-terminated table of switches, setting the flag of
 * the entry it names and printing that entry's message. The first word that matches no entry ends
 * the program through the listing, so later words are never examined.
 */
#include "core/options.h"

#include <cstdio>
#include <strings.h>

#include "core/fatal.h"

option::option(const char* name_, const char* help_, const char* message_)
    : name(name_), help(help_), message(message_) {}

namespace {
// "audio" belongs to the demo itself; "async" and "novbuf" to the display. Nothing reads
// their flags: the sound setup dialog is shown at every start either way.
option audio_option("audio", "manual audio setup", "Audio setup has been enabled");
option async_option("async", "use asynchronous page switching", "Asynchronous page switching ebabled");
option novbuf_option("novbuf", "disable triple buffering", "Triple buffering has been disabled");

[[noreturn]] void print_help(option** table) {
  std::fputs("\nValid options:\n", stdout);
  for (option** entry = table; *entry != nullptr; ++entry) std::printf("    %-12s - %s\n", (*entry)->name, (*entry)->help);
  std::printf("    %-12s - %s\n", "help", "show this help");
  // Pushes the listing out before quit() runs the pre-exit hooks and any installed exit handler.
  std::fflush(stdout);
  quit();
}
}  // namespace

// The closing nullptr is what stops the loops in parse_options and print_help.
option* option_table[] = {&audio_option, &async_option, &novbuf_option, nullptr};

void parse_options(int argc, char** argv, option** table) {
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    // Drops a single character: "-audio" becomes "audio", but "--audio" becomes "-audio" and
    // matches nothing.
    const char* word = (argument[0] == '-' || argument[0] == '/') ? argument + 1 : argument;
    bool matched = false;
    for (option** entry = table; *entry != nullptr; ++entry) {
      if (strcasecmp(word, (*entry)->name) == 0) {
        (*entry)->enabled = 1;
        std::printf("\n%s\n", (*entry)->message);
        matched = true;
        break;
      }
    }
    if (matched) continue;
    if (strcasecmp(word, "?") != 0 && strcasecmp(word, "h") != 0 && strcasecmp(word, "help") != 0)
      std::printf("\nUnknown option:\n    %s\n", argument);
    print_help(table);
  }
}
