// A static file server for the page on 127.0.0.1 and a free port. Chromium is
// also told to use it as its proxy for everything, loopback included, so every
// request from the page, its Workers, its AudioWorklet and its service worker
// passes here: those for the page's origin are served, any other is refused
// and noted in `foreign` when web content asked for it (`browserOwn` when
// Chromium itself did). The tests use it instead of scripts/web.sh so that
// they need no Python and never collide on a port.

import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';

const TYPES = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.wasm': 'application/wasm',
    '.png': 'image/png',
};

export async function serveDirectory(root) {
    const requests = [];
    const foreign = [];
    const browserOwn = [];
    let origin = '';

    const server = createServer(async (request, response) => {
        // Proxied requests name the whole URL; direct ones only the path.
        const url = new URL(request.url, origin);
        if (url.origin !== origin) {
            // Web content (pages, workers, worklets, service workers) names
            // itself in Referer or Origin; Chromium's own update and account
            // calls name nobody.
            const fromContent = request.headers.referer || request.headers.origin;
            (fromContent ? foreign : browserOwn).push(`${request.method} ${url.href}`);
            response.writeHead(403).end();
            return;
        }
        const path = decodeURIComponent(url.pathname);
        requests.push(path);
        const file = normalize(join(root, path.endsWith('/') ? `${path}index.html` : path));
        if (!file.startsWith(resolve(root) + sep)) {
            response.writeHead(403).end();
            return;
        }
        try {
            const body = await readFile(file);
            response.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream',
                                      'Cache-Control': 'no-store' });
            response.end(body);
        } catch {
            response.writeHead(404).end();
        }
    });

    // HTTPS and WebSocket tunnels, never opened. They carry no headers of the
    // request inside: the page's own https requests show in the browser's
    // request log (browser.mjs) instead.
    server.on('connect', (request, socket) => {
        browserOwn.push(`CONNECT ${request.url}`);
        socket.end('HTTP/1.1 403 Forbidden\r\n\r\n');
    });

    await new Promise((done) => server.listen(0, '127.0.0.1', done));
    const { port } = server.address();
    origin = `http://127.0.0.1:${port}`;
    return {
        origin,
        proxy: `127.0.0.1:${port}`,
        requests,
        foreign,
        browserOwn,
        close: () => new Promise((done) => { server.closeAllConnections?.(); server.close(done); }),
    };
}
