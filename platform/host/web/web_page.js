// The page's side of the web front end (web_host.cpp, web_audio.cpp), linked with --js-library.
// What it keeps lives on Module: Module.vlmWeb for the canvas, keys and waits, Module.vlmAudio for
// the sound (the page's tests read it).
mergeInto(LibraryManager.library, {
  vlm_web_has_canvas: function () {
    return typeof Module['canvas'] === 'object' && Module['canvas'] !== null ? 1 : 0;
  },

  // Keys are queued as they come and taken by the program at its next pump; a wait in progress is
  // woken so that the key reaches the screen at once.
  vlm_web_open: function () {
    const web = Module['vlmWeb'] = {
      keys: [], wake: null, frameReady: true, frameAsked: false, wantsFrame: false, presentedAt: 0,
      context: null, image: null,
    };
    // What a browser would act on itself (scrolling, leaving the page, its own Esc and F-keys)
    // while the PC takes them; chords with Ctrl, Alt or Meta stay the browser's.
    const taken = new Set(['Escape', 'Tab', 'Backspace', 'Enter', 'NumpadEnter', 'Space',
      'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'PageUp', 'PageDown',
      'F1', 'F2', 'F3', 'F4', 'F5', 'F6', 'F7', 'F8', 'F9', 'F10', 'F11', 'F12']);
    const typing = function (target) {
      const tag = target && target.tagName;
      return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' ||
             (target && target.isContentEditable);
    };
    const queue = function (type, e) {
      if (typing(e.target)) return;
      const chord = e.ctrlKey || e.altKey || e.metaKey;
      if (type !== 3 && taken.has(e.code) && !chord) e.preventDefault();
      // The text of a key as the layout makes it: one character, or none (a named key).
      const text = e.key && [...e.key].length === 1 ? e.key : '';
      const alt = e.code === 'AltRight' ? false : e.altKey && !e.getModifierState('AltGraph');
      web.keys.push({
        type: type, code: e.code || '', text: text, shift: e.shiftKey, ctrl: e.ctrlKey,
        alt: alt, numLock: e.getModifierState('NumLock'), repeat: e.repeat,
      });
      if (web.wake) web.wake();
    };
    web.onKeyDown = function (e) { queue(1, e); };
    web.onKeyUp = function (e) { queue(2, e); };
    // Keys held while the page loses the focus never come up here.
    web.onBlur = function () {
      web.keys.push({ type: 3, code: '', text: '' });
      if (web.wake) web.wake();
    };
    window.addEventListener('keydown', web.onKeyDown);
    window.addEventListener('keyup', web.onKeyUp);
    window.addEventListener('blur', web.onBlur);
  },

  vlm_web_close: function () {
    const web = Module['vlmWeb'];
    if (!web) return;
    window.removeEventListener('keydown', web.onKeyDown);
    window.removeEventListener('keyup', web.onKeyUp);
    window.removeEventListener('blur', web.onBlur);
  },

  // The next key event into `fields` (type: 1 down, 2 up, 3 focus lost; shift, ctrl, alt, Num
  // Lock, repeat), its code and text into the buffers given; 0 when none waits.
  vlm_web_next_key: function (fields, code, codeSize, text, textSize) {
    const web = Module['vlmWeb'];
    if (!web || web.keys.length === 0) return 0;
    const key = web.keys.shift();
    const values = [key.type, key.shift, key.ctrl, key.alt, key.numLock, key.repeat];
    for (let i = 0; i < values.length; ++i) HEAP32[(fields >> 2) + i] = values[i] ? values[i] : 0;
    stringToUTF8(key.code, code, codeSize);
    stringToUTF8(key.text, text, textSize);
    return 1;
  },

  vlm_web_keys_waiting: function () {
    const web = Module['vlmWeb'];
    return web ? web.keys.length : 0;
  },

  // Presents are paced by the page's frames: one at most between two animation frames, or at
  // once after a still spell (two frames' time: a blink, a key after a while). Not yet: the next
  // animation frame is asked for, and wakes a wait then.
  vlm_web_frame_ready: function () {
    const web = Module['vlmWeb'];
    if (web.frameReady || performance.now() - web.presentedAt >= 34) return 1;
    web.wantsFrame = true;
    if (!web.frameAsked) {
      web.frameAsked = true;
      requestAnimationFrame(function () {
        web.frameAsked = false;
        web.frameReady = true;
        if (web.wantsFrame && web.wake) web.wake();
      });
    }
    return 0;
  },

  // The frame as RGBA at its native size, of which the rows from `firstRow` on changed; the
  // canvas takes that size (a snap's).
  vlm_web_present: function (rgba, width, height, firstRow, rows) {
    const web = Module['vlmWeb'];
    const canvas = Module['canvas'];
    web.frameReady = false;
    web.wantsFrame = false;
    web.presentedAt = performance.now();
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      web.context = null;
    }
    if (!web.context) web.context = canvas.getContext('2d');
    const pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
    web.context.putImageData(new ImageData(pixels, width, height), 0, 0, 0, firstRow, width, rows);
  },

  // The DOS current folder, for the page to drop files into.
  vlm_web_set_folder: function (path) {
    Module['vlmFolder'] = UTF8ToString(path);
  },

  // Hands the page its event loop for `millis` at most; a key (or, when a present waits for
  // one, the next animation frame) ends it sooner.
  // The program's exit status, known when it has ended: the page is told it (Module.onExit) when
  // the last wait hands back control, as Emscripten does for its own sleep.
  vlm_web_ended: function (code) {
    EXITSTATUS = code;
  },

  vlm_web_wait__deps: ['$Asyncify', '$callUserCallback'],
  vlm_web_wait: function (millis) {
    return Asyncify.handleSleep(function (wakeUp) {
      const web = Module['vlmWeb'];
      let timer = 0;
      const done = function () {
        if (web.wake !== done) return;
        web.wake = null;
        clearTimeout(timer);
        callUserCallback(wakeUp);
      };
      web.wake = done;
      timer = setTimeout(done, millis);
    });
  },

  // The key script's mark: the page's Module.onMark is told, and a Promise it gives is waited for.
  vlm_web_mark__deps: ['$Asyncify', '$callUserCallback'],
  vlm_web_mark: function (label) {
    const text = UTF8ToString(label);
    return Asyncify.handleSleep(function (wakeUp) {
      let answer;
      try {
        answer = Module['onMark'] ? Module['onMark'](text) : undefined;
      } catch (e) {
        err('onMark(' + text + '): ' + e);
      }
      if (answer && typeof answer.then === 'function') {
        answer.then(function () { callUserCallback(wakeUp); }, function (e) {
          err('onMark(' + text + '): ' + e);
          callUserCallback(wakeUp);
        });
      } else {
        setTimeout(function () { callUserCallback(wakeUp); }, 0);
      }
    });
  },

  // ---- sound

  // A Web Audio context fed with Float32 chunks (interleaved stereo): by an AudioWorklet when
  // the browser has one, else by a ScriptProcessor. Returns the context's rate; 0 without Web
  // Audio. Browsers start a context suspended until a gesture: the first key or pointer press
  // anywhere on the page resumes it.
  vlm_audio_open: function () {
    if (typeof window === 'undefined') return 0;
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return 0;
    let context;
    try {
      context = new Context({ latencyHint: 'playback' });
    } catch (e) {
      return 0;
    }
    Module['vlmAudio'] = { context: context, peak: 0, frames: 0 };
    const feed = Module['vlmAudioFeed'] = { ready: false, pending: [], post: null, closed: false };
    const resume = function () {
      if (context.state !== 'running' && !feed.closed) context.resume();
    };
    feed.resume = resume;
    window.addEventListener('keydown', resume, true);
    window.addEventListener('pointerdown', resume, true);

    const scriptProcessor = function () {
      // On the page's thread: the chunks are played from here as the processor asks.
      const node = context.createScriptProcessor(2048, 0, 2);
      let chunks = [], offset = 0;
      node.onaudioprocess = function (e) {
        const left = e.outputBuffer.getChannelData(0), right = e.outputBuffer.getChannelData(1);
        let i = 0;
        while (i < left.length && chunks.length) {
          const chunk = chunks[0];
          for (; i < left.length && offset < chunk.length; ++i, offset += 2) {
            left[i] = chunk[offset];
            right[i] = chunk[offset + 1];
          }
          if (offset >= chunk.length) chunks.shift(), offset = 0;
        }
        for (; i < left.length; ++i) left[i] = right[i] = 0;
      };
      node.connect(context.destination);
      feed.post = function (chunk) {
        if (chunk === null) chunks = [], offset = 0;
        else chunks.push(chunk);
      };
      feed.ready = true;
    };
    const worklet = function () {
      const code = `
        class VlmFeed extends AudioWorkletProcessor {
          constructor() {
            super();
            this.chunks = [];
            this.offset = 0;
            this.fed = false;
            this.port.onmessage = (e) => {
              if (e.data === null) this.chunks = [], this.offset = 0, this.fed = false;
              else this.chunks.push(e.data), this.fed = true;
            };
          }
          process(inputs, outputs) {
            const left = outputs[0][0], right = outputs[0][1] || outputs[0][0];
            let i = 0;
            while (i < left.length && this.chunks.length) {
              const chunk = this.chunks[0];
              for (; i < left.length && this.offset < chunk.length; ++i, this.offset += 2) {
                left[i] = chunk[this.offset];
                right[i] = chunk[this.offset + 1];
              }
              if (this.offset >= chunk.length) this.chunks.shift(), this.offset = 0;
            }
            // Ran dry while being fed: told to the page (Module.vlmAudio.dry counts them).
            if (i < left.length && this.fed) this.port.postMessage(currentTime), this.fed = false;
            for (; i < left.length; ++i) left[i] = right[i] = 0;
            return true;
          }
        }
        registerProcessor('vlm-feed', VlmFeed);`;
      const url = URL.createObjectURL(new Blob([code], { type: 'application/javascript' }));
      context.audioWorklet.addModule(url).then(function () {
        URL.revokeObjectURL(url);
        if (feed.closed) return;
        const node = new AudioWorkletNode(context, 'vlm-feed',
          { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2] });
        node.connect(context.destination);
        node.port.onmessage = function (e) {
          const audio = Module['vlmAudio'];
          audio.dry = (audio.dry || 0) + 1;
          (audio.dryAt = audio.dryAt || []).push(e.data);
        };
        feed.post = function (chunk) {
          if (chunk === null) node.port.postMessage(null);
          else node.port.postMessage(chunk, [chunk.buffer]);
        };
        feed.ready = true;
      }, function () {
        URL.revokeObjectURL(url);
        if (!feed.closed) scriptProcessor();
      });
    };
    if (context.audioWorklet && typeof AudioWorkletNode !== 'undefined') worklet();
    else scriptProcessor();
    return context.sampleRate;
  },

  // Whether sound handed over now is played: the context runs and its feed is in place.
  vlm_audio_playing: function () {
    const audio = Module['vlmAudio'], feed = Module['vlmAudioFeed'];
    return audio && feed.ready && audio.context.state === 'running' ? 1 : 0;
  },

  // The context's clock, in microseconds.
  vlm_audio_time: function () {
    return Module['vlmAudio'].context.currentTime * 1e6;
  },

  // `frames` 16-bit stereo frames from `samples` handed to Web Audio.
  vlm_audio_post: function (samples, frames) {
    const audio = Module['vlmAudio'], feed = Module['vlmAudioFeed'];
    const count = frames * 2, first = samples >> 1;
    const chunk = new Float32Array(count);
    let peak = audio.peak;
    for (let i = 0; i < count; ++i) {
      const value = HEAP16[first + i] / 32768;
      chunk[i] = value;
      const size = value < 0 ? -value : value;
      if (size > peak) peak = size;
    }
    audio.peak = peak;
    audio.frames += frames;
    feed.post(chunk);
  },

  // What was handed over and not yet played is dropped (the feed starts again).
  vlm_audio_drop: function () {
    const audio = Module['vlmAudio'], feed = Module['vlmAudioFeed'];
    audio.restarts = (audio.restarts || 0) + 1;  // for a look from the console
    if (feed && feed.post) feed.post(null);
  },

  vlm_audio_close: function () {
    const audio = Module['vlmAudio'], feed = Module['vlmAudioFeed'];
    if (!audio) return;
    feed.closed = true;
    window.removeEventListener('keydown', feed.resume, true);
    window.removeEventListener('pointerdown', feed.resume, true);
    audio.context.close();
  },
});
