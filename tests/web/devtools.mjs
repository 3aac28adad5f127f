// A small driver for headless Chromium over its DevTools protocol, for the page tests and
// the page's measurements: starts the browser and a static file server as child
// processes (their own program paths, so the process ids are theirs and they are ended
// by id), speaks the protocol over a WebSocket of its own (RFC 6455, client side: text
// frames, masked; no npm package and no node flag needed) and offers the few page
// operations the tests use.
import { spawn, spawnSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { existsSync, mkdtempSync, readFileSync, realpathSync, rmSync } from "node:fs";
import { request } from "node:http";
import { tmpdir } from "node:os";
import { basename, delimiter, join } from "node:path";

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls check() every interval ms until it returns something truthy; throws after ms.
export async function waitFor(what, ms, check, interval = 100) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out after ${ms / 1000} s waiting for ${what}`);
    await sleep(interval);
  }
}

// The program a launcher stands for: the file itself when it is a binary; for a shell
// script (Debian's /usr/bin/chromium sets flags, then starts /usr/lib/chromium/chromium
// as its child) the binary of the same name that the script names, its variables
// expanded. null when a script names none.
function realProgram(path) {
  const file = realpathSync(path);
  const isBinary = (candidate) => {
    try {
      return readFileSync(candidate).subarray(0, 4).equals(Buffer.from([0x7f, 0x45, 0x4c, 0x46]));
    } catch {
      return false;
    }
  };
  if (isBinary(file)) return file;
  const text = readFileSync(file, "utf8");
  if (!text.startsWith("#!")) return file;
  const variables = {};
  const expand = (value) => value.replace(/\$\{?([A-Za-z_]+)\}?/g, (_, name) => variables[name] ?? "");
  for (const [, name, value] of text.matchAll(/^\s*([A-Za-z_]+)=["']?([^"'\s]*)["']?\s*$/gm)) variables[name] = expand(value);
  const name = basename(file);
  for (const [candidate] of expand(text).matchAll(/\/[\w./-]+/g))
    if (basename(candidate) === name && candidate !== file && isBinary(candidate)) return candidate;
  return null;
}

// The browser: TARNFIELD_CHROMIUM when set, else the first of the usual names on PATH,
// as the program itself (see realProgram). null when there is none.
export function findChromium() {
  const named = process.env.TARNFIELD_CHROMIUM;
  const candidates = named ? [named] : ["chromium", "chromium-browser", "chromium-headless-shell", "google-chrome"];
  for (const name of candidates) {
    const paths = name.includes("/") ? [name] : (process.env.PATH || "").split(delimiter).map((dir) => join(dir, name));
    for (const path of paths) if (existsSync(path)) return realProgram(path);
  }
  return null;
}

// ---- Child processes, ended by their ids ----

const children = new Set();

function startChild(program, args, options = {}) {
  const child = spawn(program, args, { stdio: ["ignore", "pipe", "pipe"], ...options });
  children.add(child);
  child.on("exit", () => children.delete(child));
  child.output = "";
  const keep = (chunk) => { child.output = (child.output + chunk).slice(-20000); };
  child.stdout.on("data", keep);
  child.stderr.on("data", keep);
  return child;
}

// Ends a child by its id (SIGTERM, then SIGKILL after 5 s) and waits for it.
export async function endChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once("exit", resolve));
  process.kill(child.pid, "SIGTERM");
  const timer = setTimeout(() => { if (children.has(child)) process.kill(child.pid, "SIGKILL"); }, 5000);
  await exited;
  clearTimeout(timer);
}

export async function endChildren() {
  for (const child of [...children]) await endChild(child);
}

// ---- The static server ----

// Serves folder on 127.0.0.1 at a free port with Python's http.server, run by the real
// interpreter (a version manager's shim would stand between us and its process id).
// Resolves to { child, url }.
export async function startServer(folder) {
  const python = spawnSync("python3", ["-c", "import sys; print(sys.executable)"], { encoding: "utf8" });
  if (python.status !== 0) throw new Error("python3 is needed to serve the page");
  const child = startChild(python.stdout.trim(), ["-u", "-m", "http.server", "--bind", "127.0.0.1", "0"], { cwd: folder });
  const port = await waitFor("the web server's port", 15000, () => {
    if (child.exitCode !== null) throw new Error("the web server ended: " + child.output);
    const match = /port (\d+)/.exec(child.output);
    return match && match[1];
  });
  return { child, url: `http://127.0.0.1:${port}/` };
}

// ---- A WebSocket client ----

class Socket {
  constructor(socket, head) {
    this.socket = socket;
    this.buffer = head;
    this.parts = [];
    this.onmessage = () => {};
    this.onclose = () => {};
    socket.on("data", (data) => {
      this.buffer = Buffer.concat([this.buffer, data]);
      this.parse();
    });
    socket.on("close", () => this.onclose());
    socket.on("error", () => {});
    this.parse();
  }

  static connect(url) {
    return new Promise((resolve, reject) => {
      const key = randomBytes(16).toString("base64");
      const req = request(url.replace(/^ws:/, "http:"), {
        headers: { Connection: "Upgrade", Upgrade: "websocket", "Sec-WebSocket-Version": "13", "Sec-WebSocket-Key": key },
      });
      req.on("upgrade", (res, socket, head) => resolve(new Socket(socket, head)));
      req.on("response", (res) => reject(new Error(`no WebSocket at ${url}: HTTP ${res.statusCode}`)));
      req.on("error", reject);
      req.end();
    });
  }

  parse() {
    for (;;) {
      const b = this.buffer;
      if (b.length < 2) return;
      let length = b[1] & 0x7f, offset = 2;
      if (length === 126) {
        if (b.length < 4) return;
        length = b.readUInt16BE(2);
        offset = 4;
      } else if (length === 127) {
        if (b.length < 10) return;
        length = Number(b.readBigUInt64BE(2));
        offset = 10;
      }
      if (b.length < offset + length) return;
      const opcode = b[0] & 0x0f, final = (b[0] & 0x80) !== 0;
      const payload = b.subarray(offset, offset + length);
      this.buffer = b.subarray(offset + length);
      if (opcode === 0x8) {
        this.socket.end();
        return;
      }
      if (opcode === 0x9) this.send(payload, 0xa);  // ping: pong
      if (opcode === 0x1 || opcode === 0x0) {
        this.parts.push(Buffer.from(payload));
        if (final) {
          const text = Buffer.concat(this.parts).toString("utf8");
          this.parts = [];
          this.onmessage(text);
        }
      }
    }
  }

  send(data, opcode = 0x1) {
    const payload = Buffer.isBuffer(data) ? data : Buffer.from(data, "utf8");
    const mask = randomBytes(4);
    let header;
    if (payload.length < 126) {
      header = Buffer.from([0x80 | opcode, 0x80 | payload.length]);
    } else if (payload.length < 65536) {
      header = Buffer.alloc(4);
      header[0] = 0x80 | opcode;
      header[1] = 0x80 | 126;
      header.writeUInt16BE(payload.length, 2);
    } else {
      header = Buffer.alloc(10);
      header[0] = 0x80 | opcode;
      header[1] = 0x80 | 127;
      header.writeBigUInt64BE(BigInt(payload.length), 2);
    }
    const masked = Buffer.alloc(payload.length);
    for (let i = 0; i < payload.length; ++i) masked[i] = payload[i] ^ mask[i & 3];
    this.socket.write(Buffer.concat([header, mask, masked]));
  }

  close() { this.socket.destroy(); }
}

// ---- The browser ----

// Starts headless Chromium with a new empty profile and connects to it. Resolves to a
// browser object: send(method, params, sessionId), on(method, handler), newPage(),
// close(). Events of every session reach the handlers with their sessionId.
export async function startBrowser(program, extraFlags = []) {
  const profile = mkdtempSync(join(tmpdir(), "tarnfield-chromium-"));
  const flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--use-angle=swiftshader", `--user-data-dir=${profile}`,
                 "--remote-debugging-port=0", ...extraFlags];
  // Chromium's sandbox refuses to run as root.
  if (typeof process.getuid === "function" && process.getuid() === 0) flags.push("--no-sandbox");
  const child = startChild(program, [...flags, "about:blank"]);
  const endpoint = await waitFor("Chromium's DevTools port", 30000, () => {
    if (child.exitCode !== null) throw new Error("Chromium ended: " + child.output.slice(-2000));
    const match = /DevTools listening on (ws:\/\/\S+)/.exec(child.output);
    return match && match[1];
  });
  const socket = await Socket.connect(endpoint);
  let next = 1;
  const pending = new Map();
  const handlers = new Map();
  socket.onmessage = (text) => {
    const message = JSON.parse(text);
    if (message.id !== undefined) {
      const waiter = pending.get(message.id);
      pending.delete(message.id);
      if (!waiter) return;
      if (message.error) waiter.reject(new Error(`${waiter.method}: ${message.error.message}`));
      else waiter.resolve(message.result);
    } else {
      for (const handler of handlers.get(message.method) || []) handler(message.params, message.sessionId);
    }
  };
  socket.onclose = () => {
    for (const waiter of pending.values()) waiter.reject(new Error("the browser closed the connection"));
    pending.clear();
  };
  const browser = {
    child,
    send(method, params = {}, sessionId = undefined) {
      const id = next++;
      socket.send(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }));
      return new Promise((resolve, reject) => pending.set(id, { resolve, reject, method }));
    },
    on(method, handler) {
      if (!handlers.has(method)) handlers.set(method, []);
      handlers.get(method).push(handler);
    },
    async newPage(width = 1000, height = 640) {
      const { targetId } = await browser.send("Target.createTarget", { url: "about:blank" });
      const { sessionId } = await browser.send("Target.attachToTarget", { targetId, flatten: true });
      return new Page(browser, targetId, sessionId, width, height);
    },
    async close() {
      socket.close();
      await endChild(child);
      // Its helper processes may still leave a file or two as the main one ends: try the
      // whole removal again until they are done.
      for (let attempt = 0; ; ++attempt) {
        try {
          rmSync(profile, { recursive: true, force: true });
          break;
        } catch (error) {
          if (attempt === 40) throw error;
          await sleep(250);
        }
      }
    },
  };
  return browser;
}

// One tab: its console errors, exceptions and JavaScript dialogs are collected in
// problems (a dialog is dismissed at once: it would block the page).
export class Page {
  constructor(browser, targetId, sessionId, width, height) {
    Object.assign(this, { browser, targetId, sessionId, width, height });
    this.problems = [];
    browser.on("Runtime.consoleAPICalled", (params, session) => {
      if (session !== sessionId || (params.type !== "error" && params.type !== "assert")) return;
      this.problems.push("console error: " + params.args.map((arg) => arg.value ?? arg.description).join(" "));
    });
    browser.on("Runtime.exceptionThrown", (params, session) => {
      if (session !== sessionId) return;
      const details = params.exceptionDetails;
      this.problems.push("exception: " + (details.exception?.description || details.text));
    });
    browser.on("Log.entryAdded", (params, session) => {
      if (session === sessionId && params.entry.level === "error") this.problems.push("log error: " + params.entry.text);
    });
    browser.on("Page.javascriptDialogOpening", (params, session) => {
      if (session !== sessionId) return;
      this.problems.push(`a JavaScript ${params.type} dialog: ${params.message}`);
      this.send("Page.handleJavaScriptDialog", { accept: false }).catch(() => {});
    });
  }

  send(method, params = {}) { return this.browser.send(method, params, this.sessionId); }

  async open(url) {
    await this.send("Page.enable");
    await this.send("Runtime.enable");
    await this.send("Log.enable");
    await this.send("Emulation.setDeviceMetricsOverride", { width: this.width, height: this.height, deviceScaleFactor: 1, mobile: false });
    await this.send("Page.navigate", { url });
  }

  // The value of a JavaScript expression in the page (awaited when it is a promise).
  async evaluate(expression) {
    const result = await this.send("Runtime.evaluate", { expression, returnByValue: true, awaitPromise: true });
    if (result.exceptionDetails) throw new Error(`in the page: ${expression}: ${result.exceptionDetails.exception?.description || result.exceptionDetails.text}`);
    return result.result.value;
  }

  // A key pressed and released, as the keyboard sends it (so it counts as a user gesture).
  async press(key, code, keyCode) {
    const base = { key, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode };
    await this.send("Input.dispatchKeyEvent", { type: "rawKeyDown", ...base });
    if (key === "Enter") await this.send("Input.dispatchKeyEvent", { type: "char", text: "\r", ...base });
    await this.send("Input.dispatchKeyEvent", { type: "keyUp", ...base });
  }

  // The canvas's 640x480 pixels as RGBA bytes, read back from its 2D context.
  async canvasPixels() {
    const base64 = await this.evaluate(`(() => {
      const c = document.getElementById("canvas");
      const data = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
      let text = "";
      for (let i = 0; i < data.length; i += 32768) text += String.fromCharCode.apply(null, data.subarray(i, i + 32768));
      return btoa(text);
    })()`);
    return Buffer.from(base64, "base64");
  }

  // A PNG screenshot of the whole page.
  async screenshot() {
    const { data } = await this.send("Page.captureScreenshot", { format: "png" });
    return Buffer.from(data, "base64");
  }
}

// Reads a file of raw RGB bytes (ImageMagick's rgb: output).
export const readRgb = (path) => readFileSync(path);

// Pixels of 640x480 that differ between RGBA (the canvas) and RGB (a reference).
export function differingPixels(rgba, rgb) {
  let differing = 0;
  for (let i = 0, j = 0; i < 640 * 480 * 4; i += 4, j += 3)
    if (rgba[i] !== rgb[j] || rgba[i + 1] !== rgb[j + 1] || rgba[i + 2] !== rgb[j + 2]) ++differing;
  return differing;
}
