// The page's Download button from a test: Chromium told to save into a folder
// of the test's, and the saved file waited for.

import { mkdtempSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/** A new folder inside `folder` that the tab's downloads go to. */
export async function allowDownloads(page, folder) {
    const downloads = mkdtempSync(join(folder, 'downloads-'));
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    return downloads;
}

/** Chooses `format` (a value of the format list), clicks Download and returns
    the saved file's name and bytes; it is expected to end in `extension`
    within `timeoutMs`. */
export async function download(page, downloads, format, extension = '.wav', timeoutMs = 120000) {
    const before = new Set(readdirSync(downloads));
    await page.select('#format-select', format);
    await page.click('#download-button');
    for (let waited = 0; waited < timeoutMs; waited += 50) {
        const names = readdirSync(downloads);
        const done = names.filter((name) => !before.has(name) && name.endsWith(extension));
        // Chromium writes to a .crdownload file and renames it when complete;
        // meanwhile the final name may already stand there as an empty placeholder.
        if (done.length === 1 && !names.some((name) => name.endsWith('.crdownload'))) {
            const bytes = readFileSync(join(downloads, done[0]));
            if (bytes.length > 0)
                return { name: done[0], path: join(downloads, done[0]), bytes };
        }
        if (await page.$eval('#status', (e) => e.classList.contains('error')))
            break;
        await sleep(50);
    }
    throw new Error(`no download appeared; page says: ${await page.$eval('#status', (e) => e.textContent)}`);
}
