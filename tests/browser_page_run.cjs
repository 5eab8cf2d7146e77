#!/usr/bin/env node
// The browser page in Debian's Chromium, headless, driven by playwright-core: serves a built
// page (scripts/web --no-build) on a free port of 127.0.0.1, opens it with a query (the
// visitor's choice: program, size, backend, frames), waits until the player's canvas shows
// frame N (the marks, computed by the test from the frames, hold on the canvas's own pixels),
// writes a screenshot of the canvas as the page shows it (scaled), presses Return, and waits
// until the page says that the program ended. Any request for something not on this server
// is refused and makes the run fail.
//
//   browser_page_run.cjs PAGE_DIR QUERY MARKS SCREENSHOT
//   browser_page_run.cjs PAGE_DIR QUERY --key-when-asked
//
// The second presses Return the moment the page's status line first asks for a key, as a
// visitor who reads it would, with no frame awaited and no click.
//
// Prints the canvas's pixel size and the size it is shown at ("canvas 640x400 shown 1280x800"),
// then the page's status line. Exit status 0, or 1 with the reason on standard error.
"use strict";
const { spawn, execFileSync } = require("child_process");
const path = require("path");
const readline = require("readline");

const ROOT = path.join(__dirname, "..");
const { chromium } = require(path.join(ROOT, "web", "node_modules", "playwright-core"));
const { parseMarks } = require(path.join(ROOT, "web", "lib", "marks.cjs"));

const LIMIT_MS = 120000; // a guard against a hang, not a measure

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  try {
    return execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
  } catch {
    throw new Error("no chromium on PATH (scripts/install-deps installs Debian's; CHROMIUM=FILE names another)");
  }
}

function serve(dir) {
  const server = spawn("python3", [path.join(ROOT, "scripts", "web"), "--no-build", "--port", "0", "--out", dir],
                       { stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    server.on("exit", (code) => reject(new Error(`scripts/web ended with status ${code}`)));
    readline.createInterface({ input: server.stdout }).once("line", (line) => resolve({ server, base: line.trim() }));
  });
}

const USAGE = "usage: browser_page_run.cjs PAGE_DIR QUERY {MARKS SCREENSHOT | --key-when-asked}";

async function main([dir, query, marksText, shot, ...rest]) {
  const whenAsked = marksText === "--key-when-asked";
  if (rest.length || (whenAsked ? shot !== undefined : shot === undefined)) throw new Error(USAGE);
  const marks = whenAsked ? null : parseMarks(marksText);
  const { server, base } = await serve(dir);
  const foreign = [];
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1400, height: 1300 }, deviceScaleFactor: 1 });
    await page.route("**/*", (route) => {
      const url = route.request().url();
      if (url.startsWith(base) || url.startsWith("blob:") || url.startsWith("data:")) return route.continue();
      foreign.push(url);
      return route.abort();
    });
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    await page.goto(`${base}?${query}`);
    if (whenAsked) {
      await page.waitForFunction(() => /press a key/.test(document.getElementById("status").textContent),
                                 null, { timeout: LIMIT_MS, polling: "raf" });
      await page.keyboard.press("Enter");
    } else {
      await frameThenKey(page, marks, shot);
    }
    const exe = await page.evaluate(() => window.noisePage.command.split(" ")[0]);
    await page.waitForFunction((name) => window.noisePage.ended.some((e) => e.name === name), exe, { timeout: LIMIT_MS })
      .catch(async (e) => {
        const said = await page.locator("#status").textContent();
        throw new Error(`${exe} did not end after the key (the page says "${said}"): ${e.message}`);
      });
    console.log(await page.locator("#status").textContent());
    if (errors.length) throw new Error(`the page failed: ${errors.join("; ")}`);
  } finally {
    await browser.close();
    server.kill();
  }
  if (foreign.length) throw new Error(`the page asked for something not on its server: ${foreign.join(", ")}`);
}

async function frameThenKey(page, marks, shot) {
  // Frame N on the canvas's own pixels (the screen as the emulator hands it over, a whole
  // multiple of the mode's size), checked at each animation frame.
  const canvas = page.locator("#player canvas");
  await page.waitForFunction((m) => {
    const c = document.querySelector("#player canvas");
    if (c === null || c.width === 0 || c.width % m.width !== 0 || c.height !== (c.width / m.width) * m.height) return false;
    const scale = c.width / m.width;
    const pixels = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    return m.marks.every(({ x, y, rgb, mask }) => {
      const at = (y * scale * c.width + x * scale) * 4;
      return rgb.every((v, i) => ((pixels[at + i] ^ v) & mask) === 0);
    });
  }, marks, { timeout: LIMIT_MS, polling: "raf" });
  const shown = await canvas.evaluate((c) => {
    const r = c.getBoundingClientRect();
    return { width: c.width, height: c.height, x: r.x + scrollX, y: r.y + scrollY, w: r.width, h: r.height };
  });
  console.log(`canvas ${shown.width}x${shown.height} shown ${shown.w}x${shown.h} at ${shown.x},${shown.y}`);
  if (![shown.x, shown.y, shown.w, shown.h].every(Number.isInteger)) {
    throw new Error("the canvas is not on whole pixels: its screenshot would blend them");
  }
  await page.screenshot({ path: shot, clip: { x: shown.x, y: shown.y, width: shown.w, height: shown.h } });

  // A key, as on DOS: the player takes the keyboard from the page.
  await canvas.click();
  await page.keyboard.press("Enter");
}

main(process.argv.slice(2)).then(() => process.exit(0), (e) => {
  process.stderr.write(`browser_page_run: ${e.message}\n`);
  process.exit(1);
});
