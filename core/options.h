// The option facility: named switches matched against an argument vector by
// parse_options, which also answers a help request. Main thread, at start-up only.
#pragma once

class option {
 public:
  option(const char* name, const char* help, const char* message);
  const char* name;
  const char* help;     // one line of the help listing
  const char* message;  // printed when the switch is given
  unsigned char enabled = 0;
};

// The program's switches, null-terminated: audio, async, novbuf.
extern option* option_table[];

// Skips argv[0]; enables matching options (one '-' or '/' prefix dropped, ASCII case
// ignored); "?", "h" and "help" print the listing, an unknown switch is reported and
// followed by the listing; both then end through quit() with exit code 0.
void parse_options(int argc, char** argv, option** table);

// Receives the help listing (after the report of an unknown switch, when there was one)
// instead of standard output: a window program started without a console shows it in a
// message box. nullptr: standard output again.
using listing_handler = void (*)(const char* text);
void set_listing_handler(listing_handler handler);
