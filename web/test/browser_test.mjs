// The page in real browsers: Debian's Chromium and Firefox ESR, driven by
// puppeteer-core with the system's browsers (no download).
//
//   node browser_test.mjs PAGE CLI FIXTURES [SCREENSHOT]
//
// PAGE is build/web/trevok.html, CLI the native trevok, FIXTURES what
// tests/web_fixtures wrote, SCREENSHOT the folder for the README's pictures.
// Each case runs in each browser; the closing line says how many passed and
// failed.  The speed of a whole 40-track disk (beside the browser's own
// reading of its files and the native command line) and of a collection of
// 500 archives is measured and printed, never asserted.
import {execFileSync, spawnSync} from 'node:child_process';
import {createHash} from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath, pathToFileURL} from 'node:url';
import puppeteer from 'puppeteer-core';

const [pagePath, cli, fixtures, screenshot] = process.argv.slice(2);
if (!pagePath || !cli || !fixtures) {
  console.error('usage: node browser_test.mjs PAGE CLI FIXTURES [SCREENSHOT-FOLDER]');
  process.exit(2);
}
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const sampleDir = path.join(root, 'examples');
const parts = (dir, name) => [1, 2, 3, 4, 5, 6].map((p) => path.join(dir, `${p}!!${name}.prg`));
const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1];
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
const axeSource = fs.readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), 'node_modules/axe-core/axe.min.js'), 'utf8');

// What the command line makes of the same archives.
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'trevok-web-'));
for (const f of parts(sampleDir, 'sample')) {
  fs.copyFileSync(f, path.join(work, path.basename(f)));
}
// The directory as --list prints it, without the content fingerprint's
// line it prints after it (the page shows that in the collection's table).
const listingOf = (out) => out.slice(out.lastIndexOf('\n\n0 "') + 2).replace(/Content SHA-1: [0-9a-f]{40}\n$/, '');
const cliRun = spawnSync(path.resolve(cli), ['--d64', '--list', 'sample'], {cwd: work});
const cliOut = cliRun.stdout.toString('latin1');
const expected = {
  g64: sha256(fs.readFileSync(path.join(work, 'sample.g64'))),
  d64: sha256(fs.readFileSync(path.join(work, 'sample.d64'))),
  listing: listingOf(cliOut),
  console: cliOut.slice(cliOut.indexOf('1!!sample.prg'), cliOut.lastIndexOf('\n\n0 "')),
};
const damaged = JSON.parse(fs.readFileSync(path.join(fixtures, 'damaged.json'), 'utf8'));

// A zip of the sample, by Python's zipfile: parts 1 to 5 deflated, part 6
// stored; and the same with zip64 records, by zipfile (force_zip64: the
// sizes in the local headers' zip64 fields) and by Info-ZIP's zip -fz (an
// end record that defers to the zip64 one, the central directory's sizes
// and offsets in zip64 fields alone).
function zipWith(file, force64) {
  execFileSync('python3', ['-c', `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for i, f in enumerate(sys.argv[3:]):
        info = zipfile.ZipInfo(f.rsplit('/', 1)[1], date_time=(2026, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED if i < 5 else zipfile.ZIP_STORED
        with open(f, 'rb') as data, z.open(info, 'w', force_zip64=sys.argv[2] == '1') as out:
            out.write(data.read())
`, file, force64 ? '1' : '0', ...parts(sampleDir, 'sample')]);
  return file;
}
const zipPath = zipWith(path.join(work, 'sample.zip'), false);
const zip64Python = zipWith(path.join(work, 'python64.zip'), true);
const zip64Info = path.join(work, 'infozip64.zip');
execFileSync('zip', ['-q', '-j', '-fz', zip64Info, ...parts(sampleDir, 'sample')]);
// The sample's archive data cut again: part 1 holds all of it but the
// last five bytes, parts 2 to 6 one byte each (each behind its prefix), so
// that part 1 is read in several pieces.
const wholeDir = path.join(work, 'whole');
fs.mkdirSync(wholeDir);
{
  const contents = parts(sampleDir, 'sample').map((f) => fs.readFileSync(f));
  const data = Buffer.concat(contents.map((c) => c.subarray(3)));
  parts(wholeDir, 'whole').forEach((f, i) => fs.writeFileSync(f, Buffer.concat([contents[i].subarray(0, 3),
    i === 0 ? data.subarray(0, data.length - 5) : data.subarray(data.length - 6 + i, data.length - 5 + i)])));
}
// A second copy of part 3, named in capitals, in a folder of its own.
fs.mkdirSync(path.join(work, 'again'));
fs.copyFileSync(parts(sampleDir, 'sample')[2], path.join(work, 'again', '3!!SAMPLE.PRG'));

// Files that are no archive, given after a good one.
const randomFile = path.join(work, 'noise.bin');
fs.writeFileSync(randomFile, createHash('sha512').update('noise').digest());
const corruptZip = path.join(work, 'corrupt.zip');
fs.writeFileSync(corruptZip, Buffer.concat([fs.readFileSync(zipPath).subarray(0, 4000), Buffer.alloc(64)]));
// A first part of 1.2 GB (sparse: nothing is written), beside five real ones.
const hugeDir = path.join(work, 'huge');
fs.mkdirSync(hugeDir);
parts(sampleDir, 'sample').forEach((f, i) => fs.copyFileSync(f, path.join(hugeDir, `${i + 1}!!huge.prg`)));
fs.truncateSync(path.join(hugeDir, '1!!huge.prg'), 1200 * 1024 * 1024);
// A zip holding a first part of 17 MiB (zeros, deflated to some 17 KB).
const hugeZip = path.join(work, 'huge.zip');
execFileSync('python3', ['-c', `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z, z.open('1!!big.prg', 'w') as o:
    for _ in range(17):
        o.write(bytes(1024 * 1024))
`, hugeZip]);
// The sample's six parts in a folder of their own, to drop.
const sampleFolder = path.join(work, 'sample-folder');
fs.mkdirSync(sampleFolder);
parts(sampleDir, 'sample').forEach((f) => fs.copyFileSync(f, path.join(sampleFolder, path.basename(f))));
// One name, chosen twice: first the sample's parts, then the damaged ones.
const sameDir = path.join(work, 'same');
fs.mkdirSync(sameDir);
const fillSame = (dir, name) => parts(dir, name).forEach((f, i) => fs.copyFileSync(f, path.join(sameDir, `${i + 1}!!same.prg`)));

// The collection: what the command line makes of each archive in it.
const collectionDir = path.join(fixtures, 'collection');
const collectionArchives = {'b/two': 'converted', 'c/four': 'failed', 'c/three': 'converted', 'side a/one': 'converted'};
// The command line's collection form over the same folder: its summary,
// parsed by Python's csv module, is what the page's must say.
const cliSummary = path.join(work, 'cli-summary.csv');
const cliOutDir = path.join(work, 'cli-out');
spawnSync(path.resolve(cli), ['--all', '--d64', `--summary=${cliSummary}`, `--out=${cliOutDir}`, 'collection'], {cwd: fixtures});
const csvRows = (file) => JSON.parse(execFileSync('python3', ['-c', `
import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    rows = list(csv.reader(f))
print(json.dumps({'header': rows[0], 'rows': [dict(zip(rows[0], r)) for r in rows[1:]]}))
`, file]));
const cliRows = csvRows(cliSummary);
// Keyed by the archive's path below the collection's folder.
const belowCollection = (p) => p.replaceAll(`${cliOutDir}/`, '').replaceAll('collection/', '');
const cliOf = Object.fromEntries(cliRows.rows.map((r) => [belowCollection(r.archive), Object.fromEntries(
  Object.entries(r).map(([k, v]) => [k, ['archive', 'duplicate_of', 'image', 'message'].includes(k) ? belowCollection(v) : v]))]));
const collectionZip = path.join(work, 'collection.zip');
execFileSync('zip', ['-q', '-r', collectionZip, '.'], {cwd: collectionDir});
// 1,000 archives, each the 40-track disk under its own name (hard links),
// and the same in a zip (stored: some 270 MB).
const MANY = 1000;
const manyDir = path.join(work, 'many');
fs.mkdirSync(manyDir);
for (let i = 0; i < MANY; ++i) {
  parts(path.join(fixtures, 'forty'), 'forty').forEach((f, p) =>
    fs.linkSync(f, path.join(manyDir, `${p + 1}!!disk${String(i).padStart(3, '0')}.prg`)));
}
const manyFiles = fs.readdirSync(manyDir).map((f) => path.join(manyDir, f));
const manyZip = path.join(work, 'many.zip');
execFileSync('zip', ['-q', '-0', '-r', manyZip, 'many'], {cwd: work});

// A collection with every kind of failure the command line has, beside
// sound, damaged and duplicate disks: the four archives above (one missing
// a part), a disk of another disk's IDs (error 0B), a part of its prefix
// alone, a part shorter than its prefix, and two archives whose images
// have one name (side.a and side.b give side.g64).  The command line's
// summary of it, from a copy (its images are written beside the parts).
const faultsDir = path.join(work, 'faults');
fs.cpSync(collectionDir, faultsDir, {recursive: true});
fs.cpSync(path.join(fixtures, 'idwrong'), path.join(faultsDir, 'idwrong'), {recursive: true});
for (const [dir, name, cut] of [['d', 'short', [4, 3]], ['d', 'ended', [2, 2]], ['e', 'side.a'], ['e', 'side.b']]) {
  fs.mkdirSync(path.join(faultsDir, dir), {recursive: true});
  parts(sampleDir, 'sample').forEach((f, i) => fs.writeFileSync(path.join(faultsDir, dir, `${i + 1}!!${name}.prg`),
    cut && i + 1 === cut[0] ? fs.readFileSync(f).subarray(0, cut[1]) : fs.readFileSync(f)));
}
const faultsCli = fs.mkdtempSync(path.join(work, 'cli-'));
fs.cpSync(faultsDir, path.join(faultsCli, 'faults'), {recursive: true});
const faultsRun = spawnSync(path.resolve(cli), ['--all', '--d64', '--summary=summary.csv', 'faults'], {cwd: faultsCli});
const faultsRows = csvRows(path.join(faultsCli, 'summary.csv'));
const faultsLine = faultsRun.stdout.toString().trim().split('\n').at(-1);

// Zips whose entry's bytes are not those its CRC-32 was taken of (1,000
// bytes overwritten inside a part, stored so that the zip still reads):
// the sample's part 2, and the collection's b/2!!two.prg.
function damagedZip(file, dir, names) {
  execFileSync('python3', ['-c', `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:
    for n in sys.argv[3:]:
        z.write(sys.argv[2] + '/' + n, n)
`, file, dir, ...names]);
  const zip = fs.readFileSync(file);
  const victim = fs.readFileSync(path.join(dir, names[1]));
  const at = zip.indexOf(victim) + 1000;
  zip.fill(0x55, at, at + 1000);
  fs.writeFileSync(file, zip);
  return file;
}
const badZip = damagedZip(path.join(work, 'bad.zip'), sampleDir, parts('', 'sample'));
const badCollectionZip = damagedZip(path.join(work, 'bad-collection.zip'), collectionDir,
                                    ['b/1!!two.prg', 'b/2!!two.prg', ...filesBelow(collectionDir).map((f) =>
                                      path.relative(collectionDir, f)).filter((f) => !/^b\/[12]!!/.test(f))]);
// A G64 of 100 MB (sparse).
const hugeG64 = path.join(work, 'huge.g64');
fs.writeFileSync(hugeG64, '');
fs.truncateSync(hugeG64, 100 * 1024 * 1024);

// The disk ID made of a control byte and a byte above 0x7F, as the command
// line prints it.
const oddDir = fs.mkdtempSync(path.join(work, 'oddid-'));
parts(path.join(fixtures, 'oddid'), 'oddid').forEach((f) => fs.copyFileSync(f, path.join(oddDir, path.basename(f))));
const oddOut = spawnSync(path.resolve(cli), ['oddid'], {cwd: oddDir}).stdout.toString('latin1');
// Its ID and the sample's in the command line's summary.
const oddPair = fs.mkdtempSync(path.join(work, 'oddpair-'));
for (const f of [...parts(path.join(fixtures, 'oddid'), 'oddid'), ...parts(sampleDir, 'sample')]) {
  fs.copyFileSync(f, path.join(oddPair, path.basename(f)));
}
spawnSync(path.resolve(cli), ['--all', '--summary=summary.csv', '.'], {cwd: oddPair});
const oddIds = csvRows(path.join(oddPair, 'summary.csv')).rows.map((r) => r.disk_id);

// Images: cc1541's G64 and D64 of one disk, and that D64 with an error
// table marking track 1 sector 3's data checksum (05) and track 2 sector
// 0's header (02) as a drive would find them.
const fixtureDir = path.join(root, 'tests', 'fixtures');
const ccD64 = fs.readFileSync(path.join(fixtureDir, 'cc1541.d64'));
const errors = Buffer.alloc(683, 1);
errors[3] = 0x05;
errors[21] = 0x02;
const withErrors = path.join(work, 'errors.d64');
fs.writeFileSync(withErrors, Buffer.concat([ccD64, errors]));
const soundTracks = (n) => Object.fromEntries(Object.keys(damaged.cells).filter((k) => Number(k.split('-')[0]) <= n)
  .map((k) => [k, 'sound']));
fs.copyFileSync(path.join(fixtureDir, 'cc1541.g64'), path.join(work, 'cc1541.g64'));
const ccOut = spawnSync(path.resolve(cli), ['--list', 'cc1541.g64'], {cwd: work}).stdout.toString('latin1');
// What it prints before the listing, the blank line between them left out.
const ccText = {console: ccOut.slice(ccOut.indexOf('cc1541.g64:'), ccOut.lastIndexOf('\n\n0 "') + 1),
                listing: listingOf(ccOut)};
const images = [
  ['G64 image', path.join(fixtureDir, 'cc1541.g64'), {cells: soundTracks(35), from: 'a drive finds', d64: sha256(ccD64), ...ccText}],
  ['D64 without an error table', path.join(fixtureDir, 'cc1541.d64'), {cells: soundTracks(35), from: 'no error table', d64: sha256(ccD64)}],
  ['D64 with an error table', withErrors, {cells: {...soundTracks(35), '1-3': 'data', '2-0': 'header'}, from: 'error table',
                                           d64: sha256(fs.readFileSync(withErrors))}],
];

const browsers = (process.env.TREVOK_BROWSERS || 'chrome,firefox').split(',');
const asRoot = process.getuid?.() === 0;
let passed = 0, failed = 0;

function check(what, ok, detail = '') {
  if (ok) {
    ++passed;
    console.log(`  ok   ${what}`);
  } else {
    ++failed;
    console.log(`  FAIL ${what}${detail ? ': ' + detail : ''}`);
  }
}

async function launch(browser, {dark = false} = {}) {
  const userDataDir = fs.mkdtempSync(path.join(work, 'profile-')); // removed with the rest at the end
  if (browser === 'firefox') {
    // Its clock read to the microsecond, as Chromium's is to a tenth of a
    // millisecond (a page's is rounded to whole milliseconds by default).
    const extraPrefsFirefox = {'privacy.reduceTimerPrecision': false,
                               ...(dark ? {'layout.css.prefers-color-scheme.content-override': 0} : {})};
    return puppeteer.launch({browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: true, userDataDir,
                             extraPrefsFirefox});
  }
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--allow-file-access-from-files'];
  if (asRoot) {
    args.push('--no-sandbox'); // Chromium will not start as root without it
  }
  return puppeteer.launch({executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args,
                           userDataDir});
}

async function blobBytes(page, selector) {
  const b64 = await page.$eval(selector, async (a) => {
    a.focus(); // the page makes the file when the link is reached for
    const bytes = new Uint8Array(await (await fetch(a.href)).arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  });
  return Buffer.from(b64, 'base64');
}

async function fresh(page) {
  await page.goto(pathToFileURL(path.resolve(pagePath)).href, {waitUntil: 'load'});
}

async function give(page, files, input = '#files') {
  const handle = await page.$(input);
  await handle.uploadFile(...files);
}

async function converted(page) {
  await page.waitForFunction(() => document.querySelector('#result')?.dataset.convertMs, {timeout: 20000});
}

async function problemShown(page) {
  await page.waitForSelector('#problem:not([hidden])', {timeout: 20000});
  return page.$eval('#problem', (e) => e.textContent);
}

// Every file below dir, as paths relative to dir's parent (dir's own name first).
function filesBelow(dir) {
  return fs.readdirSync(dir, {recursive: true, withFileTypes: true}).filter((e) => e.isFile())
    .map((e) => path.join(e.parentPath ?? e.path, e.name)).sort();
}

// A drop onto the page's drop area, of files or of one folder.  Chromium's
// own drag and drop, driven by the DevTools protocol, takes them by path;
// elsewhere the drop event is built in the page, over the same files chosen
// through a helper input (a folder as a tree of entries over them, named as
// below it), its items answering only while the event runs, as a real
// drop's do.  Returns the way it ran.
async function dropOn(page, paths, {folder = null, refuse = false} = {}) {
  if (page.browser().protocol !== 'webDriverBiDi' && !refuse) {
    const cdp = await page.createCDPSession();
    const box = await (await page.$('#drop')).boundingBox();
    const at = {x: box.x + box.width / 2, y: box.y + box.height / 2};
    const data = {items: [], files: folder ? [folder] : paths, dragOperationsMask: 1};
    for (const type of ['dragEnter', 'dragOver', 'drop']) {
      await cdp.send('Input.dispatchDragEvent', {type, ...at, data});
    }
    await cdp.detach();
    return 'the browser\'s own drop, Input.dispatchDragEvent';
  }
  const files = folder ? filesBelow(folder) : paths;
  const names = folder ? files.map((f) => path.relative(path.dirname(folder), f).split(path.sep).join('/')) : null;
  await page.evaluate(() => {
    const input = Object.assign(document.createElement('input'), {type: 'file', multiple: true, id: 'drop-helper', hidden: true});
    document.body.append(input);
  });
  await (await page.$('#drop-helper')).uploadFile(...files);
  await page.$eval('#drop-helper', (input, names, refuse) => {
    const given = [...input.files];
    input.remove();
    // A drop's items answer only while its event runs, as a browser's do.
    let live = true;
    const items = [];
    if (!names) {
      const dt = new DataTransfer();
      given.forEach((f) => dt.items.add(f));
      for (const item of dt.items) {
        items.push({kind: item.kind, type: item.type, getAsFile: () => (live ? item.getAsFile() : null),
                    webkitGetAsEntry: () => (live ? item.webkitGetAsEntry?.() ?? null : null)});
      }
    } else {
      // The folder as entries: a directory's reader gives its children once.
      const tree = {};
      given.forEach((file, i) => {
        const steps = names[i].split('/');
        let node = tree;
        steps.slice(0, -1).forEach((d) => (node = node[d] ??= {}));
        node[steps.at(-1)] = file;
      });
      const entryOf = (name, node) => node instanceof File
        ? {isFile: true, isDirectory: false, name, file: (ok) => setTimeout(() => ok(node))}
        : {isFile: false, isDirectory: true, name, createReader: () => {
          let read = false;
          return {readEntries: (ok, fail) => setTimeout(() => (refuse ? fail(new DOMException('refused', 'SecurityError'))
            : ok(read ? [] : (read = true, Object.entries(node).map(([n, v]) => entryOf(n, v))))))};
        }};
      const [[top, node]] = Object.entries(tree);
      items.push({kind: 'file', type: '', getAsFile: () => null, webkitGetAsEntry: () => (live ? entryOf(top, node) : null)});
    }
    const event = new DragEvent('drop', {bubbles: true, cancelable: true});
    Object.defineProperty(event, 'dataTransfer', {value: {items, files: []}});
    document.querySelector('#drop').dispatchEvent(event);
    live = false; // the drop has run: its data is gone
    items.length = 0;
  }, names, refuse);
  return 'a drop event built in the page';
}

// axe-core's violations in the page as it stands.
async function axeViolations(page) {
  await page.waitForFunction(() => document.querySelector('#result').hidden || document.querySelector('#map').dataset.named);
  return page.evaluate(async (source) => {
    if (!window.axe) {
      (0, eval)(source);
    }
    const r = await window.axe.run(document, {resultTypes: ['violations']});
    return r.violations.map((v) => `${v.id} (${v.nodes.length}: ${v.nodes.slice(0, 2).map((n) => n.target.join(' ')).join(', ')})`);
  }, axeSource);
}

// The state each cell of the map shows, by cell-T-S: what its style says
// (its own class, or the map's that it takes on).
const cellStates = (page) => page.$$eval('.cell', (c) => Object.fromEntries(c.map((x) =>
  [x.id.slice(5), getComputedStyle(x).getPropertyValue('--state').trim()])));

// The shown state of the page: is a disk on it, and can it be downloaded.
const diskShown = (page) => page.evaluate(() => !document.querySelector('#result').hidden ||
                                                !!document.querySelector('#download-g64'));

// The names in a zip with the SHA-1 of each file, through Python's zipfile,
// and its summary.csv parsed as the command line's is.
function readZip(bytes) {
  const file = path.join(work, `read-${Date.now()}.zip`);
  fs.writeFileSync(file, bytes);
  const names = JSON.parse(execFileSync('python3', ['-c', `
import hashlib, json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print(json.dumps({n: hashlib.sha1(z.read(n)).hexdigest() for n in z.namelist()}))
`, file]));
  const summary = path.join(work, `summary-${Date.now()}.csv`);
  execFileSync('python3', ['-c', 'import sys, zipfile; open(sys.argv[2], "wb").write(zipfile.ZipFile(sys.argv[1]).read("summary.csv"))',
                           file, summary]);
  return {names, ...csvRows(summary)};
}

async function collectionDone(page, timeout = 30000) {
  await page.waitForFunction(() => document.querySelector('#collection')?.dataset.done, {timeout, polling: 100});
}

// The table's rows as shown, in their order: each cell's text, the row's
// status, its name for a screen reader and the colour beside its state.
const tableRows = (page) => page.$$eval('#collection-rows .row', (rows) => rows.map((r) => {
  const mark = getComputedStyle(r.children[1], '::before');
  const colour = mark.backgroundImage !== 'none' ? mark.backgroundImage
    : mark.backgroundColor === 'rgba(0, 0, 0, 0)' ? 'none' : mark.backgroundColor;
  return {cells: [...r.children].map((c) => c.textContent), status: r.dataset.status, label: r.getAttribute('aria-label'), colour};
}));

// "Download all" (with the D64s, or not), read as readZip reads it.
async function downloadAll(page, d64 = true) {
  if (d64) {
    await page.click('#all-d64');
  }
  await page.click('#download-all');
  await page.waitForSelector('#download-all-link:not([hidden])', {timeout: 30000});
  return readZip(await blobBytes(page, '#download-all-link'));
}

async function runBrowser(name) {
  console.log(`${name}:`);
  const browser = await launch(name);
  const page = await browser.newPage();
  const requests = [], errors = [];
  page.on('request', (r) => requests.push(r.url()));
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  page.on('pageerror', (e) => errors.push(String(e)));
  try {
    // The sample: the same image, D64, console text and listing as the command line.
    await fresh(page);
    await page.waitForFunction(() => document.body.dataset.ready === 'yes');
    const before = await axeViolations(page);
    check('axe: no violation before an archive', before.length === 0, before.join('; '));
    await give(page, parts(sampleDir, 'sample'));
    await converted(page);
    const after = await axeViolations(page);
    check('axe: no violation with an archive shown', after.length === 0, after.join('; '));
    check('sample: no line saying nothing is sound', await page.$eval('#nothing-sound', (e) => e.hidden));
    if (name === 'chrome') {
      // Chromium's downloads can be watched: a click on the link saves the image.
      const saved = fs.mkdtempSync(path.join(work, 'saved-'));
      const cdp = await page.createCDPSession();
      await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: saved, eventsEnabled: true});
      const done = new Promise((resolve) => cdp.on('Browser.downloadProgress', (e) => e.state !== 'inProgress' && resolve(e.state)));
      await page.click('#download-g64');
      const state = await done;
      await page.mouse.move(0, 0); // off the map, where later cases point by keyboard
      const file = path.join(saved, 'sample.g64');
      check('sample: a click on the G64 link saves the command line\'s image',
            state === 'completed' && fs.existsSync(file) && sha256(fs.readFileSync(file)) === expected.g64, state);
    }
    check('sample: the G64 download is the command line\'s image',
          sha256(await blobBytes(page, '#download-g64')) === expected.g64);
    check('sample: the D64 download is the command line\'s', sha256(await blobBytes(page, '#download-d64')) === expected.d64);
    const report = JSON.parse((await blobBytes(page, '#download-json')).toString('utf8'));
    check('sample: the report parses', report.format === 'trevok-report/2' && report.tracks.length === 42 &&
          report.directory.entries.every((e) => e.sectors.length === e.blocks));
    const consoleText = await page.$eval('#console', (e) => e.textContent);
    check('sample: the console text is the command line\'s', consoleText === expected.console);
    const listing = await page.$eval('#listing', (e) => e.textContent);
    check('sample: the listing is the command line\'s', listing === expected.listing, listing);
    const entries = await page.$$eval('#directory li', (li) => li.length);
    const fileLines = (expected.listing.match(/^\d+ +"/gm) || []).length - 1; // less the header line
    check('sample: one directory entry a file', entries === fileLines, `${entries} of ${fileLines}`);
    // Focusing an entry shows its sectors on the map: those the report
    // gives for its file, and no other.
    await page.focus('#directory li:nth-child(2)');
    const marked = await page.$$eval('.cell.file', (c) => c.map((x) => x.id).sort().join());
    const itsSectors = report.directory.entries[1].sectors.map(([t, s]) => `cell-${t}-${s}`).sort().join();
    check('sample: a focused entry marks its file\'s sectors', marked === itsSectors && marked !== '', marked);
    // The map is one tab stop; arrow keys move.
    await page.focus('#map');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowRight');
    const activeCell = await page.$eval('#map', (m) => m.getAttribute('aria-activedescendant'));
    check('map: arrow keys move between cells', activeCell === 'cell-2-1', activeCell);

    // A damaged archive, given in the same page after the sample: every
    // cell's state and the counts as the builder made them, and no cell
    // keeps what the sample's map said of it.
    await page.$eval('#result', (e) => delete e.dataset.convertMs);
    await give(page, parts(path.join(fixtures, 'damaged'), 'damaged'));
    await converted(page);
    // Every cell is named from the start, by its own state on this disk.
    await page.waitForSelector('#map[data-named]');
    const STATE_WORDS = {sound: 'copied and sound', header: 'copied, header damaged', data: 'copied, data block damaged',
                         generated: 'not in the archive'};
    const misnamed = await page.$$eval('.cell', (c, words) => c.filter((x) =>
      !(x.getAttribute('aria-label') || '').includes(words[getComputedStyle(x).getPropertyValue('--state').trim()]))
      .map((x) => x.id), STATE_WORDS);
    check('damaged after the sample: every cell named by its own state', misnamed.length === 0, misnamed.slice(0, 5).join());
    const cells = await cellStates(page);
    const wrong = Object.keys(damaged.cells).filter((k) => cells[k] !== damaged.cells[k]);
    check('damaged: every cell in the state the builder put in', wrong.length === 0 &&
          Object.keys(cells).length === Object.keys(damaged.cells).length, wrong.slice(0, 5).join(' '));
    const counts = await page.$$eval('#legend > span', (s) => Object.fromEntries(
        s.map((x) => [x.dataset.state, Number(x.querySelector('.count').textContent)])));
    check('damaged: the counts per state', JSON.stringify(counts, Object.keys(damaged.counts).sort()) ===
          JSON.stringify(damaged.counts, Object.keys(damaged.counts).sort()), JSON.stringify(counts));
    if (screenshot && name === 'chrome') {
      await page.setViewport({width: 1200, height: 900});
      await (await page.$('#disk')).screenshot({path: path.join(screenshot, 'disk-map.png')});
    }
    // The map's keys, as in a grid: Page Down and Up by five tracks,
    // Ctrl+End to the last sector of the last track, Ctrl+Home back.
    const keyed = [];
    await page.focus('#map');
    for (const keys of [['PageDown'], ['PageDown'], ['PageUp'], ['Control', 'End'], ['Control', 'Home'], ['End']]) {
      for (const k of keys) await page.keyboard.down(k);
      for (const k of [...keys].reverse()) await page.keyboard.up(k);
      keyed.push(await page.$eval('#map', (m) => m.getAttribute('aria-activedescendant')));
    }
    check('map: PageDown, PageUp, Ctrl+End, Ctrl+Home, End', keyed.join() ===
          'cell-6-0,cell-11-0,cell-6-0,cell-42-16,cell-1-0,cell-1-20', keyed.join());
    const heads = await page.$$eval('#map [role=rowheader]', (h) => [h[0], h[17], h[41]].map((x) => x.getAttribute('aria-label')));
    check('map: row headers say the track and its sectors', heads.join('|') ===
          'Track 1, 21 sectors|Track 18, 19 sectors|Track 42, 17 sectors', heads.join('|'));
    await mergeAndFiles(page, name);

    // A zip of the sample, as written here and as zip64 by Python and by
    // zip -fz; and its archive data cut again into parts of other sizes.
    for (const [what, files] of [['zip', [zipPath]], ['zip64 (Python zipfile)', [zip64Python]], ['zip64 (zip -fz)', [zip64Info]],
                                 ['a part of nearly the whole archive', parts(wholeDir, 'whole')]]) {
      await fresh(page);
      await give(page, files);
      await converted(page);
      check(`${what}: the same image`, sha256(await blobBytes(page, '#download-g64')) === expected.g64);
    }

    // Drops: six loose files, their folder, a zip.
    for (const [what, paths, options] of [['six loose files', parts(sampleDir, 'sample'), {}],
                                          ['their folder', [], {folder: sampleFolder}], ['a zip', [zipPath], {}]]) {
      await fresh(page);
      await page.waitForFunction(() => document.body.dataset.ready === 'yes');
      const way = await dropOn(page, paths, options);
      await converted(page);
      check(`drop of ${what} (${way}): the same image`, sha256(await blobBytes(page, '#download-g64')) === expected.g64);
    }

    // A browser that refuses to read a dropped folder (as Chromium may for
    // a page opened from disk): said, pointing to the folder button.
    await fresh(page);
    await dropOn(page, [], {folder: sampleFolder, refuse: true});
    const refusal = await problemShown(page);
    check('a dropped folder the browser refuses to read: said, pointing to the folder button',
          refusal.includes('"A folder" button') && !await diskShown(page), refusal);

    // A disk ID of a control byte and a byte above 0x7F: the console shows
    // it as the command line prints it.
    await fresh(page);
    await give(page, parts(path.join(fixtures, 'oddid'), 'oddid'));
    await converted(page);
    const oddConsole = await page.$eval('#console', (e) => e.textContent);
    check('odd disk ID: the console text is the command line\'s, no U+FFFD', oddConsole.includes('Disk ID: ?\u00c1 (0x07 0xc1)') &&
          oddOut.includes(oddConsole) && !oddConsole.includes('\ufffd'), oddConsole.slice(0, 200));

    // The same ID in a collection's table: '?' for the control byte.
    await fresh(page);
    await give(page, [...parts(path.join(fixtures, 'oddid'), 'oddid'), ...parts(sampleDir, 'sample')]);
    await page.waitForFunction(() => document.querySelector('#collection')?.dataset.done, {timeout: 30000});
    const ids = await page.$$eval('#collection-rows .row', (r) => r.map((x) => x.children[2].textContent));
    check('odd disk ID: the table shows it as the command line\'s summary does', ids.join() === oddIds.join(), `${ids} for ${oddIds}`);

    // A disk with nothing sound says so in one line above the map.
    await give(page, parts(path.join(fixtures, 'unsound'), 'unsound'));
    await page.waitForFunction(() => !document.querySelector('#nothing-sound').hidden, {timeout: 20000});
    check('nothing sound: said above the map', true);

    // The same file chosen again after it changed is read again.
    await fresh(page);
    fillSame(sampleDir, 'sample');
    await give(page, parts(sameDir, 'same'));
    await converted(page);
    const firstCounts = await page.$eval('#legend', (e) => e.textContent);
    fillSame(path.join(fixtures, 'damaged'), 'damaged');
    await give(page, parts(sameDir, 'same'));
    await page.waitForFunction((c) => document.querySelector('#result').dataset.convertMs &&
                                      document.querySelector('#legend').textContent !== c, {timeout: 20000}, firstCounts);
    const sameCounts = await page.$$eval('#legend .count', (c) => c.map((x) => Number(x.textContent)));
    check('the same files chosen again, changed: read again', sameCounts.join() ===
          ['sound', 'header', 'data', 'generated'].map((k) => damaged.counts[k]).join(), sameCounts.join());

    // After a good archive, whatever fails next leaves nothing of it shown.
    const failures = [
      ['a random file', [randomFile], 'None of these is a Sixpack part file'],
      ['a corrupt zip', [corruptZip], 'corrupt.zip is not a zip file that can be read'],
      ['a part of 1.2 GB', parts(hugeDir, 'huge'), '1!!huge.prg is 1,258,291,200 bytes'],
      ['a zip holding a part of 17 MiB', [hugeZip], 'huge.zip: 1!!big.prg is 17,825,792 bytes'],
      ['a missing part', parts(sampleDir, 'sample').slice(1), 'Cannot open Sixpack file 1!!sample.prg.'],
      ['a zip entry whose CRC-32 does not match its bytes', [badZip],
       'bad.zip: 2!!sample.prg is damaged: its bytes do not give the CRC-32 the zip states for them, so it was not read.'],
      ['a G64 of 100 MB', [hugeG64], 'huge.g64 is 104,857,600 bytes: no G64 image is near that size'],
      ['the parts given alone and in a zip', [...parts(sampleDir, 'sample'), zipPath],
       [1, 2, 3, 4, 5, 6].map((p) => `Part ${p} of sample is there twice: ${p}!!sample.prg given alone and ${p}!!sample.prg in sample.zip`)
         .join('\n')],
    ];
    for (const [what, files, said] of failures) {
      await fresh(page);
      await give(page, parts(sampleDir, 'sample'));
      await converted(page);
      await give(page, files);
      const text = await problemShown(page);
      check(`${what} after the sample: said, and no disk left shown`, text.includes(said) && !await diskShown(page), text);
    }

    // Images: a G64 read as a drive reads it, a D64 without and with an
    // error table, each shown as an archive is, saying where its states
    // come from.
    for (const [what, file, want] of images) {
      await fresh(page);
      await page.waitForFunction(() => document.body.dataset.ready === 'yes');
      await give(page, [file]);
      await page.waitForFunction(() => document.querySelector('#result').dataset.convertMs ||
                                       !document.querySelector('#problem').hidden, {timeout: 20000});
      const states = await cellStates(page);
      const wrongCells = Object.entries(want.cells).filter(([k, v]) => states[k] !== v).map(([k]) => k);
      const from = await page.$eval('#states-from', (e) => e.textContent);
      check(`${what}: its map, and where its states come from`, wrongCells.length === 0 && from.includes(want.from),
            `${wrongCells.slice(0, 5).join()} ${from} ${await page.$eval('#problem', (e) => e.textContent)}`);
      check(`${what}: its D64 download`, (await page.$('#download-d64')) !== null &&
            sha256(await blobBytes(page, '#download-d64')) === want.d64);
      if (want.console) {
        const [shownConsole, shownListing] = await Promise.all(['#console', '#listing'].map((id) => page.$eval(id, (e) => e.textContent)));
        check(`${what}: the console text and listing are the command line's`, shownConsole === want.console &&
              shownListing === want.listing, shownConsole.slice(0, 120));
      }
    }

    // A narrow screen (390 px) never scrolls sideways; a dark one is dark.
    await fresh(page);
    await page.setViewport({width: 390, height: 800});
    await give(page, parts(sampleDir, 'sample'));
    await converted(page);
    const wide = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    check('390 px wide: no sideways scroll', wide <= 0, `${wide} px`);
    await page.setViewport({width: 1200, height: 900});
    // Dark: Chromium's driver emulates the preference; Firefox is started
    // once more with it set.
    const darkBrowser = name === 'firefox' ? await launch(name, {dark: true}) : null;
    const darkPage = darkBrowser ? await darkBrowser.newPage() : page;
    if (!darkBrowser) {
      await darkPage.emulateMediaFeatures([{name: 'prefers-color-scheme', value: 'dark'}]);
    } else {
      await fresh(darkPage);
      await give(darkPage, parts(sampleDir, 'sample'));
      await converted(darkPage);
    }
    const dark = await darkPage.evaluate(() => getComputedStyle(document.body).backgroundColor);
    // Its scroll bars too (Firefox's followed the light scheme).
    const bars = await darkPage.evaluate(() => ['html', '.table-area', 'pre'].map((q) =>
      getComputedStyle(document.querySelector(q)).scrollbarColor));
    check('dark: the scroll bars are dark', bars.join() === 'rgb(170, 170, 170) rgb(22, 22, 22),' +
          'rgb(170, 170, 170) rgb(38, 38, 38),rgb(170, 170, 170) rgb(38, 38, 38)', bars.join());
    const darkAxe = await axeViolations(darkPage);
    check('dark: the page follows prefers-color-scheme, and axe finds nothing', dark === 'rgb(22, 22, 22)' &&
          darkAxe.length === 0, `${dark} ${darkAxe.join('; ')}`);
    if (darkBrowser) {
      await darkBrowser.close();
    } else {
      await page.emulateMediaFeatures([{name: 'prefers-color-scheme', value: 'light'}]);
    }

    // A collection: a folder of four archives (one the same disk as another,
    // one missing a part), as a folder and as a zip.
    const ways = [['a dropped folder', () => dropOn(page, [], {folder: collectionDir})], ['a zip', () => give(page, [collectionZip])]];
    if (name === 'chrome') { // Firefox's driver gives no folder to a folder input
      ways.unshift(['the folder button', () => give(page, [collectionDir], '#folder')]);
    }
    for (const [what, give_] of ways) {
      await fresh(page);
      await page.waitForFunction(() => document.body.dataset.ready === 'yes');
      const way = await give_();
      if (typeof way === 'string') {
        console.log(`  (collection: ${what} by ${way})`);
      }
      await collectionDone(page);
      const rows = await tableRows(page);
      const top = what === 'a zip' ? '' : 'collection/';
      const names = Object.keys(collectionArchives).map((n) => top + n);
      check(`collection (${what}): one row an archive, in path order, with its status`, rows.map((r) => r.cells[0]).join() === names.join() &&
            rows.every((r, i) => r.status === Object.values(collectionArchives)[i]), JSON.stringify(rows.map((r) => [r.cells[0], r.status])));
      const two = rows[0].cells;
      const cellsOf = Object.entries(damaged.cells).filter(([k]) => Number(k.split('-')[0]) <= 35);
      const copied = cellsOf.filter(([, v]) => v !== 'generated').length;
      const hurt = cellsOf.filter(([, v]) => v === 'header' || v === 'data').length;
      check(`collection (${what}): the damaged disk's counts`, two[4] === String(copied) && two[5] === String(cellsOf.length - copied) &&
            two[6] === String(hurt), two.join('|'));
      const summary = await page.$eval('#collection-summary', (e) => e.textContent);
      check(`collection (${what}): the summary line`, summary ===
            '4 archives found, 3 converted, 0 unchanged, 1 with damaged sectors, 1 with generated sectors, 1 failed, 1 duplicate.', summary);
    }
    // A row opens its disk, beside the table, and is marked open.
    await page.click('#collection-rows .row:nth-child(1)');
    await converted(page);
    const opened = await page.$$eval('#legend .count', (c) => c.map((x) => Number(x.textContent)));
    const openRows = await page.$$eval('#collection-rows .row[aria-selected=true].open', (r) => r.map((x) => x.firstChild.textContent));
    check('collection: a row opens its disk, and is marked open', opened.join() ===
          ['sound', 'header', 'data', 'generated'].map((k) => damaged.counts[k]).join() && openRows.join() === 'b/two', `${opened} ${openRows}`);
    // "Download all" in the page's own style, as its file buttons are.
    const styles = await page.evaluate(() => [document.querySelector('#download-all'), document.querySelector('label.button')].map((e) => {
      const c = getComputedStyle(e);
      return [c.borderTopColor, c.borderTopWidth, c.borderRadius, c.color, c.backgroundColor, c.fontFamily].join(' ');
    }));
    check('"Download all" in the page\'s own button style', styles[0] === styles[1], styles.join(' / '));
    const withTable = await axeViolations(page);
    check('axe: no violation with a collection and a disk shown', withTable.length === 0, withTable.join('; '));
    await page.setViewport({width: 390, height: 800});
    const wideTable = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    check('390 px wide with a collection: no sideways scroll', wideTable <= 0, `${wideTable} px`);
    await page.setViewport({width: 1200, height: 900});
    // Download all: every image and D64 at its path, and summary.csv.
    const all = await downloadAll(page);
    const converted_ = Object.keys(cliOf).filter((n) => cliOf[n].status === 'converted');
    const wantNames = [...converted_.flatMap((n) => [`${n}.g64`, `${n}.d64`]), 'summary.csv'].sort();
    check('download all: the images and D64s at their paths, and summary.csv', Object.keys(all.names).sort().join() === wantNames.join(),
          Object.keys(all.names).join());
    check('download all: each image and D64 the command line\'s', converted_.length === 3 && converted_.every((n) =>
      all.names[`${n}.g64`] === cliOf[n].g64_sha1 && all.names[`${n}.d64`] === cliOf[n].d64_sha1));
    check('summary.csv: the command line\'s columns', all.header.join() === cliRows.header.join(), all.header.join());
    // Every field as the command line's, the names below the folder given.
    const differing = all.rows.flatMap((row) => cliRows.header.filter((c) => row[c] !== cliOf[row.archive]?.[c])
      .map((c) => `${row.archive}.${c}: ${row[c]}`));
    check('summary.csv: each row as the command line\'s', all.rows.length === cliRows.rows.length && differing.length === 0,
          differing.slice(0, 6).join('; '));

    // A zip of the collection whose b/2!!two.prg is not the bytes its CRC-32
    // was taken of: that archive's row fails with it, the others convert.
    await fresh(page);
    await give(page, [badCollectionZip]);
    await collectionDone(page);
    const badRows = await tableRows(page);
    check('a zip entry whose CRC-32 does not match: its archive\'s row fails with it, the rest convert',
          badRows.map((r) => r.status).join() === 'failed,failed,converted,converted' &&
          badRows[0].label.includes('bad-collection.zip: b/2!!two.prg is damaged: its bytes do not give the CRC-32') &&
          badRows[0].cells[1] === 'failed: damaged in its zip', JSON.stringify(badRows[0]));

    // Every kind of failure, beside sound, damaged and duplicate disks: the
    // summary line, the summary and the table's words and counts are the
    // command line's.  Chromium takes the folder from its button, Firefox
    // as a drop.
    await fresh(page);
    await page.waitForFunction(() => document.body.dataset.ready === 'yes');
    const faultsWay = name === 'chrome' ? (await give(page, [faultsDir], '#folder'), 'the folder button')
      : await dropOn(page, [], {folder: faultsDir});
    await collectionDone(page);
    const faultsLineShown = await page.$eval('#collection-summary', (e) => e.textContent);
    check(`every kind of failure (${faultsWay}): the summary line is the command line's`, faultsLineShown === faultsLine,
          `${faultsLineShown} / ${faultsLine}`);
    const faults = await downloadAll(page, false);
    const faultsDiffer = faultsRows.rows.flatMap((want, i) => faultsRows.header.filter((c) => faults.rows[i]?.[c] !== want[c])
      .map((c) => `${want.archive}.${c}: ${faults.rows[i]?.[c]} for ${want[c]}`));
    check('every kind of failure: summary.csv is the command line\'s, field by field', faults.header.join() === faultsRows.header.join() &&
          faults.rows.length === faultsRows.rows.length && faultsDiffer.length === 0, faultsDiffer.slice(0, 6).join('; '));
    const table = await tableRows(page);
    const shownAs = ['disk_id', 'disk_name', 'sectors_copied', 'sectors_generated', 'sectors_damaged', 'files', 'duplicate_of'];
    const tableDiffer = faultsRows.rows.flatMap((want, i) => [
      ...(table[i].cells[0] === want.archive ? [] : [`${want.archive}: named ${table[i].cells[0]}`]),
      ...(table[i].status === want.status ? [] : [`${want.archive}: ${table[i].status}`]),
      ...shownAs.filter((c, k) => table[i].cells[k + 2] !== want[c]).map((c) => `${want.archive}.${c}: ${table[i].cells[shownAs.indexOf(c) + 2]}`),
      ...(want.status !== 'failed' || table[i].label.includes(want.message) ? [] : [`${want.archive}: no "${want.message}"`])]);
    check('every kind of failure: the table\'s names, counts and messages are the summary\'s', tableDiffer.length === 0 &&
          faultsRows.rows.some((r) => Number(r.error_0b) > 600 && r.sectors_damaged === r.error_0b), tableDiffer.slice(0, 6).join('; '));
    // Each row's state at a glance, in a word (and a colour beside it).
    const wantState = (r) => (r.status === 'failed' ? 'failed' : Number(r.sectors_damaged) > 0 ? 'damaged'
      : Number(r.sectors_generated) > 0 ? 'generated sectors' : 'sound') + (r.duplicate_of ? ', duplicate' : '');
    const stateDiffer = faultsRows.rows.flatMap((r, i) => (table[i].cells[1].replace(/: [^,]*/, '') === wantState(r) && table[i].colour !== 'none' ? []
      : [`${r.archive}: ${table[i].cells[1]} ${table[i].colour}`]));
    check('the table: each row\'s state in a word, with its colour', stateDiffer.length === 0, stateDiffer.join('; '));
    check('the table: a failed row says its cause in a few words', table.find((r) => r.cells[0] === 'faults/c/four').cells[1] ===
          'failed: part 6 missing' && table.find((r) => r.cells[0] === 'faults/e/side.b').cells[1] === 'failed: its image name is taken',
          table.filter((r) => r.status === 'failed').map((r) => r.cells[1]).join('; '));
    // The filters, with their counts: damaged or failed, duplicates.
    const care = faultsRows.rows.filter((r) => r.status === 'failed' || Number(r.sectors_damaged) > 0).map((r) => r.archive);
    const dups = faultsRows.rows.filter((r) => r.duplicate_of).map((r) => r.archive);
    const filtered = {};
    for (const filter of ['care', 'duplicates', 'all']) {
      await page.click(`input[name=filter][value=${filter}]`);
      filtered[filter] = await page.evaluate(() => [...document.querySelectorAll('#collection-rows .row')]
        .filter((r) => r.getClientRects().length > 0).map((r) => r.firstChild.textContent));
    }
    const filterCounts = await page.$$eval('#filters span', (s) => s.map((x) => Number(x.textContent)));
    check('the table: filtered by state, with counts', filtered.care.join() === care.join() && filtered.duplicates.join() === dups.join() &&
          filtered.all.length === faultsRows.rows.length && filterCounts.join() === [faultsRows.rows.length, care.length, dups.length].join(),
          `${JSON.stringify(filtered)} ${filterCounts}`);
    // As a grid: one Tab stop; arrows move between rows; up from the first
    // row to the column heads, where arrows move and Enter sorts (again the
    // other way); Enter on a row opens it.
    const active = () => page.$eval('#collection-table', (g) => g.getAttribute('aria-activedescendant'));
    await page.bringToFront(); // the window's focus, which a download may have taken
    await page.focus('#filter-all');
    await page.keyboard.press('Tab');
    const tabbedTo = await page.evaluate(() => document.activeElement.id);
    await page.keyboard.press('Tab');
    const tabbedOut = await page.evaluate(() => !document.activeElement.closest('#collection-table'));
    await page.focus('#collection-table');
    const walk = [];
    for (const key of ['Home', 'ArrowDown', 'ArrowDown', 'ArrowUp', 'ArrowUp', 'ArrowUp']) {
      await page.keyboard.press(key);
      walk.push(await active());
    }
    for (let k = 0; k < 6; ++k) {
      await page.keyboard.press('ArrowRight');
    }
    walk.push(await active());
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter'); // most damaged first
    const byDamage = (await tableRows(page)).map((r) => r.cells[0]);
    const sortedHead = await page.$eval('#col-sectors_damaged', (h) => h.getAttribute('aria-sort'));
    check('the table as a grid: one Tab stop, arrows between rows and heads', tabbedTo === 'collection-table' && tabbedOut &&
          walk.join() === 'row-0,row-1,row-2,row-1,row-0,col-archive,col-sectors_damaged', `${tabbedTo} ${walk}`);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await converted(page);
    const openedTitle = await page.$eval('#result-title', (e) => e.textContent);
    // One word, one meaning: the map's damaged sectors are the summary's.
    const idwrong = faultsRows.rows.find((r) => r.archive === 'faults/idwrong/idwrong');
    const legend = await page.$$eval('#legend > span', (l) => Object.fromEntries(l.map((x) => [x.dataset.state,
                                                                                             Number(x.querySelector('.count').textContent)])));
    check('a disk of error 0B opened: the map\'s damaged sectors are the summary\'s', legend.header + legend.data ===
          Number(idwrong.sectors_damaged) && legend.sound + legend.header + legend.data === Number(idwrong.sectors_copied),
          `${JSON.stringify(legend)} for ${idwrong.sectors_damaged} damaged`);
    check('the table: sorted by a column, both ways; Enter opens the row under the cursor', sortedHead === 'descending' &&
          byDamage[0] === 'faults/idwrong/idwrong' && openedTitle === 'The disk faults/idwrong/idwrong', `${byDamage.slice(0, 3)} ${openedTitle}`);
    const faultsAxe = await axeViolations(page);
    check('axe: no violation with the table sorted and a row open', faultsAxe.length === 0, faultsAxe.join('; '));
    // The header row stays in view while the rows scroll.
    const stuck = await page.evaluate(() => {
      const area = document.querySelector('#collection-table');
      area.style.maxHeight = '8rem';
      area.scrollTop = area.scrollHeight;
      const gap = document.querySelector('.head-row').getBoundingClientRect().top - area.getBoundingClientRect().top;
      area.style.maxHeight = '';
      return gap;
    });
    check('the table: its header row stays in view while the rows scroll', Math.abs(stuck) <= 1, `${stuck} px`);
    if (screenshot && name === 'chrome') {
      await page.setViewport({width: 1500, height: 1000});
      const resultsTop = await page.$eval('#results', (e) => e.getBoundingClientRect().top + window.scrollY);
      await page.screenshot({path: path.join(screenshot, 'collection.png'), clip: {x: 0, y: resultsTop, width: 1500, height: 900}});
      for (const scheme of ['light', 'dark']) {
        await page.emulateMediaFeatures([{name: 'prefers-color-scheme', value: scheme}]);
        await page.setViewport({width: 1300, height: 900});
        await (await page.$('#collection')).screenshot({path: path.join(screenshot, `table-desktop-${scheme}.png`)});
        await page.setViewport({width: 390, height: 800});
        const top = await page.$eval('#collection', (e) => e.getBoundingClientRect().top + window.scrollY);
        await page.screenshot({path: path.join(screenshot, `table-phone-${scheme}.png`), clip: {x: 0, y: top, width: 390, height: 800}});
      }
      await page.emulateMediaFeatures([{name: 'prefers-color-scheme', value: 'light'}]);
    }
    // A phone: one card an archive, no word broken inside, no scroll area
    // inside the page, the failed row's cause shortened.
    await page.setViewport({width: 390, height: 800});
    const phone = await page.evaluate(() => {
      const area = document.querySelector('#collection-table');
      const broken = [];
      for (const cell of document.querySelectorAll('#collection-rows .row > div')) {
        const text = cell.firstChild;
        if (!text || cell.getClientRects().length === 0) {
          continue;
        }
        for (const m of text.data.matchAll(/[^\s/-]+/g)) { // a line may end after a space, a slash or a hyphen
          const range = document.createRange();
          range.setStart(text, m.index);
          range.setEnd(text, m.index + m[0].length);
          const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
          if (lines.size > 1) {
            broken.push(m[0]);
          }
        }
      }
      const row = document.querySelector('#collection-rows .row');
      return {broken, scrolls: area.scrollHeight > area.clientHeight + 1 || getComputedStyle(area).overflowY !== 'visible',
              cardHeight: row.getBoundingClientRect().height, wide: document.documentElement.scrollWidth - document.documentElement.clientWidth};
    });
    check('390 px: a card an archive, no word broken inside, no scroll area in the page, none sideways',
          phone.broken.length === 0 && !phone.scrolls && phone.cardHeight > 40 && phone.wide <= 0, JSON.stringify(phone));
    // Its cause in a few words on the card; the whole message on opening it.
    const four = faultsRows.rows.find((r) => r.archive === 'faults/c/four');
    await page.$$eval('#collection-rows .row', (rows) => rows.find((r) => r.firstChild.textContent === 'faults/c/four').click());
    const wholeText = await problemShown(page);
    check('390 px: a failed card opened says the whole message', wholeText === four.message, wholeText);
    await page.setViewport({width: 1200, height: 900});

    // Speed: a whole 40-track disk, from the files chosen to the map's
    // states set, beside the floor of the same job in the page: reading the
    // six files alone, side by side, as the page reads them.
    const times = [], reads = [], phases = [];
    for (let i = 0; i < 9; ++i) {
      await fresh(page);
      await page.waitForFunction(() => document.body.dataset.ready === 'yes');
      await give(page, parts(path.join(fixtures, 'forty'), 'forty'));
      await converted(page);
      times.push(Number(await page.$eval('#result', (e) => e.dataset.convertMs)));
      phases.push((await page.$eval('#result', (e) => e.dataset.phases)).split(' ').map(Number));
      await page.evaluate(() => document.body.append(Object.assign(document.createElement('input'),
                                                                   {type: 'file', multiple: true, id: 'read-helper', hidden: true})));
      await (await page.$('#read-helper')).uploadFile(...parts(path.join(fixtures, 'forty'), 'forty'));
      reads.push(await page.$eval('#read-helper', async (input) => {
        const started = performance.now();
        await Promise.all([...input.files].map((f) => f.arrayBuffer()));
        return performance.now() - started;
      }));
    }
    console.log(`  speed: 40-track disk, files chosen to the map's states set: median ${median(times).toFixed(1)} ms ` +
                `(of ${times.length}: ${times.map((t) => t.toFixed(1)).join(' ')}); ` +
                `reading the six files alone: median ${median(reads).toFixed(1)} ms; ` +
                `ratio ${(median(times) / median(reads)).toFixed(1)}; in the page, medians: ` +
                ['reading', 'converting', 'setting the states'].map((what, i) => `${what} ${median(phases.map((p) => p[i])).toFixed(1)} ms`).join(', '));

    // Speed: 1,000 archives given each way (chosen, their folder chosen
    // where the driver gives one, their folder dropped, a zip of them),
    // converted in the workers and listed; the page's thread is watched
    // from the files handed to it (the browser's own work of choosing them
    // comes before) by a timer that notes its longest gap between two
    // ticks of 5 ms (no task runs longer than that gap), and in Chromium by
    // the longest task it reports.  The goals (3 s; no task over 50 ms) are
    // printed beside the figures, not asserted: the machine's load sets them.
    const watch = (p) => p.evaluate(() => {
      window.longestGap = 0;
      window.longestTask = null;
      let last;
      const from = () => (last ??= performance.now());
      for (const ev of ['change', 'drop']) {
        document.addEventListener(ev, from, {capture: true});
      }
      window.ticker = setInterval(() => {
        if (last === undefined) {
          return;
        }
        const now = performance.now();
        window.longestGap = Math.max(window.longestGap, now - last);
        last = now;
      }, 5);
      if (PerformanceObserver.supportedEntryTypes.includes('longtask')) {
        window.longestTask = 0;
        new PerformanceObserver((list) => list.getEntries().forEach((e) => {
          if (last !== undefined && e.startTime >= last - 1) {
            window.longestTask = Math.max(window.longestTask, e.duration);
          }
        })).observe({type: 'longtask'});
      }
    });
    const thread = (p) => p.evaluate(() => ({gap: window.longestGap, task: window.longestTask}));
    const said = ({gap, task}, limit) => `the page's thread at most ${gap.toFixed(0)} ms between two ticks of 5 ms` +
      (task === null ? '' : `, its longest task ${task.toFixed(0)} ms`) + ` (goal: no task over ${limit} ms: ` +
      `${(task ?? gap) <= limit ? 'met' : 'missed'})`;
    const manyWays = [['chosen', () => give(page, manyFiles)], ['their folder dropped', () => dropOn(page, [], {folder: manyDir})],
                      ['a zip', () => give(page, [manyZip])]];
    if (name === 'chrome') {
      manyWays.splice(1, 0, ['their folder chosen', () => give(page, [manyDir], '#folder')]);
    }
    for (const [what, giveThem] of manyWays) {
      await fresh(page);
      await page.waitForFunction(() => document.body.dataset.ready === 'yes');
      await watch(page);
      const way = await giveThem();
      await collectionDone(page, 120000);
      const many = await page.evaluate(() => ({done: Number(document.querySelector('#collection').dataset.done),
                                               workers: document.querySelector('#collection').dataset.workers,
                                               rows: document.querySelectorAll('#collection-rows .row[data-status=converted]').length}));
      check(`${MANY} archives ${what}: every one converted and listed`, many.rows === MANY, `${many.rows}`);
      console.log(`  speed: ${MANY} archives ${what}${typeof way === 'string' ? ` (${way})` : ''}, given to table listed: ` +
                  `${(many.done / 1000).toFixed(2)} s (goal 3 s: ${many.done <= 3000 ? 'met' : 'missed'}; ${many.workers} workers); ` +
                  said(await thread(page), 50));
    }
    // Every row has its cells in the accessibility tree from the start,
    // the last as the first (Chromium's tree, from its DevTools protocol).
    if (name === 'chrome') {
      const cdp = await page.createCDPSession();
      const {nodes} = await cdp.send('Accessibility.getFullAXTree');
      await cdp.detach();
      const byId = new Map(nodes.map((n) => [n.nodeId, n]));
      const rowNodes = nodes.filter((n) => n.role?.value === 'row' && /^many\/disk\d+: /.test(n.name?.value ?? ''));
      const withCells = rowNodes.filter((n) => (n.childIds ?? []).filter((c) => ['gridcell', 'rowheader'].includes(byId.get(c)?.role?.value))
        .length === 9);
      check('every row in the accessibility tree with its cells and a summary as its name', rowNodes.length === MANY &&
            withCells.length === MANY && rowNodes.at(-1).name.value.startsWith(`many/disk${MANY - 1}: sound, duplicate; disk ID 40`),
            `${rowNodes.length} rows, ${withCells.length} with their cells; ${rowNodes.at(-1)?.name?.value}`);
    }
    await page.evaluate(() => {
      window.longestGap = 0;
      window.longestTask = window.longestTask === null ? null : 0;
    });
    const zipStarted = Date.now();
    await page.click('#all-d64');
    await page.click('#download-all');
    await page.waitForSelector('#download-all-link:not([hidden])', {timeout: 120000});
    const zipTime = (Date.now() - zipStarted) / 1000;
    const zipThread = await thread(page);
    const zipSize = await page.$eval('#download-all-link', async (a) => (await (await fetch(a.href)).blob()).size);
    console.log(`  speed: the zip of all ${MANY} images and D64s made in ${zipTime.toFixed(2)} s ` +
                `(goal 4 s: ${zipTime <= 4 ? 'met' : 'missed'}; ${zipSize} bytes); ${said(zipThread, 100)}`);

    await filesInTheZip(page);

    const outside = requests.filter((u) => /^(https?|wss?):/i.test(u));
    check('no request leaves the machine', outside.length === 0, outside.join(' '));
    check('no error reaches the console', errors.length === 0, errors.join(' | '));
  } catch (e) {
    check(`${name} ran to its end`, false, e.stack || String(e));
  } finally {
    await browser.close();
  }
}

// What the command line's --extract writes of an archive: {name: bytes},
// files.csv among them.
function extracted(dir, name) {
  const out = fs.mkdtempSync(path.join(work, 'extract-'));
  spawnSync(path.resolve(cli), [`--extract=${out}/files`, name], {cwd: dir});
  return Object.fromEntries(fs.readdirSync(path.join(out, 'files')).map((f) => [f, fs.readFileSync(path.join(out, 'files', f))]));
}

// The disk's files, one link a directory entry; reads of one disk offered to merge (chosen, dropped as a folder,
// archives with an image), their merged disk the command line's and its map
// numbered by read; two disks offered nothing.
async function mergeAndFiles(page, name) {
  await fresh(page);
  await page.waitForFunction(() => document.body.dataset.ready === 'yes');
  await give(page, parts(sampleDir, 'sample'));
  await converted(page);
  const want = extracted(work, 'sample');
  const links = await page.$$eval('#directory a.file', (a) => a.map((x) => [x.id, x.download]));
  const bytesOk = [];
  for (const [id, file] of links) {
    const got = await blobBytes(page, `#${id}`);
    bytesOk.push(want[file] !== undefined && Buffer.compare(got, want[file]) === 0);
  }
  const wantNames = Object.keys(want).filter((f) => f !== 'files.csv').sort();
  check('files: a link an entry\'s file, named and its bytes as --extract writes them',
        links.length > 0 && links.map(([, f]) => f).sort().join('|') === wantNames.join('|') && bytesOk.every(Boolean),
        `${links.map(([, f]) => f).join('|')} against ${wantNames.join('|')}`);

  // Two reads of one disk: offered, merged as the command line merges them.
  const readsDir = path.join(fixtures, 'reads');
  const cliMerge = fs.mkdtempSync(path.join(work, 'merge-'));
  for (const f of [...parts(readsDir, 'reada'), ...parts(readsDir, 'readb')]) {
    fs.copyFileSync(f, path.join(cliMerge, path.basename(f)));
  }
  spawnSync(path.resolve(cli), ['--merge=m.g64', '--d64=m.d64', 'reada', 'readb'], {cwd: cliMerge});
  spawnSync(path.resolve(cli), ['--d64=b.d64', 'readb', 'b.g64'], {cwd: cliMerge});
  await give(page, [...parts(readsDir, 'reada'), ...parts(readsDir, 'readb')]);
  await page.waitForSelector('#merge-offer:not([hidden])', {timeout: 20000});
  await page.$eval('#result', (e) => delete e.dataset.convertMs);
  await page.click('#merge');
  await converted(page);
  await page.waitForSelector('#map[data-named]');
  check('merge: the merged G64 and D64 are the command line\'s',
        sha256(await blobBytes(page, '#download-g64')) === sha256(fs.readFileSync(path.join(cliMerge, 'm.g64'))) &&
        sha256(await blobBytes(page, '#download-d64')) === sha256(fs.readFileSync(path.join(cliMerge, 'm.d64'))));
  const marks = await page.$$eval('.cell', (c) => Object.fromEntries(c.map((x) => [x.id.slice(5), x.dataset.read])));
  const fromB = ['1-3', '5-2'];
  const wrongMarks = Object.entries(marks).filter(([k, v]) => v !== (fromB.includes(k) ? '2' : Number(k.split('-')[0]) > 35 ? undefined : '1'));
  check('merge: each cell numbered by the read it came from', wrongMarks.length === 0, JSON.stringify(wrongMarks.slice(0, 5)));
  const spoken = await page.$eval('#cell-1-3', (c) => c.getAttribute('aria-label'));
  check('merge: a cell says its read by number and name', spoken.startsWith('Track 1, sector 3: merged and sound, from read 2, readb: sound'),
        spoken);
  const legend = await page.$$eval('#reads li', (li) => li.map((x) => x.textContent));
  check('merge: the legend names the reads', legend.length === 3 && legend[0].startsWith('1reada: gave') &&
        legend[1].startsWith('2readb: gave'), legend.join(' | '));
  const merged = await axeViolations(page);
  check('axe: no violation with a merged disk shown', merged.length === 0, merged.join('; '));
  if (screenshot && name === 'chrome') {
    await page.setViewport({width: 1200, height: 900});
    await (await page.$('#disk')).screenshot({path: path.join(screenshot, 'merged-map.png')});
  }
  const phone = process.env.TREVOK_SHOTS;
  if (phone) {
    await page.setViewport({width: 390, height: 900});
    await page.screenshot({path: path.join(phone, `merged-${name}-phone.png`), fullPage: true});
    await page.setViewport({width: 1200, height: 900});
    await page.screenshot({path: path.join(phone, `merged-${name}-desktop.png`), fullPage: true});
  }

  // Their folder dropped, and an archive with an image of the other read.
  await fresh(page);
  await page.waitForFunction(() => document.body.dataset.ready === 'yes');
  const way = await dropOn(page, [], {folder: readsDir});
  await page.waitForSelector('#merge-offer:not([hidden])', {timeout: 20000});
  check(`merge: offered for the reads' folder dropped (${way})`, true);
  await give(page, [...parts(readsDir, 'reada'), path.join(cliMerge, 'b.g64')]);
  await page.waitForSelector('#merge-offer:not([hidden])', {timeout: 20000});
  const what = await page.$eval('#merge-what', (e) => e.textContent);
  check('merge: offered for an archive and an image of one disk', what.startsWith('These 2 are reads of one disk: b.g64, reada.'), what);
  await give(page, [...parts(path.join(fixtures, 'twodisks'), 'first'), ...parts(path.join(fixtures, 'twodisks'), 'second')]);
  await collectionDone(page);
  check('merge: none offered for two disks', await page.$eval('#merge-offer', (e) => e.hidden));
}

// A collection's zip with the files, and two disks offered no merge.
async function filesInTheZip(page) {
  await fresh(page);
  await page.waitForFunction(() => document.body.dataset.ready === 'yes');
  const want = extracted(work, 'sample');
  // A collection's zip with the files: each disk's in IMAGE.files/, its
  // manifest files.csv byte for byte --extract's.
  const mixed = fs.mkdtempSync(path.join(work, 'mixed-'));
  for (const [sub, from, n] of [['a', sampleDir, 'sample'], ['b', path.join(fixtures, 'damaged'), 'damaged']]) {
    fs.mkdirSync(path.join(mixed, sub));
    parts(from, n).forEach((f) => fs.copyFileSync(f, path.join(mixed, sub, path.basename(f))));
  }
  await give(page, filesBelow(mixed));
  await collectionDone(page);
  await page.click('#all-files');
  await page.click('#download-all');
  await page.waitForSelector('#download-all-link:not([hidden])', {timeout: 30000});
  const zip = readZip(await blobBytes(page, '#download-all-link'));
  const sha1 = (b) => createHash('sha1').update(b).digest('hex');
  const inZip = Object.keys(zip.names).filter((n) => n.startsWith('sample.files/')).sort();
  check('files: the zip of all holds each disk\'s files and manifest as --extract writes them',
        inZip.join('|') === Object.keys(want).sort().map((f) => `sample.files/${f}`).join('|') &&
        inZip.every((n) => zip.names[n] === sha1(want[n.slice('sample.files/'.length)])), inZip.join('|'));

  // One disk's files on two disks of other IDs: the second's row names the
  // first as its content duplicate, both with the command line's content_sha1.
  const same = path.join(fs.mkdtempSync(path.join(work, 'same-')), 'samefiles');
  fs.cpSync(path.join(fixtures, 'samefiles'), same, {recursive: true});
  execFileSync(path.resolve(cli), ['--all', '--out=out', '--summary=summary.csv', 'samefiles'], {cwd: path.dirname(same)});
  const cliSame = csvRows(path.join(path.dirname(same), 'summary.csv')).rows;
  await fresh(page);
  await page.waitForFunction(() => document.body.dataset.ready === 'yes');
  await dropOn(page, [], {folder: same});
  await collectionDone(page);
  const {rows: pageSame} = await downloadAll(page, false);
  const columns = ['archive', 'content_sha1', 'content_duplicate_of'];
  const said = (rows) => rows.map((r) => columns.map((c) => r[c]).join(' ')).join(' | ');
  check('files: a disk of another\'s files under another ID is its content duplicate, as the command line says',
        said(pageSame) === said(cliSame) && cliSame[1].content_duplicate_of === 'samefiles/first/disk',
        `${said(pageSame)} against ${said(cliSame)}`);
}

// The native command line on the same 40-track disk, for the README's figures.
function nativeTime() {
  const dir = fs.mkdtempSync(path.join(work, 'native-'));
  for (const f of parts(path.join(fixtures, 'forty'), 'forty')) {
    fs.copyFileSync(f, path.join(dir, path.basename(f)));
  }
  const times = [];
  for (let i = 0; i < 15; ++i) {
    const start = process.hrtime.bigint();
    spawnSync(path.resolve(cli), ['forty'], {cwd: dir});
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  return median(times);
}

for (const b of browsers) {
  await runBrowser(b);
}
console.log(`native command line, the same 40-track disk, whole process: median ${nativeTime().toFixed(1)} ms`);
console.log(`page: ${fs.statSync(pagePath).size} bytes`);
console.log(`${passed} passed, ${failed} failed`);
fs.rmSync(work, {recursive: true, force: true});
process.exit(failed === 0 ? 0 : 1);
