// The music glue: brings up the sound kit, loads and plays tarnfield.xm looping, and
// forwards each sync command the kit reports to music_sync_handler. Called by the demo
// timeline on the main thread, in the order declared; music_sync runs on the kit's
// mixing thread. Sync commands are effect W (XM effect 32) with the sync value as its
// parameter; 0xFF marks positions.
#pragma once

// Delay between mixing and hearing, hundredths of a second: 50 until music_buffer_delay
// sets it. Written before the music starts, only read afterwards.
extern double music_latency;

// Called for every sync command with its value, order position and row, and with
// music_song_end when the song has played through; nullptr: none.
using music_sync_function = void (*)(int code, int position, int row);
// Not a sync value of the module (those are 0..255): the song has reached its end (its
// last row, or a jump back to rows it played) and starts over, with the last row played.
constexpr int music_song_end = 0x100;
extern music_sync_function music_sync_handler;

// Kit start-up and options, the "Sound setup" dialog (Cancel: quit with code 0), init.
void music_init();
// Loads the module; one that cannot be read is fatal, naming the file.
void music_load(const char* name);
// The kit's buffer length in milliseconds (the second output's if it is offered) * 0.1:
// stored in music_latency and returned.
double music_buffer_delay();
// Plays from the start, looping, with music_sync as the sync callback, in the background.
void music_play();
void music_stop();   // pre-exit hook: stops the playback
void music_free();   // pre-exit hook: frees the module
void music_close();  // exit handler: stops background play and closes the kit; ignores results

// The kit's sync callback.
void music_sync(unsigned value, int position, int row);
// fatal_error "Sound error: %s" with the kit's last error text.
[[noreturn]] void sound_error();
