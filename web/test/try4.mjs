import puppeteer from 'puppeteer-core';
const b = await puppeteer.launch({executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox','--allow-file-access-from-files']});
const page = await b.newPage();
page.on('pageerror', (e) => console.log('err', e));
await page.goto('file:///work/wt-i21/build/web/trevok.html');
await page.waitForFunction(() => document.body.dataset.ready === 'yes');
await (await page.$('#files')).uploadFile(...[1,2,3,4,5,6].map((p) => `/tmp/i21/fx/forty/${p}!!forty.prg`));
await page.waitForFunction(() => document.querySelector('#result').dataset.phases);
await page.evaluate(() => document.body.append(Object.assign(document.createElement('input'), {type: 'file', multiple: true, id: 'h'})));
await (await page.$('#h')).uploadFile(...[1,2,3,4,5,6].map((p) => `/tmp/i21/fx/forty/${p}!!forty.prg`));
console.log(await page.evaluate(async () => {
  const m = await modulePromise;
  const parts = await Promise.all([...document.querySelector('#h').files].map(async (f) => ({path: f.name, bytes: new Uint8Array(await f.arrayBuffer())})));
  const out = [];
  for (let i = 0; i < 10; ++i) {
    const a = performance.now();
    const r = convertArchive(m, {dir: '', name: 'forty', parts});
    const b2 = performance.now();
    JSON.parse(r.json);
    const c = performance.now();
    drawMap(r);
    const d = performance.now();
    showDirectory(r);
    const e = performance.now();
    out.push([b2 - a, c - b2, d - c, e - d].map((x) => x.toFixed(1)).join(' '));
  }
  return out.join('\n');
}));
await b.close();
