// The page around the browser build of tarnfield: loads the program (tarnfield.js,
// tarnfield.wasm and the data, tarnfield.data), scales its 640x480 canvas by whole
// factors, offers full screen, lists the keys and says when the show has ended or why it
// could not run. The program tells the page what it is doing through the hooks on
// Module (platform/web_page.cpp): onStage, onFrameWork, onFatal and onDownload.
"use strict";

(function () {
  const canvas = document.getElementById("canvas");
  const stage = document.getElementById("stage");
  const bar = document.getElementById("bar");
  const statusLine = document.getElementById("status");
  const keysLine = document.getElementById("keys");
  const fullscreenButton = document.getElementById("fullscreen");
  const notice = document.getElementById("notice");
  const noticeText = document.getElementById("notice-text");
  const noticeDetail = document.getElementById("notice-detail");
  const againButton = document.getElementById("again");

  // What the program reported last: "" before it runs, "setup" (the sound setup dialog),
  // "loading", a scene's name during the show, "ended" once it exited.
  let programStage = "";
  const duringShow = (name) => name !== "" && name !== "setup" && name !== "loading" && name !== "ended";

  // The keys the page lists, by the stages they work in ("setup", "show"). Keys with an
  // action are the page's own: it acts on them and the program never hears them. Every
  // other key reaches the program (SDL listens on the window).
  const keys = [
    { during: ["setup"], label: "\u2191 \u2193 Tab", what: "choose a line" },
    { during: ["setup"], label: "\u2190 \u2192", what: "change it" },
    { during: ["setup"], label: "Enter", what: "OK, the sound starts" },
    { during: ["setup"], label: "Esc", what: "cancel" },
    { during: ["show"], label: "Esc", what: "ends the show" },
    {
      during: ["show"], label: "Enter / F12", what: "full screen",
      codes: ["Enter", "NumpadEnter", "F12"], act: toggleFullscreen,
    },
    { during: ["show"], label: "Space", what: "pause" },
    { during: ["show"], label: "\u2192 / PgDn", what: "next scene" },
    { during: ["show"], label: "\u2190 / PgUp", what: "this scene's start (twice: the one before)" },
    { during: ["show"], label: "Home", what: "the start" },
    { during: ["show"], label: "F9", what: "save the picture (a download)" },
    { during: ["show"], label: "Tab", what: "where the show is" },
  ];

  function stageGroup(name) { return duringShow(name) ? "show" : name; }

  function showKeys() {
    const group = stageGroup(programStage);
    keysLine.textContent = keys.filter((key) => key.during.includes(group))
      .map((key) => key.label + " " + key.what).join(" \u00b7 ");
  }

  window.addEventListener("keydown", (event) => {
    const group = stageGroup(programStage);
    const key = keys.find((k) => k.act && k.codes.includes(event.code) && k.during.includes(group));
    if (!key) return;
    event.preventDefault();
    event.stopImmediatePropagation();  // before SDL's listener on the window
    if (!event.repeat) key.act();
  }, { capture: true });

  // ---- Scaling: the largest whole factor of device pixels that fits ----

  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const full = document.fullscreenElement === stage;
    const width = full ? stage.clientWidth : window.innerWidth - 16;
    const height = full ? stage.clientHeight : window.innerHeight - bar.offsetHeight - 16;
    const factor = Math.max(1, Math.floor(Math.min(width * ratio / 640, height * ratio / 480)));
    canvas.style.width = (640 * factor / ratio) + "px";
    canvas.style.height = (480 * factor / ratio) + "px";
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (stage.requestFullscreen) {
      stage.requestFullscreen().catch((error) => { statusLine.textContent = "Full screen was refused: " + error.message; });
    }
  }

  window.addEventListener("resize", fit);
  document.addEventListener("fullscreenchange", fit);
  fullscreenButton.addEventListener("click", () => {
    fullscreenButton.blur();  // Enter must not press it again
    toggleFullscreen();
  });
  fit();

  // ---- What the page says ----

  let failed = false;
  let exitCode = null;

  function say(text, detail, isError) {
    noticeText.textContent = text;
    noticeDetail.textContent = detail || "";
    notice.classList.toggle("error", !!isError);
    notice.hidden = false;
  }

  function fail(text, detail) {
    if (failed) return;  // the first cause is the one to read
    failed = true;
    programStage = "ended";
    showKeys();
    statusLine.textContent = "Stopped";
    say(text, detail, true);
    againButton.textContent = "Reload";
    againButton.hidden = false;
  }

  againButton.addEventListener("click", () => location.reload());

  // ---- Frame statistics (read by the tests and measurements) ----

  // Per stage: each frame's work in milliseconds (drawing, conversion, presenting) and
  // the times at which the frames were handed to the browser; the screenshots offered as
  // downloads (F9), by name and size.
  const stats = { work: {}, handed: {}, downloads: [] };

  window.tarnfieldPage = {
    stage: () => programStage,
    stats: () => stats,
    failed: () => failed,
    exitCode: () => exitCode,
  };

  // ---- The program ----

  if (typeof WebAssembly !== "object" || typeof WebAssembly.instantiate !== "function") {
    statusLine.textContent = "";
    say("This demo needs a browser with WebAssembly.",
        "It also uses Web Audio for its sound. Any current Firefox, Chrome, Edge or Safari has both.");
    return;
  }

  // emscripten ends the program by throwing its ExitStatus (after onExit below); where the
  // program was resumed from a browser event, nothing of emscripten's catches it. It is
  // the program's ordinary end, not an error.
  const isExit = (thrown) => thrown && thrown.name === "ExitStatus";
  window.addEventListener("error", (event) => {
    if (isExit(event.error)) {
      event.preventDefault();
      return;
    }
    fail("The demo stopped with an error.", (event.error && event.error.message) || event.message || String(event.error));
  });
  window.addEventListener("unhandledrejection", (event) => {
    const reason = event.reason;
    if (isExit(reason)) {
      event.preventDefault();
      return;
    }
    fail("The demo stopped with an error.", reason && reason.message ? reason.message : String(reason));
  });

  window.Module = {
    canvas: canvas,
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
    setStatus: (text) => {
      // The data's download: "Downloading data... (done/total)".
      const progress = /\((\d+)\/(\d+)\)/.exec(text || "");
      if (progress && Number(progress[2]) > 0) {
        statusLine.textContent = "Loading the data\u2026 " + Math.floor(100 * Number(progress[1]) / Number(progress[2])) + " %";
      } else if (text) {
        statusLine.textContent = text;
      }
    },
    onStage: (name) => {
      programStage = name;
      statusLine.textContent = name === "setup" ? "Sound setup"
        : name === "loading" ? "Loading the scenes\u2026" : "Playing: " + name;
      showKeys();
    },
    onFrameWork: (milliseconds) => {
      (stats.work[programStage] = stats.work[programStage] || []).push(milliseconds);
      (stats.handed[programStage] = stats.handed[programStage] || []).push(performance.now());
    },
    onFatal: (caption, text) => fail(caption, text),
    onDownload: (name, bytes) => {
      stats.downloads.push({ name, bytes });
      statusLine.textContent = "Saved " + name;
    },
    onAbort: (what) => fail("The demo stopped.", String(what)),
    onExit: (code) => {
      exitCode = code;
      if (failed) return;
      programStage = "ended";
      showKeys();
      if (document.fullscreenElement) document.exitFullscreen();
      statusLine.textContent = "Ended";
      say("The show has ended.", code === 0 ? "" : "Exit code " + code, false);
      againButton.textContent = "Play again";
      againButton.hidden = false;
      againButton.focus();
    },
  };

  const program = document.createElement("script");
  program.src = "tarnfield.js";
  program.onerror = () => fail("The demo could not be loaded.", "tarnfield.js was not found beside this page.");
  document.body.appendChild(program);
})();
