// A worker of the page: unpacks zips and converts archives of a collection
// away from the page's own thread, so that the page never stalls.  It is
// made from the page's own scripts (the converter, fflate and CRC-32, the
// conversion above); each message is one job and gets one answer.
/* global converterFrom, fflate, CRC32, convertArchive, summaryRow, withEnding, partOf, PART_LIMIT, partBytes, splitPath */
'use strict';

let modulePromise = null;
const converter = (wasm) => (modulePromise ??= converterFrom(wasm));

const hex = (bytes) => Array.from(new Uint8Array(bytes), (b) => b.toString(16).padStart(2, '0')).join('');

// Each entry's CRC-32 as the zip's central directory states it, in the
// directory's order (the order fflate's filter meets them in): fflate reads
// the directory but keeps no entry's CRC, so it is read here beside it,
// the end record's zip64 form included.
function statedCrcs(data) {
  const view = new DataView(data.buffer, data.byteOffset, data.byteLength);
  let end = data.length - 22;
  while (end > 0 && view.getUint32(end, true) !== 0x06054b50) {
    --end;
  }
  if (end < 0) {
    return []; // no zip: fflate says so
  }
  let at = view.getUint32(end + 16, true);
  if (end >= 20 && view.getUint32(end - 20, true) === 0x07064b50) {
    const zip64End = Number(view.getBigUint64(end - 12, true));
    if (zip64End + 56 <= data.length && view.getUint32(zip64End, true) === 0x06064b50) {
      at = Number(view.getBigUint64(zip64End + 48, true));
    }
  }
  const crcs = [];
  while (at + 46 <= data.length && view.getUint32(at, true) === 0x02014b50) {
    crcs.push(view.getUint32(at + 16, true));
    at += 46 + view.getUint16(at + 28, true) + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
  }
  return crcs;
}

// The files of a zip: the parts in it read, every other file named only.
// An entry larger than any part is refused by its stated size, unread;
// one whose bytes do not give the CRC-32 the zip states for them is
// given with what is wrong with it in place of its bytes, so that its
// archive fails with it.
async function unzipFile(file, path, m) {
  const data = new Uint8Array(await file.arrayBuffer());
  const files = [];
  let big = null;
  let unzipped;
  const crcs = [];
  let entry = 0;
  try {
    const stated = statedCrcs(data);
    unzipped = fflate.unzipSync(data, {
      filter: (f) => {
        const crc = stated[entry++];
        if (f.name.endsWith('/')) {
          return false;
        }
        const part = partOf(m, splitPath(f.name)[1]) !== null || /\.(g64|d64)$/i.test(f.name);
        if (part && f.originalSize > PART_LIMIT) {
          big ??= {path: f.name, size: f.originalSize};
          return false;
        }
        if (!part) {
          files.push({path: f.name, bytes: new Uint8Array(0)});
        }
        crcs.push([f.name, crc]);
        return part;
      },
    });
  } catch (e) {
    throw new Error(`${file.name} is not a zip file that can be read (${e.message})`);
  }
  if (big) {
    return {files: [], tooLarge: big};
  }
  const stated = new Map(crcs);
  for (const [name, bytes] of Object.entries(unzipped)) {
    if ((CRC32.buf(bytes) >>> 0) === stated.get(name)) {
      files.push({path: name, bytes});
    } else {
      files.push({path: name, bytes: new Uint8Array(0), damaged: `${path}: ${name} is damaged: its bytes do not give the ` +
                  'CRC-32 the zip states for them, so it was not read.'});
    }
  }
  return {files};
}

// Deflated once here, so that the page only strings the zip together: by
// the browser's own deflate (a zip entry's raw deflate), some three times
// as fast as fflate's, where it has one.
async function entry(path, bytes) {
  const data = typeof CompressionStream === 'function'
    ? new Uint8Array(await new Response(new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate-raw'))).arrayBuffer())
    : fflate.deflateSync(bytes, {level: 6});
  return {path, size: bytes.length, crc: CRC32.buf(bytes) >>> 0, data};
}

async function convertJob({archive, wasm}) {
  const m = await converter(wasm);
  const r = convertArchive(m, {...archive, parts: await Promise.all(archive.parts.map(partBytes))});
  try {
    return await answerOf(m, r, archive);
  } finally {
    r.free();
  }
}

// The archive's row, and its outputs deflated (its image, D64 and report,
// at the command line's names for them): the page keeps them for "Download
// all", so that it need not read the parts and convert them again.
async function answerOf(m, r, archive) {
  const path = archive.dir + archive.name;
  if (r.rc !== 0) {
    return {row: summaryRow(m, path, r)};
  }
  const [g64sha, d64sha, content] = await Promise.all([r.image, r.d64, r.fingerprint].map((b) => crypto.subtle.digest('SHA-1', b)));
  const row = summaryRow(m, path, r, {g64_sha1: hex(g64sha), d64_sha1: hex(d64sha),
                                      d64_crc32: (CRC32.buf(r.d64) >>> 0).toString(16).padStart(8, '0'), content_sha1: hex(content)});
  row.holdsFiles = r.files.length > 0; // (no column: what the collection's content duplicates are found among)
  const [g64, d64, json] = await Promise.all([entry(row.image, r.image), entry(withEnding(row.image, '.d64'), r.d64),
                                              entry(withEnding(row.image, '.json'), new TextEncoder().encode(r.json))]);
  // The disk's files as the collection form's --extract writes them: in a
  // folder named as the image with .files in place of .g64, with files.csv.
  const folder = withEnding(row.image, '.files');
  const sha1s = (await Promise.all(r.files.map((f) => crypto.subtle.digest('SHA-1', f.bytes)))).map(hex);
  const files = await Promise.all([...r.files.map((f) => entry(`${folder}/${f.name}`, f.bytes)),
                                   entry(`${folder}/files.csv`, r.files.manifest(sha1s))]);
  const entries = {g64, d64, json, files};
  return {row, entries};
}

self.onmessage = async ({data: {id, job, ...args}}) => {
  try {
    const answer = job === 'unzip' ? await unzipFile(args.file, args.path, await converter(args.wasm))
      : await convertJob(args);
    const moved = [...(answer.files ?? []).map((f) => f.bytes.buffer),
                   ...Object.values(answer.entries ?? {}).flat().map((e) => e.data.buffer)];
    self.postMessage({id, ...answer}, moved);
  } catch (e) {
    if (e instanceof WebAssembly.RuntimeError) {
      modulePromise = null; // an aborted converter is made anew for the next job
    }
    self.postMessage({id, error: e.message});
  }
};
