// A static file server for the page on 127.0.0.1 and a free port. Chromium is
// also told to use it as its proxy for everything, loopback included, so every
// request from the page, its Workers, its AudioWorklet and its service worker
// passes here: those for the page's origin are served, any other is refused
// and noted in `foreign` (`browserOwn` for Chromium's own services). The tests
// use it instead of scripts/web.sh so that they need no Python and never
// collide on a port.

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

// Where Chromium itself calls (updates, accounts, network time) whatever the
// flags say. Requests carry nothing more reliable to tell them from a page's:
// Referer and Origin are missing from a page's no-cors requests too.
const CHROMIUM_SERVICES = /(^|\.)(update\.googleapis\.com|accounts\.google\.com|clients\d*\.google\.com|gvt1\.com)$/;

export const BLANK_PAGE = '/__blank';

export async function serveDirectory(root) {
    const requests = [];
    const foreign = [];
    const browserOwn = [];
    let origin = '';
    const note = (host, what) => (CHROMIUM_SERVICES.test(host) ? browserOwn : foreign).push(what);

    const server = createServer(async (request, response) => {
        // Proxied requests name the whole URL; direct ones only the path.
        const url = new URL(request.url, origin);
        if (url.origin !== origin) {
            note(url.hostname, `${request.method} ${url.href}`);
            response.writeHead(403).end();
            return;
        }
        const path = decodeURIComponent(url.pathname);
        // A page of the origin without the page's Content Security Policy, for
        // the tests that need to do what the page forbids.
        if (path === BLANK_PAGE) {
            response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
            response.end('<!doctype html><title>blank</title>');
            return;
        }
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

    // HTTPS and WebSocket tunnels, never opened.
    server.on('connect', (request, socket) => {
        note(request.url.replace(/:\d+$/, ''), `CONNECT ${request.url}`);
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
