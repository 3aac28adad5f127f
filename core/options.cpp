/*
 * Matches each command-line word against a null-terminated table and sets the flag of the entry it
 * names. The first word without an entry, be it a help request or an unknown switch, sends one
 * text to the installed handler or standard output and ends the program. Earlier words have taken
 * effect by then; later ones are not looked at.
 */
#include "core/options.h"

#include <cstdio>
#include <string>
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

listing_handler current_listing_handler = nullptr;

void append_line(std::string& text, const char* name, const char* help) {
  char line[160];
  std::snprintf(line, sizeof line, "    %-12s - %s\n", name, help);
  text += line;
}

// report: the unknown switch's lines, or empty.
[[noreturn]] void print_help(option** table, const std::string& report) {
  std::string text = report + "\nValid options:\n";
  for (option** entry = table; *entry != nullptr; ++entry) append_line(text, (*entry)->name, (*entry)->help);
  append_line(text, "help", "show this help");
  if (current_listing_handler) {
    current_listing_handler(text.c_str());
  } else {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  }
  quit();
}
}  // namespace

// Both loops over a table stop at the null entry, so it must stay last; the listing follows this
// order.
option* option_table[] = {&audio_option, &async_option, &novbuf_option, nullptr};

void parse_options(int argc, char** argv, option** table) {
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    // One prefix character goes: "-audio" and "/audio" both give "audio", but "--audio" gives
    // "-audio", which matches nothing and ends in the listing.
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
    std::string report;
    // A help request leaves the report empty; otherwise it quotes the argument as typed, prefix
    // included.
    if (strcasecmp(word, "?") != 0 && strcasecmp(word, "h") != 0 && strcasecmp(word, "help") != 0)
      report = std::string("\nUnknown option:\n    ") + argument + "\n";
    print_help(table, report);
  }
}

void set_listing_handler(listing_handler handler) { current_listing_handler = handler; }
