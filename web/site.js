// The pack's page: picks a program, runs it on the sample pack in the browser's memory, takes
// dropped files into its folder and offers what it wrote once it ends. One program per page load
// (index.html?run=NAME); no framework, nothing to build.
'use strict';

// What each program answers to, in one line (the manual pages' KEYS).
const PROGRAM_KEYS = {
  viewer: 'Up/Down move the bar, Enter opens, F1 mask, F2 speed, F3 text mode, F4 path, Esc leaves',
  loader: 'any key leaves the title; Enter twice after the credits ends it; Ctrl+Break breaks',
  intro: 'any key after the flash fades out and ends; Ctrl+Break breaks',
  appgen: 'any key at the title, 1-4 choose a role, 5 quits; answers end with Enter, Esc clears',
};
const PICKER_ORDER = ['viewer', 'loader', 'intro', 'appgen'];
// Where the pack lies in the browser's memory, as a pack unpacked into its own folder of the C:
// drive lies there. `folder=/SOME/PATH` puts it elsewhere: a test runs the native program in a
// folder of the same path, so that the two show the same current folder.
const DRIVE = (() => {
  const asked = new URLSearchParams(location.search).get('folder');
  return asked && /^(\/[A-Za-z0-9._~-]+)+$/.test(asked) ? asked : '/VLMPACK';
})();

const $ = (id) => document.getElementById(id);

// window.vlmStatus: 'loading' | 'running' | 'exited:CODE' | 'error:TEXT', shown in one line.
// Each change is also a 'vlmstatus' event, which tests wait for.
function setStatus(value) {
  window.vlmStatus = value;
  $('status').textContent = describeStatus(value);
  window.dispatchEvent(new CustomEvent('vlmstatus', { detail: value }));
}

function describeStatus(value) {
  if (value === 'loading') return 'loading';
  if (value === 'running') return 'running';
  if (value.startsWith('exited:')) return `ended (exit code ${value.slice(7)})`;
  if (value.startsWith('error:')) return `error: ${value.slice(6)}`;
  return value;
}

function failWith(text) {
  if (!String(window.vlmStatus).startsWith('error:')) setStatus(`error:${text}`);
}

// One line when the browser lacks what the programs need.
function reportMissing() {
  const lacks = [];
  if (typeof WebAssembly !== 'object') lacks.push('WebAssembly (the programs cannot run)');
  if (!(window.AudioContext || window.webkitAudioContext)) lacks.push('Web Audio (no sound)');
  if (lacks.length === 0) return true;
  $('missing').textContent = `This browser lacks ${lacks.join(' and ')}.`;
  $('missing').hidden = false;
  return typeof WebAssembly === 'object';
}

// The programs of this build (programs.js, written by the build).
function builtPrograms() {
  return new Set(window.vlmPrograms || []);
}

function showPicker() {
  const built = builtPrograms();
  const nav = $('programs');
  for (const name of PICKER_ORDER) {
    const row = document.createElement('div');
    const button = document.createElement('button');
    button.textContent = name;
    button.dataset.program = name;
    button.disabled = !built.has(name);
    button.addEventListener('click', () => { location.search = `?run=${name}`; });
    const keys = document.createElement('span');
    keys.className = 'keys';
    keys.textContent = built.has(name) ? PROGRAM_KEYS[name] : 'not in this build';
    row.append(button, keys);
    nav.append(row);
  }
  $('picker').hidden = false;
  // No program on this load: nothing loads, runs or ends.
  setStatus('idle');
  $('status').textContent = 'pick a program';
}

// The machine's settings from the address: keys=SCRIPT is VLM_KEYS, VLM_NAME=VALUE passes as is.
function environmentOf(params) {
  const environment = {};
  for (const [name, value] of params) {
    if (name === 'keys') environment.VLM_KEYS = value;
    else if (/^VLM_[A-Z0-9_]+$/.test(name)) environment[name] = value;
  }
  return environment;
}

// ---- The sample pack: one tar file (plain headers: regular files and folders), cached by the worker.

function parseTar(buffer) {
  const bytes = new Uint8Array(buffer);
  const text = (offset, length) => {
    let end = offset;
    while (end < offset + length && bytes[end] !== 0) end++;
    return new TextDecoder().decode(bytes.subarray(offset, end));
  };
  const octal = (offset, length) => parseInt(text(offset, length).trim() || '0', 8);
  const entries = [];
  let offset = 0;
  while (offset + 512 <= bytes.length && bytes[offset] !== 0) {
    const prefix = text(offset + 345, 155);
    const name = (prefix ? `${prefix}/` : '') + text(offset, 100);
    const size = octal(offset + 124, 12);
    const mtime = octal(offset + 136, 12);
    const type = String.fromCharCode(bytes[offset + 156] || 48);
    const data = bytes.slice(offset + 512, offset + 512 + size);
    const path = name.replace(/^\.\//, '').replace(/\/$/, '');
    if (path && (type === '0' || type === '5')) entries.push({ path, type, data, mtime });
    offset += 512 + Math.ceil(size / 512) * 512;
  }
  return entries;
}

function makeFolders(FS, path) {
  let at = '';
  for (const part of path.split('/').filter(Boolean)) {
    at += `/${part}`;
    try { FS.mkdir(at); } catch (e) { /* already there */ }
  }
}

// What the page itself put into the drive (the pack, dropped files): what differs afterwards
// was written by the program.
const written = new Map();

function writeFile(FS, path, data, mtime) {
  makeFolders(FS, path.slice(0, path.lastIndexOf('/')));
  FS.writeFile(path, data);
  // The pack's times as built, as DIR lists them natively.
  if (mtime) FS.utime(path, mtime * 1000, mtime * 1000);
  written.set(path, data);
}

function writePack(FS, entries) {
  makeFolders(FS, DRIVE);
  for (const entry of entries) {
    const path = `${DRIVE}/${entry.path}`;
    if (entry.type === '5') makeFolders(FS, path);
    else writeFile(FS, path, entry.data, entry.mtime);
  }
}

// ---- Dropped and picked files, written into the program's current folder.

function readEntries(reader) {
  return new Promise((resolve, reject) => reader.readEntries(resolve, reject));
}

async function filesOfEntry(entry, base) {
  if (entry.isFile) {
    const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
    return [{ path: base + entry.name, file }];
  }
  const found = [];
  const reader = entry.createReader();
  // A folder's reader hands its entries out in batches until an empty one.
  for (let batch = await readEntries(reader); batch.length; batch = await readEntries(reader)) {
    for (const child of batch) found.push(...await filesOfEntry(child, `${base}${entry.name}/`));
  }
  return found;
}

async function filesOfTransfer(transfer) {
  const entries = [...(transfer.items || [])]
    .map((item) => (item.kind === 'file' && item.webkitGetAsEntry ? item.webkitGetAsEntry() : null));
  if (entries.length && entries.every(Boolean)) {
    const found = [];
    for (const entry of entries) found.push(...await filesOfEntry(entry, ''));
    return found;
  }
  return [...transfer.files].map((file) => ({ path: file.name, file }));
}

let pendingFiles = [];  // dropped before the machine's files were there

async function takeFiles(list) {
  const files = await Promise.all(list.map(async ({ path, file }) => ({
    path, data: new Uint8Array(await file.arrayBuffer()),
  })));
  const FS = window.Module && window.Module.FS;
  if (!FS || window.vlmStatus === 'loading') {
    pendingFiles.push(...files);
    return;
  }
  storeFiles(FS, files);
}

function storeFiles(FS, files) {
  const folder = (window.Module && window.Module.vlmFolder) || DRIVE;
  const paths = [];
  for (const { path, data } of files) {
    const target = `${folder.replace(/\/$/, '')}/${path}`;
    writeFile(FS, target, data, 0);
    paths.push(target);
  }
  if (!paths.length) return;
  window.vlmDropped = (window.vlmDropped || []).concat(paths);
  $('dropped').textContent = `put in ${folder}: ${paths.map((p) => p.slice(folder.length + 1)).join(', ')}`;
  window.dispatchEvent(new CustomEvent('vlmdropped', { detail: paths }));
}

function acceptDrops() {
  const inside = (event) => event.dataTransfer && [...event.dataTransfer.types].includes('Files');
  window.addEventListener('dragover', (event) => {
    if (!inside(event)) return;
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  window.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  window.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    if (!event.dataTransfer) return;
    filesOfTransfer(event.dataTransfer).then(takeFiles, (e) => console.warn('drop:', e));
  });
  $('picked').addEventListener('change', (event) => {
    takeFiles([...event.target.files].map((file) => ({ path: file.name, file })));
    event.target.value = '';
  });
}

// ---- After the run: the files the program wrote or changed in the drive, to download.

function filesUnder(FS, folder) {
  const found = [];
  for (const name of FS.readdir(folder)) {
    if (name === '.' || name === '..') continue;
    const path = `${folder}/${name}`;
    const mode = FS.stat(path).mode;
    if (FS.isDir(mode)) found.push(...filesUnder(FS, path));
    else if (FS.isFile(mode)) found.push(path);
  }
  return found;
}

function sameBytes(a, b) {
  if (!a || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

function offerDownloads(FS) {
  const list = $('downloads');
  list.textContent = '';
  for (const path of filesUnder(FS, DRIVE)) {
    const data = FS.readFile(path);
    if (sameBytes(written.get(path), data)) continue;
    const link = document.createElement('a');
    link.download = path.slice(path.lastIndexOf('/') + 1);
    link.href = URL.createObjectURL(new Blob([data], { type: 'application/octet-stream' }));
    link.textContent = `${path.slice(DRIVE.length + 1)} (${data.length} bytes)`;
    link.dataset.path = path;
    const item = document.createElement('li');
    item.append(link);
    list.append(item);
  }
  if (!list.children.length) list.innerHTML = '<li>The program wrote no file.</li>';
  $('ended').hidden = false;
  fitCanvas();
}

// ---- The canvas at 4:3: a whole number of times the frame, then scaled smoothly to fit.

function fitCanvas() {
  const canvas = $('canvas');
  const width = canvas.width;
  const height = canvas.height;
  const room = $('screen').parentElement.clientWidth;
  const top = $('screen').getBoundingClientRect().top;
  // Room below for the line about dropping files.
  const roomHeight = Math.max(240, window.innerHeight - top - 75);
  const screenWidth = Math.floor(Math.min(room, (roomHeight * 4) / 3));
  const screenHeight = Math.floor((screenWidth * 3) / 4);
  const across = Math.max(1, Math.ceil(screenWidth / width));
  const down = Math.max(1, Math.ceil(screenHeight / height));
  canvas.style.width = `${width * across}px`;
  canvas.style.height = `${height * down}px`;
  $('scaler').style.transform =
    `scale(${screenWidth / (width * across)}, ${screenHeight / (height * down)})`;
  $('screen').style.width = `${screenWidth}px`;
  $('screen').style.height = `${screenHeight}px`;
}

// ---- One run.

function loadProgram(name, params) {
  $('run').hidden = false;
  $('keys').textContent = `${name}: ${PROGRAM_KEYS[name] || ''}`;
  document.title = `${name} - Velmora release pack`;
  const canvas = $('canvas');
  fitCanvas();
  new MutationObserver(fitCanvas).observe(canvas, { attributes: true, attributeFilter: ['width', 'height'] });
  window.addEventListener('resize', fitCanvas);

  const pack = fetch('pack.tar')
    .then((response) => {
      if (!response.ok) throw new Error(`pack.tar: ${response.status}`);
      return response.arrayBuffer();
    })
    .then(parseTar);
  const wasm = `bin/${name}.wasm`;
  window.vlmMarks = [];

  window.Module = {
    canvas,
    environment: environmentOf(params),
    // The module waits for its code and the pack together; both load at once.
    instantiateWasm(imports, receive) {
      const compiled = WebAssembly.instantiateStreaming
        ? WebAssembly.instantiateStreaming(fetch(wasm), imports)
        : fetch(wasm).then((r) => r.arrayBuffer()).then((b) => WebAssembly.instantiate(b, imports));
      Promise.all([compiled, pack]).then(([result, entries]) => {
        window.Module.vlmPackEntries = entries;
        receive(result.instance, result.module);
      }, (error) => failWith(String(error && error.message || error)));
      return {};
    },
    preRun: [() => {
      const FS = window.Module.FS;
      writePack(FS, window.Module.vlmPackEntries);
      delete window.Module.vlmPackEntries;
      FS.chdir(DRIVE);
      storeFiles(FS, pendingFiles);
      pendingFiles = [];
    }],
    onRuntimeInitialized() { setStatus('running'); },
    // A key script's mark: a test (or any embedding) that set window.vlmOnMark may hold the
    // program there by returning a Promise.
    onMark(label) {
      window.vlmMarks.push(label);
      window.dispatchEvent(new CustomEvent('vlmmark', { detail: label }));
      return typeof window.vlmOnMark === 'function' ? window.vlmOnMark(label) : undefined;
    },
    onExit(code) {
      setStatus(`exited:${code}`);
      offerDownloads(window.Module.FS);
    },
    onAbort(what) { failWith(String(what)); },
  };

  const script = document.createElement('script');
  script.src = `bin/${name}.js`;
  script.onerror = () => failWith(`bin/${name}.js did not load`);
  document.body.append(script);
}

function start() {
  const canRun = reportMissing();
  acceptDrops();
  const params = new URLSearchParams(location.search);
  const name = params.get('run');
  if (!name) return showPicker();
  if (!builtPrograms().has(name)) return failWith(`no program '${name}' in this build`);
  if (!canRun) return failWith('no WebAssembly');
  loadProgram(name, params);
}

window.vlmStatus = 'loading';
window.addEventListener('error', (event) => {
  if (window.vlmStatus === 'loading' || window.vlmStatus === 'running') failWith(event.message);
});
if ('serviceWorker' in navigator && window.isSecureContext) {
  navigator.serviceWorker.register('sw.js').catch((e) => console.info('offline use unavailable:', e));
}
start();
