// Compiles usage.ts against vornelink.d.ts with the TypeScript the lock file
// pins (installed by scripts/setup.sh test, npm ci in tests/web).

import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { fileURLToPath } from "node:url";

const tsc = fileURLToPath(new URL("../node_modules/typescript/bin/tsc", import.meta.url));
if (!existsSync(tsc)) {
  console.error(`no TypeScript at ${tsc}: run scripts/setup.sh test (npm ci in tests/web)`);
  process.exit(1);
}
const result = spawnSync(process.execPath, [tsc, "-p", fileURLToPath(new URL("tsconfig.json", import.meta.url))], {
  stdio: "inherit",
});
console.log(result.status === 0 ? "vornelink.d.ts: usage.ts compiles, every expected error is one" : "vornelink.d.ts: see above");
process.exit(result.status ?? 1);
