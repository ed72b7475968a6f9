// SPDX-License-Identifier: MIT
// The page side of the audio device, put in front of the compiled program
// before web_host.js: an audio worklet (or, where the page has none, a
// script processor) plays the cards' output, which the page asks the
// program for (Module._ag_web_audio_render) to keep a lead of sound queued
// ahead of the listener. The program calls in through AGAudio
// (web_audio.cpp); web_host.js resumes and suspends it for the page's
// gestures and visibility.
var AGAudio = (function () {
  'use strict';

  // Sound queued ahead of the listener, and with it how far the machine (its
  // ticks and frames) runs ahead of the moment heard: a stall of the page's
  // main thread shorter than that costs nothing heard (the worklet plays
  // on). The frame loop skips frames before the machine falls within half a
  // second of the moment heard (clock.h): the sound can be fed no more than
  // 110 ms past the last tick, so that leaves the worklet about 0.5 s however
  // slow the host. 1.5 s: a 400 ms stall leaves 1.1 s, well above that half
  // second, so a host that keeps up draws every frame across it even while
  // other programs slow it (with 1 s, 0.1 s of margin, a loaded machine
  // skipped a frame now and then); Space, seeks and Esc still act at once
  // (they stop, drop or fade what is queued).
  const leadSeconds = 1.5;
  const chunkFrames = 1024;

  // Audio: a worklet plays queued chunks; the program fills the queue.
  let audioContext = null, outputNode = null, audioSetup = null, audioOpen = false;
  let workletPort = null, feedTimer = null;
  // Frames posted to the worklet and frames it has played, in this viewing
  // (the generation tells its messages from those of an earlier viewing).
  let posted = 0, played = 0, generation = 0;
  // After Esc: the worklet fades what it plays and takes nothing more.
  let fadingOut = false;
  // Underruns counted before the worklet's counts last started over (a seek
  // drops its queue and starts them over within the same viewing).
  let underrunsBefore = 0;
  const stats = { audioFrames: 0, underruns: 0, audioPeak: 0 };
  // The script processor (no worklet): the buffers it asked for since the
  // sound opened (or since its last late request), and the schedule of its
  // requests in the output's frames, against which late ones are measured.
  const fallback = { buffers: 0, phase: Infinity, end: 0 };

  const workletSource = `
class AfterglowOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];
    this.offset = 0;
    this.primed = false;
    this.played = 0;
    this.underruns = 0;
    this.calls = 0;
    this.generation = 0;
    this.fadeLength = 0;
    this.fadeDone = 0;
    this.port.onmessage = (e) => {
      const m = e.data;
      if (m.stop) { this.chunks = []; this.offset = 0; this.primed = false; return; }
      if (m.fade !== undefined) { this.fadeLength = Math.max(1, m.fade); this.fadeDone = 0; return; }
      if (m.reset !== undefined) {
        // A new viewing: its own counts from zero.
        this.chunks = []; this.offset = 0; this.primed = false;
        this.played = 0; this.underruns = 0; this.generation = m.reset; this.fadeLength = 0;
        return;
      }
      this.chunks.push(m);
      this.primed = true;
    };
  }
  process(inputs, outputs) {
    const out = outputs[0];
    const n = out[0].length;
    let i = 0;
    while (i < n && this.chunks.length) {
      const c = this.chunks[0];
      const take = Math.min(n - i, c.left.length - this.offset);
      out[0].set(c.left.subarray(this.offset, this.offset + take), i);
      if (out[1]) out[1].set(c.right.subarray(this.offset, this.offset + take), i);
      i += take;
      this.offset += take;
      if (this.offset === c.left.length) { this.chunks.shift(); this.offset = 0; }
    }
    this.played += i;
    if (i < n) {
      for (const ch of out) ch.fill(0, i);
      if (this.primed) this.underruns++;
    }
    if (this.fadeLength) {
      // Esc: what is heard now fades to zero, and the rest is dropped.
      for (let k = 0; k < i; ++k, ++this.fadeDone) {
        const gain = this.fadeDone < this.fadeLength ? (this.fadeLength - 1 - this.fadeDone) / this.fadeLength : 0;
        for (const ch of out) ch[k] *= gain;
      }
      if (this.fadeDone >= this.fadeLength || !this.chunks.length) {
        this.chunks = []; this.offset = 0; this.primed = false; this.fadeLength = 0;
      }
    }
    if (++this.calls % 2 === 0) {
      this.port.postMessage({ played: this.played, underruns: this.underruns, generation: this.generation });
    }
    return true;
  }
}
registerProcessor('afterglow-output', AfterglowOutput);
`;

  function startAudio() {
    if (audioSetup) return audioSetup;
    audioSetup = (async () => {
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return false;
      try {
        audioContext = new Context({ latencyHint: 'playback', sampleRate: 44100 });
      } catch (e) {
        audioContext = new Context({ latencyHint: 'playback' });  // the browser's own rate
      }
      if (audioContext.audioWorklet && window.AudioWorkletNode) {
        const url = URL.createObjectURL(new Blob([workletSource], { type: 'text/javascript' }));
        await audioContext.audioWorklet.addModule(url);
        URL.revokeObjectURL(url);
        outputNode = new AudioWorkletNode(audioContext, 'afterglow-output',
          { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2] });
        workletPort = outputNode.port;
        workletPort.onmessage = (e) => {
          if (e.data.generation !== generation) return;  // from an earlier viewing
          played = e.data.played;
          stats.underruns = underrunsBefore + e.data.underruns;
          topUp();
        };
      } else {
        // Pages not served from a secure origin have no worklets: a script
        // processor asks for its sound directly, on the page's main thread.
        // The page says in one line that its sound may stutter.
        document.body.dataset.audio = 'fallback';
        outputNode = audioContext.createScriptProcessor(2048, 0, 2);
        outputNode.onaudioprocess = (e) => {
          const b = e.outputBuffer;
          const l = b.getChannelData(0), r = b.getChannelData(1);
          if (!audioOpen) { l.fill(0); r.fill(0); return; }
          countLateBuffer(e.playbackTime, b.length);
          const chunk = render(b.length);
          // This buffer is heard from its playbackTime on: until its end it
          // is sound fed and not heard yet.
          fallback.end = e.playbackTime + b.length / audioContext.sampleRate;
          l.fill(0); r.fill(0);
          l.set(chunk.left);
          r.set(chunk.right);
          stats.audioFrames += chunk.left.length;
          played += chunk.left.length;
        };
      }
      outputNode.connect(audioContext.destination);
      return true;
    })().catch((err) => { console.warn('afterglow: no audio', err); return false; });
    return audioSetup;
  }

  // The script processor asks for buffer n when the output starts playing
  // buffer n-1, and plays buffer n one buffer later: a request that reaches
  // the page a whole buffer later than it was due (its main thread was busy)
  // was answered too late, and the output played a buffer that was not
  // filled. Each buffer played so is an underrun, as the worklet counts each
  // call it could not fill. A request's due time is the output's frame when it
  // was made (its playbackTime less one buffer); requests are due exactly one
  // buffer apart, so the earliest one seen gives the schedule. After a late
  // one the schedule is taken afresh from it: the requests that waited
  // behind it come in a burst, and a browser may have dropped some.
  function countLateBuffer(playbackTime, frames) {
    const asked = Math.round(playbackTime * audioContext.sampleRate) - frames;
    const offset = asked - fallback.buffers * frames;
    if (offset - fallback.phase >= frames) {
      stats.underruns += Math.floor((offset - fallback.phase) / frames);
      fallback.buffers = 1;
      fallback.phase = asked;
      return;
    }
    ++fallback.buffers;
    fallback.phase = Math.min(fallback.phase, offset);
  }

  // Up to `frames` frames of the cards' output: as many as the machine's
  // ticks allow.
  function render(frames) {
    const pointer = Module._ag_web_audio_render(frames) >> 2;
    frames = Module._ag_web_audio_rendered();
    const chunk = {
      left: HEAPF32.slice(pointer, pointer + frames),
      right: HEAPF32.slice(pointer + frames, pointer + 2 * frames),
    };
    for (let i = 0; i < frames; ++i) {
      stats.audioPeak = Math.max(stats.audioPeak, Math.abs(chunk.left[i]), Math.abs(chunk.right[i]));
    }
    return chunk;
  }

  // Keeps about leadSeconds of sound queued in the worklet.
  function topUp() {
    if (!audioOpen || !workletPort || fadingOut) return;
    const target = Math.ceil(leadSeconds * audioContext.sampleRate);
    while (posted - played < target) {
      const chunk = render(chunkFrames);
      const n = chunk.left.length;
      if (n === 0) break;  // the ticks have not caught up: next turn
      workletPort.postMessage(chunk, [chunk.left.buffer, chunk.right.buffer]);
      posted += n;
      stats.audioFrames += n;
    }
  }

  // Frames fed and not heard yet: queued in the worklet (the script
  // processor: the buffers filled that play after the context's current
  // time), and the output's latency.
  function audioFramesAhead() {
    if (!audioContext) return 0;
    const latency = audioContext.outputLatency || 0;
    const queued = workletPort ? posted - played : (fallback.end - audioContext.currentTime) * audioContext.sampleRate;
    return Math.max(0, queued) + latency * audioContext.sampleRate;
  }

  async function openAudio() {
    if (!(await startAudio())) return 0;
    audioOpen = true;
    fadingOut = false;
    posted = played = 0;
    stats.underruns = 0;
    underrunsBefore = 0;
    generation += 1;
    if (workletPort) workletPort.postMessage({ reset: generation });
    fallback.buffers = 0;
    fallback.phase = Infinity;
    fallback.end = 0;
    // The queue is filled once the program has given the browser its turn,
    // then on the worklet's reports and, between them, every few ms.
    setTimeout(topUp, 0);
    if (!feedTimer) feedTimer = setInterval(topUp, 4);
    return audioContext.sampleRate;
  }

  // After a seek: what the worklet holds belongs to the old moment. It is
  // dropped and the counts start over (the machine's feed is set to the new
  // moment), and the queue is filled again from the new one.
  function discardAudio() {
    if (!audioOpen || !workletPort) return;
    underrunsBefore = stats.underruns;
    posted = played = 0;
    generation += 1;
    workletPort.postMessage({ reset: generation });
    setTimeout(topUp, 0);
  }

  // Esc: the sound being heard fades out over `frames` frames and what is
  // queued behind it is dropped. The script processor plays no queue of its
  // own: the feed's fade reaches it within a buffer.
  function fadeHeard(frames) {
    if (!audioOpen || !workletPort) return false;
    fadingOut = true;
    workletPort.postMessage({ fade: frames });
    return true;
  }

  function closeAudio() {
    audioOpen = false;
    if (feedTimer) clearInterval(feedTimer);
    feedTimer = null;
    if (workletPort) workletPort.postMessage({ stop: true });
  }

  // The audio device paused or resumed by the machine (hidden, or paused by
  // the viewer): the context stops or goes on, and with it the worklet.
  function pause(paused) {
    if (paused) suspend();
    else if (!document.hidden) resume();
  }

  function suspend() {
    if (audioContext) audioContext.suspend().catch(() => {});
  }

  // Lets the context play (a gesture may allow it; the caller knows whether
  // the show wants sound now).
  function resume() {
    if (audioContext && audioContext.state !== 'running') audioContext.resume().catch(() => {});
  }

  // For afterglowStats().
  const describe = () => ({
    playedFrames: played,        // frames the audio output has played, counted in the worklet
    outputLatency: audioContext ? audioContext.outputLatency || 0 : 0,  // seconds, as the context reports it
    sampleRate: audioContext ? audioContext.sampleRate : 0,
    audioFrames: stats.audioFrames,
    underruns: stats.underruns,
    audioPeak: stats.audioPeak,  // the loudest sample so far, 0..1
    audioState: audioContext ? audioContext.state : 'none',
  });

  return {
    start: startAudio, open: openAudio, close: closeAudio, framesAhead: audioFramesAhead, discard: discardAudio,
    fadeHeard, topUp, pause, suspend, resume, stats: describe,
    state: () => (audioContext ? audioContext.state : 'none'),
    lead: () => (workletPort ? leadSeconds : 0),
  };
})();
