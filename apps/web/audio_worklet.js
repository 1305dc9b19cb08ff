// The page's audio output: plays the card's sound as the page hands it over, in
// order, and counts what it played, its peak, and the times it ran dry.
class KolbrandOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.reset();
    this.port.onmessage = (event) => {
      const d = event.data;
      if (d.reset) this.reset();
      if (d.end) this.playing = false;
      if (d.samples) {
        this.queue.push(d.samples);
        this.playing = true;
      }
    };
  }

  reset() {
    this.queue = [];
    this.offset = 0;
    this.playing = false;  // between the first sound of a run and its end
    this.samples = 0;
    this.peak = 0;
    this.underruns = 0;
    this.missing = 0;
    this.sinceReport = 0;
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    let i = 0;
    while (i < out.length && this.queue.length > 0) {
      const head = this.queue[0];
      const n = Math.min(out.length - i, head.length - this.offset);
      for (let k = 0; k < n; ++k) {
        const v = head[this.offset + k];
        out[i + k] = v;
        const a = v < 0 ? -v : v;
        if (a > this.peak) this.peak = a;
      }
      i += n;
      this.offset += n;
      if (this.offset === head.length) {
        this.queue.shift();
        this.offset = 0;
      }
    }
    this.samples += i;
    if (i < out.length) {
      out.fill(0, i);
      if (this.playing) {
        this.underruns += 1;
        this.missing += out.length - i;
      }
    }
    this.sinceReport += out.length;
    if (this.sinceReport >= sampleRate / 10) {
      this.sinceReport = 0;
      this.port.postMessage({samples: this.samples, peak: this.peak, underruns: this.underruns,
                             missing: this.missing});
    }
    return true;
  }
}

registerProcessor('kolbrand-output', KolbrandOutput);
