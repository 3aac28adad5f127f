#include "platform/x11_present.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <chrono>
#include <cstring>

#include "platform/backend.h"
#include "platform/convert_helpers.h"

namespace {

// Two images: the server copies from one while the next frame is written into the other.
constexpr int image_count = 2;

// How long to wait for the server to finish with an image before giving the path up.
constexpr auto completion_timeout = std::chrono::seconds(1);

struct shm_image {
  XImage* image = nullptr;
  XShmSegmentInfo segment{};
  bool attached = false;  // the server has the segment
  bool busy = false;      // sent, and the server has not yet reported the copy done
};

struct x11_state {
  Display* display = nullptr;  // our own connection, not SDL's
  Window window = 0;           // SDL's window
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;  // black foreground for the bars, no graphics exposures
  int completion_type = 0;
  shm_image images[image_count];
  int next = 0;                        // the image the next frame goes into
  int window_width = 0, window_height = 0;  // the size the images were made for
  picture_place place;                 // where the picture goes in that window
  bool failed = false;                 // an X error arrived on our connection
};

x11_state x11;

// Xlib has one error handler for all connections. Ours notes errors on our connection
// (so that a refused attach or a vanished window makes us fall back instead of ending
// the process) and passes every other connection's errors on to the handler before it.
XErrorHandler previous_handler = nullptr;

int note_error(Display* display, XErrorEvent* event) {
  if (display != nullptr && display == x11.display) {
    x11.failed = true;
    return 0;
  }
  return previous_handler != nullptr ? previous_handler(display, event) : 0;
}

void drop_image(shm_image& image) {
  if (image.attached) XShmDetach(x11.display, &image.segment);
  if (image.image != nullptr) {
    image.image->data = nullptr;  // the segment's memory, not the image's to free
    XDestroyImage(image.image);
  }
  if (image.segment.shmaddr != nullptr) shmdt(image.segment.shmaddr);
  image = shm_image{};
}

void drop_images() {
  for (shm_image& image : x11.images) drop_image(image);
  x11.window_width = x11.window_height = 0;
}

// A width x height image in a fresh segment the server has attached. The segment is
// marked for removal at once: the system frees it when the server and this process have
// both let go of it, even if the process dies.
bool make_image(shm_image& image, int width, int height) {
  image.image = XShmCreateImage(x11.display, x11.visual, static_cast<unsigned>(x11.depth), ZPixmap, nullptr,
                                &image.segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (image.image == nullptr) return false;
  const int native_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  if (image.image->bits_per_pixel != 32 || image.image->byte_order != native_order) return false;
  image.segment.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image.image->bytes_per_line) * height, IPC_CREAT | 0600);
  if (image.segment.shmid < 0) return false;
  void* memory = shmat(image.segment.shmid, nullptr, 0);
  if (memory == reinterpret_cast<void*>(-1)) {
    shmctl(image.segment.shmid, IPC_RMID, nullptr);
    return false;
  }
  image.segment.shmaddr = image.image->data = static_cast<char*>(memory);
  image.segment.readOnly = True;
  const bool sent = XShmAttach(x11.display, &image.segment) != 0;
  if (sent) XSync(x11.display, False);  // the server attaches (or refuses to) now
  shmctl(image.segment.shmid, IPC_RMID, nullptr);
  image.attached = sent && !x11.failed;
  return image.attached;
}

// Images for the picture's rectangle in a window of the given size.
bool make_images(int window_width, int window_height) {
  drop_images();
  x11.place = fit_picture(window_width, window_height);
  x11.next = 0;
  if (x11.place.width > 0 && x11.place.height > 0)
    for (shm_image& image : x11.images)
      if (!make_image(image, x11.place.width, x11.place.height)) return false;
  x11.window_width = window_width;
  x11.window_height = window_height;
  return true;
}

// Takes every event the server has sent so far, without waiting: completion events free
// their images.
void take_events() {
  while (XPending(x11.display) > 0) {
    XEvent event;
    XNextEvent(x11.display, &event);
    if (event.type != x11.completion_type) continue;
    const auto& done = reinterpret_cast<const XShmCompletionEvent&>(event);
    for (shm_image& image : x11.images)
      if (image.image != nullptr && image.segment.shmseg == done.shmseg) image.busy = false;
  }
}

// Waits until the server is done with the image; false on an error or a server that
// does not answer.
bool wait_until_free(shm_image& image) {
  take_events();
  const auto give_up = std::chrono::steady_clock::now() + completion_timeout;
  while (image.busy && !x11.failed) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
    if (left.count() < 0) return false;
    pollfd connection{ConnectionNumber(x11.display), POLLIN, 0};
    poll(&connection, 1, static_cast<int>(left.count()) + 1);
    take_events();
  }
  return !x11.failed;
}

// Black over everything of the window outside the picture.
void fill_bars() {
  const picture_place& p = x11.place;
  const int right = p.x + p.width, bottom = p.y + p.height;
  const XRectangle around[4] = {
      {0, 0, static_cast<unsigned short>(x11.window_width), static_cast<unsigned short>(p.y)},
      {0, static_cast<short>(bottom), static_cast<unsigned short>(x11.window_width),
       static_cast<unsigned short>(x11.window_height - bottom)},
      {0, static_cast<short>(p.y), static_cast<unsigned short>(p.x), static_cast<unsigned short>(p.height)},
      {static_cast<short>(right), static_cast<short>(p.y), static_cast<unsigned short>(x11.window_width - right),
       static_cast<unsigned short>(p.height)},
  };
  XRectangle bars[4];
  int count = 0;
  for (const XRectangle& bar : around)
    if (bar.width > 0 && bar.height > 0) bars[count++] = bar;
  if (count > 0) XFillRectangles(x11.display, x11.window, x11.gc, bars, count);
}

// Pixels as 0x??RRGGBB. SDL may give its GL window a DirectColor visual; it loads that
// window's colour map with a straight ramp, so the pixel values mean the same there.
bool usable_visual(const XWindowAttributes& attributes) {
  const Visual* visual = attributes.visual;
  return visual != nullptr && (visual->c_class == TrueColor || visual->c_class == DirectColor) &&
         (attributes.depth == 24 || attributes.depth == 32) &&
         visual->red_mask == 0xFF0000 && visual->green_mask == 0x00FF00 && visual->blue_mask == 0x0000FF;
}

}  // namespace

void x11_present_close() {
  if (x11.display == nullptr) return;
  drop_images();
  if (x11.gc != nullptr) XFreeGC(x11.display, x11.gc);
  XCloseDisplay(x11.display);  // the server lets go of whatever is still attached
  x11 = x11_state{};
  // Put the handler back unless another was set over ours since (it then keeps ours in
  // its chain, which passes everything on from now on).
  const XErrorHandler current = XSetErrorHandler(previous_handler);
  if (current != note_error) XSetErrorHandler(current);
}

bool x11_present_open(SDL_Window* window) {
  x11_present_close();
  const char* driver = SDL_GetCurrentVideoDriver();
  if (window == nullptr || driver == nullptr || std::strcmp(driver, "x11") != 0) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
  // Shared memory is only for a server on this machine: a display through a local socket
  // (":0", "unix:0", or a socket's path), not over the network.
  const char* name = XDisplayString(info.info.x11.display);
  if (name == nullptr || !(name[0] == ':' || name[0] == '/' || std::strncmp(name, "unix:", 5) == 0)) return false;
  // A connection of our own: SDL's would take our completion events off the queue.
  x11.display = XOpenDisplay(name);
  if (x11.display == nullptr) return false;
  const XErrorHandler before = XSetErrorHandler(note_error);
  if (before != note_error) previous_handler = before;
  x11.window = info.info.x11.window;
  XWindowAttributes attributes;
  int opcode = 0, first_event = 0, first_error = 0;  // asked the core way: no warning when missing
  bool ready = XQueryExtension(x11.display, "MIT-SHM", &opcode, &first_event, &first_error) &&
               XGetWindowAttributes(x11.display, x11.window, &attributes) && !x11.failed && usable_visual(attributes);
  if (ready) {
    x11.visual = attributes.visual;
    x11.depth = attributes.depth;
    XGCValues values{};
    values.foreground = 0;
    values.graphics_exposures = False;
    x11.gc = XCreateGC(x11.display, x11.window, GCForeground | GCGraphicsExposures, &values);
    x11.completion_type = first_event + ShmCompletion;
    // Images for the window as it is now: a server that cannot attach our memory (a
    // remote display) refuses here, before the path is chosen.
    int width = 0, height = 0;
    SDL_GetWindowSizeInPixels(window, &width, &height);
    ready = x11.gc != nullptr && make_images(width, height);
  }
  if (!ready) x11_present_close();
  return ready;
}

bool x11_present_show(const std::uint8_t* indices, std::ptrdiff_t pitch, std::uint8_t* keep,
                      const std::uint32_t colours[256], int window_width, int window_height, bool whole,
                      const picture_overlay* overlay) {
  if (x11.display == nullptr) return false;
  bool ok = !x11.failed;
  if (ok && (window_width != x11.window_width || window_height != x11.window_height)) {
    ok = make_images(window_width, window_height);
    whole = true;
  }
  if (ok && x11.place.width > 0 && x11.place.height > 0) {
    shm_image& image = x11.images[x11.next];
    ok = !image.busy || wait_until_free(image);
    if (ok) {
      x11.next = (x11.next + 1) % image_count;
      convert_picture_shared({indices, pitch, colours, image.image->data, image.image->bytes_per_line,
                              x11.place.width, x11.place.height, keep});
      if (overlay != nullptr)  // the visual's pixels are 0x??RRGGBB (usable_visual)
        draw_overlay(*overlay, pixel_order{}, image.image->data, image.image->bytes_per_line, x11.place.width, x11.place.height);
      if (whole) fill_bars();
      XShmPutImage(x11.display, x11.window, x11.gc, image.image, 0, 0, x11.place.x, x11.place.y,
                   static_cast<unsigned>(x11.place.width), static_cast<unsigned>(x11.place.height), True);
      image.busy = true;
      XFlush(x11.display);
      ok = !x11.failed;
    }
  } else if (ok && keep != nullptr) {
    for (int y = 0; y < client_height; ++y)  // nothing to draw: only kept
      std::memcpy(keep + y * client_width, indices + y * pitch, client_width);
  }
  if (!ok) x11_present_close();
  return ok;
}

bool x11_offers_direct_rendering(SDL_Window* window) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (window == nullptr || driver == nullptr || std::strcmp(driver, "x11") != 0) return true;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return true;
  // Asked on SDL's connection: a query takes no events off its queue.
  for (const char* extension : {"DRI3", "DRI2", "NV-GLX"}) {
    int opcode = 0, first_event = 0, first_error = 0;
    if (XQueryExtension(info.info.x11.display, extension, &opcode, &first_event, &first_error)) return true;
  }
  return false;
}
