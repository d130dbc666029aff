// The page in real browsers: Debian's Chromium and Firefox ESR, driven by
// puppeteer-core with the system's browsers (no download).
//
//   node browser_test.mjs PAGE CLI FIXTURES [SCREENSHOT]
//
// PAGE is build/web/trevok.html, CLI the native trevok, FIXTURES what
// tests/web_fixtures wrote.  Each case runs in each browser; the closing
// line says how many passed and failed.  The speed of a whole 40-track disk
// is measured beside the native command line's and printed, never asserted.
import {execFileSync, spawnSync} from 'node:child_process';
import {createHash} from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath, pathToFileURL} from 'node:url';
import zlib from 'node:zlib';
import puppeteer from 'puppeteer-core';

const [pagePath, cli, fixtures, screenshot] = process.argv.slice(2);
if (!pagePath || !cli || !fixtures) {
  console.error('usage: node browser_test.mjs PAGE CLI FIXTURES [SCREENSHOT]');
  process.exit(2);
}
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const sampleDir = path.join(root, 'examples');
const parts = (dir, name) => [1, 2, 3, 4, 5, 6].map((p) => path.join(dir, `${p}!!${name}.prg`));
const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1];
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// What the command line makes of the same archives.
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'trevok-web-'));
for (const f of parts(sampleDir, 'sample')) {
  fs.copyFileSync(f, path.join(work, path.basename(f)));
}
const cliRun = spawnSync(path.resolve(cli), ['--d64', '--list', 'sample'], {cwd: work});
const cliOut = cliRun.stdout.toString('latin1');
const expected = {
  g64: sha256(fs.readFileSync(path.join(work, 'sample.g64'))),
  d64: sha256(fs.readFileSync(path.join(work, 'sample.d64'))),
  listing: cliOut.slice(cliOut.lastIndexOf('\n\n0 "') + 2),
  console: cliOut.slice(cliOut.indexOf('1!!sample.prg'), cliOut.lastIndexOf('\n\n0 "')),
};
const damaged = JSON.parse(fs.readFileSync(path.join(fixtures, 'damaged.json'), 'utf8'));

// A zip of the sample: parts 1 to 5 deflated, part 6 stored.
function zipOf(files) {
  const locals = [], centrals = [];
  let offset = 0;
  files.forEach((file, i) => {
    const name = Buffer.from(path.basename(file));
    const data = fs.readFileSync(file);
    const deflate = i < 5;
    const packed = deflate ? zlib.deflateRawSync(data) : data;
    const crc = zlib.crc32 ? zlib.crc32(data) : 0;
    // The fields both headers share, from "version needed" on.
    const common = (buffer, at) => {
      buffer.writeUInt16LE(20, at);
      buffer.writeUInt16LE(deflate ? 8 : 0, at + 4);
      buffer.writeUInt32LE(crc, at + 10);
      buffer.writeUInt32LE(packed.length, at + 14);
      buffer.writeUInt32LE(data.length, at + 18);
      buffer.writeUInt16LE(name.length, at + 22);
    };
    const head = Buffer.alloc(30);
    head.writeUInt32LE(0x04034b50, 0);
    common(head, 4);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4); // made by
    common(central, 6);
    central.writeUInt32LE(offset, 42);
    locals.push(head, name, packed);
    centrals.push(central, name);
    offset += 30 + name.length + packed.length;
  });
  const dir = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(files.length, 8);
  end.writeUInt16LE(files.length, 10);
  end.writeUInt32LE(dir.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, dir, end]);
}
const zipPath = path.join(work, 'sample.zip');
fs.writeFileSync(zipPath, zipOf(parts(sampleDir, 'sample')));
// A second copy of part 3, named in capitals, in a folder of its own.
fs.mkdirSync(path.join(work, 'again'));
fs.copyFileSync(parts(sampleDir, 'sample')[2], path.join(work, 'again', '3!!SAMPLE.PRG'));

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

async function launch(browser) {
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'trevok-profile-'));
  if (browser === 'firefox') {
    return puppeteer.launch({browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: true, userDataDir});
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
    await give(page, parts(sampleDir, 'sample'));
    await converted(page);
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
    // Focusing an entry shows its sectors on the map.
    await page.focus('#directory li');
    const marked = await page.$$eval('.cell.file', (c) => c.length);
    check('sample: a focused entry marks its sectors', marked > 0, `${marked}`);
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
    const labelled = await page.$$eval('.cell[aria-label]', (c) => c.map((x) => x.id));
    check('damaged after the sample: only the active cell described', labelled.join() === 'cell-1-0', labelled.join());
    const cells = await page.$$eval('.cell', (c) => Object.fromEntries(c.map((x) => [x.id.slice(5), x.classList[1]])));
    const wrong = Object.keys(damaged.cells).filter((k) => cells[k] !== damaged.cells[k]);
    check('damaged: every cell in the state the builder put in', wrong.length === 0 &&
          Object.keys(cells).length === Object.keys(damaged.cells).length, wrong.slice(0, 5).join(' '));
    const counts = await page.$$eval('#legend > span', (s) => Object.fromEntries(
        s.map((x) => [x.dataset.state, Number(x.querySelector('.count').textContent)])));
    check('damaged: the counts per state', JSON.stringify(counts, Object.keys(damaged.counts).sort()) ===
          JSON.stringify(damaged.counts, Object.keys(damaged.counts).sort()), JSON.stringify(counts));
    if (screenshot && name === 'chrome') {
      await page.setViewport({width: 1200, height: 900});
      await (await page.$('#disk')).screenshot({path: screenshot});
    }

    // A zip of the sample.
    await fresh(page);
    await give(page, [zipPath]);
    await converted(page);
    check('zip: the same image', sha256(await blobBytes(page, '#download-g64')) === expected.g64);

    // A missing part and a part given twice: said, and nothing converted.
    await fresh(page);
    await give(page, parts(sampleDir, 'sample').slice(0, 5));
    await page.waitForSelector('#problem:not([hidden])');
    check('missing part: named', (await page.$eval('#problem', (e) => e.textContent)).includes(
        'is missing: 6!!sample.prg'));
    check('missing part: no download', (await page.$('#download-g64')) === null);
    await fresh(page);
    await give(page, [...parts(sampleDir, 'sample'), path.join(work, 'again', '3!!SAMPLE.PRG')]);
    await page.waitForSelector('#problem:not([hidden])');
    const twice = await page.$eval('#problem', (e) => e.textContent);
    check('duplicate part: both named', twice.includes('3!!sample.prg') && twice.includes('3!!SAMPLE.PRG'), twice);
    check('duplicate part: no download', (await page.$('#download-g64')) === null);

    // Speed: a whole 40-track disk, from the files chosen to the map drawn,
    // beside the floor of the same job in the page: reading the six files
    // alone, side by side, as the page reads them.
    const times = [], reads = [];
    for (let i = 0; i < 9; ++i) {
      await fresh(page);
      await page.waitForFunction(() => document.body.dataset.ready === 'yes');
      await give(page, parts(path.join(fixtures, 'forty'), 'forty'));
      await converted(page);
      times.push(Number(await page.$eval('#result', (e) => e.dataset.convertMs)));
      reads.push(await page.$eval('#files', async (input) => {
        const started = performance.now();
        await Promise.all([...input.files].map((f) => f.arrayBuffer()));
        return performance.now() - started;
      }));
    }
    console.log(`  speed: 40-track disk, files chosen to map drawn: median ${median(times).toFixed(1)} ms ` +
                `(of ${times.length}: ${times.map((t) => t.toFixed(1)).join(' ')}); ` +
                `reading the six files alone: median ${median(reads).toFixed(1)} ms`);

    const outside = requests.filter((u) => /^(https?|wss?):/i.test(u));
    check('no request leaves the machine', outside.length === 0, outside.join(' '));
    check('no error reaches the console', errors.length === 0, errors.join(' | '));
  } catch (e) {
    check(`${name} ran to its end`, false, e.stack || String(e));
  } finally {
    await browser.close();
  }
}

// The native command line on the same 40-track disk, for the README's figures.
function nativeTime() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'trevok-native-'));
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
