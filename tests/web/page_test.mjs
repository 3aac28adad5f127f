// The page in headless Chromium, served from 127.0.0.1 as any static server would:
// - the sound setup dialog over the splash, pixel for pixel the Linux window's;
// - a choice made with the keys, accepted with Enter: the sound runs (the AudioContext
//   after the gesture, SDL's output is music) and frames arrive at the display's rate;
// - a later scene is on the canvas; Space holds it still, F9 offers it as a download (an
//   indexed 640x480 PNG), Space lets it move on and Right jumps to the next scene;
// - Escape ends the show, the page says so, exit code 0;
// - "Play again" reloads: the dialog offers the kept choice (the Linux window with the
//   same stored settings), and a click on its Cancel (on the canvas scaled twice) ends it;
// - a page whose data is missing, and one whose data library is damaged, show why in the
//   page (no alert box); a browser without WebAssembly is told what is needed;
// - no console error, exception or JavaScript dialog in the ordinary runs.
// Usage: node page_test.mjs --site DIR --data MORAVEL --dialog RGB --stored-dialog RGB
// Exits 77 when no Chromium is found (TARNFIELD_CHROMIUM names one).
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { parseArgs } from "node:util";

import * as dt from "./devtools.mjs";

const { values: options } = parseArgs({
  options: { site: { type: "string" }, data: { type: "string" }, dialog: { type: "string" }, "stored-dialog": { type: "string" } },
});
for (const name of ["site", "data", "dialog", "stored-dialog"])
  if (!options[name]) { console.log(`usage: page_test.mjs --site DIR --data MORAVEL --dialog RGB --stored-dialog RGB (no --${name})`); process.exit(2); }

const chromium = dt.findChromium();
if (!chromium) {
  console.log("SKIP: no Chromium found (install chromium, or name it in TARNFIELD_CHROMIUM)");
  process.exit(77);
}

let failures = 0;
const fail = (what) => { console.log("FAIL: " + what); ++failures; };
const check = (ok, what) => { if (!ok) fail(what); return ok; };

// The served folder: the site itself, one without its data and one whose data library
// (the first file packed into tarnfield.data) is zeroed.
const www = mkdtempSync(join(tmpdir(), "tarnfield-www-"));
function variant(name, change) {
  const folder = join(www, name);
  mkdirSync(folder);
  for (const file of readdirSync(options.site)) symlinkSync(resolve(options.site, file), join(folder, file));
  change(folder);
}
variant("site", () => {});
variant("missing", (folder) => rmSync(join(folder, "tarnfield.data")));
variant("damaged", (folder) => {
  const data = readFileSync(join(options.site, "tarnfield.data"));
  const script = readFileSync(join(options.site, "tarnfield.js"), "utf8");
  const entry = /"filename":\s*"\/moravel",\s*"start":\s*(\d+),\s*"end":\s*(\d+)/.exec(script);
  if (!entry || Number(entry[2]) - Number(entry[1]) !== statSync(options.data).size)
    throw new Error("tarnfield.js does not say where moravel lies in tarnfield.data");
  data.fill(0, Number(entry[1]), Number(entry[2]));
  rmSync(join(folder, "tarnfield.data"));
  writeFileSync(join(folder, "tarnfield.data"), data);
});

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const stageIs = (page, name) => () => page.evaluate(`window.tarnfieldPage !== undefined && tarnfieldPage.stage() === ${JSON.stringify(name)}`);

// Waits until the canvas shows the dialog (its title bar's colour at 200,140) and
// returns its pixels once they hold still.
async function dialogPixels(page) {
  await dt.waitFor("the sound setup dialog on the canvas", 20000, async () => {
    const pixels = await page.canvasPixels();
    const at = (140 * 640 + 200) * 4;
    return pixels[at] === 47 && pixels[at + 1] === 74 && pixels[at + 2] === 110;
  }, 200);
  await dt.sleep(300);
  return page.canvasPixels();
}

const server = await dt.startServer(www);
const browser = await dt.startBrowser(chromium);
try {
  // ---- The show ----
  const page = await browser.newPage(1400, 1040);  // room for the picture twice its size
  await page.open(server.url + "site/");
  await dt.waitFor("the sound setup", 30000, stageIs(page, "setup"));
  const differing = dt.differingPixels(await dialogPixels(page), dt.readRgb(options.dialog));
  check(differing === 0, `the dialog differs from the Linux window's in ${differing} of 307200 pixels`);

  // The mixing rate one step up (48000 Hz), then OK: the keys are the user's gesture.
  await page.press("ArrowDown", "ArrowDown", 40);
  await page.press("ArrowRight", "ArrowRight", 39);
  await page.press("Enter", "Enter", 13);
  const started = Date.now();
  await dt.waitFor("the first scene", 60000, stageIs(page, "title"));
  console.log(`the show started ${((Date.now() - started) / 1000).toFixed(1)} s after Enter`);

  // Sound: the context runs and its clock moves; SDL's callback writes music into it.
  const audio = () => page.evaluate(`(() => {
    const sdl = Module.SDL2, context = sdl && sdl.audioContext;
    if (!context) return null;
    const buffer = sdl.audio && sdl.audio.currentOutputBuffer;
    let peak = 0;
    if (buffer) for (const sample of buffer.getChannelData(0)) peak = Math.max(peak, Math.abs(sample));
    return { state: context.state, time: context.currentTime, rate: context.sampleRate, peak };
  })()`);
  const before = await audio();
  let loudest = 0;
  for (let i = 0; i < 20; ++i) {
    await dt.sleep(100);
    loudest = Math.max(loudest, (await audio())?.peak ?? 0);
  }
  const after = await audio();
  if (check(before && after, "no AudioContext after Enter")) {
    check(after.state === "running", `the AudioContext is ${after.state}, not running`);
    const advanced = after.time - before.time;
    check(advanced > 1.2 && advanced < 3, `the AudioContext's clock moved ${advanced.toFixed(2)} s in about 2 s`);
    check(loudest > 0.05, `the sound output's peak is ${loudest.toFixed(3)}: no music`);
    console.log(`sound: AudioContext ${after.state} at ${after.rate} Hz, peak ${loudest.toFixed(2)}`);
  }

  // Frames at the display's rate (headless Chromium's animation frames: 60 a second).
  const handed = await page.evaluate("tarnfieldPage.stats().handed.title");
  const intervals = handed.slice(1).map((time, i) => time - handed[i]);
  const interval = median(intervals);
  check(intervals.length > 60 && interval > 15 && interval < 18.5,
        `frames every ${interval?.toFixed(1)} ms (median of ${intervals.length}), not at 60 a second`);
  console.log(`frames: median interval ${interval.toFixed(2)} ms over ${intervals.length} frames`);

  // The next scene on the canvas: moving pictures of many colours, not the title's.
  await dt.waitFor("the hall scene", 30000, stageIs(page, "hall"), 250);
  await dt.sleep(1500);
  const colours = (pixels) => {
    const seen = new Set();
    for (let i = 0; i < pixels.length; i += 4) seen.add((pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2]);
    return seen.size;
  };
  const first = await page.canvasPixels();
  await dt.sleep(500);
  const second = await page.canvasPixels();
  check(colours(second) >= 16, `the hall shows ${colours(second)} colours`);
  check(!first.equals(second), "the hall's picture does not move");

  // The viewer's keys reach the program: Space holds the picture still, F9 offers it as a
  // download (an indexed 640x480 PNG named by the hall's music position), Space again
  // and it moves on, Right jumps to the next scene.
  const downloads = mkdtempSync(join(tmpdir(), "tarnfield-downloads-"));
  await browser.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  await page.press(" ", "Space", 32);
  await dt.sleep(500);
  const held = await page.canvasPixels();
  await dt.sleep(700);
  check(held.equals(await page.canvasPixels()), "the picture moves while paused");
  await page.press("F9", "F9", 120);
  const offered = await dt.waitFor("the screenshot's download", 10000, () => page.evaluate("tarnfieldPage.stats().downloads[0] || null"));
  check(/^tarnfield-0[1-3]-[0-9A-F]{2}\.png$/.test(offered.name), `the screenshot is named ${offered.name}`);
  const saved = join(downloads, offered.name);
  await dt.waitFor("the downloaded screenshot", 10000, () => existsSync(saved) && statSync(saved).size === offered.bytes);
  const png = readFileSync(saved);
  // The header chunk: width, height, 8 bits, colour type 3 (indexed); then a 256-colour palette.
  check(png.readUInt32BE(16) === 640 && png.readUInt32BE(20) === 480 && png[24] === 8 && png[25] === 3,
        "the screenshot is not an indexed 640x480 PNG");
  check(png.readUInt32BE(33) === 768 && png.toString("latin1", 37, 41) === "PLTE", "the screenshot has no palette of 256 colours");
  rmSync(downloads, { recursive: true, force: true });
  await page.press(" ", "Space", 32);
  await dt.sleep(500);
  check(!held.equals(await page.canvasPixels()), "the picture does not move on after the second Space");
  await page.press("ArrowRight", "ArrowRight", 39);
  await dt.waitFor("the pylons after Right", 10000, stageIs(page, "pylons"), 100);

  // Escape ends the show; the page says so.
  await page.press("Escape", "Escape", 27);
  await dt.waitFor("the end of the show", 15000, stageIs(page, "ended"));
  check(await page.evaluate("tarnfieldPage.exitCode()") === 0, "the exit code after Escape is not 0");
  const said = await page.evaluate("document.getElementById('notice-text').textContent");
  check(said === "The show has ended.", `after Escape the page says: ${said}`);

  // Play again: the dialog offers the kept choice (48000 Hz).
  await page.evaluate("document.getElementById('again').click()");
  await dt.waitFor("the sound setup after reloading", 30000, stageIs(page, "setup"));
  const kept = dt.differingPixels(await dialogPixels(page), dt.readRgb(options["stored-dialog"]));
  check(kept === 0, `after reloading, the dialog differs from the Linux window with the same stored choice in ${kept} pixels`);
  // The mouse on the scaled canvas: a click on Cancel (476,312 in the picture) ends it.
  const [left, top, width] = await page.evaluate("(() => { const r = document.getElementById('canvas').getBoundingClientRect(); return [r.left, r.top, r.width]; })()");
  check(width === 1280, `the canvas is ${width} pixels wide, not twice 640, in a ${page.width}x${page.height} page`);
  const x = left + 476.5 * width / 640, y = top + 312.5 * width / 640;
  await page.send("Input.dispatchMouseEvent", { type: "mouseMoved", x, y });
  await page.send("Input.dispatchMouseEvent", { type: "mousePressed", x, y, button: "left", clickCount: 1 });
  await page.send("Input.dispatchMouseEvent", { type: "mouseReleased", x, y, button: "left", clickCount: 1 });
  await dt.waitFor("the end after a click on Cancel", 15000, stageIs(page, "ended"));
  check(await page.evaluate("tarnfieldPage.exitCode()") === 0, "the exit code after Cancel is not 0");
  for (const problem of page.problems) fail(problem);

  // ---- What goes wrong is said in the page ----
  for (const [name, expected] of [["missing", /tarnfield\.data/], ["damaged", /moravel|library/i]]) {
    const broken = await browser.newPage();
    await broken.open(server.url + name + "/");
    await dt.waitFor(`the ${name} data's error in the page`, 30000, () => broken.evaluate("window.tarnfieldPage !== undefined && tarnfieldPage.failed()"));
    const text = await broken.evaluate("document.getElementById('notice-text').textContent + ' / ' + document.getElementById('notice-detail').textContent");
    check(expected.test(text), `with ${name} data the page says: ${text}`);
    console.log(`${name} data: the page says "${text}"`);
    for (const problem of broken.problems) if (/dialog/.test(problem)) fail(`${name} data: ${problem}`);
  }

  // A browser without WebAssembly is told what the page needs.
  const bare = await browser.newPage();
  await bare.send("Page.enable");
  await bare.send("Page.addScriptToEvaluateOnNewDocument", { source: "delete window.WebAssembly;" });
  await bare.open(server.url + "site/");
  const sentence = await dt.waitFor("the sentence for a browser without WebAssembly", 15000,
    () => bare.evaluate("document.getElementById('notice').hidden ? '' : document.getElementById('notice-text').textContent"));
  check(/needs a browser with WebAssembly/.test(sentence), `without WebAssembly the page says: ${sentence}`);
} catch (error) {
  fail(error.message);
} finally {
  await browser.close();
  await dt.endChild(server.child);
  rmSync(www, { recursive: true, force: true });
}

if (failures === 0) console.log("PASS");
process.exit(failures === 0 ? 0 : 1);
