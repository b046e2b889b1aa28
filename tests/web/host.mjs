// vornelink-host as the client tests meet it: `serve` started as a process,
// and `run` for what the server must answer alike. The program's path comes
// from VORNELINK_HOST.

import { spawn, spawnSync } from "node:child_process";
import { once } from "node:events";
import { createInterface } from "node:readline";

export const HOST = process.env.VORNELINK_HOST;

/** What `vornelink-host run -` prints for a session text. */
export function runSession(text) {
  const result = spawnSync(HOST, ["run", "-"], { input: text, encoding: "utf8" });
  const lines = result.stdout
    .split("\n")
    .filter((line) => line !== "")
    .map((line) => JSON.parse(line));
  return { status: result.status, lines, stderr: result.stderr.trim() };
}

/**
 * Starts `vornelink-host serve --port 0 ...args` (or another command that
 * serves, such as inspect) and waits for its first line. Resolves with
 * {url, token, stop}, where stop() ends it with SIGTERM and resolves with
 * its exit code; or with {missing: reason} when the program has no serve
 * command.
 */
export async function startServer(args = [], command = "serve") {
  if (!HOST) throw new Error("VORNELINK_HOST is not set");
  const help = spawnSync(HOST, ["--help"], { encoding: "utf8" });
  if (help.status !== 0) throw new Error(`vornelink-host --help failed: ${help.stderr}`);
  if (!/vornelink-host serve\b/.test(help.stdout)) {
    return { missing: "vornelink-host has no serve command: the client tests are skipped" };
  }
  const child = spawn(HOST, [command, "--port", "0", ...args], { stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (chunk) => {
    stderr += chunk;
  });
  const exited = once(child, "exit");
  const lines = createInterface({ input: child.stdout });
  const first = new Promise((resolve) => lines.once("line", resolve));
  let timer;
  const timeout = new Promise((resolve) => {
    timer = setTimeout(resolve, 60000, "timeout");
  });
  const outcome = await Promise.race([first, exited.then(() => "exit"), timeout]);
  clearTimeout(timer);
  if (outcome === "exit" || outcome === "timeout") {
    if (outcome === "timeout") child.kill("SIGKILL");
    await exited;
    throw new Error(`vornelink-host serve did not start (${outcome}): ${stderr}`);
  }
  const { url, token } = JSON.parse(outcome);
  return {
    url,
    token,
    stderr: () => stderr,
    async stop() {
      child.kill("SIGTERM");
      const [code, signal] = await exited;
      return signal ?? code;
    },
  };
}

/** Waits until check() holds, for at most a generous time. */
export async function eventually(check, what) {
  const deadline = Date.now() + 20000;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}
