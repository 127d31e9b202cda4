// Headless Chromium (Debian's, driven through puppeteer-core) on the page as
// served by static-server.mjs, with every request and console error noted.

import puppeteer from 'puppeteer-core';
import { existsSync } from 'node:fs';
import { serveDirectory } from './static-server.mjs';
import { PAGE_DIR } from './paths.mjs';

export { PAGE_DIR, REPO } from './paths.mjs';

function chromiumPath() {
    const candidates = [process.env.CHROMIUM, '/usr/bin/chromium', '/usr/bin/chromium-browser'].filter(Boolean);
    const found = candidates.find((path) => existsSync(path));
    if (!found)
        throw new Error('no Chromium found: install Debian\'s chromium or set CHROMIUM');
    return found;
}

/** Starts the server (on the page, or another copy of it in `pageDir`) and
    the browser. Flags: playback starts without a click, and with no sound card
    Chromium plays into a fake output that still runs the audio graph in real time. */
export async function startBrowser({ pageDir = PAGE_DIR } = {}) {
    const server = await serveDirectory(pageDir);
    const browser = await puppeteer.launch({
        executablePath: chromiumPath(),
        headless: true,
        args: [
            // Every request through the recording server, loopback included.
            `--proxy-server=http://${server.proxy}`,
            '--proxy-bypass-list=<-loopback>',
            '--autoplay-policy=no-user-gesture-required',
            '--use-fake-ui-for-media-stream',
            '--disable-audio-output',
            '--no-first-run',
            '--no-default-browser-check',
            // Chromium's own calls home, so that what reaches the recording
            // server is the page's doing.
            '--disable-background-networking',
            '--disable-component-update',
            '--disable-sync',
            '--disable-domain-reliability',
            '--no-pings',
            '--disable-client-side-phishing-detection',
            '--disable-features=Translate,MediaRouter,OptimizationHints,NetworkTimeServiceQuerying,'
                + 'CertificateTransparencyComponentUpdater,AutofillServerCommunication,DnsOverHttps',
            ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
        ],
    });
    return { server, browser, close: async () => { await browser.close(); await server.close(); } };
}

/** A new tab on the page, with what it asked for and what it complained about. */
export async function openPage(session, query = '') {
    const page = await session.browser.newPage();
    const log = { requests: [], consoleErrors: [], pageErrors: [] };
    page.on('request', (request) => log.requests.push(request.url()));
    page.on('console', (message) => {
        if (message.type() === 'error')
            log.consoleErrors.push(message.text());
    });
    page.on('pageerror', (error) => log.pageErrors.push(error.message));
    await page.setViewport({ width: 1200, height: 900, deviceScaleFactor: 1 });
    await page.goto(`${session.server.origin}/${query}`, { waitUntil: 'load' });
    await page.waitForFunction(() => document.documentElement.dataset.ready === 'true' || document.querySelector('.status.error'),
                               { timeout: 20000 });
    return { page, log };
}

/** Loads a file through the page's own file input and waits until it is ready. */
export async function loadFile(page, path) {
    const input = await page.$('#file-input');
    await input.uploadFile(path);
    await page.waitForFunction(() => !document.querySelector('#play-button').disabled
                                     || document.querySelector('.status.error'), { timeout: 30000 });
    const error = await page.$eval('#status', (e) => (e.classList.contains('error') ? e.textContent : ''));
    if (error)
        throw new Error(`the page refused the file: ${error}`);
}
