// node tools/serve-page.mjs [--port N]
// Serves the built page (build/page, made by `make page`) on 127.0.0.1 with the page's content
// security policy, as the browser form of the tool, until Ctrl+C.
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { createServer } from 'vite';

const usage = 'usage: node tools/serve-page.mjs [--port N]';
const args = process.argv.slice(2);
let port = 8080;
if (args.length === 2 && args[0] === '--port' && /^[0-9]+$/.test(args[1]) && Number(args[1]) <= 65535) {
  port = Number(args[1]);
} else if (args.length !== 0) {
  console.error(`serve-page: unknown arguments ${args.join(' ')}\n${usage}`);
  process.exit(2);
}

const root = resolve('build/page');
if (!existsSync(resolve(root, 'index.html'))) {
  console.error('serve-page: build/page is missing (make page)');
  process.exit(2);
}

// The static server is TypeScript, shared with the browser tests: Vite loads it for Node.js.
const loader = await createServer({
  configFile: false,
  appType: 'custom',
  logLevel: 'warn',
  server: { middlewareMode: true, hmr: false, ws: false },
});
const { serveStatic } = await loader.ssrLoadModule('/web/e2e/static-server.ts');
await loader.close();

let server;
try {
  server = await serveStatic(root, port);
} catch (error) {
  const reason = error.code === 'EADDRINUSE' ? `port ${port} is in use (make run PORT=N picks another)` : error.message;
  console.error(`serve-page: cannot listen on 127.0.0.1:${port}: ${reason}`);
  process.exit(1);
}
console.log(`Mosavel is served at ${server.origin}/ : open it in a browser. Ctrl+C stops it.`);
// A browser keeps its connections open, so waiting for the server to close could wait forever.
process.once('SIGINT', () => process.exit(0));
process.once('SIGTERM', () => process.exit(0));
