// The page's side of glimmer: the canvas the picture goes to, the text under it and the keyboard.
// Built into glimmer.js ahead of the program, which calls these from its one loop (see
// platform/web/Page.h). Nothing here calls the program: typed keys wait in a queue until it polls.
// The page that loads glimmer.js hands over its elements as Module.canvas, Module.outputElement
// and Module.statusElement.

var glimmerPage = {
  context: null,
  keys: [],
  bufferKeys: 0,
  listener: null,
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

  showState(state, reason) {
    const texts = {
      running: 'Press Space to end.',
      ended: 'glimmer has ended; the last picture stays.',
      refused: 'The picture was not drawn: ' + reason + '.',
      reporting: 'glimmer met a run-time error.',
    };
    Module.statusElement.dataset.state = state;
    Module.statusElement.textContent = texts[state];
  },

  // Keys that only modify others are no keys of a PC keyboard's buffer.
  modifierKeys: new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'CapsLock', 'NumLock',
                         'ScrollLock', 'Fn', 'FnLock', 'Hyper', 'Super', 'Symbol', 'SymbolLock']),

  // The browser keeps its own keys: those with the system key held, full screen and its tools.
  browserKeeps(event) {
    return event.metaKey || event.key === 'F11' || event.key === 'F12';
  },

  listen(bufferKeys) {
    this.bufferKeys = bufferKeys;
    this.listener = (event) => {
      if (!this.browserKeeps(event)) {
        event.preventDefault();
      }
      if (this.modifierKeys.has(event.key) || this.keys.length >= this.bufferKeys) {
        return;
      }
      const modifiers = (event.shiftKey ? 1 : 0) | (event.altKey ? 2 : 0) | (event.ctrlKey ? 4 : 0) |
                        (event.getModifierState('AltGraph') ? 8 : 0) | (event.metaKey ? 16 : 0);
      this.keys.push(modifiers + '|' + event.code + '|' + event.key);
    };
    document.addEventListener('keydown', this.listener);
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
