// The page: finds the six parts among the files given (chosen, dropped, a
// folder or a .zip), hands them to the converter compiled to WebAssembly,
// and shows what it returns: the console text, the disk map, the directory
// and the downloads.  Nothing is converted here in JavaScript.
'use strict';

const IMAGE_SIZE = 333744;
const TRACKS = 42;
const FLAG_CONTENTS = 0x02;
// trevok_report as the C API lays it out (checked there by static_assert).
const REPORT_SIZE = 7232, TRACK_SIZE = 172, SECTOR_SIZE = 8, TRACKS_AT = 8;
const ENTRY_SIZE = 48; // its size first (uint32), then the entry
const SECTORS = [0, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 21, 19, 19, 19, 19, 19, 19, 19,
                 18, 18, 18, 18, 18, 18, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17];
const REASONS = ['', 'the track lies beyond the end of the archive', 'tracks 41 and 42 are never in an archive',
                 'the sector number is not below the count of its track record',
                 'its record is cut short by the end of the archive', 'its track record claims more than 24 sectors'];
const STATES = {
  sound: 'copied and sound',
  header: 'copied, header damaged', // lettered H on the map (style.css)
  data: 'copied, data block damaged', // lettered D
  generated: 'not in the archive: written formatted and empty',
};
const TYPES = ['DEL', 'SEQ', 'PRG', 'USR', 'REL', '???', '???', '???'];

const $ = (id) => document.getElementById(id);
const modulePromise = createTrevok();
modulePromise.then(() => {
  document.body.dataset.ready = 'yes'; // the converter is compiled and waits for files
});
let found = new Map(); // archives by key
let urls = [];

// --- Finding the parts --------------------------------------------------

const PART = /^([1-6])!!(.+)\.prg$/i;

function splitPath(path) {
  const at = path.lastIndexOf('/');
  return [at < 0 ? '' : path.slice(0, at + 1), at < 0 ? path : path.slice(at + 1)];
}

// Groups files ({path, bytes}) into archives by folder and name, any case.
function groupArchives(files) {
  const archives = new Map();
  const others = [];
  for (const f of files) {
    const [dir, base] = splitPath(f.path);
    const m = PART.exec(base);
    if (!m) {
      others.push(f.path);
      continue;
    }
    const key = dir + m[2].toLowerCase();
    if (!archives.has(key)) {
      archives.set(key, {key, dir, name: m[2], parts: [[], [], [], [], [], []]});
    }
    archives.get(key).parts[Number(m[1]) - 1].push(f);
  }
  return {archives, others};
}

// What keeps an archive from being converted, said plainly; '' when nothing.
function archiveProblem(a) {
  const lines = [];
  a.parts.forEach((candidates, i) => {
    if (candidates.length === 0) {
      lines.push(`Part ${i + 1} of ${a.dir}${a.name} is missing: ${a.dir}${i + 1}!!${a.name}.prg`);
    } else if (candidates.length > 1) {
      lines.push(`Part ${i + 1} of ${a.dir}${a.name} is there twice: ${candidates.map((c) => c.path).join(' and ')}`);
    }
  });
  return lines.join('\n');
}

// --- Reading what was given ---------------------------------------------

async function readZip(file) {
  const data = new Uint8Array(await file.arrayBuffer());
  const view = new DataView(data.buffer, data.byteOffset, data.byteLength);
  let end = -1;
  for (let i = data.length - 22; i >= Math.max(0, data.length - 65557); --i) {
    if (view.getUint32(i, true) === 0x06054b50) {
      end = i;
      break;
    }
  }
  if (end < 0) {
    throw new Error(`${file.name} is not a zip file that can be read`);
  }
  const count = view.getUint16(end + 10, true);
  let at = view.getUint32(end + 16, true);
  const out = [];
  for (let n = 0; n < count; ++n) {
    if (at + 46 > data.length || view.getUint32(at, true) !== 0x02014b50) {
      throw new Error(`${file.name}: its directory of files is damaged`);
    }
    const method = view.getUint16(at + 10, true);
    const size = view.getUint32(at + 20, true);
    const nameLength = view.getUint16(at + 28, true);
    const extra = view.getUint16(at + 30, true);
    const comment = view.getUint16(at + 32, true);
    const local = view.getUint32(at + 42, true);
    const path = new TextDecoder().decode(data.subarray(at + 46, at + 46 + nameLength));
    at += 46 + nameLength + extra + comment;
    if (path.endsWith('/')) {
      continue;
    }
    const [, base] = splitPath(path);
    if (!PART.test(base)) {
      out.push({path, bytes: new Uint8Array(0)});
      continue;
    }
    if (local + 30 > data.length || view.getUint32(local, true) !== 0x04034b50) {
      throw new Error(`${file.name}: ${path} cannot be found in it`);
    }
    const start = local + 30 + view.getUint16(local + 26, true) + view.getUint16(local + 28, true);
    const packed = data.subarray(start, start + size);
    let bytes;
    if (method === 0) {
      bytes = packed.slice();
    } else if (method === 8) {
      const stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
      bytes = new Uint8Array(await new Response(stream).arrayBuffer());
    } else {
      throw new Error(`${file.name}: ${path} is packed in a way this page cannot unpack (method ${method})`);
    }
    out.push({path, bytes});
  }
  return out;
}

// All files at once: the browser reads them side by side.
async function readFiles(list) {
  const read = await Promise.all(list.map(async ({file, path}) => {
    if (/\.zip$/i.test(file.name)) {
      return (await readZip(file)).map((f) => ({path: splitPath(path)[0] + f.path, bytes: f.bytes}));
    }
    return [{path, bytes: PART.test(file.name) ? new Uint8Array(await file.arrayBuffer()) : new Uint8Array(0)}];
  }));
  return read.flat();
}

function entryFiles(entry, prefix) {
  return new Promise((resolve, reject) => {
    if (entry.isFile) {
      entry.file((file) => resolve([{file, path: prefix + file.name}]), reject);
      return;
    }
    const reader = entry.createReader();
    const all = [];
    const more = () => reader.readEntries(async (entries) => {
      if (entries.length === 0) {
        const nested = [];
        for (const e of all) {
          nested.push(...await entryFiles(e, prefix + entry.name + '/'));
        }
        resolve(nested);
        return;
      }
      all.push(...entries);
      more();
    }, reject);
    more();
  });
}

// --- Converting ---------------------------------------------------------

function cString(m, text) {
  const bytes = new TextEncoder().encode(text);
  const at = m._malloc(bytes.length + 1);
  m.HEAPU8.set(bytes, at);
  m.HEAPU8[at + bytes.length] = 0;
  return at;
}

function text(m, pointer, lengthAt) {
  if (pointer === 0) {
    return '';
  }
  const length = m.HEAPU32[lengthAt >> 2];
  return new TextDecoder().decode(m.HEAPU8.subarray(pointer, pointer + length));
}

// Converts one archive; everything the C API returns, copied out of the module.
function convert(m, archive) {
  const held = [];
  const keep = (p) => (held.push(p), p);
  try {
    const parts = keep(m._malloc(6 * 12));
    archive.parts.forEach(([f], i) => {
      const [, base] = splitPath(f.path);
      const data = keep(m._malloc(Math.max(1, f.bytes.length)));
      m.HEAPU8.set(f.bytes, data);
      m.HEAPU32[(parts >> 2) + 3 * i] = keep(cString(m, archive.dir + base));
      m.HEAPU32[(parts >> 2) + 3 * i + 1] = data;
      m.HEAPU32[(parts >> 2) + 3 * i + 2] = f.bytes.length;
    });
    const image = keep(m._malloc(IMAGE_SIZE));
    const resultAt = keep(m._malloc(4));
    const lengthAt = keep(m._malloc(4));
    const name = keep(cString(m, archive.dir + archive.name));
    const rc = m._trevok_convert(name, parts, image, IMAGE_SIZE, FLAG_CONTENTS, resultAt);
    const result = m.HEAPU32[resultAt >> 2];
    if (result === 0) {
      const why = m._trevok_strerror(rc);
      throw new Error('the converter could not run: ' +
                      new TextDecoder().decode(m.HEAPU8.subarray(why, m.HEAPU8.indexOf(0, why))));
    }
    const r = {rc, name: archive.name};
    r.out = text(m, m._trevok_result_out(result, lengthAt), lengthAt);
    r.err = text(m, m._trevok_result_err(result, lengthAt), lengthAt);
    if (rc === 0) {
      r.image = m.HEAPU8.slice(image, image + IMAGE_SIZE);
      const d64 = m._trevok_result_d64(result, lengthAt);
      r.d64 = m.HEAPU8.slice(d64, d64 + m.HEAPU32[lengthAt >> 2]);
      r.json = text(m, m._trevok_result_json(result, lengthAt), lengthAt);
      r.listing = text(m, m._trevok_result_listing(result, lengthAt), lengthAt);
      const report = keep(m._malloc(REPORT_SIZE));
      m.HEAPU32[report >> 2] = REPORT_SIZE;
      m._trevok_result_report(result, report);
      r.report = m.HEAPU8.slice(report, report + REPORT_SIZE);
      r.entries = [];
      const entry = keep(m._malloc(ENTRY_SIZE));
      const count = m._trevok_result_entry_count(result);
      for (let i = 0; i < count; ++i) {
        m.HEAPU32[entry >> 2] = ENTRY_SIZE;
        m._trevok_result_entry(result, i, entry);
        const e = m.HEAPU8.subarray(entry + 4, entry + ENTRY_SIZE);
        const shown = e.subarray(24, 41);
        r.entries.push({
          blocks: e[0] | e[1] << 8, type: e[2], track: e[3], sector: e[4],
          name: new TextDecoder().decode(shown.subarray(0, shown.indexOf(0) < 0 ? 16 : shown.indexOf(0))),
        });
      }
    }
    m._trevok_result_free(result);
    return r;
  } finally {
    held.forEach((p) => m._free(p));
  }
}

// --- Showing ------------------------------------------------------------

function sectorOf(report, t, s) {
  const at = TRACKS_AT + (t - 1) * TRACK_SIZE + 4 + s * SECTOR_SIZE;
  return {source: report[at], reason: report[at + 1], markers: report[at + 2], findings: report[at + 3],
          error: report[at + 4]};
}

function stateOf(sector) {
  if (sector.source !== 1) {
    return 'generated';
  }
  if ((sector.markers & 0x05) !== 0 || (sector.findings & 0x08) !== 0) {
    return 'header';
  }
  return (sector.findings & 0x07) !== 0 ? 'data' : 'sound';
}

function describe(t, s, sector) {
  const state = stateOf(sector);
  const what = [];
  if (sector.source === 1) {
    if (sector.markers & 0x01) what.push("'!' the header's mark, sector or track is wrong");
    if (sector.markers & 0x04) what.push("'-' no ID byte matches the disk's");
    if (sector.findings & 0x08) what.push("the header's checksum is wrong");
    if (sector.findings & 0x01) what.push('the data block holds a value that is no GCR code');
    if (sector.findings & 0x02) what.push("the data block's mark is not 07");
    if (sector.findings & 0x04) what.push("the data block's checksum is wrong");
  } else {
    what.push(REASONS[sector.reason] || '');
  }
  const err = sector.error.toString(16).padStart(2, '0');
  return `Track ${t}, sector ${s}: ${STATES[state]}` + (what.length ? ` (${what.join('; ')})` : '') +
         `; error byte ${err}.`;
}

// The map's cells are made once, at load: every disk has the same 42 tracks
// of the 1541's zones.  Showing a disk sets each cell's state (its class,
// which also gives a damaged cell its letter) and each track's stored count;
// a cell's description is made when it is pointed at or moved to
// (activate), from the report of the disk shown.
const cells = [[]];
const heads = [null];
(function makeMap() {
  const html = [];
  for (let t = 1; t <= TRACKS; ++t) {
    html.push('<div class="row" role="row"><div class="head" role="rowheader"></div>');
    for (let s = 0; s < 21; ++s) {
      html.push(s < SECTORS[t] ? `<div id="cell-${t}-${s}" class="cell" role="gridcell"></div>`
                               : '<div aria-hidden="true"></div>');
    }
    html.push('</div>');
  }
  $('map').innerHTML = html.join('');
  for (let t = 1; t <= TRACKS; ++t) {
    heads.push($(`cell-${t}-0`).previousElementSibling);
    cells.push(Array.from({length: SECTORS[t]}, (_, s) => $(`cell-${t}-${s}`)));
  }
})();

let shown = null;
let described = new Set(); // cells given a description since the disk was shown
function drawMap(r) {
  shown = r;
  described.forEach((cell) => {
    cell.removeAttribute('title');
    cell.removeAttribute('aria-label');
  });
  described.clear();
  const counts = {sound: 0, header: 0, data: 0, generated: 0};
  for (let t = 1; t <= TRACKS; ++t) {
    const stored = r.report[TRACKS_AT + (t - 1) * TRACK_SIZE] | r.report[TRACKS_AT + (t - 1) * TRACK_SIZE + 1] << 8;
    heads[t].textContent = `${t} ` + (stored === 0xFFFF ? '(–)' : `(${stored})`);
    heads[t].title = stored === 0xFFFF ? `Track ${t}: no record in the archive` : `Track ${t}: its record holds ${stored} sectors`;
    cells[t].forEach((cell, s) => {
      const state = stateOf(sectorOf(r.report, t, s));
      ++counts[state];
      cell.className = `cell ${state}`;
    });
  }
  $('legend').innerHTML = Object.entries(STATES).map(([state, label]) =>
    `<span data-state="${state}"><span class="key ${state}"></span>${label}: <b class="count">${counts[state]}</b></span>`).join('');
  return counts;
}

$('map').addEventListener('mouseover', (e) => {
  const cell = e.target.closest('.cell');
  if (cell) {
    const [, t, s] = cell.id.split('-');
    activate(Number(t), Number(s), false);
  }
});

let active = {t: 1, s: 0};
function activate(t, s, focusMap) {
  document.querySelectorAll('.cell.active').forEach((c) => c.classList.remove('active'));
  const cell = cells[t]?.[s];
  if (!cell || !shown) {
    return;
  }
  active = {t, s};
  const text = describe(t, s, sectorOf(shown.report, t, s));
  described.add(cell);
  cell.title = text;
  cell.setAttribute('aria-label', text);
  cell.classList.add('active');
  $('map').setAttribute('aria-activedescendant', cell.id);
  $('cell-info').textContent = text;
  if (focusMap) {
    cell.scrollIntoView({block: 'nearest', inline: 'nearest'});
  }
}

$('map').addEventListener('keydown', (e) => {
  let {t, s} = active;
  switch (e.key) {
  case 'ArrowUp': t = Math.max(1, t - 1); break;
  case 'ArrowDown': t = Math.min(TRACKS, t + 1); break;
  case 'ArrowLeft': s = Math.max(0, s - 1); break;
  case 'ArrowRight': s = s + 1; break;
  case 'Home': s = 0; break;
  case 'End': s = SECTORS[t] - 1; break;
  default: return;
  }
  e.preventDefault();
  activate(t, Math.min(s, SECTORS[t] - 1), true);
});
$('map').addEventListener('focus', () => activate(active.t, active.s, true));

// The sectors of a file, following its chain of blocks in the D64: each
// block's first two bytes name the next one.  Never loops, never leaves it.
function fileSectors(d64, tracks, t, s) {
  const seen = new Set();
  const offset = (tt, ss) => {
    let n = 0;
    for (let i = 1; i < tt; ++i) n += SECTORS[i];
    return (n + ss) * 256;
  };
  while (t >= 1 && t <= tracks && s < SECTORS[t] && !seen.has(`${t}-${s}`) && seen.size < 800) {
    seen.add(`${t}-${s}`);
    const at = offset(t, s);
    [t, s] = [d64[at], d64[at + 1]];
  }
  return [...seen];
}

function showDirectory(r) {
  $('listing').textContent = r.listing;
  const list = $('directory');
  list.textContent = '';
  const tracks = r.d64.length >= 196608 ? 40 : 35;
  for (const e of r.entries) {
    const li = document.createElement('li');
    li.tabIndex = 0;
    const type = ((e.type & 0x80) ? ' ' : '*') + TYPES[e.type & 7] + ((e.type & 0x40) ? '<' : '');
    li.textContent = `${String(e.blocks).padEnd(4)} "${e.name}" ${type}`;
    const cells = fileSectors(r.d64, tracks, e.track, e.sector);
    li.setAttribute('aria-label', `${e.name}, ${e.blocks} blocks, ${TYPES[e.type & 7]}, ${cells.length} sectors on the map`);
    const mark = (on) => cells.forEach((id) => $(`cell-${id}`)?.classList.toggle('file', on));
    for (const [ev, on] of [['mouseenter', true], ['focus', true], ['mouseleave', false], ['blur', false]]) {
      li.addEventListener(ev, () => mark(on));
    }
    list.append(li);
  }
}

// A download link whose file is made when the user reaches for it (focus,
// a pointer on it, a click): three blobs of the whole image cost more than
// drawing the map, and most runs download one of them or none.
function download(label, name, bytes, type, id) {
  const a = document.createElement('a');
  a.id = id;
  a.href = '#';
  a.download = name;
  a.textContent = label;
  const make = () => {
    if (a.protocol !== 'blob:') {
      const url = URL.createObjectURL(new Blob([bytes], {type}));
      urls.push(url);
      a.href = url;
    }
  };
  for (const ev of ['focus', 'pointerdown', 'click']) {
    a.addEventListener(ev, make);
  }
  $('downloads').append(a);
}

function problem(message) {
  $('problem').textContent = message;
  $('problem').hidden = !message;
}

async function run(archive, started) {
  const m = await modulePromise;
  const r = convert(m, archive);
  urls.forEach((u) => URL.revokeObjectURL(u));
  urls = [];
  $('downloads').textContent = '';
  $('console').textContent = r.out;
  $('console-err').textContent = r.err;
  $('result').hidden = false;
  if (r.rc !== 0) {
    problem(r.err.trim());
    $('disk').hidden = true;
    return;
  }
  problem('');
  $('disk').hidden = false;
  download(`Download ${r.name}.g64`, `${r.name}.g64`, r.image, 'application/octet-stream', 'download-g64');
  download(`Download ${r.name}.d64`, `${r.name}.d64`, r.d64, 'application/octet-stream', 'download-d64');
  download('Download report (JSON)', `${r.name}.json`, r.json, 'application/json', 'download-json');
  drawMap(r);
  showDirectory(r);
  activate(1, 0, false);
  $('result').dataset.convertMs = (performance.now() - started).toFixed(3);
}

async function take(list, started) {
  problem('');
  $('pick').hidden = true;
  let files;
  try {
    files = await readFiles(list);
  } catch (e) {
    problem(e.message);
    return;
  }
  const {archives, others} = groupArchives(files);
  found = archives;
  if (archives.size === 0) {
    problem('None of these is a Sixpack part file (N!!NAME.prg): ' + (others.join(', ') || 'no files'));
    return;
  }
  if (archives.size > 1) {
    const select = $('archives');
    select.textContent = '';
    for (const a of archives.values()) {
      const o = document.createElement('option');
      o.value = a.key;
      o.textContent = `${a.dir}${a.name}` + (archiveProblem(a) ? ' (incomplete)' : '');
      select.append(o);
    }
    $('pick').hidden = false;
    problem(`These files hold ${archives.size} archives: ` +
            [...archives.values()].map((a) => a.dir + a.name).join(', ') + '. Choose one.');
    return;
  }
  const [only] = archives.values();
  const wrong = archiveProblem(only);
  if (wrong) {
    problem(wrong);
    $('result').hidden = true;
    return;
  }
  await run(only, started);
}

$('convert').addEventListener('click', async () => {
  const a = found.get($('archives').value);
  const wrong = a && archiveProblem(a);
  if (!a || wrong) {
    problem(wrong || 'Choose an archive.');
    return;
  }
  problem('');
  await run(a, performance.now());
});

for (const input of [$('files'), $('folder')]) {
  input.addEventListener('change', () => {
    const started = performance.now();
    take([...input.files].map((file) => ({file, path: file.webkitRelativePath || file.name})), started);
  });
}

const drop = $('drop');
drop.addEventListener('dragover', (e) => {
  e.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', async (e) => {
  e.preventDefault();
  drop.classList.remove('over');
  const started = performance.now();
  const list = [];
  for (const item of [...e.dataTransfer.items]) {
    const entry = item.webkitGetAsEntry && item.webkitGetAsEntry();
    if (entry) {
      list.push(...await entryFiles(entry, ''));
    } else if (item.kind === 'file') {
      const file = item.getAsFile();
      list.push({file, path: file.name});
    }
  }
  take(list, started);
});
