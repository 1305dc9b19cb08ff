// What the page's test needs around the browser: a static server of its own, PNG
// reading, an FLI written from the published format, the console's code page, and
// the CPU time of a tree of processes.
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import zlib from 'node:zlib';
import {execFileSync} from 'node:child_process';

// --- a static server on a port of its own (127.0.0.1, chosen by the system)
const MIME = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm', '.data': 'application/octet-stream',
};

export async function serve(root) {
  root = path.resolve(root);
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://localhost');
    const wanted = path.resolve(root, '.' + decodeURIComponent(url.pathname === '/' ? '/index.html' : url.pathname));
    if (!wanted.startsWith(root + path.sep) || !fs.existsSync(wanted) || !fs.statSync(wanted).isFile()) {
      response.writeHead(404).end('not found');
      return;
    }
    response.writeHead(200, {
      'Content-Type': MIME[path.extname(wanted)] || 'application/octet-stream',
      'Cache-Control': 'no-store',
    });
    fs.createReadStream(wanted).pipe(response);
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  return {url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((r) => server.close(r))};
}

// --- PNG, 8-bit RGB or indexed (what the recorder writes) or RGBA (the browser's
// screenshots), to RGBA
function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

export function readPng(file) {
  const bytes = fs.readFileSync(file);
  if (bytes.subarray(0, 8).toString('latin1') !== '\x89PNG\r\n\x1a\n') throw new Error(`${file}: not a PNG`);
  let width = 0, height = 0, depth = 0, colour = 0, interlace = 0, palette = null;
  const data = [];
  for (let at = 8; at + 8 <= bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.subarray(at + 4, at + 8).toString('latin1');
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      [depth, colour] = [body[8], body[9]];
      interlace = body[12];
    } else if (type === 'PLTE') {
      palette = body;
    } else if (type === 'IDAT') {
      data.push(body);
    } else if (type === 'IEND') {
      break;
    }
    at += 12 + length;
  }
  const channels = {2: 3, 3: 1, 6: 4}[colour];
  if (depth !== 8 || !channels || interlace !== 0 || (colour === 3 && !palette)) {
    throw new Error(`${file}: a PNG this reader does not take (depth ${depth}, colour type ${colour})`);
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? rows[y * stride + x - channels] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
      const predictor = [0, a, b, (a + b) >> 1, paeth(a, b, c)][filter];
      if (predictor === undefined) throw new Error(`${file}: filter ${filter} in row ${y}`);
      rows[y * stride + x] = (line[x] + predictor) & 0xff;
    }
  }
  if (colour === 6) return {width, height, rgba: rows};
  const rgba = Buffer.alloc(width * height * 4, 255);
  for (let i = 0; i < width * height; ++i) {
    const rgb = colour === 3 ? palette.subarray(rows[i] * 3, rows[i] * 3 + 3) : rows.subarray(i * 3, i * 3 + 3);
    rgb.copy(rgba, i * 4);
  }
  return {width, height, rgba};
}

export const sha1 = (bytes) => crypto.createHash('sha1').update(bytes).digest('hex');

// --- an FLI file of 320x200 frames, from the published layout: frame 1 with the
// whole colour map and byte-run lines, every later frame and the ring frame (which
// turns the last image back into the first) with a whole colour map and a full copy.
export function writeFli(images, palettes, speed) {
  const u16 = (v) => { const b = Buffer.alloc(2); b.writeUInt16LE(v & 0xffff); return b; };
  const u32 = (v) => { const b = Buffer.alloc(4); b.writeUInt32LE(v); return b; };
  const chunk = (type, body) => Buffer.concat([u32(6 + body.length), u16(type), body]);
  const colours = (palette) => chunk(11, Buffer.concat([u16(1), Buffer.from([0, 0]), Buffer.from(palette)]));
  const byteRun = (image) => {
    const parts = [];
    for (let y = 0; y < 200; ++y) {
      const row = image.subarray(y * 320, y * 320 + 320);
      // Runs of one colour as runs, the rest as literals of up to 128 bytes.
      const packets = [];
      for (let x = 0; x < 320;) {
        let run = 1;
        while (x + run < 320 && run < 127 && row[x + run] === row[x]) ++run;
        if (run >= 3) {
          packets.push(Buffer.from([run, row[x]]));
          x += run;
          continue;
        }
        let n = 1;
        while (x + n < 320 && n < 128 && !(x + n + 2 < 320 && row[x + n] === row[x + n + 1] && row[x + n] === row[x + n + 2])) ++n;
        packets.push(Buffer.concat([Buffer.from([(256 - n) & 0xff]), Buffer.from(row.subarray(x, x + n))]));
        x += n;
      }
      parts.push(Buffer.from([packets.length & 0xff]), ...packets);
    }
    let body = Buffer.concat(parts);
    if (body.length % 2) body = Buffer.concat([body, Buffer.alloc(1)]);
    return chunk(15, body);
  };
  const frame = (chunks) => {
    const body = Buffer.concat(chunks);
    return Buffer.concat([u32(16 + body.length), u16(0xf1fa), u16(chunks.length), Buffer.alloc(8), body]);
  };
  const frames = images.map((image, i) => frame([colours(palettes[i]), i === 0 ? byteRun(image) : chunk(16, Buffer.from(image))]));
  frames.push(frame([colours(palettes[0]), chunk(16, Buffer.from(images[0]))]));  // the ring frame
  const all = Buffer.concat(frames);
  const header = Buffer.alloc(128);
  header.writeUInt32LE(128 + all.length, 0);
  header.writeUInt16LE(0xaf11, 4);
  header.writeUInt16LE(images.length, 6);
  header.writeUInt16LE(320, 8);
  header.writeUInt16LE(200, 10);
  header.writeUInt16LE(8, 12);
  header.writeUInt16LE(3, 14);
  header.writeInt16LE(speed, 16);
  return Buffer.concat([header, all]);
}

// The VGA's 6-bit DAC values as 8-bit colours: the top bits repeated below.
export const dacTo8 = (v) => (v << 2) | (v >> 4);

// --- the console's bytes as text: tabs, line ends and printable ASCII as they are,
// code page 437's upper half by its Unicode characters, other control bytes dropped.
const CP437 = [
  0xc7, 0xfc, 0xe9, 0xe2, 0xe4, 0xe0, 0xe5, 0xe7, 0xea, 0xeb, 0xe8, 0xef, 0xee, 0xec, 0xc4, 0xc5,
  0xc9, 0xe6, 0xc6, 0xf4, 0xf6, 0xf2, 0xfb, 0xf9, 0xff, 0xd6, 0xdc, 0xa2, 0xa3, 0xa5, 0x20a7, 0x192,
  0xe1, 0xed, 0xf3, 0xfa, 0xf1, 0xd1, 0xaa, 0xba, 0xbf, 0x2310, 0xac, 0xbd, 0xbc, 0xa1, 0xab, 0xbb,
  0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255d, 0x255c, 0x255b, 0x2510,
  0x2514, 0x2534, 0x252c, 0x251c, 0x2500, 0x253c, 0x255e, 0x255f, 0x255a, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256c, 0x2567,
  0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256b, 0x256a, 0x2518, 0x250c, 0x2588, 0x2584, 0x258c, 0x2590, 0x2580,
  0x3b1, 0xdf, 0x393, 0x3c0, 0x3a3, 0x3c3, 0xb5, 0x3c4, 0x3a6, 0x398, 0x3a9, 0x3b4, 0x221e, 0x3c6, 0x3b5, 0x2229,
  0x2261, 0xb1, 0x2265, 0x2264, 0x2320, 0x2321, 0xf7, 0x2248, 0xb0, 0x2219, 0xb7, 0x221a, 0x207f, 0xb2, 0x25a0, 0xa0,
];

export function consoleText(bytes) {
  let text = '';
  for (const b of bytes) {
    if (b === 9 || b === 10 || (b >= 32 && b < 127)) text += String.fromCharCode(b);
    else if (b >= 128) text += String.fromCodePoint(CP437[b - 128]);
  }
  return text;
}

// --- CPU time (user + system, in seconds) of a process and all its descendants,
// and of each of their threads
const TICKS = (() => {
  try { return Number(execFileSync('getconf', ['CLK_TCK']).toString()) || 100; } catch { return 100; }
})();

// A stat file's name (in parentheses, it may hold spaces) and its fields after it.
function readStat(file) {
  const stat = fs.readFileSync(file, 'latin1');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return {name: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')), ppid: Number(fields[1]),
          cpu: (Number(fields[11]) + Number(fields[12])) / TICKS};
}

function processes() {
  const list = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const {ppid, cpu} = readStat(`/proc/${name}/stat`);
      const cmdline = fs.readFileSync(`/proc/${name}/cmdline`, 'latin1');
      // The browser's own process has no --type; a utility process says which.
      const type = (cmdline.match(/--type=([\w-]+)/) || [null, 'browser'])[1] +
                   ((cmdline.match(/--utility-sub-type=([\w.-]+)/) || [null, ''])[1].split('.').pop()
                     .replace(/^(.)/, ' $1'));
      list.push({pid: Number(name), ppid, cpu, type, renderer: type === 'renderer'});
    } catch {
      // gone meanwhile
    }
  }
  return list;
}

// The threads of a process: {tid: {name, cpu}}.
function threadsOf(pid) {
  const threads = new Map();
  try {
    for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
      try {
        const {name, cpu} = readStat(`/proc/${pid}/task/${tid}/stat`);
        threads.set(tid, {name, cpu});
      } catch {
        // gone meanwhile
      }
    }
  } catch {
    // gone meanwhile
  }
  return threads;
}

// The tree under root: {pid: {cpu, renderer}}.
export function processTree(root) {
  const all = processes();
  const tree = new Map();
  const add = (pid) => {
    for (const p of all) {
      if ((p.pid === pid || p.ppid === pid) && !tree.has(p.pid)) {
        tree.set(p.pid, p);
        if (p.pid !== pid) add(p.pid);
      }
    }
  };
  add(root);
  return tree;
}

// CPU used between two looks at the tree (processes and threads that started
// meanwhile count from zero; those that ended meanwhile count up to the last look
// that saw them), in all, in the renderers, and by thread: {'renderer main':
// seconds, 'gpu-process VizCompositorTh': ...}, the process's type before the
// thread's name (as the system cuts it, 15 characters).
export class CpuMeter {
  constructor(root) {
    this.root = root;
    [this.first, this.firstThreads] = this.take();
    [this.last, this.lastThreads] = [new Map(this.first), new Map(this.firstThreads)];
  }
  take() {
    const tree = processTree(this.root);
    const threads = new Map();
    for (const [pid, p] of tree) {
      for (const [tid, t] of threadsOf(pid)) {
        threads.set(`${pid}/${tid}`, {name: `${p.type} ${tid === String(pid) ? 'main' : t.name}`, cpu: t.cpu});
      }
    }
    return [tree, threads];
  }
  look() {
    const [tree, threads] = this.take();
    for (const [pid, p] of tree) this.last.set(pid, p);
    for (const [id, t] of threads) this.lastThreads.set(id, t);
  }
  used() {
    let all = 0, renderer = 0;
    for (const [pid, p] of this.last) {
      const spent = p.cpu - (this.first.get(pid)?.cpu ?? 0);
      all += spent;
      if (p.renderer) renderer += spent;
    }
    const threads = {};
    for (const [id, t] of this.lastThreads) {
      threads[t.name] = (threads[t.name] || 0) + t.cpu - (this.firstThreads.get(id)?.cpu ?? 0);
    }
    return {all, renderer, threads};
  }
}
