// Keeps the site working offline once it has loaded: every answer from the server is kept, and
// when the server cannot be reached the kept one is given. The server is asked first each time
// (a revalidation, cheap), so a rebuilt site is never hidden behind an old copy.
'use strict';
importScripts('programs.js');
const CACHE = 'vlmpack-site';
const SHELL = ['./', 'index.html', 'site.js', 'site.css', 'programs.js', 'pack.tar'];

self.addEventListener('install', (event) => {
  const programs = (self.vlmPrograms || []).flatMap((name) => [`bin/${name}.js`, `bin/${name}.wasm`]);
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(SHELL.concat(programs)))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    try {
      const response = await fetch(request, { cache: 'no-cache' });
      if (response.ok) await cache.put(request, response.clone());
      return response;
    } catch (offline) {
      const kept = await cache.match(request, { ignoreSearch: request.mode === 'navigate' });
      if (kept) return kept;
      throw offline;
    }
  })());
});
