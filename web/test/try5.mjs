import puppeteer from 'puppeteer-core';
import fs from 'node:fs';
const b = await puppeteer.launch({executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox','--allow-file-access-from-files']});
const page = await b.newPage();
page.on('pageerror', (e) => console.log('err', e));
page.on('console', (m) => console.log(m.text()));
await page.goto('file:///work/wt-i21/build/web/trevok.html');
await page.waitForFunction(() => document.body.dataset.ready === 'yes');
await page.evaluate(() => {
  window.lt = [];
  new PerformanceObserver((l) => l.getEntries().forEach((e) => window.lt.push([e.startTime.toFixed(0), e.duration.toFixed(0)]))).observe({type: 'longtask'});
  document.querySelector("#files").addEventListener("change", () => { window.t0 = performance.now(); }, {capture: true});
  document.querySelector('#files').addEventListener('change', () => { window.t1 = performance.now(); setTimeout(() => (window.t2 = performance.now())); });
  const mo = new MutationObserver(() => { window.firstRow ??= performance.now(); }); mo.observe(document.querySelector('#collection-rows'), {childList: true});
});
const files = fs.readdirSync('/tmp/i21/many').map((f) => '/tmp/i21/many/' + f);

await (await page.$('#files')).uploadFile(...files);
await page.waitForFunction(() => document.querySelector('#collection')?.dataset.done, {timeout: 60000});

console.log(await page.evaluate(() => JSON.stringify({t1: window.t1, t2: window.t2, firstRow: window.firstRow, tt: window.tt, t0: window.t0, lt: window.lt, done: document.querySelector('#collection').dataset.done})));
await b.close();
