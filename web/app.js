// The page: finds the archives among the files given (chosen, dropped, a
// folder or a .zip), converts one in the page or a collection in workers,
// and shows what the converter returns: the console text, the disk map from
// the report, the directory, the downloads.  Nothing is converted here.
/* global converterFrom, fflate, convertArchive, readImage, mapOf, STATE_NAMES, directoryOf, wordsOf, geometryOf, partOf, partName, PART_LIMIT,
   partBytes, fileOf, splitPath, tooLarge, missingPart, failedRow, finishRows, summaryCsv, mergeReads */
'use strict';

// A zip larger than this is refused before it is read: a page holds what
// it reads in memory, and this is some four thousand archives.
const ZIP_LIMIT = 1024 * 1024 * 1024;
// PageUp and PageDown move the map's cursor by this many tracks.
const PAGE_TRACKS = 5;

// What the map and its legend call each state (style.css letters the
// damaged ones H and D); a sector comes from an archive (copied) or from an
// image (read), and the generated one is said in the library's words.
const STATES = {};
function callStates(source) {
  Object.assign(STATES, {sound: `${source} and sound`, header: `${source}, header damaged`,
                         data: `${source}, data block damaged`, generated: words.source.generated.sentence});
}
let words = null; // the library's, once the converter is ready
let library = null; // the converter, once it is ready (the part names' rule is its own)

const $ = (id) => document.getElementById(id);
// The converter's code, compiled once for the page and its workers: the
// code script holds it deflated, as base64 (the module script holds the
// rest of the converter, without it).
const compiled = (async () => {
  const text = atob($('code-script').textContent.trim());
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) {
    bytes[i] = text.charCodeAt(i);
  }
  return WebAssembly.compile(fflate.inflateSync(bytes));
})();
const modulePromise = compiled.then(converterFrom);
// A blank archive: six parts of zeros as long as 35 track records that
// hold no sector (256 bytes each), which the converter makes a disk of
// formatted, empty sectors.  Taken once as soon as the converter is ready,
// as six chosen files are taken (grouped, read as streams, converted), and
// its image read back as a drive reads it (which decodes every sector), it
// has the browser compile the converter's code and the page's, and give
// the converter its memory, before the first archive comes (some 5 ms
// then, while the page waits for files): the first archive's conversion
// then takes 1.2 to 1.7 ms where it took 2.8 to 3.5, and the page's own
// steps before its parts are read 0.4 ms where they took 0.55.
const BLANK_PART = new Uint8Array(3 + Math.ceil((35 * 256) / 6));
modulePromise.then(async (m) => {
  library = m;
  words = wordsOf(m);
  callStates(words.source.copied.name);
  makeMap(geometryOf(m));
  makeLegend();
  const given = [1, 2, 3, 4, 5, 6].map((p) => partName(m, p, 'blank')).map((path) => ({path, file: new File([BLANK_PART], path)}));
  const [archive] = groupArchives(m, await gather(given)).archives.values();
  archiveProblem(archive);
  const parts = await Promise.all(archive.parts.map(([f]) => partBytes(f)));
  const blank = convertArchive(m, {dir: '', name: 'blank', parts});
  readImage(m, 'g64', 'blank.g64', blank.image).free();
  blank.free();
  document.body.dataset.ready = 'yes'; // the converter is compiled and waits for files
});

// --- Workers ----------------------------------------------------------------

// Each worker runs the page's own scripts: the converter, the libraries and
// the conversion, then its loop (the page holds that as text).
let workerUrl = null;
const idle = [];
let workerCount = 0;
const waiting = [];
// Two processors are left to the page: one for its own thread, one for
// the browser's work for it (reading the files, drawing the table).  With
// fewer workers a collection converts as fast here: the page's thread,
// which reads every file, sets the pace.
const maxWorkers = Math.max(1, Math.min((navigator.hardwareConcurrency || 3) - 2, 16));

function newWorker() {
  workerUrl ??= URL.createObjectURL(new Blob(['module', 'libs', 'csv', 'convert', 'worker'].map((id) => $(`${id}-script`).textContent + '\n;\n'),
                                             {type: 'text/javascript'}));
  const w = new Worker(workerUrl);
  ++workerCount;
  return w;
}

// A worker done with its job takes the next one waiting, or waits.
function release(w) {
  const next = waiting.shift();
  if (next) {
    next(w);
  } else {
    idle.push(w);
  }
}

// The parts of a job's archive read here, just before it is handed over,
// and moved to the worker with it: handing a worker a chosen file costs
// Chromium's page a call to the browser for its size, many times what
// reading it costs the page.  Parts already in memory (from a zip) are
// copied, as the page keeps them.
async function handed(message) {
  const wasm = await compiled;
  if (!message.archive) {
    return [{...message, wasm}, []];
  }
  const parts = await Promise.all(message.archive.parts.map(partBytes));
  const moved = new Set(parts.filter((f, i) => !message.archive.parts[i].bytes).map((f) => f.bytes.buffer));
  return [{...message, wasm, archive: {...message.archive, parts}}, [...moved]];
}

// Runs one job on the first worker free; resolves with its answer.
function onWorker(message) {
  return new Promise((resolve, reject) => {
    const start = async (w) => {
      w.onmessage = ({data}) => {
        release(w);
        if (data.error) {
          reject(new Error(data.error));
        } else {
          resolve(data);
        }
      };
      // A worker that stops (its converter aborted) answers with an error,
      // and another takes its place.
      w.onerror = (e) => {
        e.preventDefault();
        w.terminate();
        --workerCount;
        reject(new Error(`the converter stopped: ${e.message}`));
        waiting.shift()?.(newWorker());
      };
      let job;
      try {
        job = await handed(message);
      } catch (e) {
        release(w);
        reject(e);
        return;
      }
      w.postMessage(...job);
    };
    if (idle.length > 0) {
      start(idle.pop());
    } else if (workerCount < maxWorkers) {
      start(newWorker());
    } else {
      waiting.push(start);
    }
  });
}

// --- Finding the archives ---------------------------------------------------

// Groups files ({path, file} or {path, bytes}) into archives by folder and
// name, any case, the parts known by the converter m's rule.
function groupArchives(m, files) {
  const archives = new Map();
  const others = [];
  for (const f of files) {
    const [dir, base] = splitPath(f.path);
    const p = partOf(m, base);
    if (!p) {
      others.push(f.path);
      continue;
    }
    const key = dir + p.name.toLowerCase();
    if (!archives.has(key)) {
      archives.set(key, {key, dir, name: p.name, parts: [[], [], [], [], [], []]});
    }
    archives.get(key).parts[p.part - 1].push(f);
  }
  return {archives, others};
}

// A file given, with where it came from: a zip's entry in that zip, a
// file given by itself (not from a folder) alone.
const whence = (f) => (f.zip ? `${f.path} in ${f.zip}` : f.path.includes('/') ? f.path : `${f.path} given alone`);

// What keeps an archive from being converted, said plainly, each fault a
// line with its cause in a few words: [[message, cause], ...], empty when
// nothing does.  A part missing is said as the command line says it.
function archiveProblems(a) {
  const lines = [];
  a.parts.forEach((candidates, i) => {
    if (candidates.length === 0) {
      lines.push(missingPart(library, a.dir, a.name, i + 1));
    } else if (candidates.length > 1) {
      lines.push([`Part ${i + 1} of ${a.dir}${a.name} is there twice: ${candidates.map(whence).join(' and ')}`,
                  `part ${i + 1} given twice`]);
    }
  });
  return lines;
}
const archiveProblem = (a) => archiveProblems(a).map(([message]) => message).join('\n');

const utf8Bytes = (text) => new TextEncoder().encode(text);
// Lets the page's thread do other work (draw, answer the user) between
// the steps of taking a collection.
const nextTask = () => new Promise((resolve) => setTimeout(resolve));
const ROWS_A_TASK = 100;
const FILL_EVERY_MS = 150;
// Byte order of the UTF-8 paths, as the command line sorts a collection.
function byBytes(x, y) {
  for (let i = 0; i < Math.min(x.length, y.length); ++i) {
    if (x[i] !== y[i]) {
      return x[i] - y[i];
    }
  }
  return x.length - y.length;
}

// --- Reading what was given -------------------------------------------------

// The files given, zips unpacked (in a worker), parts not read yet.  A zip
// too large is refused by its size before it is read, as a part is where it
// is read (a file's size can cost the page's thread a call to the system,
// too many for a collection).
async function gather(list) {
  const isZip = (f) => /\.zip$/i.test(f.path);
  const zips = await Promise.all(list.filter(isZip).map(fileOf));
  zips.forEach((file, i) => {
    if (file.size > ZIP_LIMIT) {
      throw new Error(tooLarge(list.filter(isZip)[i].path, file.size, ZIP_LIMIT));
    }
  });
  if (zips.length === 0) {
    return list;
  }
  const read = await Promise.all(list.map(async (f) => {
    if (!isZip(f)) {
      return [f];
    }
    const {path} = f;
    const {files, tooLarge: big} = await onWorker({job: 'unzip', file: await fileOf(f), path});
    if (big) {
      throw new Error(tooLarge(`${path}: ${big.path}`, big.size, PART_LIMIT));
    }
    return files.map((e) => ({path: splitPath(path)[0] + e.path, bytes: e.bytes, damaged: e.damaged, zip: path}));
  }));
  return read.flat();
}

// A folder's files from its entry, with their paths below it: each as its
// entry, its file asked for only when it is read (fileOf).  Chromium's page
// spends a third of a millisecond on each file it is asked for, and all of
// a collection's asked for at once held it up for seconds.
async function entryFiles(entry, prefix) {
  if (entry.isFile) {
    return [{entry, path: prefix + entry.name}];
  }
  const reader = entry.createReader();
  const all = [];
  for (let entries; (entries = await new Promise((ok, fail) => reader.readEntries(ok, fail))).length > 0;) {
    all.push(...entries);
  }
  return (await Promise.all(all.map((e) => entryFiles(e, `${prefix}${entry.name}/`)))).flat();
}

// --- The map ----------------------------------------------------------------

// The map's cells are made once, when the converter is ready, for the
// tracks and sectors the library gives (the 1541's, the same for every
// disk).  Showing a disk sets each cell's state and its name; the cursor
// moves as in a grid.  A state is a class (style.css colours and letters
// it): the state most of a disk's sectors are in is the map's own class,
// which its cells take on, and only a cell in another state has one of its
// own, so that a disk alike but for a few sectors costs a few writes.
let cells = null; // cells[t][s], t from 1
let cellAt = null; // the same, numbered through the disk (mapOf's numbers)
let given = null; // given[i]: the class the page last gave cell i
let owned = []; // the cells given a state of their own
let mapState = ''; // the map's own
let heads = null;
let headText = null; // headText[t]: the text of track t's head, what the page last wrote in it
let tracks = 0;
function makeMap(sectors) {
  tracks = sectors.length;
  const widest = Math.max(...sectors);
  const html = [];
  sectors.forEach((n, i) => {
    const t = i + 1;
    html.push(`<div class="row" role="row"><div class="head" role="rowheader" aria-label="Track ${t}, ${n} sectors"></div>`);
    for (let s = 0; s < widest; ++s) {
      html.push(s < n ? `<div id="cell-${t}-${s}" class="cell" role="gridcell"></div>` : '<div aria-hidden="true"></div>');
    }
    html.push('</div>');
  });
  $('map').innerHTML = html.join('');
  cells = [[]];
  heads = [null];
  headText = [null];
  sectors.forEach((n, i) => {
    const t = i + 1;
    heads.push($(`cell-${t}-0`).previousElementSibling);
    headText.push(heads[t].appendChild(document.createTextNode('')));
    cells.push(Array.from({length: n}, (_, s) => $(`cell-${t}-${s}`)));
  });
  cellAt = cells.flat();
  given = cellAt.map(() => 'cell');
}

// What a sector is, said in full in the library's words, after its state.
function sayOf(sector, state) {
  const what = [];
  if (sector.source === 'copied') {
    for (const c of sector.markers.replace('.', '')) {
      what.push(`'${c}' ${words.marker[c]?.sentence ?? ''}`);
    }
    if (sector.header_checksum === 'wrong') {
      what.push(words.finding.wrong.sentence);
    }
    what.push(...sector.data.map((d) => words.finding[d]?.sentence ?? d));
  } else {
    what.push(words.reason[sector.reason]?.sentence ?? sector.reason);
  }
  const error = words.error[sector.error];
  return `${STATES[state]}` + (what.length ? ` (${what.join('; ')})` : '') +
         `; error byte ${sector.error.toString(16).padStart(2, '0')}` +
         (error ? `, DOS error ${error.name.padStart(2, '0')}: ${error.sentence}.` : '.');
}

let shown = null;
let naming = 0;
let map = null; // mapOf the disk shown
let said = null; // said[t][s]: what is said of each sector of the disk shown
const CELL_CLASS = {sound: 'cell sound', header: 'cell header', data: 'cell data', generated: 'cell generated'};
// Whether two sectors of the report are alike in everything the map says.
const alike = (x, y) => x.source === y.source && x.reason === y.reason && x.markers === y.markers &&
  x.header_checksum === y.header_checksum && x.error === y.error && sameList(x.data, y.data);
const sameList = (x = [], y = []) => x.length === y.length && x.every((d, i) => d === y[i]);
const nameOf = (t, s) => `Track ${t}, sector ${s}: ${said[t][s]}`;
// A merged disk's sector (of the merge's report): its state, the read it
// came from by number and name and how it was chosen, in the library's words.
const alikeMerged = (x, y) => x.input === y.input && x.chosen === y.chosen && x.error === y.error &&
  sameList(x.voters, y.voters);
function sayMerged(sector, state, inputs) {
  const how = words.merge[sector.chosen];
  const from = sector.input !== null ? `from read ${sector.input}, ${inputs[sector.input - 1].name}`
    : sector.voters ? `voted by reads ${sector.voters.join(', ')}` : 'in no read';
  const error = words.error[sector.error];
  return `${STATES[state]}, ${from}: ${sector.chosen}` + (how ? ` (${how.sentence})` : '') +
         `; error byte ${sector.error.toString(16).padStart(2, '0')}` +
         (error ? `, DOS error ${error.name.padStart(2, '0')}: ${error.sentence}.` : '.');
}
// Sets each cell's state from the report's struct, the rows' stored counts
// and the legend's: the most common state is the map's, each cell in
// another is given its own (and a cell given one for the disk before and
// now in the map's loses it), each written only where it changes and
// nothing read back from the page.
// The legend, made when the converter is ready and anew where its words
// change (from an archive, from an image); a disk sets its counts.
let legendFor = '';
let legendCounts = [];
function makeLegend() {
  const labels = Object.values(STATES).join();
  if (legendFor !== labels) {
    $('legend').innerHTML = STATE_NAMES.map((name) =>
      `<span role="listitem" data-state="${name}"><span class="key ${name}"></span>${STATES[name]}: <b class="count"></b></span>`).join('');
    legendCounts = [...$('legend').querySelectorAll('.count')].map((b) => b.appendChild(document.createTextNode('')));
    legendFor = labels;
  }
}

function drawMap(r) {
  shown = r;
  callStates(r.merged ? 'merged' : words.source[r.fromImage ? 'read' : 'copied'].name);
  map = mapOf(r.table, words);
  const {state, stored, inState} = map;
  const common = [0, 1, 2, 3].reduce((x, y) => (inState[y].length > inState[x].length ? y : x));
  if (mapState !== STATE_NAMES[common]) {
    mapState = STATE_NAMES[common];
    $('map').className = mapState;
  }
  const give = (i, name) => {
    if (given[i] !== name) {
      cellAt[i].className = name;
      given[i] = name;
    }
  };
  for (const i of owned) {
    if (state[i] === common) {
      give(i, 'cell');
    }
  }
  owned = inState.filter((_, k) => k !== common).flat();
  for (const i of owned) {
    give(i, CELL_CLASS[STATE_NAMES[state[i]]]);
  }
  for (let t = 1; t < cells.length; ++t) {
    const head = `${t} ` + (stored[t] === null ? '(–)' : `(${stored[t]})`);
    if (headText[t].data !== head) {
      headText[t].data = head;
    }
  }
  makeLegend();
  legendCounts.forEach((count, k) => (count.data = inState[k].length));
  markReads(r);
  $('nothing-sound').hidden = inState[0].length > 0;
}

// A merged disk's cells each say which read they came from (the merge's
// report: its input, counted from 1; V for a sector voted from three or
// more reads), the reads listed by number above the map; any other disk's
// say nothing of it.
let readMarks = false;
function markReads(r) {
  const list = $('reads');
  if (!r.merged) {
    if (readMarks) {
      cellAt.forEach((c) => delete c.dataset.read);
      delete $('map').dataset.merged;
      list.hidden = true;
      list.textContent = '';
      readMarks = false;
    }
    return;
  }
  const {inputs, tracks: merged} = r.report;
  for (const track of merged) {
    track.sectors.forEach((sector, s) => {
      cells[track.track][s].dataset.read = sector.input ?? (sector.voters ? 'V' : '');
    });
  }
  $('map').dataset.merged = 'yes';
  list.replaceChildren(...inputs.map((input) => {
    const li = document.createElement('li');
    li.append(Object.assign(document.createElement('b'), {textContent: input.input}),
              `${input.name}: gave ${input.gave} sectors (${input.sound} sound read alone)`);
    return li;
  }), Object.assign(document.createElement('li'), {textContent: `V: ${words.merge.voted.sentence}`}));
  list.hidden = false;
  readMarks = true;
}

// What each sector is, in words, from the JSON report: sectors alike share
// their words, made once a disk, and a run of sectors alike (most of a
// disk) is told by its neighbour.  Each cell's spoken name is set in the
// next task: the states are on screen first.
function nameCells(r) {
  for (let t = 1; t < cells.length; ++t) {
    const stored = map.stored[t];
    heads[t].title = stored === null ? `Track ${t}: no record in the archive` : `Track ${t}: its record holds ${stored} sectors`;
  }
  const known = [];
  said = [[]];
  let last = null;
  let lastSaid = null;
  for (const track of r.report.tracks) {
    const t = track.track;
    const row = [];
    said[t] = row;
    track.sectors.forEach((sector, s) => {
      const state = STATE_NAMES[map.state[map.first[t] + s]];
      const same = r.merged ? alikeMerged : alike;
      if (last === null || !same(sector, last) || state !== lastSaid.state) {
        lastSaid = known.find((k) => same(sector, k.sector) && k.state === state);
        if (!lastSaid) {
          lastSaid = {sector, state, words: r.merged ? sayMerged(sector, state, r.report.inputs) : sayOf(sector, state)};
          known.push(lastSaid);
        }
        last = sector;
      }
      row.push(lastSaid.words);
    });
  }
  // A merged disk's report holds its D64's tracks alone: the rest are
  // said by their state.
  for (let t = 1; t < cells.length; ++t) {
    said[t] ??= cells[t].map((_, s) => STATES[STATE_NAMES[map.state[map.first[t] + s]]]);
  }
  clearTimeout(naming);
  delete $('map').dataset.named;
  naming = setTimeout(() => {
    for (let t = 1; t < cells.length; ++t) {
      cells[t].forEach((cell, s) => cell.setAttribute('aria-label', nameOf(t, s)));
    }
    $('map').dataset.named = 'yes';
  });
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
  const cell = cells?.[t]?.[s];
  if (!cell || !shown) {
    return;
  }
  active = {t, s};
  cell.classList.add('active');
  $('map').setAttribute('aria-activedescendant', cell.id);
  $('cell-info').textContent = nameOf(t, s); // shown; the cell's own name is what is spoken
  if (focusMap) {
    cell.scrollIntoView({block: 'nearest', inline: 'nearest'});
  }
}

$('map').addEventListener('keydown', (e) => {
  if (!cells) {
    return;
  }
  let {t, s} = active;
  const last = (tt) => cells[tt].length - 1;
  switch (e.key) {
  case 'ArrowUp': t = Math.max(1, t - 1); break;
  case 'ArrowDown': t = Math.min(tracks, t + 1); break;
  case 'ArrowLeft': s = Math.max(0, s - 1); break;
  case 'ArrowRight': s = s + 1; break;
  case 'PageUp': t = Math.max(1, t - PAGE_TRACKS); break;
  case 'PageDown': t = Math.min(tracks, t + PAGE_TRACKS); break;
  case 'Home': [t, s] = e.ctrlKey ? [1, 0] : [t, 0]; break;
  case 'End': t = e.ctrlKey ? tracks : t; s = last(t); break;
  default: return;
  }
  e.preventDefault();
  activate(t, Math.min(s, last(t)), true);
});
$('map').addEventListener('focus', () => activate(active.t, active.s, true));

// --- The directory and the downloads ----------------------------------------

function showDirectory(r) {
  $('listing').textContent = r.listing;
  const list = $('directory');
  list.textContent = '';
  $('map').querySelectorAll('.cell.file').forEach((c) => c.classList.remove('file')); // the last disk's file's, if any
  // Each entry's file as --extract writes it (the library's bytes and host
  // name), where it has one: not a scratched entry.
  const files = new Map(r.files.map((f) => [f.entry, f]));
  directoryOf(r.report).entries.forEach((e, k) => {
    const li = document.createElement('li');
    li.tabIndex = 0;
    li.textContent = `${String(e.blocks).padEnd(5)}${e.listed}${e.closed ? ' ' : '*'}${e.type}${e.locked ? '<' : ''}`;
    const ids = e.sectors.map(([t, s]) => `cell-${t}-${s}`);
    li.setAttribute('aria-label', `${e.name}, ${e.blocks} blocks, ${words.type[e.type]?.sentence ?? e.type}, ${ids.length} sectors on the map`);
    const mark = (on) => ids.forEach((id) => $(id)?.classList.toggle('file', on));
    for (const [ev, on] of [['mouseenter', true], ['focus', true], ['mouseleave', false], ['blur', false]]) {
      li.addEventListener(ev, () => mark(on));
    }
    const file = files.get(k);
    if (file) {
      const a = downloadLink(file.name, file.name, () => file.bytes, 'application/octet-stream', `file-${k}`);
      a.className = 'file';
      a.setAttribute('aria-label', `Download ${file.name}: ${file.bytes.length} bytes, ${file.status}`);
      li.append(a);
    }
    list.append(li);
  });
}

let urls = [];
function urlOf(blob) {
  const url = URL.createObjectURL(blob);
  urls.push(url);
  return url;
}

// A download link whose file is made when the user reaches for it (focus,
// a pointer on it, a click): three blobs of the whole image cost more than
// drawing the map, and most runs download one of them or none.  bytes()
// gives the file's content (copied then out of the converter's memory).
function download(label, name, bytes, type, id) {
  $('downloads').append(downloadLink(label, name, bytes, type, id));
}
function downloadLink(label, name, bytes, type, id) {
  const a = document.createElement('a');
  a.id = id;
  a.href = '#';
  a.download = name;
  a.textContent = label;
  const make = () => {
    if (a.protocol !== 'blob:') {
      a.href = urlOf(new Blob([bytes()], {type}));
    }
  };
  for (const ev of ['focus', 'pointerdown', 'click']) {
    a.addEventListener(ev, make);
  }
  return a;
}

function problem(message) {
  $('problem').textContent = message;
  $('problem').hidden = !message;
}

// Nothing of a disk shown before stays once something else is given.
function clearDisk() {
  urls.forEach((u) => URL.revokeObjectURL(u));
  urls = [];
  $('downloads').textContent = '';
  $('directory').textContent = '';
  $('listing').textContent = '';
  $('console').textContent = '';
  $('console-err').textContent = '';
  $('states-from').textContent = '';
  $('result').hidden = true;
  delete $('result').dataset.convertMs;
  held?.free(); // its image and D64 stay in the converter's memory until then
  held = null;
  shown = null;
}

function clearAll() {
  problem('');
  clearDisk();
  mergeOffer = null;
  $('merge-offer').hidden = true;
  ++collectionRun; // a collection still converting stops filling its table
  $('collection').hidden = true;
  $('collection-rows').textContent = '';
  $('collection-summary').textContent = '';
  collection = null;
  moveCursor(null);
  openTr = null;
  filterBy('all');
  $('filter-all').checked = true;
  $('download-all-link').hidden = true;
  delete $('collection').dataset.done;
}

// Shows one converted archive (r from convertArchive, held until the next
// is given): the map's states first, then its words, the console text, the
// directory and the downloads.  Returns when the states were set, which
// is what the page's speed is measured to (convertMs, written once the
// rest is shown too).
let held = null;
function showDisk(r, name, started) {
  held = r;
  $('result-title').textContent = 'The disk';
  $('result').hidden = false;
  $('disk').hidden = r.rc !== 0;
  if (r.rc === 0) {
    drawMap(r);
  }
  const statesSet = performance.now();
  $('console').textContent = r.out;
  $('console-err').textContent = r.err;
  $('states-from').textContent = 'The states are what the archive holds: each sector copied from it, or written ' +
                                 'formatted and empty where it holds none.';
  if (r.rc !== 0) {
    problem(r.err.trim());
    $('downloads').textContent = '';
    return statesSet;
  }
  if ('image' in r) { // looked for, not copied out
    download(`Download ${name}.g64`, `${name}.g64`, () => r.image, 'application/octet-stream', 'download-g64');
  }
  download(`Download ${name}.d64`, `${name}.d64`, () => r.d64, 'application/octet-stream', 'download-d64');
  download('Download report (JSON)', `${name}.json`, () => r.json, 'application/json', 'download-json');
  nameCells(r);
  showDirectory(r);
  activate(1, 0, false);
  $('result').dataset.convertMs = (statesSet - started).toFixed(3);
  return statesSet;
}

// An image given alone: read by the library as a drive reads it; the map
// says what the drive would find.
const IMAGE = /\.(g64|d64)$/i;
async function runImage(f, started) {
  const m = await modulePromise;
  const kind = IMAGE.exec(f.path)[1].toLowerCase();
  if (!m[`_trevok_read_${kind}`]) {
    problem(`${f.path}: this page cannot read ${kind.toUpperCase()} images.`);
    return;
  }
  let bytes;
  try {
    ({bytes} = await partBytes(f));
  } catch (e) {
    problem(e.message);
    return;
  }
  const r = readImage(m, kind, f.path, bytes);
  r.fromImage = true;
  if (kind === 'g64' && r.rc === 0) {
    r.image = bytes;
  }
  const name = splitPath(f.path)[1].replace(IMAGE, '');
  showDisk(r, name, started);
  if (r.rc === 0) {
    const sectors = geometryOf(m).slice(0, r.report.d64_tracks).reduce((a, b) => a + b, 0);
    $('states-from').textContent = kind === 'g64'
      ? `The states are what a drive finds on the G64 image's tracks: each sector ${words.source.read.sentence}.`
      : bytes.length === sectors * 257 ? "The states are the D64's error table: one error byte a sector."
        : 'This D64 has no error table: every sector whose data is there is taken as sound.';
  }
}

async function runOne(archive, started) {
  const [m, parts] = await Promise.all([modulePromise, Promise.all(archive.parts.map(([f]) => partBytes(f)))]);
  const read = performance.now();
  const r = convertArchive(m, {dir: archive.dir, name: archive.name, parts});
  const converted = performance.now();
  const statesSet = showDisk(r, archive.name, started);
  // Where the time went, for the browser test's figures: reading the
  // parts, converting, setting the map's states.
  $('result').dataset.phases = [read - started, converted - read, statesSet - converted].map((x) => x.toFixed(1)).join(' ');
}

// --- A collection -----------------------------------------------------------

// The table's columns after the archive's name: the summary's where it has
// one, the row's state (its status, damage and duplicate said in a word).
const SHOWN_COLUMNS = ['state', 'disk_id', 'disk_name', 'sectors_copied', 'sectors_generated', 'sectors_damaged', 'files',
                       'duplicate_of'];
const NUMERIC = new Set(['sectors_copied', 'sectors_generated', 'sectors_damaged', 'files']);
// A narrow screen's card labels each value (style.css shows them there).
const CARD_LABELS = {disk_id: 'ID', sectors_copied: 'copied', sectors_generated: 'generated', sectors_damaged: 'damaged',
                     files: 'files', duplicate_of: 'duplicate of'};
let collectionRun = 0;
let collection = null; // {archives, rows, trs, outputs}: rows[i] and outputs[i] once archive i is done

// The closing line of the command line's collection form, in its words.
function summaryLine(rows) {
  const n = (f) => rows.filter(f).length;
  const counted = (k, one) => `${k} ${one}${k === 1 ? '' : 's'}`;
  return `${counted(rows.length, 'archive')} found, ${n((r) => r.status === 'converted')} converted, ` +
         `${n((r) => r.status === 'unchanged')} unchanged, ${n((r) => r.sectors_damaged > 0)} with damaged sectors, ` +
         `${n((r) => r.sectors_generated > 0)} with generated sectors, ${n((r) => r.status === 'failed')} failed, ` +
         `${counted(n((r) => r.duplicate_of), 'duplicate')}.`;
}

// What needs care, at a glance: failed, else damaged (a sector copied
// whose error byte is not 01, the summary's sectors_damaged), else with
// sectors generated, else sound; a duplicate is said beside it.
const stateOf = (row) => (!row ? 'waiting' : row.status === 'failed' ? 'failed' : row.sectors_damaged > 0 ? 'damaged'
  : row.sectors_generated > 0 ? 'generated' : 'sound');
const STATE_WORDS = {waiting: 'waiting', failed: 'failed', damaged: 'damaged', generated: 'generated sectors', sound: 'sound'};
const stateText = (row) => STATE_WORDS[stateOf(row)] + (row?.status === 'failed' && row.cause ? `: ${row.cause}` : '') +
                           (row?.duplicate_of ? ', duplicate' : '');
const FILTERS = {all: () => true, care: (row) => ['failed', 'damaged'].includes(stateOf(row)), duplicates: (row) => !!row?.duplicate_of};

function fillRow(tr, row) {
  const cells = tr.children;
  SHOWN_COLUMNS.forEach((c, i) => {
    cells[i + 1].textContent = c === 'state' ? stateText(row) : (row[c] ?? '');
  });
  tr.dataset.status = row.status;
  tr.dataset.state = stateOf(row);
  tr.classList.toggle('duplicate', !!row.duplicate_of);
  // Its name for a screen reader: the whole row in one line, the failure's
  // whole message with it.
  tr.setAttribute('aria-label', `${row.archive}: ${stateText(row)}` + (row.status === 'failed' ? ` (${row.message})` : '') +
    (row.disk_id === undefined ? '' : `; disk ID ${row.disk_id}, disk name ${row.disk_name}; ${row.sectors_copied} sectors copied, ` +
     `${row.sectors_generated} generated, ${row.sectors_damaged} damaged; ${row.files} files`) +
    (row.duplicate_of ? `; duplicate of ${row.duplicate_of}` : ''));
  tr.title = row.message;
}

// The filters' counts, from the rows done so far.
function countFilters() {
  for (const [name, keep] of Object.entries(FILTERS)) {
    $(`count-${name}`).textContent = collection.rows.filter((r) => r && keep(r)).length;
  }
}

// The table's rows, one an archive in path order, a hundred a task: laying
// out a table of hundreds at once holds up the page.  Each fills in as its
// archive's worker answers; once all have, the rows are finished as the
// command line finishes them (an image name taken, the duplicates).
async function runCollection(archives, started) {
  const run = ++collectionRun;
  const keyed = [...archives.values()].map((a) => [utf8Bytes(a.dir + a.name), a]);
  const list = keyed.sort(([x], [y]) => byBytes(x, y)).map(([, a]) => a);
  await nextTask();
  if (run !== collectionRun) {
    return;
  }
  const m = await modulePromise;
  const trs = [];
  const outputs = [];
  collection = {archives: list, rows: [], trs, outputs};
  sorted = {col: 'archive', dir: 1};
  showSort();
  $('collection').hidden = false;
  $('download-all').disabled = true; // until every row is in
  const body = $('collection-rows');
  const cells = SHOWN_COLUMNS.slice(1).map((c) => `<div role="gridcell"${CARD_LABELS[c] ? ` data-label="${CARD_LABELS[c]}"` : ''}></div>`).join('');
  for (let from = 0; from < list.length; from += ROWS_A_TASK) {
    const part = list.slice(from, from + ROWS_A_TASK);
    body.insertAdjacentHTML('beforeend', part.map((_, i) =>
      `<div role="row" class="row" id="row-${from + i}" data-state="waiting"><div role="rowheader"></div>` +
      `<div role="gridcell">waiting</div>${cells}</div>`).join(''));
    const made = [...body.children].slice(from);
    part.forEach((a, i) => (made[i].firstChild.textContent = a.dir + a.name));
    trs.push(...made);
    await nextTask();
    if (run !== collectionRun) {
      return;
    }
  }
  moveCursor(trs[0], false); // where the grid's cursor starts when it is first focused
  const progress = $('collection-progress');
  progress.max = list.length;
  progress.value = 0;
  $('collection-summary').textContent = `Converting ${list.length} archives…`;
  // The rows done are filled in together a few times a second: each change
  // to the table has the browser lay out and paint it again, a table of a
  // thousand rows tens of milliseconds of the page's thread.
  const done = [];
  let flushing = null;
  const flush = () => {
    flushing = null;
    for (const i of done.splice(0)) {
      fillRow(trs[i], collection.rows[i]);
    }
    progress.value = collection.rows.filter(Boolean).length;
    countFilters();
  };
  const rows = await Promise.all(list.map(async (a, i) => {
    const path = a.dir + a.name;
    const [wrong] = archiveProblems(a);
    let row;
    if (wrong) {
      row = failedRow(m, path, ...wrong);
    } else {
      try {
        const answer = await onWorker({job: 'convert', archive: jobOf(a)});
        row = answer.row;
        outputs[i] = answer.entries;
      } catch (e) {
        row = failedRow(m, path, e.message, e.short ?? e.message);
      }
    }
    if (run === collectionRun) {
      collection.rows[i] = row;
      done.push(i);
      flushing ??= setTimeout(flush, FILL_EVERY_MS);
    }
    return row;
  }));
  clearTimeout(flushing);
  if (run !== collectionRun) {
    return;
  }
  flush();
  collection.rows = finishRows(m, rows);
  collection.rows.forEach((row, i) => {
    if (row.duplicate_of || row.status !== rows[i].status) {
      fillRow(trs[i], row);
    }
  });
  countFilters();
  if (sorted.col !== 'archive') {
    sortRows();
  }
  $('collection-summary').textContent = summaryLine(collection.rows);
  $('download-all').disabled = false;
  $('collection').dataset.workers = workerCount;
  $('collection').dataset.done = (performance.now() - started).toFixed(1);
}

// What a worker needs of an archive: its parts (as files, or bytes), read
// by handed() before they go to it.
function jobOf(a) {
  return {dir: a.dir, name: a.name, parts: a.parts.map(([f]) => f)};
}

// --- The table as a grid: sorted, filtered, moved through -----------------------

// Sorted by one column, either way: names and words in their order,
// counts as numbers, the archives' own (path) order between equals; rows
// not done yet go last.
let sorted = {col: 'archive', dir: 1};
const grid = $('collection-table');
const headers = [...grid.querySelectorAll('[role=columnheader]')];
const colOf = (header) => header.id.slice(4); // col-NAME
function showSort() {
  for (const h of headers) {
    h.setAttribute('aria-sort', colOf(h) === sorted.col ? (sorted.dir > 0 ? 'ascending' : 'descending') : 'none');
  }
}
function sortRows() {
  const {col, dir} = sorted;
  const {rows, trs} = collection;
  const value = (i) => (col === 'archive' ? i : col === 'state' ? stateText(rows[i]) : rows[i]?.[col] ?? (NUMERIC.has(col) ? -1 : ''));
  const order = trs.map((_, i) => i).sort((x, y) => {
    if (!rows[x] !== !rows[y]) {
      return rows[x] ? -1 : 1;
    }
    const [a, b] = [value(x), value(y)];
    return (a < b ? -dir : a > b ? dir : 0) || x - y;
  });
  $('collection-rows').replaceChildren(...order.map((i) => trs[i]));
  showSort();
}
function sortBy(col) {
  sorted = {col, dir: sorted.col === col ? -sorted.dir : 1};
  sortRows();
}

function filterBy(name) {
  grid.dataset.filter = name;
  if (cursor?.getAttribute('role') === 'row' && !FILTERS[name](collection.rows[cursorIndex()])) {
    moveCursor(shownRows()[0] ?? headers[0], false); // the cursor's row hidden: the first shown
  }
}
for (const input of document.querySelectorAll('input[name=filter]')) {
  input.addEventListener('change', () => filterBy(input.value));
}

// The grid's cursor: a row, or a column header (whose Enter sorts by it);
// the grid keeps the focus, naming the cursor's element as its active one.
let cursor = null;
const cursorIndex = () => Number(cursor.id.slice(4));
function moveCursor(el, shown = true) {
  cursor?.classList.remove('cursor');
  cursor = el;
  if (!el) {
    grid.removeAttribute('aria-activedescendant');
    return;
  }
  el.classList.add('cursor');
  grid.setAttribute('aria-activedescendant', el.id);
  if (shown) {
    el.scrollIntoView({block: 'nearest'});
  }
}
// The rows shown, in their order.
const shownRows = () => [...$('collection-rows').children].filter((tr) =>
  FILTERS[grid.dataset.filter ?? 'all'](collection.rows[Number(tr.id.slice(4))]));

grid.addEventListener('keydown', (e) => {
  if (!collection) {
    return;
  }
  const rowsShown = shownRows();
  const at = cursor?.getAttribute('role') === 'row' ? rowsShown.indexOf(cursor) : -1;
  const column = cursor?.getAttribute('role') === 'columnheader' ? headers.indexOf(cursor) : 0;
  const toRow = (k) => moveCursor(rowsShown[Math.max(0, Math.min(rowsShown.length - 1, k))] ?? headers[0]);
  switch (e.key) {
  case 'ArrowDown': toRow(at + 1); break;
  case 'ArrowUp': at > 0 ? toRow(at - 1) : moveCursor(headers[column]); break;
  case 'PageDown': toRow(at + 10); break;
  case 'PageUp': toRow(at - 10); break;
  case 'Home': toRow(0); break;
  case 'End': toRow(rowsShown.length - 1); break;
  case 'ArrowLeft': case 'ArrowRight':
    if (at >= 0) {
      return;
    }
    moveCursor(headers[(column + (e.key === 'ArrowRight' ? 1 : headers.length - 1)) % headers.length]);
    break;
  case 'Enter': case ' ':
    if (at >= 0) {
      openRow(cursorIndex());
    } else if (cursor) {
      sortBy(colOf(cursor));
    }
    break;
  default: return;
  }
  e.preventDefault();
});
grid.addEventListener('focus', () => {
  if (!cursor && collection) {
    moveCursor(shownRows()[0] ?? headers[0]);
  }
});
grid.addEventListener('click', (e) => {
  const el = e.target.closest('[role=row][id], [role=columnheader]');
  if (!el || !collection) {
    return;
  }
  moveCursor(el);
  if (el.getAttribute('role') === 'row') {
    openRow(cursorIndex());
  } else {
    sortBy(colOf(el));
  }
});

// The open row is marked (and selected, for a screen reader) until another opens.
let openTr = null;
async function openRow(i) {
  const a = collection.archives[i];
  openTr?.removeAttribute('aria-selected');
  openTr?.classList.remove('open');
  openTr = collection.trs[i];
  openTr.classList.add('open');
  openTr.setAttribute('aria-selected', 'true');
  clearDisk();
  problem('');
  const wrong = archiveProblem(a) || (collection.rows[i]?.status === 'failed' ? collection.rows[i].message : '');
  if (wrong) {
    problem(wrong);
    return;
  }
  await runOne(a, performance.now());
  $('result-title').textContent = `The disk ${a.dir}${a.name}`;
  $('result').scrollIntoView({block: 'nearest'});
}

// One zip of every image (and, when chosen, every D64 and report) at the
// names the command line gives them, and summary.csv: the outputs were
// deflated in the workers as they converted, the page only strings them
// together, a few hundred a task.  An archive whose row failed has none.
async function downloadAll() {
  const {rows, outputs} = collection;
  const wanted = ['g64', ...['d64', 'json', 'files'].filter((k) => $(`all-${k}`).checked)];
  const button = $('download-all');
  button.disabled = true;
  const chunks = [];
  const zip = new fflate.Zip((err, chunk) => {
    if (!err) {
      chunks.push(chunk);
    }
  });
  const mtime = new Date();
  try {
    for (let from = 0; from < rows.length; from += ROWS_A_TASK) {
      for (let i = from; i < Math.min(rows.length, from + ROWS_A_TASK); ++i) {
        for (const e of rows[i].status === 'failed' ? [] : wanted.flatMap((k) => outputs[i][k])) {
          const file = {filename: e.path, size: e.size, crc: e.crc, compression: 8, mtime};
          zip.add(file);
          file.ondata(null, e.data, true);
        }
      }
      await nextTask();
    }
    const summary = new fflate.ZipDeflate('summary.csv');
    zip.add(summary);
    summary.push(fflate.strToU8(summaryCsv(await modulePromise, rows)), true);
    zip.end();
    const link = $('download-all-link');
    link.href = urlOf(new Blob(chunks, {type: 'application/zip'}));
    link.hidden = false;
    link.click();
  } catch (e) {
    problem(`The zip could not be made: ${e.message}`);
  } finally {
    button.disabled = false;
  }
}
$('download-all').addEventListener('click', downloadAll);

// --- Reads of one disk, merged ---------------------------------------------

// Where the files given are two or more reads of one disk (archives,
// images or both; as many as MERGE_MOST), the page offers to merge them:
// whether they are is the library's to say (its merge refuses reads of two
// disks), and the merged disk is shown as any other, each sector of the map
// numbered by the read it came from.
const MERGE_MOST = 16;
let mergeOffer = null; // the reads, while the offer stands
async function readsOf(archives, images) {
  const whole = [...archives.values()].filter((a) => archiveProblems(a).length === 0);
  const reads = await Promise.all([
    ...whole.map(async (a) => ({kind: 'archive', dir: a.dir, name: a.name, parts: await Promise.all(a.parts.map(([f]) => partBytes(f)))})),
    ...images.map(async (f) => ({kind: IMAGE.exec(f.path)[1].toLowerCase(), path: f.path, bytes: (await partBytes(f)).bytes}))]);
  const name = (r) => (r.kind === 'archive' ? r.dir + r.name : r.path);
  return reads.sort((x, y) => byBytes(utf8Bytes(name(x)), utf8Bytes(name(y))));
}
async function offerMerge(archives, images) {
  const count = archives.size + images.length;
  if (count < 2 || count > MERGE_MOST) {
    return false;
  }
  const run = collectionRun; // what is given next (clearAll) makes this offer stale
  let reads;
  try {
    reads = await readsOf(archives, images);
  } catch {
    return false; // a part that cannot be read is said where it is converted
  }
  if (reads.length !== count) {
    return false;
  }
  const m = await modulePromise;
  let r;
  try {
    r = mergeReads(m, reads);
  } catch {
    return false; // the converter could not run (out of memory): no offer
  }
  r.free();
  if (r.rc !== 0 || run !== collectionRun) {
    return false; // not one disk (the library's err says why), or a read that cannot be read
  }
  mergeOffer = reads;
  $('merge-what').textContent = `These ${reads.length} are reads of one disk: ` +
    reads.map((x) => (x.kind === 'archive' ? x.dir + x.name : x.path)).join(', ') +
    '. Merged, each sector comes from the read that holds it best.';
  $('merge-offer').hidden = false;
  return true;
}
$('merge').addEventListener('click', async () => {
  if (!mergeOffer) {
    return;
  }
  const started = performance.now();
  const m = await modulePromise;
  clearDisk();
  problem('');
  let r;
  try {
    r = mergeReads(m, mergeOffer);
  } catch (e) {
    problem(e.message);
    return;
  }
  const [first] = mergeOffer;
  const name = `${first.kind === 'archive' ? first.name : splitPath(first.path)[1].replace(IMAGE, '')}-merged`;
  showDisk(r, name, started);
  if (r.rc === 0) {
    $('result-title').textContent = `The disk merged from ${mergeOffer.length} reads`;
    $('states-from').textContent = 'The states are the merged disk\'s: each sector taken from the read that holds it best, ' +
                                   'the number on it naming that read (listed above the map).';
  }
  $('result').scrollIntoView({block: 'nearest'});
});

// --- Taking what was given --------------------------------------------------

async function take(list, started) {
  clearAll();
  let files;
  try {
    files = await gather(list);
  } catch (e) {
    problem(e.message);
    return;
  }
  if (files.length > 6) {
    await nextTask();
  }
  const {archives, others} = groupArchives(await modulePromise, files);
  const images = files.filter((f) => IMAGE.test(f.path));
  if (archives.size === 0 && images.length === 1) {
    await runImage(images[0], started);
    return;
  }
  const offered = await offerMerge(archives, images);
  if (archives.size === 0) {
    if (!offered) {
      problem(images.length > 1 ? `Give one image at a time, or reads of one disk to merge: ${images.map((f) => f.path).join(', ')}`
                                : 'None of these is a Sixpack part file (N!!NAME.prg) or an image (.g64, .d64): ' +
                                  (others.join(', ') || 'no files'));
    }
    return;
  }
  if (archives.size > 1) {
    await runCollection(archives, started);
    return;
  }
  const [only] = archives.values();
  const wrong = archiveProblem(only);
  if (wrong) {
    problem(wrong);
    return;
  }
  try {
    await runOne(only, started);
  } catch (e) {
    problem(e.message);
  }
}

for (const input of [$('files'), $('folder')]) {
  input.addEventListener('change', () => {
    const started = performance.now();
    const list = [...input.files].map((file) => ({file, path: file.webkitRelativePath || file.name}));
    input.value = ''; // the same file chosen again, changed or not, is read again
    take(list, started);
  });
}

// A drop: every item's entry and file are taken before anything is awaited,
// since the browser empties the drop's item list once the event has run.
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
  const taken = [...e.dataTransfer.items].filter((item) => item.kind === 'file').map((item) => ({
    entry: item.webkitGetAsEntry?.() ?? null,
    file: item.getAsFile(),
  }));
  const list = [];
  try {
    for (const {entry, file} of taken) {
      if (entry?.isDirectory) {
        list.push(...await entryFiles(entry, ''));
      } else if (file) {
        list.push({file, path: file.name});
      }
    }
  } catch {
    clearAll();
    problem('This browser does not let a page opened from disk read a dropped folder. ' +
            'Choose the folder with the "A folder" button instead, or drop its files or a .zip of it.');
    return;
  }
  take(list, started);
});
