// The page around the virtual PC (kolbrand.js, kolbrand.wasm): the canvas, the
// sound, the keys, the visitor's files, and the console's text. The program calls
// the methods of KolbrandPage; window.kolbrandTest shows what the page did, for
// tests and for pages that embed this one.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const screen = $('screen');
  const output = $('console');
  const startButton = $('start');
  const stopButton = $('stop');
  const demoButton = $('demo');
  const chosenText = $('chosen');
  const painter = screen.getContext('2d', {alpha: false});
  let picture = null;  // the ImageData the pictures pass through

  const test = {
    ready: false,
    running: false,
    runs: 0,          // runs started
    ended: null,      // how the last run ended: {status, message}
    presents: 0,      // pictures put on the canvas
    shown: null,      // the last of them: {timeMs (machine time), mode, width, height}
    // From the audio output: samples played, their peak, times it ran dry while
    // playing, the samples missing then; its rate, and the latency from the card
    // to the speaker.
    audio: {samples: 0, peak: 0, underruns: 0, missing: 0, rate: 0, latencyMs: 0},
    console: '',
  };
  window.kolbrandTest = test;

  const files = {anim: null, music: null, voice: null};  // the visitor's, by their DOS names
  const whenReady = [];  // what waits for the program to be there
  const audio = {context: null, node: null, start: 0};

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

  window.KolbrandPage = {
    ready() {
      test.ready = true;
      for (const resolve of whenReady.splice(0)) resolve();
      startButton.disabled = false;
      startButton.textContent = 'Start';
    },

    present(rgba, width, height, timeMs, mode) {
      if (screen.width !== width || screen.height !== height) {
        screen.width = width;
        screen.height = height;
      }
      if (!picture || picture.width !== width || picture.height !== height) picture = new ImageData(width, height);
      picture.data.set(rgba);
      painter.putImageData(picture, 0, 0);
      test.presents += 1;
      test.shown = {timeMs, mode, width, height};
    },

    audioRate() { return audio.node ? audio.context.sampleRate : 0; },
    // machineSide: the seconds of sound the machine's side keeps ahead of the output.
    audioStart(machineSide) {
      const context = audio.context;
      test.audio.latencyMs = 1000 * (machineSide + (context.baseLatency || 0) + (context.outputLatency || 0));
      audio.start = context.currentTime;
      audio.node.port.postMessage({reset: true});
    },
    // Frames the output has played since audioStart: the audio clock.
    audioFrames() { return (audio.context.currentTime - audio.start) * audio.context.sampleRate; },
    audioPost(floats) { audio.node.port.postMessage({samples: floats}, [floats.buffer]); },

    console(bytes) {
      const text = consoleText(bytes);
      test.console += text;
      output.textContent += text;
      output.scrollTop = output.scrollHeight;
    },

    ended(status, message) {
      if (audio.node) audio.node.port.postMessage({end: true});
      if (message) this.console(new TextEncoder().encode('\n' + message + '\n'));
      test.running = false;
      test.ended = {status, message};
      startButton.disabled = false;
      stopButton.disabled = true;
    },
  };

  // --- sound: Web Audio at the card's own rate where the browser allows it.
  async function openAudio() {
    if (audio.node) return;
    const AudioContextClass = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextClass) return;
    let context;
    try {
      context = new AudioContextClass({sampleRate: 49716, latencyHint: 'interactive'});
    } catch (e) {
      context = new AudioContextClass({latencyHint: 'interactive'});
    }
    try {
      await context.audioWorklet.addModule('audio_worklet.js');
      const node = new AudioWorkletNode(context, 'kolbrand-output',
                                        {numberOfInputs: 0, outputChannelCount: [1]});
      node.connect(context.destination);
      node.port.onmessage = (event) => Object.assign(test.audio, event.data);
      audio.context = context;
      audio.node = node;
      test.audio.rate = context.sampleRate;
    } catch (e) {
      console.warn('kolbrand: no sound:', e);
    }
  }

  // --- the visitor's files, kept in the page's memory on drive D:.
  function kindOf(name, bytes) {
    const ascii = (from, n) => String.fromCharCode(...bytes.subarray(from, from + n));
    if (bytes.length >= 6 && bytes[5] === 0xAF && (bytes[4] === 0x11 || bytes[4] === 0x12)) return 'anim';
    if (bytes.length >= 4 && ascii(0, 4) === 'CTMF') return 'music';
    if (bytes.length >= 19 && ascii(0, 19) === 'Creative Voice File') return 'voice';
    const extension = name.toLowerCase().split('.').pop();
    return {fli: 'anim', flc: 'anim', cmf: 'music', voc: 'voice'}[extension] || null;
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

  function showChoice() {
    const parts = [];
    if (files.anim) parts.push('animation ' + files.anim);
    if (files.music) parts.push('music ' + files.music);
    if (files.voice) parts.push('voice ' + files.voice);
    const alone = files.anim && !files.music && !files.voice;
    chosenText.textContent = parts.length === 0
      ? 'The demo files. Drop an FLI animation, CMF music or a VOC voice on the page to run the intro on them; an FLI alone plays in a loop.'
      : 'Your files (on drive D:): ' + parts.join(', ') +
        (alone ? '. Start plays the animation in a loop.' : '. The demo files stand in for the rest.');
    demoButton.disabled = parts.length === 0;
  }

  async function takeFiles(list) {
    if (!test.ready) await new Promise((resolve) => whenReady.push(resolve));
    for (const file of list) {
      const bytes = new Uint8Array(await file.arrayBuffer());
      const kind = kindOf(file.name, bytes);
      if (!kind) {
        window.KolbrandPage.console(new TextEncoder().encode(
          file.name.replace(/[^\x20-\x7e]/g, '?') + ': not an FLI, CMF or VOC file\n'));
        continue;
      }
      const name = safeName(file.name, kind);
      if (files[kind]) Module.FS.unlink('/kolbrand/files/' + files[kind]);
      Module.FS.writeFile('/kolbrand/files/' + name, bytes);
      files[kind] = name;
    }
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
      if (files[kind]) Module.FS.unlink('/kolbrand/files/' + files[kind]);
      files[kind] = null;
    }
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
    await openAudio();
    if (audio.context) await audio.context.resume();
    if (test.running) {
      Module._kb_stop();
      await waitForEnd();
    }
    output.textContent = '';
    test.console = '';
    test.ended = null;
    test.running = true;
    test.runs += 1;
    stopButton.disabled = false;
    const onD = (name) => 'D:\\' + name;
    if (files.anim && !files.music && !files.voice) {
      Module.ccall('kb_start_play', null, ['string'], [onD(files.anim)]);
    } else {
      Module.ccall('kb_start_intro', null, ['string', 'string', 'string'],
                   [files.anim ? onD(files.anim) : 'kolbrand.fli',
                    files.music ? onD(files.music) : 'kolbrand.cmf',
                    files.voice ? onD(files.voice) : 'kolbrand.voc']);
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
  window.Module = {
    preRun: [() => Module.FS.mkdirTree('/kolbrand/files')],
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    onAbort: (what) => {
      test.running = false;
      window.KolbrandPage.console(new TextEncoder().encode('\nThe virtual PC stopped: ' + what + '\n'));
    },
  };
  const program = document.createElement('script');
  program.src = 'kolbrand.js';
  document.body.appendChild(program);
})();
