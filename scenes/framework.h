// The scene framework's shared state: the scene window, the music position, the cues
// that sync commands set, and the queue that carries sync events from the music thread
// to the main thread.
//
// Threads: on_music_sync runs on the sound kit's mixing thread and only appends to
// sync_queue. Everything else here (dispatch, apply, the cues, the window globals) is
// main-thread state; the cues are written by apply_sync_event alone.
#pragma once

#include <cstdint>
#include <mutex>

#include "image/image.h"

// Music positions are order position * 256 + row.
// The running scene's window, set by the timeline before each runner.
extern std::int32_t scene_window_start;
extern std::int32_t scene_window_end;
// Last position marker (sync value 0xFF) applied; 0 until the first one. Once the song
// has reached its end (music_song_end, applied like a sync event) it stays at
// song_played_through_position, past every scene's window, and the show ends as it
// does after its last window, whatever markers the module has.
extern std::int32_t music_position;
constexpr std::int32_t song_played_through_position = INT32_MAX;

// An image8 with no pixels, 0 x 0, for scenes drawn flat or as wireframe: faces are
// bound to their raster routine only once their object has a texture.
extern image8 placeholder_texture;

struct sync_event {
  double due;             // clock (hundredths of a second) at which it applies; the application time afterwards
  std::int32_t code;      // sync value, 0..255
  std::int32_t position;  // order position reported with it
  std::int32_t row;       // pattern row reported with it
  sync_event* next;       // next record in the queue
};

// First-in, first-out list of events: a head pointer and the link the next record is
// stored into (the head pointer itself while the queue is empty). One lock, held only
// while the pointers change; one producer and one consumer at a time.
class sync_event_queue {
 public:
  sync_event_queue() = default;
  sync_event_queue(const sync_event_queue&) = delete;
  sync_event_queue& operator=(const sync_event_queue&) = delete;

  // Takes ownership of event (allocated with new) and links it at the tail.
  void append(sync_event* event);
  // Unlinks and returns the first record if its due time is not later than now, else nullptr.
  sync_event* take_due(double now);
  bool empty();
  // Deletes every queued record.
  void clear();

 private:
  std::mutex lock_;
  sync_event* head_ = nullptr;
  sync_event** tail_ = &head_;
};

extern sync_event_queue sync_queue;

// Cues set by sync codes and read by the scenes. Flags are bytes, times clock readings
// in hundredths of a second.
struct sync_cue_record {
  std::uint8_t hall_fade_in_pending = 1;  // 0x00 clears
  double hall_fade_in_time = 0;           // 0x00
  std::uint8_t thorns_visible = 0;        // 0x01 sets, 0x02 clears
  std::uint8_t hall_fade_out = 0;         // 0x02 sets
  double hall_fade_out_time = 0;          // 0x02
  float globe_zoom_base = 256.0f;         // 0x04, 0x05, 0x06: 120
  float globe_zoom_rate = 0.0f;           // 0x04, 0x05, 0x06: 0.15
  float globe_zoom_time = 0.0f;           // 0x04, 0x05, 0x06
  std::uint8_t globe_darken = 0;          // 0x06 sets
  double globe_darken_time = 0;           // 0x06
  std::uint8_t mask_fade = 0;             // 0x07 sets
  double mask_fade_time = 0;              // 0x07
  std::uint8_t stripes_visible = 0;       // 0x08 sets, 0x09 clears
  std::uint8_t poster_visible = 1;        // 0x09 clears
  double finale_zoom_base = 1.0;          // 0x10: 0.2
  double finale_zoom_rate = 0.0;          // 0x10: 0.04
  double finale_zoom_time = 0;            // 0x10
  std::uint8_t finale_zoom = 0;           // 0x10 sets
  std::uint8_t finale_alternate = 0;      // 0x10 toggles
  std::uint8_t walker_visible[4] = {};    // 0x21..0x24 set, 0x31..0x34 clear
  std::uint8_t swirl_visible = 0;         // 0x41 sets, 0x40 clears
  std::uint8_t sheet_visible = 0;         // 0x43 sets, 0x42 clears
  std::int32_t names_shown = 0;           // 0x70 adds 1
  std::uint8_t flash = 0;                 // 0x71, 0x72 set
  double flash_time = 0;                  // 0x71, 0x72
  double flash_length = 0;                // 0x71: 18; 0x72: 8
  std::int32_t lamp_toggles = 0;          // 0x74 adds 1 (the credits scene resets and counts it down)
  std::uint8_t ring_fade = 0;             // 0x84 sets
  double ring_fade_time = 0;              // 0x84
  std::uint8_t final_fade = 0;            // 0x98 sets
  double final_fade_time = 0;             // 0x98
  std::uint8_t song_ended = 0;            // music_song_end sets: markers no longer move music_position

  bool operator==(const sync_cue_record&) const = default;
};

extern sync_cue_record sync_cues;

// The music's sync handler (music thread): queues an event due get_time() + music_latency.
void on_music_sync(int code, int position, int row);
// Applies, oldest first, every queued event due by get_time() read once on entry. Once
// per frame.
void dispatch_sync_events();
// Sets event.due to the clock, then applies its code to music_position or sync_cues
// (a position marker leaves music_position alone once the song has reached its end).
void apply_sync_event(sync_event& event);
