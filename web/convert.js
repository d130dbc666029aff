// One archive through the converter compiled to WebAssembly, in the page and
// in its workers alike: the six parts in, everything the C API gives back
// out, the report as the library's JSON.  Nothing about the disk is worked
// out here: its geometry, its states and its directory are the report's.
// The C API's layout, sizes, flags and list numbers (IMAGE_SIZE, PARTS,
// FLAG_CONTENTS, FLAG_JSON_LATER, the structs' sizes and offsets, LISTS,
// LIST_FAILURE, SECTOR_OK, HEADER_ERRORS) come before this script, made by
// the build from trevok/trevok.h (layout.cpp).  FLAG_JSON_LATER: the JSON
// report made when first asked for (trevok_result_make_json).
/* global createTrevok, Papa, IMAGE_SIZE, PARTS, FLAG_CONTENTS, FLAG_JSON_LATER, POINTER_SIZE, LENGTH_SIZE, PART_SIZE,
   PART_NAME_AT, PART_DATA_AT, PART_BYTES_AT, REPORT_SIZE, REPORT_TRACKS, TRACK_AT, TRACK_SIZE, TRACK_STORED_AT,
   TRACK_SECTORS_AT, SECTOR_AT, SECTOR_SIZE, SECTOR_SOURCE_AT, SECTOR_MARKERS_AT, SECTOR_FINDINGS_AT,
   SECTOR_ERROR_AT, ROW_NAMES_SIZE, ROW_NAMES_AT, FILE_SIZE, FILE_FIELDS, LIST_FAILURE, LISTS, SECTOR_OK, HEADER_ERRORS,
   MESSAGES, PLACEHOLDERS */
'use strict';

// A Sixpack part of a 40-track archive holds about 45 KB and the whole
// archive about 270 KB; a file far larger is no part, and is never read.
const PART_LIMIT = 16 * 1024 * 1024;

// A file's name (no folder) as a Sixpack part's, by the library's rule
// (trevok_part_of): {part, name} for "N!!NAME.prg", else null.  The
// number, the mark and the ending are ASCII: NAME's place in the name's
// bytes is its place in the string.
function partOf(m, base) {
  const bytes = new TextEncoder().encode(base + '\0');
  const block = m._malloc(2 * LENGTH_SIZE + bytes.length);
  if (block === 0) {
    throw new Error('the converter could not run: out of memory');
  }
  try {
    m.HEAPU8.set(bytes, block + 2 * LENGTH_SIZE);
    const part = m._trevok_part_of(block + 2 * LENGTH_SIZE, block, block + LENGTH_SIZE);
    if (part <= 0) {
      return null;
    }
    const [nameAt, nameSize] = [m.HEAPU32[block >> 2], m.HEAPU32[(block + LENGTH_SIZE) >> 2]];
    return {part, name: base.slice(nameAt, base.length - (bytes.length - 1 - nameAt - nameSize))};
  } finally {
    m._free(block);
  }
}

// Part n's file name of the archive at path, by the library's rule
// (trevok_part_name): "games/4!!disk.prg".
function partName(m, n, path) {
  const bytes = new TextEncoder().encode(path + '\0');
  const size = bytes.length + 16; // the number, the mark and the ending
  const block = m._malloc(bytes.length + size);
  if (block === 0) {
    throw new Error('the converter could not run: out of memory');
  }
  try {
    m.HEAPU8.set(bytes, block);
    const length = m._trevok_part_name(n, block, block + bytes.length, size);
    return utf8.decode(m.HEAPU8.subarray(block + bytes.length, block + bytes.length + length));
  } finally {
    m._free(block);
  }
}

// The converter made from its WebAssembly code compiled before (module):
// the page compiles it once and hands it to each of its workers, which
// then need not decode and compile it again each (a compiled module is
// shared, not copied).  Without one, the converter compiles its own.
function converterFrom(module) {
  if (!module) {
    return createTrevok();
  }
  return new Promise((resolve, reject) => {
    createTrevok({instantiateWasm: (imports, receive) => {
      WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module), reject);
      return {};
    }}).then(resolve, reject);
  });
}

// Said of a part, an image or a zip too large to be read, in the words of
// what its name says it is.
const KINDS = [[/\.g64$/i, 'no G64 image'], [/\.d64$/i, 'no D64 image'], [/\.zip$/i, 'no zip of archives this page reads'],
               [/$/, 'no Sixpack part']];
const tooLarge = (path, size, limit) =>
  `${path} is ${size.toLocaleString('en')} bytes: ${KINDS.find(([k]) => k.test(path))[1]} is near that size ` +
  `(at most ${limit / 1048576} MiB is read), so it was not read.`;

function splitPath(path) {
  const at = path.lastIndexOf('/');
  return [at < 0 ? '' : path.slice(0, at + 1), at < 0 ? path : path.slice(at + 1)];
}

// A part's bytes ({path, file} read now, or {path, bytes} as it is).  The
// file is read as a stream: a part's size is never asked (in Chromium a
// chosen file's size is a call to the browser, which costs more than
// reading the part), but a file that has given more than any part holds
// (SIZE_ASKED_PAST) is asked its size then, and one above PART_LIMIT is
// refused by it, its reading given up.
const SIZE_ASKED_PAST = 1024 * 1024;
// A given file's File: a dropped folder's files come as their entries.
const fileOf = async (f) => f.file ?? (f.file = await new Promise((ok, fail) => f.entry.file(ok, fail)));
async function partBytes(f) {
  if (f.damaged) {
    throw Object.assign(new Error(f.damaged), {short: 'damaged in its zip'});
  }
  if (f.bytes) {
    return {path: f.path, bytes: f.bytes};
  }
  const file = await fileOf(f);
  const reader = file.stream().getReader();
  const chunks = [];
  let length = 0;
  let sized = false;
  for (;;) {
    const {done, value} = await reader.read();
    if (done) {
      break;
    }
    length += value.length;
    if (length > SIZE_ASKED_PAST && !sized) {
      sized = true;
      if (file.size > PART_LIMIT) {
        reader.cancel();
        throw Object.assign(new Error(tooLarge(f.path, file.size, PART_LIMIT)), {short: 'a part too large'});
      }
    }
    if (length > PART_LIMIT) { // grown since its size was asked
      reader.cancel();
      throw Object.assign(new Error(tooLarge(f.path, length, PART_LIMIT)), {short: 'a part too large'});
    }
    chunks.push(value);
  }
  return {path: f.path, bytes: chunks.length === 1 ? chunks[0] : joined(chunks, length)};
}

function joined(chunks, length) {
  const bytes = new Uint8Array(length);
  let at = 0;
  for (const c of chunks) {
    bytes.set(c, at);
    at += c.length;
  }
  return bytes;
}

// The console text as the command line writes it: its bytes as they are
// (Latin-1 keeps each byte one character, where UTF-8 would make U+FFFD of
// a byte above 0x7F).
const latin1 = new TextDecoder('latin1');
const utf8 = new TextDecoder();

function textAt(m, pointer, lengthAt, decoder) {
  if (pointer === 0) {
    return '';
  }
  return decoder.decode(m.HEAPU8.subarray(pointer, pointer + m.HEAPU32[lengthAt >> 2]));
}

// The bytes of one result the module holds, copied out when first asked
// for (and then kept); never after the result is freed.
function later(r, key, copy) {
  const settle = (value) => Object.defineProperty(r, key, {value, writable: true, enumerable: true});
  Object.defineProperty(r, key, {configurable: true, enumerable: true, set: settle, get: () => {
    if (r.freed) {
      throw new Error(`the ${key} of this disk is no longer held`);
    }
    const value = copy();
    settle(value);
    return value;
  }});
}

// Everything a result holds (the disk's files and the bytes of its
// content fingerprint too).  Its texts and its report's struct are copied
// out at once; its image, D64 and JSON report when first asked for:
// r.free() (called for a result once it is shown and done with) frees what
// the module still holds for it, with the memory of the conversion (held).
function resultOf(m, rc, result, lengthAt, image, held) {
  const free = () => {
    if (result !== 0) {
      m._trevok_result_free(result);
    }
    held.forEach((p) => m._free(p));
  };
  if (result === 0) {
    free();
    const why = m._trevok_strerror(rc);
    throw new Error('the converter could not run: ' + utf8.decode(m.HEAPU8.subarray(why, m.HEAPU8.indexOf(0, why))));
  }
  const r = {rc, freed: false};
  r.free = () => {
    if (!r.freed) {
      r.freed = true;
      free();
    }
  };
  r.row = (names) => libraryRow(m, result, names);
  r.out = textAt(m, m._trevok_result_out(result, lengthAt), lengthAt, latin1);
  r.err = textAt(m, m._trevok_result_err(result, lengthAt), lengthAt, latin1);
  if (rc === 0) {
    if (image !== null) {
      later(r, 'image', () => m.HEAPU8.slice(image, image + IMAGE_SIZE));
    }
    const d64 = m._trevok_result_d64(result, lengthAt);
    const d64Size = m.HEAPU32[lengthAt >> 2];
    later(r, 'd64', () => m.HEAPU8.slice(d64, d64 + d64Size));
    r.listing = textAt(m, m._trevok_result_listing(result, lengthAt), lengthAt, latin1);
    // The report as the C API's struct, for the map: what each sector's
    // state is made of, without the JSON text (77 KB for a whole disk) to
    // make, decode and parse first.  The JSON report when first asked for.
    const table = lengthAt + 4;
    m.HEAPU32[table >> 2] = REPORT_SIZE;
    m._trevok_result_report(result, table);
    r.table = m.HEAPU8.slice(table, table + REPORT_SIZE);
    later(r, 'json', () => {
      if (m._trevok_result_make_json(result) !== 0) {
        throw new Error('the converter could not make the report: out of memory');
      }
      return textAt(m, m._trevok_result_json(result, lengthAt), lengthAt, utf8);
    });
    later(r, 'report', () => JSON.parse(r.json));
    later(r, 'files', () => filesOf(m, result));
    later(r, 'fingerprint', () => {
      const bytes = m._trevok_result_fingerprint(result, lengthAt);
      return m.HEAPU8.slice(bytes, bytes + m.HEAPU32[lengthAt >> 2]);
    });
  }
  return r;
}

// The disk's files as the library takes them out of it, the same as
// --extract writes them: [{entry, name, status, type, bytes}], bytes
// copied out; and manifest(sha1s), the files.csv --extract writes beside
// them, given each file's SHA-1.
function filesOf(m, result) {
  const count = m._trevok_result_file_count(result);
  const text = (p) => utf8.decode(m.HEAPU8.subarray(p, m.HEAPU8.indexOf(0, p)));
  const files = [];
  const at = m._malloc(FILE_SIZE);
  try {
    for (let i = 0; i < count; ++i) {
      m.HEAPU32[at >> 2] = FILE_SIZE;
      if (m._trevok_result_file(result, i, at) !== 0) {
        throw new Error('the converter could not give the disk\'s files');
      }
      const field = (k) => m.HEAPU32[(at + FILE_FIELDS[k]) >> 2];
      const data = field('data');
      files.push({entry: field('entry'), name: text(field('name')), status: text(field('status')),
                  type: m.HEAPU8[at + FILE_FIELDS.type], bytes: m.HEAPU8.slice(data, data + field('bytes'))});
    }
  } finally {
    m._free(at);
  }
  files.manifest = (sha1s) => {
    const strings = sha1s.map((h) => new TextEncoder().encode(`${h}\0`));
    const table = m._malloc(4 * strings.length + strings.reduce((n, b) => n + b.length, 0) + 4);
    let p = table + 4 * strings.length;
    strings.forEach((b, i) => {
      m.HEAPU32[(table >> 2) + i] = p;
      m.HEAPU8.set(b, p);
      p += b.length;
    });
    try {
      const size = m._trevok_result_manifest(result, table, 0, 0) + 1;
      const buffer = m._malloc(size);
      m._trevok_result_manifest(result, table, buffer, size);
      const csv = m.HEAPU8.slice(buffer, buffer + size - 1);
      m._free(buffer);
      return csv;
    } finally {
      m._free(table);
    }
  };
  return files;
}

// What one call of the converter needs besides the data, in one block of
// the module's memory: the result's and a length's place and the report's
// struct (trevok_report, its tracks and their sectors as the build's
// layout gives them), then the names.
const CALL_BLOCK = POINTER_SIZE + LENGTH_SIZE + REPORT_SIZE;

// archive: {dir, name, parts: [{path, bytes}] x 6}.  Returns {rc, out, err,
// free} and, converted, {image, d64, json, listing, report, table}, the
// report parsed when first asked for (see resultOf: free it when done).
// The six parts go into one block of the module's memory, behind the
// parts' table and the image.
function convertArchive(m, archive) {
  const names = [...archive.parts.map((f) => archive.dir + splitPath(f.path)[1]), archive.dir + archive.name]
    .map((name) => new TextEncoder().encode(name + '\0'));
  const tableSize = PARTS * PART_SIZE;
  const size = CALL_BLOCK + tableSize + IMAGE_SIZE + archive.parts.reduce((n, f) => n + f.bytes.length, 0) +
               names.reduce((n, b) => n + b.length, 0);
  const block = m._malloc(size);
  if (block === 0) {
    throw new Error('the converter could not run: out of memory');
  }
  const resultAt = block;
  const lengthAt = block + POINTER_SIZE;
  const parts = block + CALL_BLOCK;
  const image = parts + tableSize;
  let at = image + IMAGE_SIZE;
  const put = (bytes) => {
    m.HEAPU8.set(bytes, at);
    at += bytes.length;
    return at - bytes.length;
  };
  archive.parts.forEach((f, i) => {
    const part = parts + PART_SIZE * i;
    m.HEAPU32[(part + PART_NAME_AT) >> 2] = put(names[i]);
    m.HEAPU32[(part + PART_DATA_AT) >> 2] = put(f.bytes);
    m.HEAPU32[(part + PART_BYTES_AT) >> 2] = f.bytes.length;
  });
  const name = put(names[6]);
  m.HEAPU32[resultAt >> 2] = 0;
  const rc = m._trevok_convert(name, parts, image, IMAGE_SIZE, FLAG_CONTENTS | FLAG_JSON_LATER, resultAt);
  return resultOf(m, rc, m.HEAPU32[resultAt >> 2], lengthAt, image, [block]);
}

// The library's words for what the report says, read from it once: for
// each list, the JSON report's name of each value and the sentence that
// says what it means (error bytes by their value, with the DOS error
// number as their name).
function wordsOf(m) {
  const text = (p) => (p === 0 ? null : utf8.decode(m.HEAPU8.subarray(p, m.HEAPU8.indexOf(0, p))));
  const words = {};
  for (const [list, n] of Object.entries(LISTS)) {
    words[list] = {};
    for (let value = 0; value < 256; ++value) {
      const name = text(m._trevok_word(n, value));
      if (name !== null) {
        words[list][list === 'error' ? value : name] = {name, value, sentence: text(m._trevok_describe(n, value))};
      }
    }
  }
  return words;
}

// The 1541's tracks and their sectors, as the library counts them.
function geometryOf(m) {
  const sectors = [];
  for (let t = 1; m._trevok_sectors_on_track(t) > 0; ++t) {
    sectors.push(m._trevok_sectors_on_track(t));
  }
  return sectors;
}

// What became of each sector, as the map colours it, from the report's
// struct (r.table) and the library's words for its values: copied from an
// archive or read from an image, its markers, its findings, its error byte
// (what the JSON report names).  Sectors are numbered through the disk,
// track 1's first, and a state by its place in STATE_NAMES.  Returns each
// sector's state, the number of track t's first sector (first[t], tracks
// from 1), each track's stored sector count (stored[t], null where it has
// no record) and the sectors in each state.
const STATE_NAMES = ['sound', 'header', 'data', 'generated'];
function mapOf(table, words) {
  const v = (list, name) => words[list][name].value;
  const [copied, read] = [v('source', 'copied'), v('source', 'read')];
  const headerFindings = v('finding', 'wrong') | v('finding', 'unchecked');
  const wrong = v('finding', 'wrong'); // and not 'unchecked' beside it: the JSON report's "header_checksum": "wrong"
  const dataFindings = Object.values(words.finding).reduce((bits, w) => bits | w.value, 0) & ~headerFindings;
  const notFound = v('marker', '!'); // its header not found
  const [SOUND, HEADER, DATA, GENERATED] = [0, 1, 2, 3];
  const state = [];
  const first = [0];
  const stored = [null];
  const inState = [[], [], [], []];
  for (let t = 0; t < REPORT_TRACKS; ++t) {
    const track = TRACK_AT + t * TRACK_SIZE;
    const count = table[track + TRACK_STORED_AT] | (table[track + TRACK_STORED_AT + 1] << 8); // int16, little-endian
    stored.push(count === 0xffff ? null : count);
    first.push(state.length);
    for (let s = 0, at = track + SECTOR_AT; s < table[track + TRACK_SECTORS_AT]; ++s, at += SECTOR_SIZE) {
      const source = table[at + SECTOR_SOURCE_AT];
      const markers = table[at + SECTOR_MARKERS_AT];
      const findings = table[at + SECTOR_FINDINGS_AT];
      const error = table[at + SECTOR_ERROR_AT];
      const wrongSum = (findings & headerFindings) === wrong;
      const badData = (findings & dataFindings) !== 0;
      let is = GENERATED;
      // Damaged as a drive finds the sector, copied or read alike: by its
      // error byte (what the collection's summary counts as damaged), or
      // what the report found of its header and data block.  A header
      // whose ID is not the archive's but is the disk's own reads sound.
      if (source === copied || source === read) {
        is = (markers & notFound) !== 0 || wrongSum || HEADER_ERRORS.includes(error) ? HEADER
          : badData || error !== SECTOR_OK ? DATA : SOUND;
      }
      inState[is].push(state.length);
      state.push(is);
    }
  }
  first.push(state.length);
  return {state, first, stored, inState};
}

// An image read as a drive reads it, by the library: a G64's tracks, or a
// D64's sectors with their error table.  kind is 'g64' or 'd64'.  Returns
// {rc, out, err} and, read, {d64, json, listing, report, table} as convertArchive.
function readImage(m, kind, name, bytes) {
  const nameBytes = new TextEncoder().encode(name + '\0');
  const block = m._malloc(CALL_BLOCK + bytes.length + nameBytes.length);
  if (block === 0) {
    throw new Error('the converter could not run: out of memory');
  }
  const data = block + CALL_BLOCK;
  m.HEAPU8.set(bytes, data);
  m.HEAPU8.set(nameBytes, data + bytes.length);
  m.HEAPU32[block >> 2] = 0;
  const read = kind === 'g64' ? m._trevok_read_g64 : m._trevok_read_d64;
  const rc = read(data + bytes.length, data, bytes.length, FLAG_CONTENTS | FLAG_JSON_LATER, block);
  return resultOf(m, rc, m.HEAPU32[block >> 2], block + POINTER_SIZE, null, [block]);
}


// Reads of one disk merged by the library (trevok_merge), sector by
// sector; whether they are reads of one disk is the library's to say.
// reads: [{kind: 'archive', dir, name, parts: [{path, bytes}] x 6} or
// {kind: 'g64' | 'd64', path, bytes}].  Returns resultOf's result (rc
// TREVOK_E_NOT_SAME_DISK, with err saying why, for reads of two disks)
// with the merged image; its JSON report is the merge's.
const INPUT_SIZE = 20; // trevok_input: kind, name, parts, data, size
const INPUT_KIND = {archive: 1, g64: 2, d64: 3};
function mergeReads(m, reads) {
  const encode = (name) => new TextEncoder().encode(name + '\0');
  const parts = reads.map((r) => (r.kind === 'archive' ? r.parts.map((f) => [encode(r.dir + splitPath(f.path)[1]), f.bytes]) : []));
  const names = reads.map((r) => encode(r.kind === 'archive' ? r.dir + r.name : r.path));
  const bytes = (list) => list.reduce((n, b) => n + b.length, 0);
  const size = CALL_BLOCK + INPUT_SIZE * reads.length + 6 * 12 * reads.length + IMAGE_SIZE + bytes(names) +
               reads.reduce((n, r, i) => n + (r.kind === 'archive' ? bytes(parts[i].flat()) : r.bytes.length), 0);
  const block = m._malloc(size);
  if (block === 0) {
    throw new Error('the converter could not run: out of memory');
  }
  const inputs = block + CALL_BLOCK;
  const tables = inputs + INPUT_SIZE * reads.length;
  const image = tables + 6 * 12 * reads.length;
  let at = image + IMAGE_SIZE;
  const put = (b) => {
    m.HEAPU8.set(b, at);
    at += b.length;
    return at - b.length;
  };
  const u32 = (p, v) => (m.HEAPU32[p >> 2] = v);
  reads.forEach((r, i) => {
    const input = inputs + INPUT_SIZE * i;
    const table = tables + 6 * 12 * i;
    u32(input, INPUT_KIND[r.kind]);
    u32(input + 4, put(names[i]));
    u32(input + 8, r.kind === 'archive' ? table : 0);
    parts[i].forEach(([name, data], p) => {
      u32(table + 12 * p, put(name));
      u32(table + 12 * p + 4, put(data));
      u32(table + 12 * p + 8, data.length);
    });
    u32(input + 12, r.kind === 'archive' ? 0 : put(r.bytes));
    u32(input + 16, r.kind === 'archive' ? 0 : r.bytes.length);
  });
  u32(block, 0);
  const rc = m._trevok_merge(inputs, reads.length, image, IMAGE_SIZE, FLAG_CONTENTS, block);
  const r = resultOf(m, rc, m.HEAPU32[block >> 2], block + 4, image, [block]);
  r.merged = true;
  return r;
}


// --- A collection's row --------------------------------------------------
// The row of the command line's collection summary, as the library makes
// it (trevok_summary_row): its columns, their order and their words are the
// library's; the page names the archive and its image and gives the hashes.

// A name with another ending, as the command line names an archive's
// image: a dot inside the last component (not one that begins it) and
// what follows it give way to the ending.
function withEnding(name, ending) {
  const dot = name.lastIndexOf('.');
  return (dot > name.lastIndexOf('/') + 1 ? name.slice(0, dot) : name) + ending;
}

// trevok_row_names as the C API lays it out in WebAssembly (ROW_NAMES_AT):
// its size, then a pointer to each string (archive, image, message,
// g64_sha1, d64_sha1, d64_crc32, duplicate_of, verified).
const ROW_NAMES = Object.keys(ROW_NAMES_AT);
const NUMBERS = /^(tracks|sectors_.*|error_.*|files|blocks_free)$/;
// The row the library makes of a result (0 for none: a failed row with
// names.message), parsed into its columns, counts as numbers.
function libraryRow(m, result, names) {
  const strings = ROW_NAMES.map((k) => ((names[k] ?? null) === null ? null : new TextEncoder().encode(`${names[k]}\0`)));
  const block = m._malloc(ROW_NAMES_SIZE + strings.reduce((n, b) => n + (b?.length ?? 0), 0));
  let at = block + ROW_NAMES_SIZE;
  m.HEAPU32[block >> 2] = ROW_NAMES_SIZE;
  strings.forEach((b, i) => {
    m.HEAPU32[(block + ROW_NAMES_AT[ROW_NAMES[i]]) >> 2] = b ? at : 0;
    if (b) {
      m.HEAPU8.set(b, at);
      at += b.length;
    }
  });
  const text = (call) => {
    const size = call(0, 0) + 1;
    const buffer = m._malloc(size);
    call(buffer, size);
    const line = utf8.decode(m.HEAPU8.subarray(buffer, buffer + size - 1));
    m._free(buffer);
    return line;
  };
  try {
    const csv = text((b, n) => m._trevok_summary_header(b, n)) + text((b, n) => m._trevok_summary_row(result, block, b, n));
    const [row] = Papa.parse(csv, {header: true, skipEmptyLines: true}).data;
    for (const [k, v] of Object.entries(row)) {
      if (NUMBERS.test(k) && v !== '') {
        row[k] = Number(v);
      }
    }
    return row;
  } finally {
    m._free(block);
  }
}

// A failed archive's row, and its cause in a few words (what a narrow
// table shows).
const failedRow = (m, archive, message, cause) =>
  ({...libraryRow(m, 0, {archive, image: withEnding(archive, '.g64'), message}), cause});
// What the command line says of a part it cannot open, and of an image
// name an archive before it (in path order) already writes.
// A message of the list with what it names filled in, in the order its
// words stand; with a reason (another message) before its last ".".
const PLACEHOLDER = new RegExp(`\\b(${PLACEHOLDERS.join('|')})\\b`, 'g');
const filled = (text, ...values) => text.replace(PLACEHOLDER, (word) => (values.length ? values.shift() : word));
const withReason = (line, reason) => `${line.slice(0, -1)}: ${reason}${reason.endsWith('.') ? '' : '.'}`;
const missingPart = (m, dir, name, n) => [filled(MESSAGES.open_part, partName(m, n, dir + name)), `part ${n} missing`];
const imageTaken = (image, other) => [withReason(filled(MESSAGES.open_image, image), filled(MESSAGES.run_writes, image, other)),
                                      'its image name is taken'];

// A converted archive's row (r from convertArchive, the hashes of its image
// and D64); the converter's failure is said in its words, with the
// library's description of it for its cause.
function summaryRow(m, archive, r, hashes = {}) {
  const row = r.row({archive, image: withEnding(archive, '.g64'), ...hashes});
  if (r.rc !== 0) {
    const cause = m._trevok_describe(LIST_FAILURE, r.rc);
    row.cause = cause ? utf8.decode(m.HEAPU8.subarray(cause, m.HEAPU8.indexOf(0, cause))) : '';
  }
  return row;
}

// The rows of a collection, in path order, as the command line finishes
// them: an archive whose image name one before it writes fails, and each
// with the D64 of one before it names that one.
function finishRows(m, rows) {
  const images = new Map();
  const first = new Map();
  const firstContent = new Map();
  return rows.map((row) => {
    const writer = images.get(row.image);
    let done = row;
    if (writer === undefined) {
      images.set(row.image, row.archive);
    } else if (row.status !== 'failed') {
      done = failedRow(m, row.archive, ...imageTaken(row.image, writer));
    }
    if (done.d64_sha1) {
      if (first.has(done.d64_sha1)) {
        done = {...done, duplicate_of: first.get(done.d64_sha1)};
      } else {
        first.set(done.d64_sha1, done.archive);
      }
    }
    // The same files on another D64: the first disk by path with the same
    // content fingerprint names it (a disk without files is no one's).
    if (done.status !== 'failed' && done.holdsFiles) {
      const same = firstContent.get(done.content_sha1);
      if (!same) {
        firstContent.set(done.content_sha1, done);
      } else if (same.d64_sha1 !== done.d64_sha1) {
        done = {...done, content_duplicate_of: same.archive};
      }
    }
    return done;
  });
}

// The summary as CSV, as the command line writes it: RFC 4180, lines ending
// in CR LF, the library's header row.
function summaryCsv(m, rows) {
  const header = libraryHeader(m);
  return Papa.unparse({fields: header, data: rows.map((r) => header.map((c) => r[c] ?? ''))}, {newline: '\r\n'}) + '\r\n';
}
const libraryHeader = (m) => Object.keys(libraryRow(m, 0, {archive: '', image: ''}));

// The directory as the report gives it: the disk's name, the blocks free and
// each entry with its size, type, shown name and sectors.
function directoryOf(report) {
  const d = report.directory ?? {};
  return {disk_name: (d.name ?? '').trimEnd(), blocks_free: d.blocks_free ?? 0, entries: d.entries ?? []};
}
