// The page's side of glimmer: the canvas the picture goes to, the text under it and the keyboard.
// Built into glimmer.js ahead of the program, which calls these from its one loop (see
// platform/web/Page.h). Nothing here calls the program: typed keys wait in a queue until it polls.
// The page that loads glimmer.js hands over its elements as Module.canvas, Module.outputElement,
// Module.statusElement and Module.startElement (the control that starts a still picture).

var glimmerPage = {
  context: null,
  keys: [],
  bufferKeys: 0,
  listener: null,
  tapListener: null,
  motionHeld: false,
  output: '',

  openCanvas(widthPx, heightPx) {
    const canvas = Module.canvas;
    canvas.width = widthPx;
    canvas.height = heightPx;
    this.context = canvas.getContext('2d', {alpha: false});
    return this.context !== null;
  },

  draw(heap, pointer, left, top, width, height) {
    const canvas = Module.canvas;
    const pixels = new Uint8ClampedArray(heap.buffer, pointer, canvas.width * canvas.height * 4);
    this.context.putImageData(new ImageData(pixels, canvas.width, canvas.height), 0, 0, left, top,
                              width, height);
    if (!('firstFrameMs' in canvas.dataset)) {
      canvas.dataset.firstFrameMs = performance.now().toFixed(1);
    }
  },

  // Each byte is one character, as a console shows it; the carriage returns stay in the text.
  write(bytes) {
    this.output += String.fromCharCode(...bytes);
    Module.outputElement.textContent = this.output;
  },

  // What the picture shows, for those who cannot see the canvas, by the program's state.
  pictureTexts: {
    loading: 'The picture is loading.',
    running: 'A decorated Christmas tree on a green and cyan screen: a yellow star on its tip, a red ' +
             'pot under it and thirty coloured lights that twinkle while the star flashes white.',
    still: 'A decorated Christmas tree on a green and cyan screen: a yellow star on its tip, a red pot ' +
           'under it and thirty coloured lights, standing still.',
    ended: 'A decorated Christmas tree with its lights and a yellow star, standing still since ' +
           'glimmer ended.',
    refused: 'No picture: the page was not started.',
    reporting: 'A report of a run-time error in white over the picture.',
  },

  // Where nothing but a touch screen points, there is no space bar to press.
  keyboardless() {
    return matchMedia('(any-pointer: coarse)').matches && !matchMedia('(any-pointer: fine)').matches;
  },

  showState(state, reason) {
    const texts = {
      running: this.keyboardless() ? 'Tap the picture to end.' : 'Press Space or click the picture to end.',
      still: 'Standing still: your device asks for reduced motion.',
      ended: 'glimmer has ended; the last picture stays.',
      refused: 'The picture was not drawn: ' + reason + '.',
      reporting: 'glimmer met a run-time error.',
    };
    Module.statusElement.dataset.state = state;
    Module.statusElement.textContent = texts[state];
    Module.canvas.setAttribute('aria-label', this.pictureTexts[state]);
    const start = Module.startElement;
    if (start && start.hidden !== (state !== 'still')) {
      // The focus would fall to the page's body with the control it was on.
      const focused = document.activeElement === start || document.activeElement === document.body;
      start.hidden = state !== 'still';
      if (start.hidden && focused) {
        Module.canvas.focus({preventScroll: true});
      }
    }
  },

  // The program reads the space only when the pass ends, which takes up to four pauses: until
  // then the page says that it was heard.
  acknowledgeEnd() {
    const status = Module.statusElement;
    if (status.dataset.state === 'running') {
      status.dataset.state = 'ending';
      status.textContent = 'The picture ends after this pass.';
    }
  },

  // Keys that only modify others are no keys of a PC keyboard's buffer.
  modifierKeys: new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'CapsLock', 'NumLock',
                         'ScrollLock', 'Fn', 'FnLock', 'Hyper', 'Super', 'Symbol', 'SymbolLock']),

  // What a plain key would do on the page (Space and the arrows scroll, Backspace goes back, '/'
  // searches) the program's keys must not do. Everything else stays the browser's: keys with Ctrl,
  // Alt or Meta held (reload, zoom, find, history), the function keys and Tab.
  cancelsDefault(event) {
    const plain = !event.ctrlKey && !event.altKey && !event.metaKey;
    return plain && !this.modifierKeys.has(event.key) && !/^F\d+$/.test(event.key) && event.key !== 'Tab';
  },

  // False when the key is lost, the queue being full.
  queueKey(text) {
    if (this.keys.length >= this.bufferKeys) {
      return false;
    }
    this.keys.push(text);
    return true;
  },

  listen(bufferKeys) {
    this.bufferKeys = bufferKeys;
    this.listener = (event) => {
      // A key on the page's own start control works that control.
      if (event.target === Module.startElement) {
        return;
      }
      if (this.cancelsDefault(event)) {
        event.preventDefault();
      }
      if (this.modifierKeys.has(event.key)) {
        return;
      }
      const modifiers = (event.shiftKey ? 1 : 0) | (event.altKey ? 2 : 0) | (event.ctrlKey ? 4 : 0) |
                        (event.getModifierState('AltGraph') ? 8 : 0) | (event.metaKey ? 16 : 0);
      // A space is a space with any modifier but the system key (see PageKeys.h).
      if (this.queueKey(modifiers + '|' + event.code + '|' + event.key) && event.key === ' ' && !event.metaKey) {
        this.acknowledgeEnd();
      }
    };
    // A tap or a click on the picture is the space bar of a phone.
    this.tapListener = () => {
      if (this.queueKey('0|Space| ')) {
        this.acknowledgeEnd();
      }
    };
    document.addEventListener('keydown', this.listener);
    Module.canvas.addEventListener('click', this.tapListener);
  },

  // The picture stands still until the visitor uses the start control.
  holdStill() {
    const start = Module.startElement;
    this.motionHeld = Boolean(start);
    this.showState('still');
    if (start) {
      start.addEventListener('click', () => { this.motionHeld = false; }, {once: true});
    }
  },

  holdingStill() {
    return this.motionHeld;
  },

  prefersReducedMotion() {
    return matchMedia('(prefers-reduced-motion: reduce)').matches;
  },

  takeKey() {
    return this.keys.length === 0 ? null : this.keys.shift();
  },

  discardKeys() {
    this.keys = [];
  },

  stopListening() {
    if (this.listener !== null) {
      document.removeEventListener('keydown', this.listener);
      Module.canvas.removeEventListener('click', this.tapListener);
      this.listener = null;
    }
    this.keys = [];
  },

  // Hundredths of a second since local midnight.
  localTime() {
    const now = new Date();
    return ((now.getHours() * 60 + now.getMinutes()) * 60 + now.getSeconds()) * 100 +
           Math.floor(now.getMilliseconds() / 10);
  },
};
