import puppeteer from 'puppeteer-core';
const b = await puppeteer.launch({executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox','--allow-file-access-from-files']});
const page = await b.newPage();
page.on('pageerror', (e) => console.log('err', e));
for (let i = 0; i < 5; ++i) {
await page.goto('file:///work/wt-i21/build/web/trevok.html');
await page.waitForFunction(() => document.body.dataset.ready === 'yes');
await (await page.$('#files')).uploadFile(...[1,2,3,4,5,6].map((p) => `/tmp/i21/fx/forty/${p}!!forty.prg`));
await page.waitForFunction(() => document.querySelector('#result').dataset.phases);
console.log(await page.$eval('#result', (e) => e.dataset.convertMs + ' | ' + e.dataset.phases));
}
await b.close();
