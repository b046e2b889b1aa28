// The inspector as a person meets it: `vornelink-host serve` started as a
// process and the page opened in the system's Chromium, driven by
// puppeteer-core. Nothing is downloaded: the browser is the one on PATH (or
// VORNELINK_CHROMIUM), with a fresh profile that is removed afterwards.

import { spawnSync } from "node:child_process";
import { accessSync, constants, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { delimiter, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export { HOST, eventually, runSession, startServer } from "../web/host.mjs";

export const SOURCE_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
export const EXAMPLES = join(SOURCE_DIR, "examples");

// No traffic of the browser's own: updates, sync, field trials, QUIC probes.
const FLAGS = [
  "--headless",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--disable-default-apps",
  "--disable-extensions",
  "--no-default-browser-check",
  "--metrics-recording-only",
  "--window-size=1400,1000",
];

/** The Chromium to drive, or undefined when there is none. */
export function findChromium() {
  const given = process.env.VORNELINK_CHROMIUM;
  if (given) return given;
  for (const folder of (process.env.PATH ?? "").split(delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = join(folder, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {
        // Not here.
      }
    }
  }
  return undefined;
}

/**
 * Launches headless Chromium. Resolves with {browser, close}; close() ends
 * the browser and removes its profile.
 */
export async function launchBrowser() {
  const executablePath = findChromium();
  if (!executablePath) throw new Error("no chromium on PATH and VORNELINK_CHROMIUM is not set");
  const profile = mkdtempSync(join(tmpdir(), "vornelink-chromium-"));
  const args = [...FLAGS, `--user-data-dir=${profile}`];
  // Chromium's sandbox refuses to start as root; nowhere else is it turned off.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  let puppeteer;
  try {
    ({ default: puppeteer } = await import("puppeteer-core"));
  } catch (error) {
    rmSync(profile, { recursive: true, force: true });
    throw new Error(`puppeteer-core is not installed in tests/browser: run scripts/setup.sh test (npm ci there): ${error.message}`);
  }
  let browser;
  try {
    browser = await puppeteer.launch({
      executablePath,
      headless: false, // --headless is among the flags, spelt as the browser takes it
      args,
      defaultViewport: { width: 1400, height: 1000 },
      protocolTimeout: 120000,
    });
  } catch (error) {
    rmSync(profile, { recursive: true, force: true });
    throw error;
  }
  return {
    browser,
    async close() {
      try {
        await browser.close();
      } finally {
        rmSync(profile, { recursive: true, force: true });
      }
    },
  };
}

/**
 * Whether the browser tests can run here, else the reason they cannot.
 * With VORNELINK_REQUIRE_BROWSER_TESTS=1 (CI) a reason is a failure instead.
 */
export function missingPrerequisite() {
  const reason = findMissing();
  if (reason && process.env.VORNELINK_REQUIRE_BROWSER_TESTS === "1")
    throw new Error(`VORNELINK_REQUIRE_BROWSER_TESTS is set, and ${reason}`);
  return reason;
}

function findMissing() {
  if (!process.env.VORNELINK_HOST) return "VORNELINK_HOST is not set";
  if (!findChromium()) return "no chromium on PATH: the browser tests are skipped";
  const help = spawnSync(process.env.VORNELINK_HOST, ["--help"], { encoding: "utf8" });
  if (!/vornelink-host serve\b/.test(help.stdout ?? "")) return "vornelink-host has no serve command: the browser tests are skipped";
  return undefined;
}

/**
 * Opens the inspector of a running server in a new page, as the address
 * serve prints does (the server's "/" with the token in the fragment).
 * Page errors fail the test that made the page: they are collected in
 * page.errors.
 */
export async function openInspector(browser, server) {
  const page = await browser.newPage();
  page.errors = [];
  page.on("pageerror", (error) => page.errors.push(error.message));
  page.on("console", (message) => {
    // The page asks for the trace file to learn whether inspect serves it;
    // serve answers 404, which the browser logs.
    const probe = /\/api\/trace-file$/.test(message.location()?.url ?? "") && /status of 404/.test(message.text());
    if (message.type() === "error" && !probe) page.errors.push(message.text());
  });
  await page.goto(`${server.url}#token=${server.token}`, { waitUntil: "load" });
  await page.waitForSelector('[data-testid="status"][data-kind="live"]', { timeout: 20000 });
  return page;
}

/** The texts of the elements matching selector, in document order. */
export function texts(page, selector) {
  return page.$$eval(selector, (elements) => elements.map((element) => element.textContent));
}

/**
 * Drops files on the page as a person does, with the files as the browser
 * holds them on disk: each path is put in a file input first, then the
 * input's files go into a drop event's DataTransfer. Resolves once the drop
 * event is dispatched, with the page's clock at that moment.
 */
export async function dropFiles(page, paths) {
  const input = await page.evaluateHandle(() => {
    const element = document.createElement("input");
    element.type = "file";
    element.multiple = true;
    element.hidden = true;
    document.body.append(element);
    return element;
  });
  await input.uploadFile(...paths);
  const droppedAt = await page.evaluate((element) => {
    const transfer = new DataTransfer();
    for (const file of element.files) transfer.items.add(file);
    element.remove();
    const at = performance.now();
    document.querySelector('[data-testid="detail"]').dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    return at;
  }, input);
  await input.dispose();
  return droppedAt;
}
