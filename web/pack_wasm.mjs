// node pack_wasm.mjs MODULE.js OUT.js OUT.txt: the converter's module with
// its WebAssembly code taken out of its data URI (which it reads only when
// it compiles the code itself, and the page compiles it for it), and that
// code deflated by fflate, as base64, for the page's own script element: a
// third the size of the code as the module holds it.
import fs from 'node:fs';
import {createRequire} from 'node:module';

const fflate = createRequire(import.meta.url)('fflate');
const [module, outModule, outCode] = process.argv.slice(2);
const text = fs.readFileSync(module, 'utf8');
const uri = /(["']data:application\/octet-stream;base64,)([A-Za-z0-9+/=]+)(["'])/;
const found = uri.exec(text);
if (!found) {
  console.error(`${module}: no WebAssembly data URI`);
  process.exit(1);
}
fs.writeFileSync(outModule, text.replace(uri, '$1$3'));
fs.writeFileSync(outCode, Buffer.from(fflate.deflateSync(Buffer.from(found[2], 'base64'), {level: 9})).toString('base64'));
