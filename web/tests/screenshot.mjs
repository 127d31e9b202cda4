// Takes the picture of the page for the README: the bundled sample loaded, the
// knob at Medium, a second into playback, the meters at the podcast target and
// MP3 chosen for the download, down to its tags and chapters. Usage (from web/):
//   node tests/screenshot.mjs [OUTPUT.png]     (default docs/images/web-page.png)

import { startBrowser, openPage, loadFile, REPO } from './browser.mjs';

const output = process.argv[2] || `${REPO}docs/images/web-page.png`;
const session = await startBrowser();
try {
    const { page } = await openPage(session);
    await page.setViewport({ width: 1200, height: 900, deviceScaleFactor: 1 });
    await loadFile(page, `${REPO}samples/voice-sample.flac`);
    await page.waitForFunction(() => document.querySelector('#after-busy').textContent === '');
    await page.select('#target-select', 'podcast');
    await page.waitForFunction(() => window.orvanta.page.audio?.afterTarget && document.querySelector('#after-busy').textContent === '',
                               { timeout: 60000 });
    await page.select('#format-select', 'mp3');
    // Tall enough for the page from its top to the end of the download's fields
    // and the note under them.
    const bottom = await page.evaluate(() => {
        const last = document.querySelector('#aac-note').hidden ? '#tags' : '#aac-note';
        return Math.ceil(document.querySelector(last).getBoundingClientRect().bottom + window.scrollY) + 16;
    });
    await page.setViewport({ width: 1200, height: Math.max(900, bottom), deviceScaleFactor: 1 });
    await page.click('#play-button');
    await new Promise((done) => setTimeout(done, 2600));
    await page.click('#play-button'); // pause, so the picture holds still
    await page.screenshot({ path: output, clip: { x: 0, y: 0, width: 1200, height: Math.max(900, bottom) } });
    console.log(`wrote ${output}`);
} finally {
    await session.close();
}
