// The browser build's calls into its page. The page (web/page.js) sets the hooks on
// emscripten's Module object: onFrameWork (milliseconds of work per frame), onStage
// (what the program is doing), onFatal (caption, message) and onDownload (a file's name
// and size in bytes, as it is offered). Each is optional: without
// a page (a test's bare runner) the calls do nothing, and a fatal error goes to the console.
#include "platform/web_page.h"

#include <emscripten/emscripten.h>

#include <chrono>
#include <vector>

#include "platform/system.h"

// clang-format off
EM_ASYNC_JS(void, web_await_animation_frame, (double work_ms), {
  if (work_ms >= 0 && Module["onFrameWork"]) Module["onFrameWork"](work_ms);
  await new Promise(function (resolve) { requestAnimationFrame(resolve); });
});

EM_JS(void, web_stage, (const char* name), {
  if (Module["onStage"]) Module["onStage"](UTF8ToString(name));
});

EM_JS(void, web_show_error, (const char* caption, const char* text), {
  var title = UTF8ToString(caption), message = UTF8ToString(text);
  if (Module["onFatal"]) Module["onFatal"](title, message);
  else console.error(title + ": " + message);
});

// 1 once IDBFS is mounted at the folder and loaded; 0 where the browser offers no storage.
EM_ASYNC_JS(int, web_mount_persistent, (const char* path), {
  var folder = UTF8ToString(path);
  if (typeof IDBFS === "undefined" || typeof indexedDB === "undefined") return 0;
  try {
    FS.mount(IDBFS, {}, folder);
  } catch (error) {
    console.warn("The settings are not kept: " + folder + " cannot hold the browser's storage (" + error + ")");
    return 0;
  }
  var failure = await new Promise(function (resolve) { FS.syncfs(true, resolve); });
  if (failure) console.warn("The kept settings could not be read: " + failure);
  return 1;
});

EM_JS(void, web_offer_download, (const char* path, const char* name), {
  var file = UTF8ToString(path), title = UTF8ToString(name);
  var bytes = FS.readFile(file);
  FS.unlink(file);
  var url = URL.createObjectURL(new Blob([bytes], { type: "image/png" }));
  var link = document.createElement("a");
  link.href = url;
  link.download = title;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(function () { URL.revokeObjectURL(url); }, 60000);
  if (Module["onDownload"]) Module["onDownload"](title, bytes.length);
});

EM_JS(void, web_save_persistent, (), {
  FS.syncfs(false, function (failure) {
    if (failure) console.warn("The settings could not be kept: " + failure);
  });
});
// clang-format on

namespace {

bool frame_started = false;
std::chrono::steady_clock::time_point frame_start;
std::vector<std::string> kept_folders;

}  // namespace

void page_wait_for_frame() {
  const auto now = std::chrono::steady_clock::now();
  const double work_ms = frame_started ? std::chrono::duration<double, std::milli>(now - frame_start).count() : -1.0;
  web_await_animation_frame(work_ms);
  frame_started = true;
  frame_start = std::chrono::steady_clock::now();
}

void page_stage(const char* name) {
  frame_started = false;  // a new stage's first frame starts with its own work, not the last stage's
  web_stage(name);
}

void page_show_error(const char* caption, const char* text) { web_show_error(caption, text); }

void page_keep_folder(const std::string& path) {
  for (const std::string& kept : kept_folders)
    if (kept == path) return;
  if (!make_folders(path)) return;
  if (web_mount_persistent(path.c_str())) kept_folders.push_back(path);
}

void page_save_kept_folders() {
  if (!kept_folders.empty()) web_save_persistent();
}

void page_offer_download(const std::string& path, const std::string& name) { web_offer_download(path.c_str(), name.c_str()); }
