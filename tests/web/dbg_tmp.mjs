import puppeteer from 'puppeteer-core';
import fs from 'node:fs';
import {serve} from './support.mjs';
const server = await serve('/work/wt-webtest/build/web/page');
const profile = fs.mkdtempSync('/tmp/wtdbg/p-');
const browser = await puppeteer.launch({executablePath: '/usr/bin/chromium', headless: true, userDataDir: profile,
  args: ['--headless','--disable-gpu','--no-sandbox']});
const page = await browser.newPage();
await page.evaluateOnNewDocument(() => {
  const st = window.setTimeout;
  window.dbgTimers = [];
  window.setTimeout = function (f, ms, ...rest) {
    const asked = performance.now();
    return st.call(window, () => { window.dbgTimers.push([asked, ms || 0, performance.now() - asked]); f(...rest); }, ms, ...rest);
  };
});
await page.goto(server.url);
await page.waitForFunction(() => window.kolbrandTest?.ready);
await page.evaluate(() => {
  const P = window.KolbrandPage; window.dbgP = [];
  const pr = P.present.bind(P);
  P.present = (...a) => { window.dbgP.push([a[3], a[4], performance.now()]); pr(...a); };
  window.dbgTimers.length = 0;
});
await page.click('#start');
await new Promise(r => setTimeout(r, 8000));
const [timers, pres] = await page.evaluate(() => [window.dbgTimers, window.dbgP]);
const t0 = timers[0][0];
const m19 = pres.find(p => p[1] === 19);
console.log('first mode19 present machine', m19[0], 'wall', (m19[2]-t0).toFixed(1));
const window_ = timers.filter(t => t[0]-t0 > 1250 && t[0] - t0 < m19[2]-t0);
const hist = new Map();
for (const t of window_) { const k = `${t[1]}->${Math.round(t[2])}`; hist.set(k, (hist.get(k)||0)+1); }
console.log('timers between 1.25 s and mode 13h:', window_.length, 'asked->got ms:', [...hist].sort((a,b)=>b[1]-a[1]).slice(0,12).map(([k,v])=>`${k}:${v}`).join(' '));
const anim = timers.filter(t => t[0]-t0 > m19[2]-t0);
let over = 0; for (const t of anim) over += t[2] - t[1];
const h2 = new Map(); for (const t of anim) { const k = `${t[1]}->${Math.round(t[2])}`; h2.set(k, (h2.get(k)||0)+1); }
console.log('timers in animation', anim.length, 'mean overshoot', (over/anim.length).toFixed(2), [...h2].sort((a,b)=>b[1]-a[1]).slice(0,12).map(([k,v])=>`${k}:${v}`).join(' '));
await browser.close(); await server.close();
