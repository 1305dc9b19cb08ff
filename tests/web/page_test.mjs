// The intro's web page in headless Chromium, held against the native recorder:
//   node page_test.mjs --page DIR --native BUILD --out DIR [--chromium PATH]
// 1. the intro on the demo files: the credits, the animation's pictures at their
//    machine times, the closing lines, the sound; 2. the figures, from a second run
//    that nothing else disturbs: CPU share (and by thread), audio underruns, load
//    time, compressed size; 3. an FLI of the test's own, dropped on the page,
//    playing in a loop until Stop, the canvas's focus ring, the CRT look; 4. files
//    taken by their content and failures said in plain words; 5. a hidden page
//    pausing the machine; 6. the sharp scaler on test patterns at several sizes;
//    7. the page on a phone; 8. a page without sound.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import {execFileSync} from 'node:child_process';
import {setTimeout as sleep} from 'node:timers/promises';
import puppeteer, {KnownDevices} from 'puppeteer-core';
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
// The page's goal for its share of a core while the intro plays, in all the
// browser's processes together. A figure, not a check: CPU depends on the host.
const CPU_GOAL = 15;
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
  return {dir, changes, console: consoleText(fs.readFileSync(path.join(dir, 'console.txt')))};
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

// Files dropped on the page, as a visitor drops them: [{name, bytes}].
async function dropFiles(page, list) {
  await page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const {name, base64} of list) {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      transfer.items.add(new File([bytes], name, {type: 'application/octet-stream'}));
    }
    document.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
  }, list.map(({name, bytes}) => ({name, base64: Buffer.from(bytes).toString('base64')})));
}

// What the page says beside the picture, by topic: {files: text, run: text, ...}.
const messages = (page) => page.evaluate(() => Object.fromEntries(
  [...document.querySelectorAll('#messages p')].map((p) => [p.dataset.topic, p.textContent])));

// The page hidden behind another tab, and brought back, as a visitor switches tabs.
async function setHidden(page, hidden) {
  if (hidden) {
    const other = await page.browser().newPage();
    await other.goto('about:blank');
    await other.bringToFront();
    page.otherTab = other;
  } else {
    await page.bringToFront();
    await page.otherTab?.close();
  }
  await page.waitForFunction((hidden) => document.hidden === hidden, {timeout: 5000}, hidden);
}

async function startRun(page) {
  await page.click('#start');
  await page.waitForFunction(() => window.kolbrandTest.running && window.kolbrandTest.presents > 0, {timeout: 20000});
}

async function stopRun(page) {
  await page.click('#stop');
  return waitForEnd(page, 10000);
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
  await dropFiles(page, [{name: 'bands.fli', bytes: own.bytes}]);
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

  await focusRing(page);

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

// The canvas, which takes the keys once Start is pressed, shows that it has them:
// a ring of its own colour just outside it.
async function focusRing(page) {
  const ring = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const style = getComputedStyle(canvas);
    const r = canvas.getBoundingClientRect();
    return {focused: document.activeElement === canvas, style: style.outlineStyle, width: parseFloat(style.outlineWidth),
            offset: parseFloat(style.outlineOffset), x: r.x, y: r.y, w: r.width};
  });
  const y = Math.round(ring.y - ring.offset - ring.width / 2);
  const file = path.join(scratch, 'ring.png');
  await page.screenshot({path: file, clip: {x: Math.round(ring.x), y, width: Math.round(ring.w), height: 1}});
  const strip = readPng(file);
  let blue = 0;
  for (let i = 0; i < strip.width; ++i) {
    const [r, g, b] = strip.rgba.subarray(i * 4, i * 4 + 3);
    if (b > 200 && r < 160 && g > 140) ++blue;
  }
  check(ring.focused && ring.style !== 'none' && ring.width >= 2 && blue >= strip.width * 0.9,
        `the canvas has the keys' focus and shows a ring (${ring.style} ${ring.width} px, ${blue} of ${strip.width} pixels above it in its colour)`);
}

// A picture of the intro's animation with and without the CRT look, at 1600x1200
// pixels of screen (3 to a tube line) and at 2000x1500: screenshots to look at.
async function crtScreenshots(page, recording) {
  const change = recording.changes.find((c) => c.mode === 0x13 && c.timeMs > 20000);
  const {width, height, rgba} = readPng(path.join(recording.dir, 'frames', change.file));
  await page.evaluate((base64, w, h) => window.kolbrandTest.show(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)), w, h),
                      rgba.toString('base64'), width, height);
  for (const size of [1600, 2000]) {
    const restore = await showStageAt(page, size);
    for (const on of [false, true]) {
      await setCrt(page, on);
      await page.screenshot({path: path.join(options.out, `crt-${on ? 'on' : 'off'}-${size}.png`), clip: await stageClip(page)});
    }
    await setCrt(page, false);
    await restore();
  }
}

const setCrt = async (page, on) => {
  if (await page.evaluate(() => document.getElementById('crt').checked) !== on) await page.click('#crt');
};

// The stage width pixels wide (on a screen of one device pixel to a CSS pixel: the
// browser's emulation of others leaves the canvas's device pixels unsaid); returns
// what puts the page back as it was.
async function showStageAt(page, width) {
  const viewport = page.viewport();
  await page.setViewport({width: width + 80, height: Math.round(width * 0.75) + 320, deviceScaleFactor: 1});
  await page.evaluate((w) => { document.getElementById('stage').style.width = w + 'px'; }, width);
  await page.waitForFunction((w) => window.kolbrandTest.scaling?.width === w, {timeout: 5000}, width);
  return async () => {
    await page.evaluate(() => { document.getElementById('stage').style.width = ''; });
    await page.setViewport(viewport);
  };
}

const stageClip = (page) => page.evaluate(() => {
  const r = document.getElementById('screen').getBoundingClientRect();
  return {x: Math.round(r.x), y: Math.round(r.y), width: Math.round(r.width), height: Math.round(r.height)};
});

// --- 4. files taken by their content, and failures in plain words
async function filesAndFailures(page) {
  const own = ownAnimation();
  const random = Buffer.alloc(4000);
  for (let i = 0; i < random.length; ++i) random[i] = (i * 2654435761 >>> 13) & 0xff;
  await dropFiles(page, [{name: 'bogus.fli', bytes: random}]);
  await page.waitForFunction(() => document.querySelector('#messages [data-topic=files]'), {timeout: 5000});
  let said = await messages(page);
  let chosen = await page.evaluate(() => document.getElementById('chosen').textContent);
  check(/“bogus\.fli” is not an FLI animation, CMF music or a VOC voice/.test(said.files) && chosen.includes('bands.fli'),
        `random bytes named bogus.fli are refused, in plain words beside the picture ("${said.files}")`);

  await dropFiles(page, [{name: 'clip.voc', bytes: own.bytes}]);
  await page.waitForFunction(() => document.getElementById('chosen').textContent.includes('clip.voc'), {timeout: 5000});
  chosen = await page.evaluate(() => document.getElementById('chosen').textContent);
  said = await messages(page);
  check(chosen.includes('animation clip.voc') && !chosen.includes('voice') && !said.files,
        `an FLI named clip.voc is taken as the animation it is ("${chosen}")`);

  // Failures of a run: the page names the visitor's file and says what is wrong
  // with it, where the console has the program's own words and a DOS path.
  const failures = [
    {what: 'a cut FLI played alone', files: [{name: 'broken.fli', bytes: own.bytes.subarray(0, 3000)}],
     status: 1, words: /^Your animation “broken\.fli” could not be played: .+\.$/},
    {what: 'a CMF with nothing usable in it', files: [{name: 'tune.cmf', bytes: Buffer.concat([Buffer.from('CTMF'), Buffer.alloc(60)])}],
     status: 0, words: /^Your music “tune\.cmf” could not be loaded: .+\.$/},
    {what: 'a VOC whose blocks are damaged', files: [{name: 'speech.voc', bytes: Buffer.concat([
      Buffer.from('Creative Voice File\x1a', 'latin1'), Buffer.from([0x1a, 0, 0x0a, 0x01, 0x29, 0x11]),
      Buffer.from([0x01, 0xff, 0xff, 0x7f, 0x00, 0x00])])}],
     status: 0, words: /^Your voice “speech\.voc” could not be played: .+\.$/},
  ];
  for (const failure of failures) {
    await page.click('#demo');
    await dropFiles(page, failure.files);
    await page.waitForFunction((name) => document.getElementById('chosen').textContent.includes(name),
                               {timeout: 5000}, failure.files[0].name);
    await page.click('#start');
    const ended = await waitForEnd(page, 30000);
    said = await messages(page);
    const shownConsole = await page.evaluate(() => document.getElementById('console').textContent);
    await page.screenshot({path: path.join(options.out, `failure-${failure.files[0].name}.png`)});
    check(ended.status === failure.status && failure.words.test(said.run || '') && !/[A-Z]:\\/.test(said.run),
          `${failure.what}: "${said.run}" beside the picture (the console: ${JSON.stringify(shownConsole.trim().split('\n').slice(-3).join(' / '))})`);
  }
  await page.click('#demo');
  said = await messages(page);
  check(!said.files, 'back to the demo files, the refusal is gone');
}

// --- 5. a hidden page pauses the machine: its clock stands still, no picture
// comes, its sound waits; shown again, it goes on where it was, with no underrun.
async function pauseWhenHidden(page, what) {
  const look = () => page.evaluate(() => ({pictures: window.kolbrandTest.pictures, clock: window.KolbrandPage.clockSeconds(),
                                           underruns: window.kolbrandTest.audio.underruns, paused: window.kolbrandTest.paused,
                                           running: window.kolbrandTest.running}));
  const before = await look();
  await setHidden(page, true);
  await sleep(500);  // the pictures the machine had run ahead with come out meanwhile
  const hidden = await look();
  await sleep(1500);
  const still = await look();
  await setHidden(page, false);
  await sleep(1500);
  const after = await look();
  log(`${what}: clock ${before.clock.toFixed(3)} s, hidden ${hidden.clock.toFixed(3)} to ${still.clock.toFixed(3)} s, ` +
      `shown again ${after.clock.toFixed(3)} s; pictures ${before.pictures}, ${hidden.pictures}, ${still.pictures}, ${after.pictures}`);
  check(still.paused && still.running && still.clock === hidden.clock && still.pictures === hidden.pictures &&
        after.clock > still.clock + 1 && after.pictures > still.pictures && after.underruns === before.underruns,
        `${what}: hidden, the machine waits (no picture and no machine time in 1.5 s); shown, it goes on, with no underrun`);
}

// --- 6. the sharp scaler: a test pattern of alternate rows and columns (red on odd
// columns, green on odd rows) on the screen at several sizes. Every source row and
// column covers as many screen pixels as the next, to a fraction: one mixed pixel
// at most between two, where nearest neighbour would give some a whole pixel more
// with a hard edge. Where whole numbers fill the canvas exactly, no pixel is mixed.

// Of the values (0..1, the odd lines' colour) along a line of screen pixels: how
// much each source line covers, the most mixed pixels in a row, the mixed pixels.
function coverage(values) {
  const pure = (v) => (v < 0.03 ? 0 : v > 0.97 ? 1 : null);
  const cover = [], colour = [];
  let pending = 0, mixedRun = 0, mostMixed = 0, mixed = 0;
  for (const v of values) {
    const p = pure(v);
    if (p !== null) {
      if (colour.length === 0 || colour.at(-1) !== p) {
        colour.push(p);
        cover.push(pending);
        pending = 0;
      }
      cover[cover.length - 1] += 1;
      mixedRun = 0;
    } else {
      ++mixed;
      mostMixed = Math.max(mostMixed, ++mixedRun);
      if (colour.length > 0) {
        const c = colour.at(-1);
        cover[cover.length - 1] += c ? v : 1 - v;
        pending += c ? 1 - v : v;
      }
    }
  }
  return {lines: cover.slice(1, -1), mostMixed, mixed};  // the lines cut by the edges left out
}

async function sharpScaling(page) {
  const sizes = [
    // the screen's width, the picture: the screen's pixels to a source pixel
    [1280, 320, 200],   // 1280x960: 4 x 4.8, the window's 4-or-5 rows
    [800, 320, 200],    // 800x600: 2.5 x 3
    [1060, 320, 200],   // 1060x795: 3.3125 x 3.975
    [1600, 320, 200],   // 1600x1200: 5 x 6, whole numbers
    [1440, 720, 400],   // 1440x1080: 2 x 2.7, text mode
    [1600, 720, 400],   // 1600x1200: 2.22 x 3
  ];
  for (const [width, pw, ph] of sizes) {
    const pattern = Buffer.alloc(pw * ph * 4);
    for (let y = 0; y < ph; ++y) {
      for (let x = 0; x < pw; ++x) pattern.set([x % 2 ? 255 : 0, y % 2 ? 255 : 0, 128, 255], (y * pw + x) * 4);
    }
    const restore = await showStageAt(page, width);
    await page.evaluate((base64, w, h) => window.kolbrandTest.show(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)), w, h),
                        pattern.toString('base64'), pw, ph);
    const scaling = await page.evaluate(() => window.kolbrandTest.scaling);
    const file = path.join(scratch, 'pattern.png');
    await page.screenshot({path: file, clip: await stageClip(page)});
    await restore();
    const shot = readPng(file);
    const at = (x, y, c) => shot.rgba[(y * shot.width + x) * 4 + c] / 255;
    const column = [], row = [];
    for (let y = 0; y < shot.height; ++y) column.push(at(shot.width >> 1, y, 1));
    for (let x = 0; x < shot.width; ++x) row.push(at(x, shot.height >> 1, 0));
    const results = [];
    let ok = shot.width === scaling.width && shot.height === scaling.height;
    for (const [name, values, scale, whole] of [['rows', column, scaling.height / ph, scaling.height % ph === 0],
                                               ['columns', row, scaling.width / pw, scaling.width % pw === 0]]) {
      const {lines, mostMixed, mixed} = coverage(values);
      const mean = lines.reduce((a, b) => a + b, 0) / lines.length;
      const worst = Math.max(...lines.map((c) => Math.abs(c - scale)));
      const good = lines.length >= ph / 2 && Math.abs(mean - scale) < 0.05 &&
                   (whole ? mixed === 0 && worst === 0 : worst <= 0.25 && mostMixed <= 1);
      ok = ok && good;
      results.push(`${name} ${scale.toFixed(3)} px each: ${lines.length} lines within ${worst.toFixed(2)} px, ` +
                   `${mixed} mixed pixels, at most ${mostMixed} in a row`);
    }
    check(ok, `sharp scaling of ${pw}x${ph} to ${scaling.width}x${scaling.height} (up ${scaling.kx}x${scaling.ky}` +
              `${scaling.exact ? ', exact' : ', then down'}): ${results.join('; ')}`);
  }

  // The CRT look: scan lines, 400 to the picture's height, where there are 3
  // screen pixels to a line or more, and none below.
  const grey = Buffer.alloc(320 * 200 * 4, 200).map((v, i) => (i % 4 === 3 ? 255 : v));
  await setCrt(page, true);
  for (const [width, lined] of [[1280, false], [1600, true], [2000, true]]) {
    const restore = await showStageAt(page, width);
    await page.evaluate((base64) => window.kolbrandTest.show(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)), 320, 200),
                        grey.toString('base64'));
    const scaling = await page.evaluate(() => window.kolbrandTest.scaling);
    const file = path.join(scratch, 'crt.png');
    await page.screenshot({path: file, clip: await stageClip(page)});
    await restore();
    const shot = readPng(file);
    const column = [];
    for (let y = 0; y < shot.height; ++y) column.push(shot.rgba[(y * shot.width + (shot.width >> 1)) * 4 + 1]);
    const darkest = Math.min(...column), brightest = Math.max(...column);
    let minima = 0;
    for (let y = 1; y + 1 < column.length; ++y) if (column[y] < column[y - 1] && column[y] <= column[y + 1]) ++minima;
    const pitch = scaling.height / 400;
    const good = lined ? scaling.scanLines && brightest >= 1.5 * darkest && Math.abs(minima - 400) <= 4
                       : !scaling.scanLines && brightest - darkest <= 1;
    check(good, `the CRT look at ${scaling.width}x${scaling.height} (${pitch.toFixed(2)} screen pixels to a line): ` +
                (lined ? `${minima} scan lines, from ${darkest} to ${brightest}` : `no scan lines (${darkest} to ${brightest})`));
  }
  await setCrt(page, false);
}

// --- 7. the page on a phone: no Esc and no dragging to speak of, and targets a
// finger can hit; the CRT look and a card asked for in the address.
async function onAPhone(browser, url) {
  const page = await browser.newPage();
  await page.emulate(KnownDevices['Pixel 5']);
  await page.goto(url + '?crt=1&card=sbpro', {waitUntil: 'load'});
  await page.waitForFunction(() => window.kolbrandTest && window.kolbrandTest.ready, {timeout: 60000});
  const seen = await page.evaluate(() => ({
    card: document.getElementById('card').value,
    coarse: matchMedia('(pointer: coarse)').matches,
    targets: [...document.querySelectorAll('#controls button, #controls .control')].map((e) => {
      const r = e.getBoundingClientRect();
      return [e.id, Math.round(r.width), Math.round(r.height)];
    }),
    words: document.getElementById('chosen').textContent + ' ' + document.getElementById('stop').innerText,
    crt: document.getElementById('crt').checked,
  }));
  const small = seen.targets.filter(([, w, h]) => w < 44 || h < 44);
  check(seen.coarse && seen.targets.length >= 6 && small.length === 0,
        `on a phone every control is 44 px or more each way (${seen.targets.map(([id, w, h]) => `${id} ${w}x${h}`).join(', ')})`);
  check(!/drop|Esc/i.test(seen.words) && /Choose/.test(seen.words), `on a phone the page speaks of choosing files, not of dropping them or of Esc ("${seen.words}")`);
  check(seen.crt, 'the address ?crt=1 turns the CRT look on');
  check(seen.card === 'sbpro', `the address ?card=sbpro chooses the Sound Blaster Pro (${seen.card})`);
  await page.screenshot({path: path.join(options.out, 'phone.png'), fullPage: true});
  await page.close();
}

// --- 8. a page without sound says so beside the picture, and the intro runs
// all the same, on the host's clock (which stands still too while it is hidden).
async function withoutSound(browser, url) {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(() => {
    delete window.AudioContext;
    delete window.webkitAudioContext;
  });
  await page.goto(url, {waitUntil: 'load'});
  await page.waitForFunction(() => window.kolbrandTest && window.kolbrandTest.ready, {timeout: 60000});
  await startRun(page);
  const said = await messages(page);
  await page.waitForFunction(() => window.kolbrandTest.shown?.mode === 19, {timeout: 20000});
  check(/no sound/.test(said.sound || '') && await page.evaluate(() => !window.kolbrandTest.sound),
        `without Web Audio the page says so ("${said.sound}") and the intro runs to its animation`);
  await pauseWhenHidden(page, 'without sound');
  await stopRun(page);
  await page.close();
}

// --- the figures
// The intro once more with nothing else on the page: the test only reads the
// processes' CPU time once a second.
async function figuresRun(page, browserPid) {
  const meter = new CpuMeter(browserPid);
  const wallStart = Date.now();
  await page.click('#start');
  for (;;) {
    await sleep(1000);
    meter.look();
    if (await page.evaluate(() => window.kolbrandTest.ended !== null)) break;
    if (Date.now() - wallStart > 150000) throw new Error('the intro did not end within 150 s');
  }
  const wallSeconds = (Date.now() - wallStart) / 1000;
  const {audio, ended} = await page.evaluate(() => ({audio: window.kolbrandTest.audio, ended: window.kolbrandTest.ended}));
  check(ended.status === 0, `the intro ran to its end a second time (status ${ended.status})`);
  return {wallSeconds, cpu: meter.used(), audio};
}

function compressedSize(dir) {
  let sum = 0;
  for (const name of fs.readdirSync(dir)) {
    const file = path.join(dir, name);
    if (fs.statSync(file).isFile()) sum += zlib.gzipSync(fs.readFileSync(file), {level: 9}).length;
  }
  return sum;
}

const share = (seconds, wall) => `${(100 * seconds / wall).toFixed(1)} %`;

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
    const first = await theIntro(page, recording, browser.process().pid);
    const figures = await figuresRun(page, browser.process().pid);
    await droppedAnimation(page);
    await filesAndFailures(page);
    await page.click('#start');
    await page.waitForFunction(() => window.kolbrandTest.shown?.mode === 19, {timeout: 20000});
    await pauseWhenHidden(page, 'with sound');
    await stopRun(page);
    await sharpScaling(page);
    await crtScreenshots(page, recording);
    await onAPhone(browser, server.url);
    await withoutSound(browser, server.url);

    const size = compressedSize(options.page);
    log(`figures: load to ready ${readyMs} ms`);
    const {cpu, wallSeconds} = figures;
    log(`figures: CPU while the intro played (${wallSeconds.toFixed(1)} s, by /proc): all the browser's processes ` +
        `${share(cpu.all, wallSeconds)} of a core (goal under ${CPU_GOAL} %), the renderer ${share(cpu.renderer, wallSeconds)}; ` +
        `with the test sampling the canvas as well, ${share(first.cpu.all, first.wallSeconds)}`);
    const threads = Object.entries(cpu.threads).filter(([, s]) => s / wallSeconds >= 0.001).sort((a, b) => b[1] - a[1]);
    log(`figures: by thread: ${threads.map(([name, s]) => `${name} ${share(s, wallSeconds)}`).join(', ')}`);
    log(`figures: audio underruns ${figures.audio.underruns}, ${figures.audio.missing} samples missing (target 0); ` +
        `with the test sampling, ${first.audio.underruns}`);
    log(`figures: the page compressed (gzip -9, file by file) ${(size / 1e6).toFixed(2)} MB (target under ${SIZE_TARGET / 1e6} MB)`);
    check(figures.audio.underruns <= MOST_UNDERRUNS && first.audio.underruns <= MOST_UNDERRUNS,
          `no more than ${MOST_UNDERRUNS} audio underruns in a run (${first.audio.underruns}, ${figures.audio.underruns})`);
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
