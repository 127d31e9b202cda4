// Takes the picture of the page for the README: the bundled sample loaded, the
// knob at Medium, a second into playback. Usage (from web/):
//   node tests/screenshot.mjs [OUTPUT.png]     (default docs/images/web-page.png)

import { startBrowser, openPage, loadFile, REPO } from './browser.mjs';

const output = process.argv[2] || `${REPO}docs/images/web-page.png`;
const session = await startBrowser();
try {
    const { page } = await openPage(session);
    await page.setViewport({ width: 1200, height: 900, deviceScaleFactor: 1 });
    await loadFile(page, `${REPO}samples/voice-sample.flac`);
    await page.waitForFunction(() => document.querySelector('#after-busy').textContent === '');
    await page.click('#play-button');
    await new Promise((done) => setTimeout(done, 2600));
    await page.click('#play-button'); // pause, so the picture holds still
    await page.screenshot({ path: output });
    console.log(`wrote ${output}`);
} finally {
    await session.close();
}
