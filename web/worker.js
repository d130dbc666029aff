// A worker of the page: unpacks zips and converts archives of a collection
// away from the page's own thread, so that the page never stalls.  It is
// made from the page's own scripts (the converter, fflate and CRC-32, the
// conversion above); each message is one job and gets one answer.
/* global converterFrom, fflate, CRC32, convertArchive, summaryOf, directoryOf, PART, PART_LIMIT, partBytes, splitPath */
'use strict';

let modulePromise = null;
const converter = (wasm) => (modulePromise ??= converterFrom(wasm));

const hex = (bytes) => Array.from(new Uint8Array(bytes), (b) => b.toString(16).padStart(2, '0')).join('');

// The files of a zip: the parts in it read, every other file named only.
// An entry larger than any part is refused by its stated size, unread.
async function unzipFile(file) {
  const data = new Uint8Array(await file.arrayBuffer());
  const files = [];
  let big = null;
  let unzipped;
  try {
    unzipped = fflate.unzipSync(data, {
      filter: (f) => {
        if (f.name.endsWith('/')) {
          return false;
        }
        const part = PART.test(splitPath(f.name)[1]) || /\.(g64|d64)$/i.test(f.name);
        if (part && f.originalSize > PART_LIMIT) {
          big ??= {path: f.name, size: f.originalSize};
          return false;
        }
        if (!part) {
          files.push({path: f.name, bytes: new Uint8Array(0)});
        }
        return part;
      },
    });
  } catch (e) {
    throw new Error(`${file.name} is not a zip file that can be read (${e.message})`);
  }
  if (big) {
    return {files: [], tooLarge: big};
  }
  for (const [path, bytes] of Object.entries(unzipped)) {
    files.push({path, bytes});
  }
  return {files};
}

// Deflated once here, so that the page only strings the zip together.
function entry(path, bytes) {
  return {path, size: bytes.length, crc: CRC32.buf(bytes) >>> 0, data: fflate.deflateSync(bytes, {level: 6})};
}

async function convertJob({archive, outputs, wasm}) {
  const m = await converter(wasm);
  const r = convertArchive(m, {...archive, parts: await Promise.all(archive.parts.map(partBytes))});
  try {
    return await answerOf(r, archive, outputs);
  } finally {
    r.free();
  }
}

async function answerOf(r, archive, outputs) {
  const path = archive.dir + archive.name;
  if (r.rc !== 0) {
    return {row: {archive: path, status: 'failed', message: r.err.trim()}};
  }
  const directory = directoryOf(r.report);
  const [g64sha, d64sha] = await Promise.all([r.image, r.d64].map((b) => crypto.subtle.digest('SHA-1', b)));
  const row = {archive: path, status: 'converted', message: '', ...summaryOf(r.report, directory),
               image: `${path}.g64`, g64_sha1: hex(g64sha), d64_sha1: hex(d64sha),
               d64_crc32: (CRC32.buf(r.d64) >>> 0).toString(16).padStart(8, '0')};
  const answer = {row};
  if (outputs) {
    answer.entries = [entry(`${path}.g64`, r.image)];
    if (outputs.d64) {
      answer.entries.push(entry(`${path}.d64`, r.d64));
    }
    if (outputs.json) {
      answer.entries.push(entry(`${path}.json`, new TextEncoder().encode(r.json)));
    }
  }
  return answer;
}

self.onmessage = async ({data: {id, job, ...args}}) => {
  try {
    const answer = job === 'unzip' ? await unzipFile(args.file) : await convertJob(args);
    const moved = [...(answer.files ?? []).map((f) => f.bytes.buffer), ...(answer.entries ?? []).map((e) => e.data.buffer)];
    self.postMessage({id, ...answer}, moved);
  } catch (e) {
    if (e instanceof WebAssembly.RuntimeError) {
      modulePromise = null; // an aborted converter is made anew for the next job
    }
    self.postMessage({id, error: e.message});
  }
};
