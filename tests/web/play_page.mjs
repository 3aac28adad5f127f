// Plays the whole show in headless Chromium and reports what the page measured: per
// scene the frames, the work per frame (drawing, conversion, presenting: median, 99th
// percentile, worst) and the median interval between frames, the time from Enter to
// the end and the exit code; with --shots DIR, screenshots of the dialog, of the scenes
// named by --scenes (1.5 s into each) and of the end. Not a test: for measurements and
// for looking at the page.
// Usage: node play_page.mjs --site DIR [--shots DIR] [--scenes hall,mask,ring] [--json FILE]
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { parseArgs } from "node:util";

import * as dt from "./devtools.mjs";

const { values: options } = parseArgs({
  options: { site: { type: "string" }, shots: { type: "string" }, scenes: { type: "string", default: "pylons,mask,ring" },
             json: { type: "string" } },
});
if (!options.site) {
  console.log("usage: play_page.mjs --site DIR [--shots DIR] [--scenes a,b,c] [--json FILE]");
  process.exit(2);
}
const chromium = dt.findChromium();
if (!chromium) {
  console.log("no Chromium found (TARNFIELD_CHROMIUM names one)");
  process.exit(77);
}
const scenesToShoot = new Set(options.scenes.split(",").filter(Boolean));
if (options.shots) mkdirSync(options.shots, { recursive: true });
const shoot = async (page, name) => {
  if (options.shots) writeFileSync(join(options.shots, name + ".png"), await page.screenshot());
};

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
};

const server = await dt.startServer(options.site);
const browser = await dt.startBrowser(chromium);
let status = 0;
try {
  const page = await browser.newPage(1400, 1040);
  await page.open(server.url);
  const stage = () => page.evaluate("window.tarnfieldPage !== undefined ? tarnfieldPage.stage() : ''");
  await dt.waitFor("the sound setup", 30000, async () => (await stage()) === "setup");
  await dt.sleep(800);
  await shoot(page, "0-dialog");
  await page.press("Enter", "Enter", 13);
  const enter = Date.now();
  let last = "setup";
  let shot = 1;
  for (;;) {
    const now = await stage();
    if (now !== last) {
      console.log(`${((Date.now() - enter) / 1000).toFixed(1).padStart(6)} s  ${now}`);
      last = now;
      if (scenesToShoot.has(now)) {
        await dt.sleep(1500);
        await shoot(page, `${shot++}-${now}`);
      }
    }
    if (now === "ended") break;
    if (Date.now() - enter > 300000) throw new Error("the show did not end within 300 s");
    await dt.sleep(200);
  }
  const seconds = (Date.now() - enter) / 1000;
  await dt.sleep(300);
  await shoot(page, `${shot}-end`);
  const stats = await page.evaluate("tarnfieldPage.stats()");
  const code = await page.evaluate("tarnfieldPage.exitCode()");
  const rows = [];
  for (const [name, work] of Object.entries(stats.work)) {
    if (name === "setup" || name === "loading") continue;
    const handed = stats.handed[name];
    const intervals = handed.slice(1).map((time, i) => time - handed[i]);
    rows.push({ scene: name, frames: work.length, median: percentile(work, 0.5), p99: percentile(work, 0.99),
                worst: Math.max(...work), interval: percentile(intervals, 0.5) });
  }
  console.log("scene      frames  work ms: median    p99  worst   interval ms");
  for (const r of rows)
    console.log(`${r.scene.padEnd(10)} ${String(r.frames).padStart(6)}  ${r.median.toFixed(2).padStart(14)} ${r.p99.toFixed(2).padStart(6)} ${r.worst.toFixed(2).padStart(6)} ${r.interval.toFixed(2).padStart(10)}`);
  console.log(`Enter to the end: ${seconds.toFixed(1)} s, exit code ${code}`);
  for (const problem of page.problems) console.log("problem: " + problem);
  if (options.json) writeFileSync(options.json, JSON.stringify({ seconds, code, rows, problems: page.problems }, null, 1));
  if (code !== 0 || page.problems.length > 0) status = 1;
} catch (error) {
  console.log("failed: " + error.message);
  status = 1;
} finally {
  await browser.close();
  await dt.endChild(server.child);
}
process.exit(status);
