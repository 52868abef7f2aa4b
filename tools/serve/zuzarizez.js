// SPDX-License-Identifier: Apache-2.0
// The browser's client of sdtcard serve: the reader's status, the card, the event stream
// and the voice prompts, with every failure as a ReaderError that says what went wrong.
// One ES module, no dependencies. Its types are in zuzarizez.d.ts beside it.

/** The service's error codes, and the client's own (100 and up) for a service it cannot reach. */
export const ErrorCode = Object.freeze({
  ReaderFailed: 1,
  BadRequest: 2,
  NoReader: 3,
  NoCard: 4,
  Refused: 6,
  NoSuchPath: 7,
  Busy: 8,
  NoVoiceUnit: 9,
  TooLarge: 10,
  Internal: 11,
  NotRunning: 100,
  LocalNetworkBlocked: 101,
  BadAnswer: 102,
});

export const DEFAULT_SERVICE = "http://127.0.0.1:17480";

const EVENT_TYPES = ["card", "card-removed", "card-error", "reader-lost", "reader-back"];
const QUEUED_EVENTS = 64; // kept for an iterator that is not read, the oldest dropped first

export class ReaderError extends Error {
  /**
   * @param {number} code
   * @param {string} message
   * @param {number} [status]
   */
  constructor(code, message, status = 0) {
    super(message);
    this.name = "ReaderError";
    this.code = code;
    this.status = status;
  }
}

/** @param {string} host */
function isLoopback(host) {
  return host === "localhost" || host.endsWith(".localhost") || host === "[::1]" || /^127\.\d+\.\d+\.\d+$/.test(host);
}

// Chromium keeps a page off the machine's own services until the user allows the site
// "local network access" or a managed policy names it. The permission has had two names.
async function localNetworkBlocked() {
  const page = globalThis.location;
  if (!page || isLoopback(page.hostname) || !globalThis.navigator || !navigator.permissions)
    return false;
  for (const name of ["loopback-network", "local-network-access"]) {
    try {
      const state = await navigator.permissions.query(/** @type {any} */ ({ name }));
      return state.state !== "granted";
    } catch {
      // a browser without this name: try the other
    }
  }
  return false;
}

/**
 * Why a request to the service failed without an answer the page may read.
 * @param {string} service
 */
async function unreachable(service) {
  if (await localNetworkBlocked())
    return new ReaderError(ErrorCode.LocalNetworkBlocked,
      "the browser keeps this page from the card reader's service on this computer: allow the site " +
      "\"local network access\" (in the site's settings), or name it in the browser policy " +
      "LocalNetworkAccessAllowedForUrls");
  // A request whose answer the page may not read still tells whether anything answered.
  try {
    await fetch(service + "/v1/status", { mode: "no-cors" });
  } catch {
    return new ReaderError(ErrorCode.NotRunning,
      "the card reader's service does not answer at " + service + ": is sdtcard serve running?");
  }
  return new ReaderError(ErrorCode.Refused,
    "the card reader's service refused this page: its origin " + (globalThis.location ? location.origin : "") +
    " is not on the service's allow-list");
}

/**
 * @param {string} service
 * @param {string} method
 * @param {string} path
 * @returns {Promise<any>}
 */
async function call(service, method, path) {
  let answer;
  try {
    answer = await fetch(service + path, { method });
  } catch {
    throw await unreachable(service);
  }
  let body;
  try {
    body = await answer.json();
  } catch {
    throw new ReaderError(ErrorCode.BadAnswer, "the service's answer to " + path + " is not JSON", answer.status);
  }
  if (!answer.ok) {
    const error = body && body.error;
    if (!error || typeof error.code !== "number" || typeof error.message !== "string")
      throw new ReaderError(ErrorCode.BadAnswer, "the service answered " + answer.status + " without an error", answer.status);
    throw new ReaderError(error.code, error.message, answer.status);
  }
  return body;
}

/**
 * @param {string} type
 * @param {string} data
 */
function eventOf(type, data) {
  const body = JSON.parse(data);
  if (type === "card")
    return { type, card: body };
  if (type === "card-error" || type === "reader-lost")
    return { type, message: String(body.message) };
  return { type };
}

/** The reader's events, by callbacks or as an async iterator, until close(). */
export class CardEvents {
  #listening = false;
  /** @type {any[]} */
  #queue = [];
  /** @type {{resolve: (r: IteratorResult<any>) => void, reject: (e: unknown) => void}[]} */
  #waiting = [];
  /** @type {ReaderError | null} */
  #failure = null;
  #closed = false;
  /** @type {import("./zuzarizez").EventHandlers} */
  #handlers;
  /** @type {EventSource} */
  #source;

  /**
   * @param {string} service
   * @param {import("./zuzarizez").EventHandlers} [handlers]
   */
  constructor(service, handlers = {}) {
    this.#handlers = handlers;
    this.#source = new EventSource(service + "/v1/events");
    this.#source.onopen = () => {
      this.#listening = true;
      if (handlers.onOpen) handlers.onOpen();
    };
    this.#source.onerror = () => {
      this.#listening = false;
      // EventSource reconnects by itself after a dropped stream; it gives up on a refusal.
      if (this.#source.readyState !== EventSource.CLOSED) {
        if (handlers.onInterrupted) handlers.onInterrupted();
        return;
      }
      unreachable(service).then((error) => this.#end(error));
    };
    for (const type of EVENT_TYPES)
      this.#source.addEventListener(type, (e) => this.#deliver(eventOf(type, /** @type {MessageEvent} */ (e).data)));
  }

  /** True while the stream is open. */
  get listening() {
    return this.#listening;
  }

  /** @param {any} event */
  #deliver(event) {
    if (this.#closed)
      return;
    if (this.#handlers.onEvent)
      this.#handlers.onEvent(event);
    const waiter = this.#waiting.shift();
    if (waiter)
      waiter.resolve({ value: event, done: false });
    else if (!this.#handlers.onEvent) {
      this.#queue.push(event);
      if (this.#queue.length > QUEUED_EVENTS)
        this.#queue.shift();
    }
  }

  /** @param {ReaderError | null} error */
  #end(error) {
    if (this.#closed)
      return;
    this.#closed = true;
    this.#listening = false;
    this.#failure = error;
    this.#source.close();
    for (const waiter of this.#waiting.splice(0)) {
      if (error)
        waiter.reject(error);
      else
        waiter.resolve({ value: undefined, done: true });
    }
    if (error && this.#handlers.onClosed)
      this.#handlers.onClosed(error);
  }

  close() {
    this.#end(null);
  }

  /** @returns {Promise<IteratorResult<any>>} */
  next() {
    if (this.#queue.length > 0)
      return Promise.resolve({ value: this.#queue.shift(), done: false });
    if (this.#closed)
      return this.#failure ? Promise.reject(this.#failure) : Promise.resolve({ value: undefined, done: true });
    return new Promise((resolve, reject) => this.#waiting.push({ resolve, reject }));
  }

  /** @returns {Promise<IteratorResult<any>>} */
  return() {
    this.close();
    return Promise.resolve({ value: undefined, done: true });
  }

  [Symbol.asyncIterator]() {
    return this;
  }
}

/** The card reader's service on this computer. */
export class CardReader {
  /** @param {string} [service] its address, http://127.0.0.1:17480 unless told */
  constructor(service = DEFAULT_SERVICE) {
    this.service = String(service).replace(/\/+$/, "");
  }

  status() {
    return call(this.service, "GET", "/v1/status");
  }

  /** @param {{fingerprint?: boolean}} [options] */
  read(options = {}) {
    return call(this.service, "GET", options.fingerprint ? "/v1/card?fingerprint=1" : "/v1/card");
  }

  /** @param {import("./zuzarizez").EventHandlers} [handlers] */
  events(handlers) {
    return new CardEvents(this.service, handlers);
  }

  /** @param {number} prompt */
  async voice(prompt) {
    if (!Number.isInteger(prompt) || prompt < 0 || prompt > 255)
      throw new ReaderError(ErrorCode.BadRequest, "a prompt is 0..255, not " + prompt);
    return call(this.service, "POST", "/v1/voice/" + prompt);
  }
}
