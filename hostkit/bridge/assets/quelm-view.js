// The player in a page: every <quelm-view> element becomes a player view of the host that
// served this module. Its attributes are the view's tag attributes ("file", "server",
// "width", "height", "id", "channel", ...); its script object has the view's page methods,
// each answering a Promise of the method's result (undefined for methods without one); the
// host's callbacks call the page's global functions by name (window.MacInit, ...); the
// view's frames are drawn into a canvas inside the element, and the canvas's mouse events go
// to the view in its pixels.
//
// Import it with the token of the page's address: <script type="module"
// src="/quelm-view.js?token=..."></script>. One WebSocket carries the whole page; closing
// or reloading the page destroys its views.

const METHODS = @QUELM_METHODS@;
const FRAME_TRAILER_BYTES = 16;

const here = new URL(import.meta.url);
const token = here.searchParams.get('token') || '';
const socket = new WebSocket(`ws://${here.host}/bridge?token=${encodeURIComponent(token)}`);
socket.binaryType = 'arraybuffer';

const outbox = [];
const pending = new Map(); // call id -> {resolve, reject}
const elements = new Map(); // view number -> element
let nextCall = 1;
let nextView = 1;

function send(message) {
  const text = JSON.stringify(message);
  if (socket.readyState === WebSocket.OPEN) socket.send(text);
  else outbox.push(text);
}

socket.addEventListener('open', () => {
  for (const text of outbox.splice(0)) socket.send(text);
});
socket.addEventListener('close', () => {
  for (const call of pending.values()) call.reject(new Error('the player has gone'));
  pending.clear();
});
socket.addEventListener('message', (event) => {
  if (typeof event.data === 'string') onText(event.data);
  else onFrame(event.data);
});

// Values keep their page type on the wire: JSON alone would turn NaN into null and drop
// undefined, and cannot carry a text with an unpaired surrogate.
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

export function encodeValue(value) {
  switch (typeof value) {
    case 'undefined': return ['undefined'];
    case 'boolean': return ['boolean', value];
    case 'bigint': return encodeValue(Number(value));
    case 'number':
      if (Number.isNaN(value)) return ['number', 'NaN'];
      if (value === Infinity) return ['number', 'Infinity'];
      if (value === -Infinity) return ['number', '-Infinity'];
      if (Object.is(value, -0)) return ['number', '-0'];
      return ['number', value];
    case 'string':
      if (!LONE_SURROGATE.test(value)) return ['string', value];
      return ['utf16', Array.from({length: value.length}, (_, i) => value.charCodeAt(i))];
    default:
      if (value === null) return ['null'];
      // Wrapper objects count as their values; any other object is no value the
      // conversions read (as undefined).
      if (value instanceof String || value instanceof Number || value instanceof Boolean)
        return encodeValue(value.valueOf());
      return ['undefined'];
  }
}

const SPECIAL_NUMBERS = {'NaN': NaN, 'Infinity': Infinity, '-Infinity': -Infinity, '-0': -0};

export function decodeValue(value) {
  switch (value[0]) {
    case 'null': return null;
    case 'boolean': return value[1];
    case 'number': return typeof value[1] === 'string' ? SPECIAL_NUMBERS[value[1]] : value[1];
    case 'string': return value[1];
    case 'utf16': return String.fromCharCode(...value[1]);
    default: return undefined;
  }
}

function callPage(name, args) {
  const fn = window[name];
  if (typeof fn !== 'function') return; // a page without the function ignores the call
  try {
    fn(...args);
  } catch (error) {
    console.error(error);
  }
}

function onText(text) {
  const message = JSON.parse(text);
  if (message.op === 'callback') {
    callPage(message.function, message.arguments.map(decodeValue));
  } else if (message.op === 'result' || (message.op === 'error' && message.id !== undefined)) {
    const call = pending.get(message.id);
    if (!call) return;
    pending.delete(message.id);
    if (message.op === 'result') call.resolve(decodeValue(message.value));
    else call.reject(new Error(message.message));
  } else if (message.op === 'embedded' || message.op === 'error') {
    const element = elements.get(message.view);
    if (element) element.dispatchEvent(new CustomEvent(`quelm-${message.op}`, {detail: message}));
    if (message.op === 'error') console.warn('player:', message.message);
  }
}

function onFrame(buffer) {
  // The pixels, rows top-down, then view, width, height and sequence (32-bit, little-endian).
  const trailer = new DataView(buffer, buffer.byteLength - FRAME_TRAILER_BYTES);
  const view = trailer.getUint32(0, true);
  const width = trailer.getUint32(4, true);
  const height = trailer.getUint32(8, true);
  const element = elements.get(view);
  if (element) element._draw(new ImageData(
      new Uint8ClampedArray(buffer, 0, width * height * 4), width, height));
  send({op: 'frame', view});
}

// The integer an attribute starts with, as the view reads its size.
function leadingInteger(text, otherwise) {
  const match = /^\s*([+-]?\d+)/.exec(text ?? '');
  return match ? parseInt(match[1], 10) : otherwise;
}

const MOUSE_DOWN = {0: 'mouseDown', 2: 'rightMouseDown'};
const MOUSE_UP = {0: 'mouseUp', 2: 'rightMouseUp'};

class QuelmView extends HTMLElement {
  constructor() {
    super();
    this._view = 0;
    this.framesDrawn = 0;
  }

  connectedCallback() {
    if (this._view) return;
    this._view = nextView++;
    elements.set(this._view, this);
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, leadingInteger(this.getAttribute('width'), 300));
    canvas.height = Math.max(1, leadingInteger(this.getAttribute('height'), 150));
    canvas.style.display = 'block';
    this.style.display = 'inline-block';
    this.appendChild(canvas);
    this._canvas = canvas;
    this._context = canvas.getContext('2d');
    this._listenToMouse(canvas);
    const attributes = {};
    for (const attribute of this.attributes) attributes[attribute.name] = attribute.value;
    send({op: 'embed', view: this._view, attributes});
  }

  disconnectedCallback() {
    if (!this._view) return;
    send({op: 'remove', view: this._view});
    elements.delete(this._view);
    this._view = 0;
    this._canvas.remove();
  }

  _draw(image) {
    this._context.putImageData(image, 0, 0);
    this.framesDrawn += 1;
  }

  // View pixels: the canvas's own size, whatever size the page's styles give it.
  _point(event) {
    const box = this._canvas.getBoundingClientRect();
    return {
      x: (event.clientX - box.left) * this._canvas.width / (box.width || 1),
      y: (event.clientY - box.top) * this._canvas.height / (box.height || 1),
    };
  }

  _mouse(type, event, clicks) {
    const {x, y} = this._point(event);
    send({op: 'mouse', view: this._view, type, x, y, clicks});
  }

  _listenToMouse(canvas) {
    canvas.addEventListener('contextmenu', (event) => event.preventDefault());
    // Presses keep the mouse: releases and drags outside still reach the view.
    canvas.addEventListener('pointerdown', (event) => canvas.setPointerCapture(event.pointerId));
    canvas.addEventListener('mousedown', (event) => {
      if (event.button in MOUSE_DOWN) this._mouse(MOUSE_DOWN[event.button], event, Math.max(1, event.detail));
    });
    canvas.addEventListener('mouseup', (event) => {
      if (event.button in MOUSE_UP) this._mouse(MOUSE_UP[event.button], event, 1);
    });
    canvas.addEventListener('mousemove', (event) => {
      const {x, y} = this._point(event);
      if (!(x >= 0 && y >= 0 && x < canvas.width && y < canvas.height)) return;
      const type = event.buttons & 1 ? 'mouseDragged' : event.buttons & 2 ? 'rightMouseDragged' : 'mouseMoved';
      send({op: 'mouse', view: this._view, type, x, y, clicks: 1});
    });
  }
}

function callView(element, method, args) {
  if (!element._view) return Promise.reject(new Error('the view is not in a page'));
  const id = nextCall++;
  return new Promise((resolve, reject) => {
    pending.set(id, {resolve, reject});
    send({op: 'call', view: element._view, id, method, arguments: args.map(encodeValue)});
  });
}

for (const name of METHODS) {
  QuelmView.prototype[name] = function (...args) { return callView(this, name, args); };
}

customElements.define('quelm-view', QuelmView);
