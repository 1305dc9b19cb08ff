// The intro's web page in headless Chromium, held against the native recorder:
//   node page_test.mjs --page DIR --native BUILD --out DIR [--chromium PATH]
// 1. the intro on the demo files: the credits, the animation's pictures at their
//    machine times, the closing lines, the sound; 2. an FLI of the test's own,
//    dropped on the page, playing in a loop until Stop; 3. the figures: CPU share,
//    audio underruns, load time, compressed size.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import {execFileSync} from 'node:child_process';
import {setTimeout as sleep} from 'node:timers/promises';
import puppeteer from 'puppeteer-core';
import {CpuMeter, consoleText, dacTo8, readPng, serve, sha1, writeFli} from './support.mjs';

const options = {page: null, native: null, out: null, chromium: process.env.CHROMIUM || null};
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
if (!options.page || !options.native || !options.out) {
  console.error('usage: node page_test.mjs --page DIR --native BUILD --out DIR [--chromium PATH]');
  process.exit(2);
}
if (!options.chromium) {
  options.chromium = ['chromium', 'chromium-browser', 'google-chrome']
    .map((name) => { try { return execFileSync('which', [name]).toString().trim(); } catch { return ''; } })
    .find((found) => found) || '/usr/bin/chromium';
}

// The page runs on the recorder's virtual time: a picture on the page at machine
// time t counts only when the recording shows it at t.
// How far before t the recording is searched for a page's picture that fails, to
// tell a late picture from a wrong one.
const LATEST_MS = 2000;
const SAMPLE_EVERY_MS = 150;
const MOST_UNDERRUNS = 5;
const SIZE_TARGET = 4 * 1000 * 1000;

const log = (...words) => console.log('web test:', ...words);
const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(what);
  log((ok ? 'ok   ' : 'FAIL ') + what);
};

fs.mkdirSync(options.out, {recursive: true});
const scratch = fs.mkdtempSync(path.join(process.env.TMPDIR || os.tmpdir(), 'kolbrand-web-'));

// --- the native recording: the picture on screen at every machine time
function record() {
  const dir = path.join(scratch, 'recording');
  const demo = path.join(options.native, 'demo');
  execFileSync(path.join(options.native, 'apps/kolbrand/kolbrand'),
               ['--record', dir, ...['kolbrand.fli', 'kolbrand.cmf', 'kolbrand.voc'].map((f) => path.join(demo, f))],
               {stdio: ['ignore', 'ignore', 'inherit']});
  const changes = [];  // {timeMs, hash, mode, file}, in time order
  const hashes = new Map();
  const lines = fs.readFileSync(path.join(dir, 'timeline.tsv'), 'latin1').trim().split('\n').slice(1);
  for (const line of lines) {
    const [time, mode, file] = line.split('\t');
    if (!file || (changes.length > 0 && changes.at(-1).file === file)) continue;
    if (!hashes.has(file)) hashes.set(file, sha1(readPng(path.join(dir, 'frames', file)).rgba));
    changes.push({timeMs: Number(time), hash: hashes.get(file), mode: parseInt(mode, 16), file});
  }
  return {changes, console: consoleText(fs.readFileSync(path.join(dir, 'console.txt')))};
}

// Index of the picture on screen at t (the last change at or before t).
function shownAt(changes, t) {
  let low = 0, high = changes.length - 1;
  if (t < changes[0].timeMs) return -1;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (changes[mid].timeMs <= t) low = mid; else high = mid - 1;
  }
  return low;
}

// --- the page
// The program's own picture on the canvas now (320x200, or 720x400 in text mode,
// before the page scales it), with its machine time and mode.
function lookAtCanvas() {
  const test = window.kolbrandTest;
  const canvas = test.picture;
  const shown = test.shown && {...test.shown};
  const image = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
  const pixels = image.data;
  window.kolbrandTestLastLook = image;  // for savePicture
  const state = {shown, width: canvas.width, height: canvas.height, running: test.running,
                 ended: test.ended, audio: {...test.audio}, console: test.console};
  return crypto.subtle.digest('SHA-1', pixels).then((digest) => {
    state.hash = Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
    return state;
  });
}

// The picture of the last lookAtCanvas, as a PNG file.
async function savePicture(page, file) {
  const url = await page.evaluate(() => {
    const image = window.kolbrandTestLastLook;
    const canvas = document.createElement('canvas');
    [canvas.width, canvas.height] = [image.width, image.height];
    canvas.getContext('2d').putImageData(image, 0, 0);
    return canvas.toDataURL('image/png');
  });
  fs.writeFileSync(file, Buffer.from(url.split(',')[1], 'base64'));
}

async function openPage(browser, url) {
  const page = await browser.newPage();
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warn') log('page says:', message.text());
  });
  page.on('pageerror', (error) => failures.push('a script error on the page: ' + error.message));
  const started = Date.now();
  await page.goto(url, {waitUntil: 'load'});
  await page.waitForFunction(() => window.kolbrandTest && window.kolbrandTest.ready, {timeout: 60000});
  return {page, readyMs: Date.now() - started};
}

async function waitForEnd(page, timeoutMs) {
  await page.waitForFunction(() => window.kolbrandTest.ended !== null, {timeout: timeoutMs, polling: 100});
  return page.evaluate(() => window.kolbrandTest.ended);
}

// --- 1. the intro on the demo files
async function theIntro(page, recording, browserPid) {
  const {changes} = recording;
  const expected = recording.console;
  const samples = [];
  const meter = new CpuMeter(browserPid);
  // Every picture the page puts up, by its machine time and mode (to say how the
  // page's timing differs from the recording's when pictures do not match).
  await page.evaluate(() => {
    // The browser's long tasks: a turn the program keeps longer than the sound
    // handed ahead lasts leaves the audio output dry.
    const long = window.kolbrandTestLongTasks = [];
    new PerformanceObserver((list) => {
      for (const task of list.getEntries()) long.push([task.duration, window.kolbrandTest.shown?.timeMs ?? 0]);
    }).observe({type: 'longtask'});
    const presents = window.kolbrandTestPresents = [];
    const present = window.KolbrandPage.present;
    window.KolbrandPage.present = function (rgba, width, height, timeMs, mode) {
      presents.push([timeMs, mode]);
      return present.apply(this, arguments);
    };
  });
  const wallStart = Date.now();
  await page.click('#start');
  let credits = null, animation = null, consoleInAnimation = null, lastLook = 0, underruns = 0, screenshotAt = 0;
  const screenshot = async (name) => {
    await page.screenshot({path: path.join(options.out, name)});
    screenshotAt = Date.now();
  };
  const audioSeen = [];
  const known = new Set(changes.map((c) => c.hash));
  let unknown = 0;
  for (let next = Date.now(); ; next += SAMPLE_EVERY_MS) {
    await sleep(Math.max(0, next - Date.now()));
    const state = await page.evaluate(lookAtCanvas);
    if (state.audio.underruns > underruns) {
      log(`audio: ${state.audio.underruns - underruns} underrun(s) by machine time ${((state.shown?.timeMs ?? 0) / 1000).toFixed(2)} s` +
          (Date.now() - screenshotAt < SAMPLE_EVERY_MS + 500 ? ' (just after a screenshot)' : ''));
      underruns = state.audio.underruns;
    }
    if (state.ended) break;
    if (Date.now() - wallStart > 150000) throw new Error('the intro did not end within 150 s');
    if (Date.now() - lastLook >= 1000) {
      meter.look();
      lastLook = Date.now();
      audioSeen.push(state.audio.samples);
    }
    if (!state.shown) continue;
    samples.push(state);
    if (!known.has(state.hash) && unknown < 3) {
      ++unknown;
      await savePicture(page, path.join(options.out, `unknown-${state.shown.timeMs.toFixed(0)}.png`));
    }
    if (!credits && state.shown.mode === 3 && state.console.length > 0 && state.shown.timeMs > 500) {
      credits = state;
      await screenshot('credits.png');
    }
    if (state.shown.mode === 19 && !animation) animation = state;
    if (animation && !consoleInAnimation && state.shown.timeMs > animation.shown.timeMs + 5000) {
      consoleInAnimation = state.console;
      await screenshot('animation.png');
    }
  }
  const wallSeconds = (Date.now() - wallStart) / 1000;
  meter.look();
  const cpu = meter.used();
  const end = await page.evaluate(lookAtCanvas);
  await page.screenshot({path: path.join(options.out, 'end.png')});
  const shownConsole = await page.evaluate(() => document.getElementById('console').textContent);
  const longTasks = await page.evaluate(() => window.kolbrandTestLongTasks);
  log(`the browser's tasks of 50 ms or more during the intro: ${longTasks.length}` +
      longTasks.slice(0, 8).map(([ms, t]) => `; ${ms.toFixed(0)} ms by machine time ${(t / 1000).toFixed(2)} s`).join(''));

  check(end.ended.status === 0, `the intro ran to its end (status ${end.ended.status}${end.ended.message ? ': ' + end.ended.message : ''})`);
  check(credits !== null && credits.width === 720 && credits.height === 400,
        'the credits screen: the canvas in text mode, 720x400');
  const firstLine = expected.split('\n').find((line) => line.trim() !== '');
  check(credits !== null && credits.console.includes(firstLine) && expected.startsWith(credits.console),
        'the credits\' text in the console while they show');
  check(animation !== null && animation.width === 320 && animation.height === 200,
        'the animation: the canvas in mode 13h, 320x200');

  // Every sample against the recording.
  let exact = 0;
  const wrong = [];
  for (const s of samples.concat([end])) {
    const at = shownAt(changes, s.shown.timeMs);
    if (at >= 0 && changes[at].hash === s.hash) ++exact;
    else wrong.push(s);
  }
  log(`pictures: ${samples.length + 1} samples over ${(samples.at(-1)?.shown.timeMs / 1000).toFixed(1)} s of machine time; ` +
      `${exact} equal to the recording at their time, ${wrong.length} not`);
  for (const s of wrong.filter((w, i) => i < 5 || i % 40 === 0)) {
    const at = shownAt(changes, s.shown.timeMs);
    // Where the recording has the page's picture, if anywhere: how far the page is off.
    const same = changes.filter((c) => c.hash === s.hash)
      .sort((a, b) => Math.abs(a.timeMs - s.shown.timeMs) - Math.abs(b.timeMs - s.shown.timeMs))[0];
    log(`  at ${s.shown.timeMs.toFixed(3)} ms (mode ${s.shown.mode}) the page showed ` +
        (same ? `the recording's ${same.file} (${(same.timeMs - s.shown.timeMs).toFixed(1)} ms away)` : 'a picture the recording never shows') +
        `; the recording shows ${at >= 0 ? changes[at].file : 'nothing yet'}`);
  }
  if (wrong.length > 0) {
    describeTiming(changes, await page.evaluate(() => window.kolbrandTestPresents));
    // Which of them are the recording's pictures of a moment before, and how long before.
    const late = [], notLate = [];
    for (const s of wrong) {
      const t = s.shown.timeMs;
      const from = Math.max(0, shownAt(changes, t - LATEST_MS)), to = shownAt(changes, t);
      for (let i = to; i >= from; --i) {
        if (changes[i].hash === s.hash) {
          late.push(t - (i + 1 < changes.length ? Math.min(changes[i + 1].timeMs, t) : t));
          break;
        }
        if (i === from) notLate.push(s);
      }
    }
    late.sort((a, b) => a - b);
    log(`  of these, ${late.length} are the recording's picture of up to ${LATEST_MS} ms before ` +
        `(late by ${late[0]?.toFixed(0)} to ${late.at(-1)?.toFixed(0)} ms, median ${late[late.length >> 1]?.toFixed(0)} ms); ` +
        `${wrong.length - late.length} are not`);
    for (const s of notLate) log(`  not the recording's at ${s.shown.timeMs.toFixed(3)} ms or before (mode ${s.shown.mode})`);
  }
  check(wrong.length === 0 && samples.length > 0, 'every picture sampled on the page equals the recording\'s at its machine time');
  check(samples.length > 0 && end.shown.timeMs >= changes.at(-1).timeMs &&
        end.hash === changes.at(-1).hash, 'the last picture on the canvas is the recording\'s last (the closing screen)');

  check(end.console === expected, `the console's text at the end equals the recording's console.txt (${expected.length} characters)`);
  if (end.console !== expected) {
    const at = [...expected].findIndex((c, i) => end.console[i] !== c);
    log(`  first difference at character ${at}: page ${JSON.stringify(end.console.slice(at, at + 40))}, ` +
        `recording ${JSON.stringify(expected.slice(at, at + 40))}`);
  }
  check(shownConsole === end.console, 'the page shows the console\'s text in #console');
  const closing = consoleInAnimation !== null && expected.startsWith(consoleInAnimation)
    ? expected.slice(consoleInAnimation.length) : '';
  check(closing.trim() !== '' && end.console.endsWith(closing),
        `the closing lines come after the animation (${closing.trim().split('\n').length} lines)`);

  const grew = audioSeen.slice(1).filter((n, i) => n > audioSeen[i]).length;
  check(end.audio.samples > 0 && grew >= audioSeen.length / 2 && end.audio.peak > 0.05,
        `sound reached Web Audio: ${end.audio.samples} samples at ${end.audio.rate} Hz, peak ${end.audio.peak.toFixed(3)}, ` +
        `growing in ${grew} of ${audioSeen.length - 1} seconds`);
  return {wallSeconds, cpu, audio: end.audio};
}

// When mode 13h starts on the page and on the recording: how late the page is
// by the end of the credits.
function describeTiming(changes, presents) {
  const recorded = changes.find((c) => c.mode === 0x13);
  const shown = presents.find(([, mode]) => mode === 19);
  if (recorded && shown) {
    log(`  mode 13h from ${recorded.timeMs.toFixed(3)} ms on the recording, from ${shown[0].toFixed(3)} ms on the page`);
  }
}

// --- 2. an FLI of the test's own, dropped on the page
function ownAnimation() {
  // Four frames of bands and a diagonal, each through a palette of its own.
  const images = [], palettes = [];
  for (let f = 0; f < 4; ++f) {
    const image = new Uint8Array(320 * 200);
    for (let y = 0; y < 200; ++y) {
      for (let x = 0; x < 320; ++x) {
        image[y * 320 + x] = x === y + 40 * f ? 255 : ((x >> 4) + (y >> 4) * 3 + f * 7) & 0x3f;
      }
    }
    images.push(image);
    const palette = new Uint8Array(768);
    for (let i = 0; i < 256; ++i) {
      palette.set([(i * 5 + f * 16) & 63, (i * 11 + 7) & 63, (i * 3 + f * 9 + 1) & 63], i * 3);
    }
    palettes.push(palette);
  }
  // How each frame shows on the canvas: RGBA through its palette.
  const hashes = images.map((image, f) => {
    const rgba = Buffer.alloc(320 * 200 * 4, 255);
    for (let i = 0; i < image.length; ++i) {
      for (let c = 0; c < 3; ++c) rgba[i * 4 + c] = dacTo8(palettes[f][image[i] * 3 + c]);
    }
    return sha1(rgba);
  });
  return {bytes: writeFli(images, palettes, 8), hashes};
}

async function droppedAnimation(page) {
  const own = ownAnimation();
  await page.evaluate((base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], 'bands.fli', {type: 'application/octet-stream'}));
    document.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
  }, own.bytes.toString('base64'));
  await page.waitForFunction(() => document.getElementById('chosen').textContent.includes('bands.fli'), {timeout: 10000});
  await page.click('#start');
  await page.waitForFunction(() => window.kolbrandTest.running && window.kolbrandTest.shown?.mode === 19, {timeout: 20000});

  // Mode 13h's cleared screen may show before the first frame, and nothing else.
  const black = sha1(Buffer.alloc(320 * 200 * 4, 0).map((v, i) => (i % 4 === 3 ? 255 : 0)));
  const seen = [];  // frame index of each sample, -1 for a picture not in the file
  let screenshot = false;
  for (let next = Date.now(), end = Date.now() + 4000; Date.now() < end; next += 40) {
    await sleep(Math.max(0, next - Date.now()));
    const state = await page.evaluate(lookAtCanvas);
    if (state.ended || state.shown.mode !== 19 || state.width !== 320 || state.height !== 200) {
      seen.push(-1);
      continue;
    }
    if (state.hash === black && seen.every((f) => f === -2)) {
      seen.push(-2);
      continue;
    }
    seen.push(own.hashes.indexOf(state.hash));
    if (!screenshot && seen.at(-1) === 2) {
      screenshot = true;
      await savePicture(page, path.join(options.out, 'dropped-frame3.png'));
      await page.screenshot({path: path.join(options.out, 'dropped.png')});
    }
  }
  const leading = seen.findIndex((f) => f !== -2);
  seen.splice(0, leading < 0 ? seen.length : leading);
  const runs = seen.filter((f, i) => i === 0 || f !== seen[i - 1]);
  log(`dropped FLI: ${seen.length} samples, frames in order seen: ${runs.join(' ')}`);
  check(!seen.includes(-1), 'every picture of the dropped FLI on the canvas is one of its frames, in mode 13h through its palette');
  const inOrder = runs.slice(1).every((f, i) => f === (runs[i] + 1) % 4);
  const loops = runs.filter((f, i) => i > 0 && f === 0 && runs[i - 1] === 3).length;
  check(inOrder && loops >= 2, `its frames follow each other in order and loop (${loops} times from the last back to the first)`);

  await page.click('#stop');
  const ended = await waitForEnd(page, 10000);
  check(ended.status === 2, `Stop ends the run as stopped (status ${ended.status})`);

  // Keys reach the BIOS: a key ends the loop as it ends fli play's (the program's
  // own end), and Esc ends the run as in the window.
  for (const [key, status, what] of [['Space', 0, 'a key ends the loop, as the player asks'],
                                     ['Escape', 2, 'Esc ends the run as stopped']]) {
    await page.click('#start');
    await page.waitForFunction(() => window.kolbrandTest.running && window.kolbrandTest.presents > 0 &&
                                     window.kolbrandTest.shown?.mode === 19, {timeout: 20000});
    await sleep(300);
    await page.keyboard.press(key);
    const after = await waitForEnd(page, 10000);
    check(after.status === status, `${what} (status ${after.status})`);
  }
}

// --- 3. figures
function compressedSize(dir) {
  let sum = 0;
  for (const name of fs.readdirSync(dir)) {
    const file = path.join(dir, name);
    if (fs.statSync(file).isFile()) sum += zlib.gzipSync(fs.readFileSync(file), {level: 9}).length;
  }
  return sum;
}

async function main() {
  const recording = record();
  log(`the recording: ${recording.changes.length} pictures over ${(recording.changes.at(-1).timeMs / 1000).toFixed(1)} s`);
  const server = await serve(options.page);
  const profile = fs.mkdtempSync(path.join(scratch, 'profile-'));
  const flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) flags.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath: options.chromium, headless: true, args: flags, userDataDir: profile});
  try {
    log(`${await browser.version()} on ${server.url}`);
    const {page, readyMs} = await openPage(browser, server.url);
    const figures = await theIntro(page, recording, browser.process().pid);
    await droppedAnimation(page);

    const size = compressedSize(options.page);
    log(`figures: load to ready ${readyMs} ms`);
    log(`figures: CPU while the intro played (${figures.wallSeconds.toFixed(1)} s): renderer ` +
        `${(100 * figures.cpu.renderer / figures.wallSeconds).toFixed(1)} % of a core, all the browser's processes ` +
        `${(100 * figures.cpu.all / figures.wallSeconds).toFixed(1)} % (target under 30 %; the test's own sampling included)`);
    log(`figures: audio underruns ${figures.audio.underruns}, ${figures.audio.missing} samples missing (target 0)`);
    log(`figures: the page compressed (gzip -9, file by file) ${(size / 1e6).toFixed(2)} MB (target under ${SIZE_TARGET / 1e6} MB)`);
    check(figures.audio.underruns <= MOST_UNDERRUNS, `no more than ${MOST_UNDERRUNS} audio underruns (${figures.audio.underruns})`);
  } finally {
    await browser.close();
    await server.close();
    fs.rmSync(scratch, {recursive: true, force: true});
  }
  log(`screenshots in ${options.out}`);
  if (failures.length > 0) {
    console.error(`web test: ${failures.length} failed:\n  ` + failures.join('\n  '));
    process.exit(1);
  }
  log('all passed');
}

main().catch((error) => {
  console.error('web test:', error.stack || error);
  fs.rmSync(scratch, {recursive: true, force: true});
  process.exit(1);
});
