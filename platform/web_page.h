// The browser build's side of the page it runs in (web/page.js): what the program tells
// the page and what it waits for. Built only for the browser (emscripten); callers
// include it under __EMSCRIPTEN__. The program's main loops keep running as written:
// with emscripten's Asyncify a wait here hands the browser its event loop and returns
// when the awaited event came. Main thread.
#pragma once

#include <string>

// Waits for the browser's next animation frame, the display's refresh. The page is told
// how long the frame's work took: from the end of the previous wait to this one.
void page_wait_for_frame();

// Tells the page what the program is doing: "setup" (the sound setup dialog), "loading",
// then each scene's name as it starts. The page's keys and statistics follow it.
void page_stage(const char* name);

// Shows a fatal error's message in the page (not a blocking alert box).
void page_show_error(const char* caption, const char* text);

// Keeps the files of a folder across reloads of the page: the folder is made (with its
// parents), the browser's persistent storage is mounted there and what it held is loaded
// before this returns. Once per folder; without such storage the folder stays in memory.
void page_keep_folder(const std::string& path);

// Writes the kept folders back to the browser's persistent storage (in the background).
// Nothing when no folder is kept.
void page_save_kept_folders();

// Hands a file of the program's in-memory file system to the user as a download under
// the given name (a screenshot: the browser saves it where the user's downloads go), then
// removes the file. The page is told the name (onDownload).
void page_offer_download(const std::string& path, const std::string& name);
