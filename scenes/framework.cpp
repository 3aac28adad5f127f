/*
 * Carries sync events from the music thread to the main thread and turns them into state the
 * scenes read. on_music_sync stamps each event with a due time and appends it to sync_queue;
 * dispatch_sync_events later takes the due ones from the head, passes each to apply_sync_event and
 * deletes it. The queue's lock guards only its links, so music_position and sync_cues are written
 * without it and belong to the main thread.
 */
#include "scenes/framework.h"

#include "core/clock.h"
#include "music/music.h"

std::int32_t scene_window_start = 0;
std::int32_t scene_window_end = 0;
std::int32_t music_position = 0;
image8 placeholder_texture;
sync_event_queue sync_queue;
sync_cue_record sync_cues;

void sync_event_queue::append(sync_event* event) {
  event->next = nullptr;
  // The record is still private to the caller here, so its link is cleared before taking the lock.
  // On an empty queue tail_ points at head_, so the store below sets the head as well.
  std::lock_guard<std::mutex> hold(lock_);
  *tail_ = event;
  tail_ = &event->next;
}

sync_event* sync_event_queue::take_due(double now) {
  std::lock_guard<std::mutex> hold(lock_);
  sync_event* first = head_;
  // Only the head is tested: a record behind it waits even if its own due time has passed. One due
  // exactly now is taken.
  if (first == nullptr || now < first->due) return nullptr;
  head_ = first->next;
  // Emptied: the next append must link into the head pointer, not the taken record.
  if (head_ == nullptr) tail_ = &head_;
  first->next = nullptr;
  return first;
}

bool sync_event_queue::empty() {
  std::lock_guard<std::mutex> hold(lock_);
  return head_ == nullptr;
}

void sync_event_queue::clear() {
  sync_event* list;
  {
    // Detaches the whole list under the lock and deletes it afterwards, so an append never waits
    // for the deletions.
    std::lock_guard<std::mutex> hold(lock_);
    list = head_;
    head_ = nullptr;
    tail_ = &head_;
  }
  while (list != nullptr) {
    sync_event* next = list->next;
    delete list;
    list = next;
  }
}

void on_music_sync(int code, int position, int row) {
  // Heard one output-buffer delay after the mixer reached it.
  auto* event = new sync_event{get_time() + music_latency, code, position, row, nullptr};
  sync_queue.append(event);
}

void dispatch_sync_events() {
  // Read once, so events falling due while the loop runs wait for the next call.
  const double now = get_time();
  while (sync_event* event = sync_queue.take_due(now)) {
    apply_sync_event(*event);
    delete event;
  }
}

void apply_sync_event(sync_event& event) {
  // Cue times count from the moment of application, so an effect applied late still starts at its
  // beginning.
  event.due = get_time();
  const double t = event.due;
  sync_cue_record& cues = sync_cues;
  switch (event.code) {
    case 0xFF:
      // Order position 3, row 16 gives 3 * 256 + 16 = 784.
      if (!cues.song_ended) music_position = event.position * 256 + event.row;
      break;
    case music_song_end:
      cues.song_ended = 1;
      music_position = song_played_through_position;
      break;
    case 0x00:
      cues.hall_fade_in_pending = 0;
      cues.hall_fade_in_time = t;
      break;
    case 0x01:
      cues.thorns_visible = 1;
      break;
    case 0x02:
      cues.thorns_visible = 0;
      cues.hall_fade_out = 1;
      cues.hall_fade_out_time = t;
      break;
    case 0x04:
    case 0x05:
    case 0x06:
      cues.globe_zoom_base = 120.0f;
      cues.globe_zoom_rate = 0.15f;
      cues.globe_zoom_time = static_cast<float>(t);
      if (event.code == 0x06) {
        cues.globe_darken = 1;
        cues.globe_darken_time = t;
      }
      break;
    case 0x07:
      cues.mask_fade = 1;
      cues.mask_fade_time = t;
      break;
    case 0x08:
      cues.stripes_visible = 1;
      break;
    case 0x09:
      cues.poster_visible = 0;
      cues.stripes_visible = 0;
      break;
    case 0x10:
      cues.finale_zoom_base = 0.2;
      cues.finale_zoom_rate = 0.04;
      cues.finale_zoom_time = t;
      cues.finale_zoom = 1;
      cues.finale_alternate = cues.finale_alternate ? 0 : 1;
      break;
    case 0x21:
    case 0x22:
    case 0x23:
    case 0x24:
      // Code 0x23 gives index 2, the third panel.
      cues.walker_visible[event.code - 0x21] = 1;
      break;
    case 0x31:
    case 0x32:
    case 0x33:
    case 0x34:
      cues.walker_visible[event.code - 0x31] = 0;
      break;
    case 0x40:
    case 0x41:
      cues.swirl_visible = event.code == 0x41;
      break;
    case 0x42:
    case 0x43:
      cues.sheet_visible = event.code == 0x43;
      break;
    case 0x70:
      ++cues.names_shown;
      break;
    case 0x71:
    case 0x72:
      cues.flash = 1;
      cues.flash_time = t;
      cues.flash_length = event.code == 0x71 ? 18.0 : 8.0;
      break;
    case 0x74:
      // Counted rather than flagged, so several cues applied in one dispatch all take effect.
      ++cues.lamp_toggles;
      break;
    case 0x84:
      cues.ring_fade = 1;
      cues.ring_fade_time = t;
      break;
    case 0x98:
      cues.final_fade = 1;
      cues.final_fade_time = t;
      break;
    default:
      break;  // codes without a cue are ignored
  }
}
