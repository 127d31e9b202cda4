// Keeps the page's own files so that it opens and works offline. The network
// comes first (a rebuilt page shows at once); the stored copy answers when
// there is no network. Nothing from other sites is ever fetched or stored.

const CACHE = 'orvanta-page';
const FILES = [
    './', 'index.html', 'style.css', 'app.js', 'mode-knob.js', 'orvanta-chain.js', 'orvanta-processor.js',
    'render-worker.js', 'chain-worker.js', 'render-jobs.js', 'wav-file.js', 'tpdf-dither.js', 'waveform.js',
    'audio-file-header.js', 'integer-samples.js', 'audio-source.js', 'sample-spool.js', 'loudness-target.js', 'target-choice.js',
    'loudness-meter.js', 'loudness-curve.js', 'download-file.js', 'compressed-source.js', 'recorded-end.js', 'lossy-encoding.js',
    'chapter-list.js', 'id3-chapter-frames.js', 'vorbis-chapter-comments.js', 'mp4-chapters.js',
    'vendor/mediabunny.js', 'vendor/mediabunny-mp3-encoder.js',
    'orvanta-core.wasm', 'orvanta-target.wasm', 'orvanta-meter.wasm',
];

self.addEventListener('install', (event) => {
    event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (event) => {
    const request = event.request;
    if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin)
        return;
    event.respondWith(fetch(request).then((response) => {
        if (response.ok) {
            const copy = response.clone();
            caches.open(CACHE).then((cache) => cache.put(request, copy));
        }
        return response;
    }).catch(() => caches.match(request, { ignoreSearch: true })));
});
