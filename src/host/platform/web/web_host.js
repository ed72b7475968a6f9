// SPDX-License-Identifier: MIT
// The page side of the virtual PC's browser back end, put in front of the
// compiled program after web_audio.js: the canvas, the text screen, the
// keyboard, the viewer's controls and links. The program calls in through
// the AG object; the page calls the program's exported functions
// (Module._ag_web_*). The sound is AGAudio's (web_audio.js).
var AG = (function () {
  'use strict';

  // The PC keyboard's make codes (set 1) for the page's key codes; a key
  // that goes up sends its code with bit 7 set.
  const scanCodes = {
    Escape: 0x01, Digit1: 0x02, Digit2: 0x03, Digit3: 0x04, Digit4: 0x05, Digit5: 0x06,
    Digit6: 0x07, Digit7: 0x08, Digit8: 0x09, Digit9: 0x0A, Digit0: 0x0B, Backspace: 0x0E,
    Tab: 0x0F, KeyQ: 0x10, KeyW: 0x11, KeyE: 0x12, KeyR: 0x13, KeyT: 0x14, KeyY: 0x15,
    KeyU: 0x16, KeyI: 0x17, KeyO: 0x18, KeyP: 0x19, Enter: 0x1C, ControlLeft: 0x1D,
    KeyA: 0x1E, KeyS: 0x1F, KeyD: 0x20, KeyF: 0x21, KeyG: 0x22, KeyH: 0x23, KeyJ: 0x24,
    KeyK: 0x25, KeyL: 0x26, ShiftLeft: 0x2A, KeyZ: 0x2C, KeyX: 0x2D, KeyC: 0x2E, KeyV: 0x2F,
    KeyB: 0x30, KeyN: 0x31, KeyM: 0x32, ShiftRight: 0x36, AltLeft: 0x38, Space: 0x39,
  };
  // The menu's answers 1..6 by the key's place, as the PC's keyboard gave
  // them, whatever the layout prints on it (on AZERTY the key marked 1
  // types '&'); other keys count by their character.
  const digitByPlace = /^(?:Digit|Numpad)([1-6])$/;
  // Keys that do not start the show: browsers grant no sound for Escape,
  // and lone modifiers are usually the start of a shortcut.
  const notAGesture = new Set(['Escape', 'F11', 'Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock', 'Tab']);
  const minPresentInterval = 1000 / 70;  // the original display's refresh rate
  // The page paints only while the program has handed the browser its turn.
  // A stretch of the program's work lasts at most workBudget ms, and ends
  // paintMargin ms before the next animation frame is due (the browser's
  // own work for the frame: style, layout, painting the canvas).
  const workBudget = 8;
  const paintMargin = 4;
  // While a link waits for the visitor's gesture the show is prepared in
  // longer stretches: only the prompt is on the screen, and the gesture is
  // still answered within one.
  const waitingBudget = 40;

  let canvas = null, context2d = null, image = null, consoleEl = null;
  // What the visitor sees: a canvas at the device's pixels, and the frame
  // enlarged by a whole factor (nearest neighbour) on the way to it.
  let view = null, viewContext = null, big = null, bigContext = null;
  let graphics = false;
  let runtimeReady = false;
  let state = 'loading';
  const keys = [];             // characters waiting for the program's read_key
  let waitingForKey = false;
  let lastPresent = -Infinity;
  // The last animation frame's time, and the display's period as measured.
  let lastAnimationFrame = -Infinity, framePeriod = 1000 / 60;
  const longWork = [];
  let restartWaiter = null;

  let frameRecord = null;      // test hook: the frames drawn, when asked
  let inputRecord = null;      // test hook: what the page hands the program, when asked
  // 'waiting' while a link with a card waits for the visitor's first gesture,
  // 'given' once it came; null when nothing waits.
  let startGate = null;
  // Moments of the page's life in ms since it started loading: the first
  // question on the text screen, the first key the program took, the first
  // frame on the canvas after it.
  // The visitor's gesture that started a link with a card (start).
  const timings = { firstQuestion: null, firstKey: null, firstFrame: null, start: null };

  function $(id) { return document.getElementById(id); }

  function setup() {
    if (canvas) return;
    canvas = $('screen');
    context2d = canvas.getContext('2d', { alpha: false });
    image = context2d.createImageData(320, 200);
    consoleEl = $('console');
    view = $('view');
    if (view) {
      viewContext = view.getContext('2d', { alpha: false });
      big = document.createElement('canvas');
      bigContext = big.getContext('2d', { alpha: false });
      view.addEventListener('dblclick', toggleFullscreen);
    }
    consoleEl.addEventListener('click', onConsoleClick);
    canvas.addEventListener('dblclick', toggleFullscreen);
    const full = $('fullscreen');
    if (full) full.addEventListener('click', toggleFullscreen);
    const again = $('again');
    if (again) again.addEventListener('click', restart);
    for (const b of document.querySelectorAll('[data-press]')) {
      b.addEventListener('click', () => press(b.dataset.press));
    }
    document.addEventListener('keydown', onKeyDown);
    document.addEventListener('keyup', onKeyUp);
    // Browsers let sound start on a key, a mouse button or the end of a tap
    // (a tap's pointerdown is not enough).
    for (const type of ['pointerdown', 'pointerup', 'click', 'touchend']) document.addEventListener(type, resumeAudio);
    if (startGate === 'waiting') document.body.dataset.waiting = 'start';
    document.addEventListener('visibilitychange', onVisibility);
    window.addEventListener('resize', fit);
    fit();
    setupControls();
  }

  // The text screen fills the same 4:3 box as the canvas with its 80x25
  // cells, as the text mode filled the monitor: 25 rows from top to bottom,
  // 80 columns as wide as the box allows.
  function fit() {
    const box = $('stage');
    if (!box || !consoleEl) return;
    const w = box.clientWidth, h = box.clientHeight;
    const size = Math.max(6, Math.min(w / (80 * 0.6), h / 25 / 1.05));
    consoleEl.style.fontSize = size.toFixed(2) + 'px';
    consoleEl.style.lineHeight = (h / 25).toFixed(3) + 'px';
    if (view) {
      const ratio = window.devicePixelRatio || 1;
      const vw = Math.max(1, Math.round(w * ratio)), vh = Math.max(1, Math.round(h * ratio));
      if (view.width !== vw || view.height !== vh) {
        view.width = vw;
        view.height = vh;
        drawView();
      }
    }
  }

  // The one sharp scaling rule (the desktop window's too): the frame enlarged
  // by the largest whole factor that fits the 4:3 box, nearest neighbour,
  // then one smooth scale to the box, so that every source row comes out the
  // same height within one device pixel.
  function wholeFactor(boxWidth, boxHeight) {
    return Math.max(1, Math.min(Math.floor(boxWidth / 320), Math.floor(boxHeight / 200)));
  }

  function drawView() {
    if (!view || !canvas) return;
    const f = wholeFactor(view.width, view.height);
    if (big.width !== 320 * f || big.height !== 200 * f) {
      big.width = 320 * f;
      big.height = 200 * f;
    }
    bigContext.imageSmoothingEnabled = false;
    bigContext.drawImage(canvas, 0, 0, big.width, big.height);
    viewContext.imageSmoothingEnabled = true;
    viewContext.imageSmoothingQuality = 'high';
    viewContext.drawImage(big, 0, 0, view.width, view.height);
  }

  function toggleFullscreen() {
    const box = $('stage');
    if (document.fullscreenElement) document.exitFullscreen();
    else if (box && box.requestFullscreen) box.requestFullscreen().catch(() => {});
  }

  // Hidden, the show pauses: the sound stops (and with it the machine's
  // clock, which the sound paces) and, without sound, the machine's wall
  // clock; both go on from the same moment when the page is shown again,
  // unless the viewer paused the show (then it stays paused).
  function onVisibility() {
    if (runtimeReady) Module._ag_web_pause(document.hidden ? 1 : 0);
    if (document.hidden) AGAudio.suspend();
    else resumeAudio();
  }

  // Every gesture may let the browser play sound; a hidden page, a show
  // paused by the viewer and a far seek on its way stay silent (the machine
  // resumes the sound when the seek lands: what the worklet holds until then
  // is the moment being left).
  function resumeAudio() {
    // Before the start gesture the machine waits, stopped; the gesture
    // itself lets it go (a pointerdown before its click changes nothing).
    if (startGate === 'waiting') return;
    if (document.hidden || viewerPaused() || seeking()) return;
    AGAudio.resume();
  }

  // A key or a tapped menu line while the text screen is up, or a button.
  function press(name) {
    resumeAudio();
    if (name === 'Escape') {
      if (graphics) { scan(0x01); scan(0x81); } else keys.push(27);
      return;
    }
    keys.push(name.charCodeAt(0));
  }

  function scan(code) {
    if (!runtimeReady) return;
    if (inputRecord) inputRecord.push(['scan', code]);
    Module._ag_web_scan_code(code);
  }

  function onKeyDown(e) {
    if (e.key === 'F11' || (e.key === 'Enter' && e.altKey)) {
      e.preventDefault();
      if (!e.repeat) toggleFullscreen();
      return;
    }
    resumeAudio();
    if (e.ctrlKey || e.metaKey) return;  // leave the browser's own shortcuts alone
    if (state === 'ended' && (e.key === 'Enter' || e.key === ' ')) {
      e.preventDefault();
      restart();
      return;
    }
    if (graphics) {
      if (viewerKey(e)) return;
      const code = scanCodes[e.code];
      if (code) { e.preventDefault(); scan(code); }
      return;
    }
    let ch = -1;
    const digit = digitByPlace.exec(e.code);
    if (digit) ch = digit[1].charCodeAt(0);
    else if (e.key.length === 1 && e.key.charCodeAt(0) < 128) ch = e.key.charCodeAt(0);
    else if (e.key === 'Enter') ch = 13;
    else if (e.key === 'Escape') ch = 27;
    else if (e.key === 'Backspace') ch = 8;
    else if (e.key === 'Tab') ch = 9;
    if (ch >= 0) { e.preventDefault(); keys.push(ch); }
  }

  function onKeyUp(e) {
    if (controlKeysDown.delete(e.code)) {
      // A control's key ends here too: no scan code, no button pressed by a
      // Space released on it, no scrolling.
      e.preventDefault();
      return;
    }
    if (!graphics) return;
    const code = scanCodes[e.code];
    if (code) { e.preventDefault(); scan(code | 0x80); }
  }

  function onConsoleClick(e) {
    const choice = e.target.closest('[data-key]');
    if (choice && waitingForKey) press(choice.dataset.key);
  }

  function escapeHtml(s) {
    return s.replace(/[&<>]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;' }[c]));
  }

  // The screen's text; while a key is awaited, the choices of the question
  // on the screen's last lines can be clicked or tapped.
  function showText(text) {
    setup();
    const lines = text.split('\n');
    let last = lines.length - 1;
    while (last > 0 && lines[last] === '') --last;
    const live = new Set();
    if (/^Choose /.test(lines[last])) live.add(last);
    else for (let i = last; i >= 0 && /^\S\] /.test(lines[i]); --i) live.add(i);
    consoleEl.innerHTML = lines.map((line, i) => {
      if (!live.has(i)) return escapeHtml(line);
      const menu = /^(\S)\] /.exec(line);
      if (menu) {
        return '<span class="choice" data-key="' + escapeHtml(menu[1].toLowerCase()) + '">' + escapeHtml(line) + '</span>';
      }
      return escapeHtml(line).replace(/\b([1-6])=[0-9A-Za-z]+/g,
        (m, k) => '<span class="choice" data-key="' + k + '">' + m + '</span>');
    }).join('\n');
  }

  function takeKey() {
    if (!keys.length) return -1;
    if (timings.firstKey === null) timings.firstKey = performance.now();
    return keys.shift();
  }

  function setWaitingForKey(on) {
    if (on && timings.firstQuestion === null) timings.firstQuestion = performance.now();
    waitingForKey = on;
    document.body.dataset.waiting = on ? 'key' : '';
  }

  function setGraphics(on) {
    setup();
    graphics = on;
    document.body.classList.toggle('graphics', on);
  }

  function putFrame(pointer) {
    setup();
    image.data.set(HEAPU8.subarray(pointer, pointer + 320 * 200 * 4));
    context2d.putImageData(image, 0, 0);
    drawView();
    if (timings.firstFrame === null && graphics) timings.firstFrame = performance.now();
  }

  // Resolves on the next animation frame at least 1/70 s after the last
  // present; in a hidden page (no animation frames) after a short timeout.
  function nextFrame() {
    return new Promise((resolve) => {
      const step = (now) => {
        if (now - lastPresent >= minPresentInterval - 1) {
          lastPresent = now;
          resolve();
        } else {
          schedule();
        }
      };
      // An animation frame, or a short timeout when none comes soon (a busy
      // or throttled page): the program's turns, and with them the ticks
      // that let the sound's feed go on, never wait long for the display.
      let turn = 0;
      const schedule = () => {
        const mine = ++turn;
        const once = (now) => { if (turn === mine) { ++turn; step(now); } };
        if (document.hidden) setTimeout(() => once(performance.now()), 20);
        else {
          requestAnimationFrame((now) => { noteAnimationFrame(now); once(now); });
          setTimeout(() => once(performance.now()), 8);
        }
      };
      schedule();
    });
  }

  function setState(s) {
    state = s;
    document.body.dataset.state = s;
  }

  function waitForRestart() {
    return new Promise((resolve) => { restartWaiter = resolve; });
  }

  function restart() {
    if (!restartWaiter) return;
    const resolve = restartWaiter;
    restartWaiter = null;
    keys.length = 0;
    resumeAudio();
    resolve();
  }

  // ---- The viewer's controls ----------------------------------------------
  // While the show runs: Space pauses and resumes, Left and Right jump to the
  // previous and next phase (with Shift 5 s back or on), Home goes to the
  // show's first tick. A timeline under the screen shows the time and the
  // phases and seeks where it is clicked or dragged to (on release). The
  // program does the work (ag_web_viewer_*); the page polls its state once
  // per animation frame for the title, the timeline and the sound.
  const Command = { togglePause: 1, previousPhase: 2, nextPhase: 3, back5s: 4, forward5s: 5, home: 6 };
  const ticksPerSecond = 30;
  const showTicks = 3900;
  const phaseCount = 39;
  const controlsLinger = 2000;  // ms the timeline stays after the last movement
  const initialTitle = document.title;
  const controlKeysDown = new Set();  // codes whose keydown was a control's
  let lastActivity = -Infinity;
  let drag = null;                    // { pointerId, tick } while the timeline is dragged
  let marksBuilt = false;
  let shownTimeline = null;           // what the timeline last showed (tick, paused, ...)

  const viewerPaused = () => runtimeReady && Module._ag_web_viewer_paused() !== 0;
  const seeking = () => runtimeReady && Module._ag_web_viewer_seeking() !== 0;
  const inShow = () => runtimeReady && graphics && state === 'running' && Module._ag_web_viewer_in_show() !== 0;

  function clock(tick) {
    const s = Math.floor(tick / ticksPerSecond);
    return String(Math.floor(s / 60)).padStart(2, '0') + ':' + String(s % 60).padStart(2, '0');
  }

  function command(c) {
    if (inputRecord) inputRecord.push(['command', c]);
    Module._ag_web_viewer_command(c);
    lastActivity = performance.now();
    if (c === Command.togglePause) AGAudio.pause(viewerPaused());
    followViewer();
  }

  // The key's control, or 0: by event.code, as the menu's digits are.
  function controlOf(e) {
    if (e.altKey) return 0;  // Alt+Left is the browser's Back
    switch (e.code) {
      case 'Space': return Command.togglePause;
      case 'ArrowLeft': return e.shiftKey ? Command.back5s : Command.previousPhase;
      case 'ArrowRight': return e.shiftKey ? Command.forward5s : Command.nextPhase;
      case 'Home': return Command.home;
      default: return 0;
    }
  }

  // A control's key while the show runs: the program's command, and nothing
  // else (no scan code for the show, which ignores all keys but Esc; no
  // scrolling; no button pressed by Space). True when the key was taken.
  function viewerKey(e) {
    const c = controlOf(e);
    if (!c || !inShow()) return false;
    e.preventDefault();
    controlKeysDown.add(e.code);
    // Held down, the jumps repeat; a pause or Home is one press.
    if (e.repeat && (c === Command.togglePause || c === Command.home)) return true;
    command(c);
    return true;
  }

  function setupControls() {
    const track = $('track');
    if (!track) return;
    // Movement of the mouse or a tap anywhere shows the timeline.
    document.addEventListener('pointermove', (e) => { if (e.pointerType === 'mouse') lastActivity = performance.now(); });
    document.addEventListener('pointerdown', () => { lastActivity = performance.now(); });
    track.addEventListener('pointerdown', onTrackDown);
    track.addEventListener('pointermove', onTrackMove);
    track.addEventListener('pointerup', onTrackUp);
    track.addEventListener('pointercancel', onTrackCancel);
    const link = $('link');
    if (link) link.addEventListener('click', copyLink);
    requestAnimationFrame(poll);
  }

  // The tick under the pointer's x on the track.
  function tickAt(clientX) {
    const r = $('track').getBoundingClientRect();
    const f = r.width > 0 ? (clientX - r.left) / r.width : 0;
    return Math.max(0, Math.min(showTicks - 1, Math.round(f * showTicks)));
  }

  function onTrackDown(e) {
    if (!inShow() || (e.pointerType === 'mouse' && e.button !== 0)) return;
    e.preventDefault();
    e.currentTarget.setPointerCapture(e.pointerId);
    drag = { pointerId: e.pointerId, tick: tickAt(e.clientX) };
    followViewer();
  }

  function onTrackMove(e) {
    if (!drag || e.pointerId !== drag.pointerId) return;
    drag.tick = tickAt(e.clientX);
    lastActivity = performance.now();
    followViewer();
  }

  function onTrackUp(e) {
    if (!drag || e.pointerId !== drag.pointerId) return;
    const tick = tickAt(e.clientX);
    drag = null;
    lastActivity = performance.now();
    if (inShow()) {
      if (inputRecord) inputRecord.push(['seek', tick]);
      Module._ag_web_viewer_seek(tick);
    }
    followViewer();
  }

  function onTrackCancel(e) {
    if (!drag || e.pointerId !== drag.pointerId) return;
    drag = null;
    followViewer();
  }

  function buildMarks() {
    const marks = $('marks');
    if (!marks || marksBuilt) return;
    marksBuilt = true;
    for (let p = 1; p <= phaseCount; ++p) {
      const m = document.createElement('span');
      const start = Module._ag_web_viewer_phase_start(p);
      m.className = 'mark';
      m.dataset.phase = p;
      m.dataset.tick = start;
      m.style.left = (100 * start / showTicks).toFixed(3) + '%';
      marks.appendChild(m);
    }
  }

  function poll(now) {
    requestAnimationFrame(poll);
    noteAnimationFrame(now);
    if (runtimeReady) followViewer();
  }

  // The display's period, from the gaps between animation frames that came
  // one period apart (a late one says nothing about it).
  function noteAnimationFrame(now) {
    const gap = now - lastAnimationFrame;
    if (gap <= 0) return;  // the same frame, seen by another callback
    if (gap > 4 && gap < 40) framePeriod += (Math.min(gap, framePeriod * 1.5) - framePeriod) / 16;
    lastAnimationFrame = now;
  }

  // Milliseconds the program may go on working, having had control back
  // since `resumed`: the work budget, and the time until the next animation
  // frame is due less the browser's margin for it. When no animation frame
  // came for a few periods (a hidden or throttled page) only the budget.
  function turnLeft(resumed) {
    const now = performance.now();
    if (startGate === 'waiting') return resumed + waitingBudget - now;
    let left = resumed + workBudget - now;
    if (!document.hidden && now - lastAnimationFrame < 3 * framePeriod) {
      left = Math.min(left, lastAnimationFrame + framePeriod - paintMargin - now);
    }
    return left;
  }

  // The title, the timeline and the sound as the program's state says.
  function followViewer() {
    const show = inShow();
    const title = show ? UTF8ToString(Module._ag_web_viewer_title()) : initialTitle;
    if (document.title !== title) document.title = title;
    const body = document.body;
    if (!show) {
      drag = null;
      if (body.dataset.show) body.dataset.show = '';
      if (body.dataset.controls) body.dataset.controls = '';
      return;
    }
    buildMarks();
    const paused = viewerPaused();
    // The viewer's pause holds the sound too, whatever resumed the context.
    if (paused && AGAudio.state() === 'running') AGAudio.suspend();
    const track = $('track');
    // Shown while a far seek is on its way too, with the time it goes to.
    const seeking = Module._ag_web_viewer_seeking() !== 0;
    const shown = paused || seeking || drag !== null || performance.now() - lastActivity < controlsLinger
      || (track && track.matches(':focus-visible'));
    if (body.dataset.show !== 'on') body.dataset.show = 'on';
    const controls = shown ? 'shown' : '';
    if (body.dataset.controls !== controls) body.dataset.controls = controls;
    const tick = drag ? drag.tick : Module._ag_web_viewer_tick();
    const key = tick + ' ' + paused + ' ' + (drag !== null);
    if (key === shownTimeline || !track) return;
    shownTimeline = key;
    const shownTick = Math.min(tick, showTicks);
    const time = clock(shownTick) + ' / ' + clock(showTicks);
    $('elapsed').textContent = time;
    const percent = (100 * shownTick / showTicks).toFixed(3) + '%';
    $('progress').style.width = percent;
    $('thumb').style.left = percent;
    const phase = drag ? phaseOf(shownTick) : Module._ag_web_viewer_phase();
    track.setAttribute('aria-valuenow', String(Math.floor(shownTick / ticksPerSecond)));
    track.setAttribute('aria-valuetext', clock(shownTick) + ' of ' + clock(showTicks) + ', phase ' + phase
      + (paused ? ', paused' : ''));
    const under = $('pointer-time');
    under.hidden = !drag;
    if (drag) {
      under.textContent = clock(drag.tick);
      under.style.left = percent;
    }
  }

  // The phase a tick belongs to, from the marks.
  function phaseOf(tick) {
    let phase = 1;
    for (const m of document.querySelectorAll('#marks .mark')) if (Number(m.dataset.tick) <= tick) phase = Number(m.dataset.phase);
    return phase;
  }

  // ---- Links to a moment --------------------------------------------------
  // The page's address with the card of this viewing (as ?card= spells it)
  // and the time of the frame on the screen, in seconds with one decimal
  // (rounded down to a tenth: 3 ticks, so the link starts at that frame or
  // up to two ticks before it).
  function momentLink() {
    const tick = Math.min(Module._ag_web_viewer_tick(), showTicks - 1);
    const card = ['sb', 'gus', 'sbpro'][Module._ag_web_sound_card()] || 'none';
    const seconds = (Math.floor(tick / 3) / 10).toFixed(1);
    return location.origin + location.pathname + '?card=' + card + '&t=' + seconds;
  }

  // Copies the link; without a clipboard (a page served over plain http) or
  // when the browser refuses, shows it in a read-only field, selected.
  async function copyLink() {
    if (!runtimeReady) return;
    const url = momentLink();
    const field = $('link-field'), status = $('link-status');
    let copied = false;
    if (navigator.clipboard && navigator.clipboard.writeText) {
      try {
        await navigator.clipboard.writeText(url);
        copied = true;
      } catch (e) { /* the field below */ }
    }
    if (copied) {
      field.hidden = true;
      status.textContent = 'Copied';
      status.hidden = false;
      clearTimeout(copyLink.timer);
      copyLink.timer = setTimeout(() => { status.hidden = true; }, 2000);
    } else {
      status.hidden = true;
      field.value = url;
      field.hidden = false;
      field.focus();
      field.select();
    }
  }

  // ---- Start at a gesture -------------------------------------------------
  // A link that names a card (?card=sb|sbpro|gus, without ?render=) starts the
  // show at the visitor's first click, tap or key: a browser lets a page play
  // sound only from such a gesture, and the show's picture and sound should
  // begin together. Until then a prompt covers the screen and the program
  // gets everything ready behind it: the start-up, the show's first state
  // and, for a link to a moment, the way there (AG.startWaiting() tells it
  // to wait; ag_web_start lets it go). The gesture itself resumes the audio
  // context. The menu needs no prompt (its answer is the gesture), nor do
  // ?card=none and renders.
  function needsStartGesture() {
    const args = Module.arguments || [];
    const card = args.indexOf('--card');
    return card >= 0 && ['sb', 'sbpro', 'gus'].includes(args[card + 1]) && !args.includes('--render');
  }

  function holdStart() {
    if (!needsStartGesture()) return;
    startGate = 'waiting';
    for (const type of ['click', 'touchend', 'keydown']) window.addEventListener(type, onStartGesture, true);
  }

  function onStartGesture(e) {
    if (startGate !== 'waiting') return;
    if (e.type === 'keydown' && (notAGesture.has(e.key) || e.ctrlKey || e.metaKey || e.altKey)) return;
    // The gesture only starts the show; it is no key or click of the show.
    e.preventDefault();
    e.stopImmediatePropagation();
    startGate = 'given';
    timings.start = performance.now();
    for (const type of ['click', 'touchend', 'keydown']) window.removeEventListener(type, onStartGesture, true);
    document.body.dataset.waiting = '';
    if (runtimeReady) Module._ag_web_start();
    AGAudio.start();
    resumeAudio();
  }

  // ---- For the page and its tests ------------------------------------------
  window.afterglowStats = () => Object.assign(AGAudio.stats(), {
    tick: runtimeReady ? Module._ag_web_tick() : 0,
    shownTick: runtimeReady ? Module._ag_web_shown_tick() : 0,  // the frame on the screen
    framesDrawn: runtimeReady ? Module._ag_web_frames_drawn() : 0,
    presentsDropped: runtimeReady ? Module._ag_web_presents_dropped() : 0,  // drawn, never shown
    framesSkipped: runtimeReady ? Module._ag_web_frames_skipped() : 0,      // never drawn
    viewerTick: runtimeReady ? Module._ag_web_viewer_tick() : 0,  // the viewer's tick of the frame on the screen
    paused: viewerPaused(),      // paused by the viewer
    seeking: runtimeReady && Module._ag_web_viewer_seeking() !== 0,  // a far seek on its way
    inShow: inShow(),
    seekAheadTick: runtimeReady ? Module._ag_web_seek_ahead_tick() : 0,  // snapshots made ahead reach this tick
    // A link with a card waits for the gesture with its moment prepared.
    startReady: runtimeReady && Module._ag_web_start_ready() !== 0,
    lastSeekMs: runtimeReady ? Module._ag_web_seek_last_ms() : 0,
    // The program's stretches of work between two of its turns to the
    // browser in this viewing: how many, the longest (ms), and how many went
    // past the work budget and past a 60 Hz frame (a paint lost).
    workStretches: runtimeReady ? Module._ag_web_work_stretches() : 0,
    longestWorkMs: runtimeReady ? Module._ag_web_work_longest_ms() : 0,
    workOverBudget: runtimeReady ? Module._ag_web_work_over_budget() : 0,
    workOverFrame: runtimeReady ? Module._ag_web_work_over_frame() : 0,
    longWork: longWork.slice(),  // the last 64 past the budget: [performance.now() when it began, ms]
  });
  // What the card played in a render with a card (a 16-bit stereo WAV file).
  window.afterglowTimings = () => Object.assign({}, timings);
  // Test hook: afterglowFrameHashes(true) starts recording every frame drawn
  // in real time ([index, tick, 64-bit hash in hex]); afterglowFrameHashes()
  // returns the record so far.
  window.afterglowFrameHashes = (start) => {
    if (start) frameRecord = [];
    return frameRecord ? frameRecord.slice() : null;
  };
  // Test hook: afterglowInputLog(true) starts recording what the page hands
  // the program from the keys and the timeline (['scan', code],
  // ['command', n], ['seek', tick]); afterglowInputLog() returns it so far.
  window.afterglowInputLog = (start) => {
    if (start) inputRecord = [];
    return inputRecord ? inputRecord.slice() : null;
  };
  // Test hook: without sound, the machine's clock at `rate` times real time
  // (0.5: half the pace, which a loaded machine keeps without skipping).
  window.afterglowClockRate = (rate) => { if (runtimeReady) Module._ag_web_clock_rate(rate); return runtimeReady; };
  window.afterglowWav = () => {
    try { return FS.readFile('/afterglow-render.wav'); } catch (e) { return null; }
  };
  window.afterglowTables = () => {
    if (!runtimeReady) return null;
    const t = Module._ag_web_tunnel_table(), r = Module._ag_web_radial_table();
    return { tunnel: HEAPU8.slice(t, t + 128000), radial: HEAPU8.slice(r, r + 64000) };
  };

  Module.onRuntimeInitialized = () => { runtimeReady = true; };
  holdStart();
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', setup);
  else setup();
  AGAudio.start();

  return {
    showText, takeKey, setWaitingForKey, setGraphics, putFrame, nextFrame, setState, drawView,
    waitForRestart, turnLeft, workBudget,
    startWaiting: () => startGate === 'waiting',
    // The last stretches of the program's work past the budget ([began, ms]).
    noteLongWork: (began, ms) => { longWork.push([began, ms]); if (longWork.length > 64) longWork.shift(); },
    recordingFrames: () => frameRecord !== null,
    recordFrame: (index, tick, high, low) => {
      frameRecord.push([index, tick, (high >>> 0).toString(16).padStart(8, '0') + (low >>> 0).toString(16).padStart(8, '0')]);
    },
  };
})();
