// The page around the virtual PC (kolbrand.js, kolbrand.wasm): the clock that paces
// the machine, the canvas, the sound, the keys, the visitor's files, what the page
// has to say beside the picture, and the console's text. The program calls the
// methods of KolbrandPage; window.kolbrandTest shows what the page did, for tests
// and for pages that embed this one.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const screen = $('screen');
  const output = $('console');
  const startButton = $('start');
  const stopButton = $('stop');
  const demoButton = $('demo');
  const crtBox = $('crt');
  const cardChoice = $('card');
  const chosenText = $('chosen');
  const painter = screen.getContext('2d', {alpha: false});

  // The program's own picture (320x200, or 720x400 in text mode) as it last came
  // to the screen, and the same scaled up by whole numbers on its way to the canvas.
  const picture = document.createElement('canvas');
  const picturePainter = picture.getContext('2d', {alpha: false});
  const wholeScaled = document.createElement('canvas');
  const wholeScaledPainter = wholeScaled.getContext('2d', {alpha: false});

  const test = {
    ready: false,
    running: false,
    paused: false,    // the page is hidden: the machine and its sound wait
    runs: 0,          // runs started
    ended: null,      // how the last run ended: {status, message, problem, code}
    pictures: 0,      // pictures the machine handed over
    presents: 0,      // pictures put on the canvas
    shown: null,      // the last of them: {timeMs (machine time), mode, width, height}
    picture,          // the program's own picture of it
    scaling: null,    // how it was scaled: {width, height, kx, ky, exact, scanLines}
    // From the audio output: samples played, their peak, times it ran dry while
    // playing, the silence it played then (in samples); its rate, and the latency
    // from the card to the speaker.
    audio: {samples: 0, peak: 0, underruns: 0, missing: 0, rate: 0, latencyMs: 0},
    sound: true,      // whether the page has sound
    console: '',
    show: null,       // show(rgba, width, height): a picture of the caller's, at once
  };
  window.kolbrandTest = test;

  // The visitor's files on drive D:, by kind: {dos (the name on D:), name (theirs)}.
  const files = {anim: null, music: null, voice: null};
  const whenReady = [];  // what waits for the program to be there
  // The sound: each piece the machine hands over is a buffer of its own, played
  // right after the one before on the output's clock (no script runs on the audio
  // thread). next: where the next piece starts, in the output's seconds.
  const audio = {context: null, refused: false, next: 0, posted: 0, playing: new Set()};
  const touch = window.matchMedia('(pointer: coarse)');

  // --- what the page says beside the picture: one message a topic.
  function say(topic, text, kind = 'notice') {
    const box = $('messages');
    let line = box.querySelector(`[data-topic="${topic}"]`);
    if (!text) {
      if (line) line.remove();
      return;
    }
    if (!line) {
      line = document.createElement('p');
      line.dataset.topic = topic;
      box.appendChild(line);
    }
    line.className = kind;
    line.setAttribute('role', kind === 'error' ? 'alert' : 'status');
    line.textContent = text;
  }

  // Code page 437's upper half, for the console's bytes.
  const CP437_HIGH =
    'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
    '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';

  function consoleText(bytes) {
    let text = '';
    for (const b of bytes) {
      if (b === 10 || b === 9) text += String.fromCharCode(b);
      else if (b >= 32 && b < 127) text += String.fromCharCode(b);
      else if (b >= 128) text += CP437_HIGH[b - 128];
    }
    return text;
  }

  // --- the clock that paces the machine, in seconds of machine time: where the
  // page has sound, the machine time of the sound playing now (the machine time
  // at the end of what was handed over, less what is still to play of it), else
  // the host's clock; it stands still while the page is hidden.
  const clock = {audio: false, machineStart: 0, hostStart: 0, hiddenSince: null, hiddenFor: 0};
  const hostSeconds = () => performance.now() / 1000;

  function clockSeconds() {
    if (clock.audio) {
      const rate = audio.context.sampleRate;
      return clock.machineStart + audio.posted / rate - (audio.next - audio.context.currentTime);
    }
    const now = clock.hiddenSince ?? hostSeconds();
    return clock.machineStart + now - clock.hostStart - clock.hiddenFor;
  }

  // The machine time of what is heard now: the clock less the way from the audio
  // output to the speaker.
  function heardMs() {
    const latency = clock.audio ? (audio.context.baseLatency || 0) + (audio.context.outputLatency || 0) : 0;
    return 1000 * (clockSeconds() - latency);
  }

  function pause(hidden) {
    if (hidden === test.paused) return;
    test.paused = hidden;
    if (hidden) clock.hiddenSince = hostSeconds();
    else if (clock.hiddenSince !== null) {
      clock.hiddenFor += hostSeconds() - clock.hiddenSince;
      clock.hiddenSince = null;
    }
    if (audio.context && !audio.refused) {
      if (hidden) audio.context.suspend();
      else audio.context.resume();
    }
  }
  document.addEventListener('visibilitychange', () => pause(document.visibilityState === 'hidden'));

  // --- pictures: each waits for the clock to reach its machine time, then goes to
  // the canvas (and to the screen at its next frame). A timer for each picture, not
  // a callback at every frame of the screen: most frames bring no new picture.
  const pictures = {queue: [], spare: [], timer: 0};
  let crtLook = false;
  let scanMask = null;  // {width, height, canvas} for the CRT look

  // Every source pixel the same size on the screen: whole multiples where they
  // fill the canvas exactly; else up by the smallest whole numbers that reach or
  // pass it, without smoothing, then linearly down to it, so that no row or column
  // is a pixel taller than the next with a hard edge.
  function drawPicture() {
    const w = screen.width, h = screen.height, pw = picture.width, ph = picture.height;
    if (pw === 0 || ph === 0) return;
    const kx = Math.max(1, Math.ceil(w / pw)), ky = Math.max(1, Math.ceil(h / ph));
    const exact = w === kx * pw && h === ky * ph;
    if (exact) {
      painter.imageSmoothingEnabled = false;
      painter.drawImage(picture, 0, 0, w, h);
    } else {
      if (wholeScaled.width !== kx * pw || wholeScaled.height !== ky * ph) {
        wholeScaled.width = kx * pw;
        wholeScaled.height = ky * ph;
      }
      wholeScaledPainter.imageSmoothingEnabled = false;
      wholeScaledPainter.drawImage(picture, 0, 0, kx * pw, ky * ph);
      painter.imageSmoothingEnabled = true;
      painter.imageSmoothingQuality = 'low';
      painter.drawImage(wholeScaled, 0, 0, w, h);
    }
    const lines = crtLook ? scanLines(w, h) : null;
    if (lines) {
      painter.globalCompositeOperation = 'multiply';
      painter.drawImage(lines, 0, 0);
      painter.globalCompositeOperation = 'source-over';
    }
    test.scaling = {width: w, height: h, kx, ky, exact, scanLines: lines !== null};
  }

  // The CRT look: mode 13h was shown double-scanned, 400 lines on a 4:3 tube, as
  // text mode's are. Each line is a beam, bright in its middle and dark between
  // lines; with fewer than 3 pixels to a line they would only beat against the
  // pixels, so there are none then.
  const TUBE_LINES = 400;
  const DARKEST = 0.25;
  function scanLines(w, h) {
    const pitch = h / TUBE_LINES;
    if (pitch < 3) return null;
    if (scanMask && scanMask.width === w && scanMask.height === h) return scanMask.canvas;
    const canvas = document.createElement('canvas');
    canvas.width = 1;
    canvas.height = h;
    const mask = canvas.getContext('2d');
    const column = mask.createImageData(1, h);
    for (let y = 0; y < h; ++y) {
      // The beam's brightness averaged over the pixel's height.
      let sum = 0;
      const steps = 8;
      for (let s = 0; s < steps; ++s) {
        const phase = ((y + (s + 0.5) / steps) / pitch) % 1;  // 0 and 1: between lines
        const beam = Math.exp(-0.5 * ((phase - 0.5) / 0.22) ** 2);
        sum += DARKEST + (1 - DARKEST) * beam;
      }
      const v = Math.round(255 * Math.min(1, 1.2 * sum / steps));
      column.data.set([v, v, v, 255], y * 4);
    }
    mask.putImageData(column, 0, 0);
    const wide = document.createElement('canvas');
    wide.width = w;
    wide.height = h;
    wide.getContext('2d').drawImage(canvas, 0, 0, w, h);
    scanMask = {width: w, height: h, canvas: wide};
    return wide;
  }

  function showImage(image, timeMs, mode) {
    if (picture.width !== image.width || picture.height !== image.height) {
      picture.width = image.width;
      picture.height = image.height;
    }
    picturePainter.putImageData(image, 0, 0);
    drawPicture();
    test.presents += 1;
    test.shown = {timeMs, mode, width: image.width, height: image.height};
  }

  function waitForPicture() {
    if (pictures.timer || pictures.queue.length === 0) return;
    pictures.timer = setTimeout(() => showDue(), Math.max(0, pictures.queue[0].timeMs - heardMs()));
  }

  // The latest picture whose time has come; the last of all when flushing.
  function showDue(flush = false) {
    clearTimeout(pictures.timer);
    pictures.timer = 0;
    const now = heardMs();
    let due = null;
    while (pictures.queue.length > 0 && (flush || pictures.queue[0].timeMs <= now)) {
      if (due) pictures.spare.push(due);
      due = pictures.queue.shift();
    }
    if (due) {
      showImage(due.image, due.timeMs, due.mode);
      pictures.spare.push(due);
    }
    pictures.spare.splice(8);
    waitForPicture();
  }

  // The canvas has as many pixels as the screen under it, so that nothing scales
  // the picture after the page has.
  function fitCanvas(width, height) {
    if (width <= 0 || height <= 0 || (width === screen.width && height === screen.height)) return;
    screen.width = width;
    screen.height = height;
    drawPicture();
  }
  const sizes = new ResizeObserver((entries) => {
    const entry = entries[entries.length - 1];
    const device = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
    if (device) fitCanvas(device.inlineSize, device.blockSize);
    else fitCanvas(Math.round(entry.contentRect.width * devicePixelRatio), Math.round(entry.contentRect.height * devicePixelRatio));
  });
  try {
    sizes.observe(screen, {box: 'device-pixel-content-box'});
  } catch (e) {
    sizes.observe(screen);
  }

  // The CRT look, from the control or the address (?crt=1).
  function setCrtLook(on) {
    crtLook = on;
    crtBox.checked = on;
    const url = new URL(location.href);
    if (on) url.searchParams.set('crt', '1');
    else url.searchParams.delete('crt');
    history.replaceState(null, '', url);
    drawPicture();
  }
  crtBox.addEventListener('change', () => setCrtLook(crtBox.checked));
  const crtAsked = new URLSearchParams(location.search).get('crt');
  setCrtLook(crtAsked !== null && crtAsked !== '0' && crtAsked !== 'off');

  // The card whose output stage the sound goes through, from the control or the
  // address (?card=sbpro); it takes effect at the next start.
  function setCard(name) {
    const known = [...cardChoice.options].some((o) => o.value === name);
    cardChoice.value = known ? name : 'sb2';
    const url = new URL(location.href);
    if (cardChoice.value === 'sb2') url.searchParams.delete('card');
    else url.searchParams.set('card', cardChoice.value);
    history.replaceState(null, '', url);
  }
  cardChoice.addEventListener('change', () => setCard(cardChoice.value));
  setCard(new URLSearchParams(location.search).get('card') || 'sb2');

  test.show = (rgba, width, height) => {
    const image = new ImageData(width, height);
    image.data.set(rgba);
    showImage(image, 0, width === 320 ? 0x13 : 3);
  };

  // --- the program's side
  const PROBLEM_WORDS = {
    'animation-failed': (f, code) => `${f.anim} could not be played: ${ANIM_REASONS[code] || 'the animation library refused it'}.`,
    'music-not-opened': (f) => `${f.music} could not be opened.`,
    'music-not-loaded': (f) => `${f.music} could not be loaded: it is damaged, longer than 64 KB, or not music the FM driver can play.`,
    'voice-not-opened': (f) => `${f.voice} could not be opened.`,
    'voice-failed': (f, code) => `${f.voice} could not be played: ${VOICE_REASONS[code] || 'the voice driver refused it'}.`,
    'no-card': () => 'The virtual PC found no Sound Blaster.',
    'no-interrupt': () => 'The virtual PC found no interrupt line for its Sound Blaster.',
    'no-vga': () => 'The virtual PC has no VGA display.',
  };
  const ANIM_REASONS = {
    '-2': 'there was not enough memory for it',
    '-3': 'the file was not found',
    '-5': 'it is not an FLI animation',
    '-6': 'it is damaged',
    '-7': 'it is not of 320×200 pixels, the only size the intro plays',
    '-8': 'it ends too soon, as if cut short',
    '-10': 'it could not be read through',
  };
  const VOICE_REASONS = {
    3: 'it could not be read',
    4: 'it is not a VOC voice file',
    5: 'its voice data is damaged, or in a packing the Sound Blaster cannot play',
  };
  const fileWords = (kind, what) => (files[kind] ? `Your ${what} “${files[kind].name}”` : `The demo's ${what}`);

  window.KolbrandPage = {
    ready() {
      test.ready = true;
      for (const resolve of whenReady.splice(0)) resolve();
      startButton.disabled = false;
      startButton.textContent = 'Start';
    },

    present(rgba, width, height, timeMs, mode) {
      const index = pictures.spare.findIndex((p) => p.image.width === width && p.image.height === height);
      const entry = index >= 0 ? pictures.spare.splice(index, 1)[0] : {image: new ImageData(width, height)};
      entry.image.data.set(rgba);
      entry.timeMs = timeMs;
      entry.mode = mode;
      pictures.queue.push(entry);
      test.pictures += 1;
      waitForPicture();
    },

    audioRate() { return audio.context && !audio.refused ? audio.context.sampleRate : 0; },
    // The run starts at the machine's time machineSeconds; lead: the seconds of
    // sound it keeps ahead of the output at the least. Its sound starts that lead
    // from now, the time its first turn has to hand it over.
    clockStart(withAudio, machineSeconds, lead) {
      clock.audio = withAudio;
      clock.machineStart = machineSeconds;
      clock.hostStart = hostSeconds();
      clock.hiddenFor = 0;
      clock.hiddenSince = test.paused ? clock.hostStart : null;
      stopSound();
      if (withAudio) {
        const context = audio.context;
        test.audio.latencyMs = 1000 * (lead + (context.baseLatency || 0) + (context.outputLatency || 0));
        audio.next = context.currentTime + lead;
        audio.posted = 0;
        Object.assign(test.audio, {samples: 0, peak: 0, underruns: 0, missing: 0});
      }
    },
    clockSeconds,
    audioPost(floats) {
      const context = audio.context;
      const now = context.currentTime;
      if (audio.next < now) {
        // The output ran dry (or the first turn came late): the sound goes on from
        // now, later by the silence.
        if (audio.posted > 0) {
          test.audio.underruns += 1;
          test.audio.missing += Math.round((now - audio.next) * context.sampleRate);
        }
        audio.next = now;
      }
      const buffer = context.createBuffer(1, floats.length, context.sampleRate);
      buffer.copyToChannel(floats, 0);
      const source = context.createBufferSource();
      source.buffer = buffer;
      source.connect(context.destination);
      source.onended = () => audio.playing.delete(source);
      source.start(audio.next);
      audio.playing.add(source);
      audio.next += floats.length / context.sampleRate;
      audio.posted += floats.length;
      let peak = test.audio.peak;
      for (const v of floats) peak = Math.max(peak, Math.abs(v));
      test.audio.peak = peak;
      test.audio.samples = audio.posted - Math.max(0, Math.round((audio.next - now) * context.sampleRate));
    },

    console(bytes) {
      const text = consoleText(bytes);
      test.console += text;
      output.textContent += text;
      output.scrollTop = output.scrollHeight;
    },

    ended(status, message, problem, code) {
      if (status === 2) stopSound();
      if (message) this.console(new TextEncoder().encode('\n' + message + '\n'));
      showDue(true);
      const words = PROBLEM_WORDS[problem];
      if (words) {
        say('run', words({anim: fileWords('anim', 'animation'), music: fileWords('music', 'music'),
                          voice: fileWords('voice', 'voice')}, code), 'error');
      }
      test.running = false;
      test.ended = {status, message, problem, code};
      startButton.disabled = false;
      stopButton.disabled = true;
    },
  };

  // A run's sound that is still to play, when the next run starts.
  function stopSound() {
    for (const source of audio.playing) source.stop();
    audio.playing.clear();
  }

  // --- sound: Web Audio at the card's own rate where the browser allows it. The
  // output's buffers may be long: the pictures wait for the sound, not the other way.
  async function openAudio() {
    if (audio.context || audio.refused) return;
    const AudioContextClass = window.AudioContext || window.webkitAudioContext;
    let context = null;
    try {
      if (!AudioContextClass) throw new Error('this browser has no Web Audio');
      try {
        context = new AudioContextClass({sampleRate: 49716, latencyHint: 'playback'});
      } catch (e) {
        context = new AudioContextClass({latencyHint: 'playback'});
      }
      audio.context = context;
      test.audio.rate = context.sampleRate;
    } catch (e) {
      console.warn('kolbrand: no sound:', e);
      if (context) context.close();
      noSound();
    }
  }

  function noSound() {
    audio.refused = true;
    test.sound = false;
    say('sound', 'This page has no sound: the browser gave it no audio output. The intro runs silent, at its own pace.');
  }

  // The browser may keep the output from starting (no gesture it counts, no
  // device): then the intro runs silent rather than waiting for it.
  async function startAudio() {
    await openAudio();
    if (!audio.context || audio.refused) return;
    await Promise.race([audio.context.resume(), new Promise((resolve) => setTimeout(resolve, 1000))]);
    if (audio.context.state !== 'running') noSound();
  }

  // --- the visitor's files, kept in the page's memory on drive D:, each taken for
  // what its content is, whatever its name says.
  function kindOf(bytes) {
    const ascii = (from, n) => String.fromCharCode(...bytes.subarray(from, from + n));
    const u16 = (at) => bytes[at] | (bytes[at + 1] << 8);
    if (bytes.length >= 128 && u16(4) === 0xAF11) {
      const [width, height] = [u16(8), u16(10)];
      if (width !== 320 || height !== 200) {
        return {problem: `is an FLI animation of ${width}×${height} pixels: the intro plays only those of 320×200`};
      }
      return {kind: 'anim', what: 'animation'};
    }
    if (bytes.length >= 128 && u16(4) === 0xAF12) {
      return {problem: 'is an FLC animation: the intro plays only FLI animations, of 320×200 pixels'};
    }
    if (bytes.length >= 4 && ascii(0, 4) === 'CTMF') return {kind: 'music', what: 'music'};
    if (bytes.length >= 20 && ascii(0, 19) === 'Creative Voice File' && bytes[19] === 0x1A) {
      return {kind: 'voice', what: 'voice'};
    }
    return {problem: 'is not an FLI animation, CMF music or a VOC voice: its first bytes are none of theirs'};
  }

  // A name DOS reads as it stands, and no more than the leaf of a path: the
  // visitor's name can carry nothing else into the virtual PC.
  function safeName(name, kind) {
    let leaf = name.split(/[\\/]/).pop().replace(/[^A-Za-z0-9._-]/g, '_').replace(/^\.+/, '');
    const dot = leaf.lastIndexOf('.');
    const extension = dot > 0 ? leaf.slice(dot).slice(0, 8) : '';
    let stem = dot > 0 ? leaf.slice(0, dot) : leaf;
    stem = stem.slice(0, 40);
    if (stem === '') stem = {anim: 'ANIM', music: 'MUSIC', voice: 'VOICE'}[kind];
    return stem + extension;
  }

  // The visitor's name as the page shows it: printable, and not too long.
  const shownName = (name) => {
    const plain = name.replace(/[\u0000-\u001f\u007f]/g, '?');
    return plain.length > 60 ? plain.slice(0, 57) + '…' : plain;
  };

  function showChoice() {
    const parts = [];
    if (files.anim) parts.push('animation ' + files.anim.name);
    if (files.music) parts.push('music ' + files.music.name);
    if (files.voice) parts.push('voice ' + files.voice.name);
    const alone = files.anim && !files.music && !files.voice;
    const how = touch.matches
      ? 'Choose an FLI animation, CMF music or a VOC voice with “Your own files” to run the intro on them'
      : 'Drop an FLI animation, CMF music or a VOC voice on the page (or choose them) to run the intro on them';
    chosenText.textContent = parts.length === 0
      ? `The demo files. ${how}; an FLI alone plays in a loop.`
      : 'Your files: ' + parts.join(', ') +
        (alone ? '. Start plays the animation in a loop.' : '. The demo files stand in for the rest.');
    demoButton.disabled = parts.length === 0;
  }
  touch.addEventListener('change', showChoice);
  showChoice();

  async function takeFiles(list) {
    if (!test.ready) await new Promise((resolve) => whenReady.push(resolve));
    const refused = [];
    for (const file of list) {
      const bytes = new Uint8Array(await file.arrayBuffer());
      const found = kindOf(bytes);
      if (!found.kind) {
        refused.push(`“${shownName(file.name)}” ${found.problem}.`);
        continue;
      }
      const dos = safeName(file.name, found.kind);
      if (files[found.kind]) Module.FS.unlink('/kolbrand/files/' + files[found.kind].dos);
      Module.FS.writeFile('/kolbrand/files/' + dos, bytes);
      files[found.kind] = {dos, name: shownName(file.name)};
    }
    say('files', refused.length > 0 ? 'Not taken: ' + refused.join(' ') : '', 'error');
    showChoice();
  }

  $('files').addEventListener('change', (event) => takeFiles(event.target.files));
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    if (event.dataTransfer && event.dataTransfer.files.length > 0) takeFiles(event.dataTransfer.files);
  });
  demoButton.addEventListener('click', () => {
    for (const kind of Object.keys(files)) {
      if (files[kind]) Module.FS.unlink('/kolbrand/files/' + files[kind].dos);
      files[kind] = null;
    }
    say('files', '');
    showChoice();
  });

  // --- runs
  function waitForEnd() {
    return new Promise((resolve) => {
      const check = () => (test.running ? setTimeout(check, 20) : resolve());
      check();
    });
  }

  startButton.addEventListener('click', async () => {
    startButton.disabled = true;
    await startAudio();
    if (test.running) {
      Module._kb_stop();
      await waitForEnd();
    }
    output.textContent = '';
    say('run', '');
    pictures.queue.length = 0;
    showDue();
    test.console = '';
    test.ended = null;
    test.running = true;
    test.runs += 1;
    stopButton.disabled = false;
    const onD = (kind) => 'D:\\' + files[kind].dos;
    if (files.anim && !files.music && !files.voice) {
      Module.ccall('kb_start_play', null, ['string'], [onD('anim')]);
    } else {
      Module.ccall('kb_start_intro', null, ['string', 'string', 'string', 'string'],
                   [files.anim ? onD('anim') : 'kolbrand.fli',
                    files.music ? onD('music') : 'kolbrand.cmf',
                    files.voice ? onD('voice') : 'kolbrand.voc', cardChoice.value]);
    }
    startButton.disabled = false;
    screen.focus();
  });
  stopButton.addEventListener('click', () => Module._kb_stop());
  $('fullscreen').addEventListener('click', () => $('stage').requestFullscreen());

  // --- keys, by their USB HID usage, as the window takes them from SDL.
  const usages = {
    Enter: 40, Escape: 41, Backspace: 42, Tab: 43, Space: 44, Minus: 45, Equal: 46,
    BracketLeft: 47, BracketRight: 48, Backslash: 49, Semicolon: 51, Quote: 52, Backquote: 53,
    Comma: 54, Period: 55, Slash: 56, Insert: 73, Home: 74, PageUp: 75, Delete: 76, End: 77,
    PageDown: 78, ArrowRight: 79, ArrowLeft: 80, ArrowDown: 81, ArrowUp: 82, NumpadDivide: 84,
    NumpadMultiply: 85, NumpadSubtract: 86, NumpadAdd: 87, NumpadEnter: 88, Numpad0: 98,
    NumpadDecimal: 99,
  };
  for (let i = 0; i < 26; ++i) usages['Key' + String.fromCharCode(65 + i)] = 4 + i;
  for (let i = 1; i <= 9; ++i) usages['Digit' + i] = 29 + i;
  usages.Digit0 = 39;
  for (let i = 1; i <= 12; ++i) usages['F' + i] = 57 + i;
  for (let i = 1; i <= 9; ++i) usages['Numpad' + i] = 88 + i;
  const shiftsDown = {ShiftLeft: false, ShiftRight: false};

  function modifierBits(event) {
    let bits = 0;
    if (event.shiftKey) bits |= 1;
    if (event.ctrlKey) bits |= 2;
    if (event.altKey) bits |= 4;
    if (event.getModifierState('CapsLock')) bits |= 8;
    if (event.getModifierState('NumLock')) bits |= 16;
    if (shiftsDown.ShiftLeft) bits |= 32;
    if (shiftsDown.ShiftRight) bits |= 64;
    if (event.getModifierState('ScrollLock')) bits |= 128;
    return bits;
  }

  function onKey(event, down) {
    if (!test.running || event.target instanceof HTMLInputElement) return;
    if (event.code in shiftsDown) shiftsDown[event.code] = down;
    if (down && event.altKey && (event.code === 'Enter' || event.code === 'NumpadEnter')) {
      if (document.fullscreenElement) document.exitFullscreen();
      else $('stage').requestFullscreen();
      event.preventDefault();
      return;
    }
    const usage = usages[event.code] || 0;
    if (usage === 0 && !(event.code in shiftsDown) && !/Control|Alt|Lock/.test(event.code)) return;
    Module._kb_key(usage, modifierBits(event), down ? 1 : 0);
    event.preventDefault();
  }
  document.addEventListener('keydown', (event) => onKey(event, true));
  document.addEventListener('keyup', (event) => onKey(event, false));

  // --- the program: its files are packed beside it (kolbrand.data).
  const stopped = (what) => {
    test.running = false;
    startButton.disabled = true;
    stopButton.disabled = true;
    say('run', `The virtual PC stopped on an error of its own (${what}): reload the page to start it again.`, 'error');
  };
  window.Module = {
    preRun: [() => Module.FS.mkdirTree('/kolbrand/files')],
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    onAbort: (what) => {
      window.KolbrandPage.console(new TextEncoder().encode('\nThe virtual PC stopped: ' + what + '\n'));
      stopped(String(what));
    },
  };
  const program = document.createElement('script');
  program.src = 'kolbrand.js';
  program.onerror = () => stopped('kolbrand.js could not be loaded');
  document.body.appendChild(program);
})();
