// Runs a TypeScript script through Vite's module runner with the front-end's
// config (its defines and plugins), so benchmarks import front-end modules as they are.
import { fileURLToPath } from "node:url";
import { resolve } from "node:path";
import { createServer, createServerModuleRunner } from "vite";

const script = process.argv[2];
if (!script) {
  console.error("usage: node bench/run-ts.mjs <script.ts> [args…]");
  process.exit(2);
}
const repo = fileURLToPath(new URL("..", import.meta.url));
const server = await createServer({
  configFile: resolve(repo, "frontend/vite.config.ts"),
  root: repo,
  server: { middlewareMode: true, hmr: false, ws: false },
  appType: "custom",
  logLevel: "error",
});
const runner = createServerModuleRunner(server.environments.ssr, { hmr: false });
try {
  await runner.import(resolve(process.cwd(), script));
} finally {
  await runner.close();
  await server.close();
}
