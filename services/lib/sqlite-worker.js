'use strict';
// The SQLite store off the event loop. better-sqlite3 is synchronous: a call
// that waits for another process's write lock would freeze every match of
// the service. Here two worker threads own a connection each, one for
// writes and one for reads (in WAL mode a reader never waits for a writer),
// and the service awaits their answers. Each connection waits at most
// `busyTimeoutMs` for a lock; a call not answered in `callTimeoutMs` fails
// for its caller; at most `maxQueue` calls wait per thread, further ones fail
// at once. The calls and answers are those of Store.

const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');

// Calls that only read go to the reading connection.
const READS = new Set(['player', 'knows', 'score', 'top', 'answers', 'unansweredFeedback', 'backup']);

const DEFAULTS = { busyTimeoutMs: 2000, callTimeoutMs: 5000, maxQueue: 1000 };

class StoreThread {
  constructor(dbPath, options) {
    this.options = options;
    this.pending = new Map(); // call id -> {resolve, reject, timer}
    this.nextId = 1;
    this.worker = new Worker(__filename, {
      workerData: { sqliteStore: true, dbPath, busyTimeoutMs: options.busyTimeoutMs },
    });
    this.worker.unref();
    this.ready = new Promise((resolve, reject) => {
      this.worker.once('message', (message) => (message.ready ? resolve() : reject(revive(message.error))));
      this.worker.once('error', reject);
    });
    this.ready.then(
      () => {
        this.worker.on('message', (message) => this.onAnswer(message));
      },
      () => {}
    );
    this.worker.on('error', (err) => this.failAll(err));
    this.worker.on('exit', (code) => this.failAll(new Error(`the store's thread stopped (${code})`)));
  }

  call(method, args) {
    if (this.pending.size >= this.options.maxQueue) {
      return Promise.reject(new Error(`store busy: ${this.pending.size} calls waiting`));
    }
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`store call ${method} took longer than ${this.options.callTimeoutMs} ms`));
      }, this.options.callTimeoutMs);
      this.pending.set(id, { resolve, reject, timer });
      this.worker.postMessage({ id, method, args });
    });
  }

  onAnswer({ id, result, error }) {
    const call = this.pending.get(id);
    if (!call) return; // its caller gave up waiting
    this.pending.delete(id);
    clearTimeout(call.timer);
    if (error) call.reject(revive(error));
    else call.resolve(result);
  }

  failAll(err) {
    for (const call of this.pending.values()) {
      clearTimeout(call.timer);
      call.reject(err);
    }
    this.pending.clear();
  }

  async close() {
    await this.ready.catch(() => {});
    const done = new Promise((resolve) => this.worker.once('exit', resolve));
    this.worker.ref(); // the connection closes before the process may end
    this.worker.postMessage({ close: true });
    await done;
  }
}

function revive({ message, code }) {
  const err = new Error(message);
  if (code) err.code = code;
  return err;
}

class SqliteWorkerStore {
  // Opens the file in the writing thread first (which brings the schema up
  // to date), then in the reading one. A database in memory cannot be
  // shared, so it has one thread for both.
  static async open(dbPath, options = {}) {
    const settings = { ...DEFAULTS };
    for (const [key, value] of Object.entries(options)) if (value !== undefined) settings[key] = value;
    const writer = new StoreThread(dbPath, settings);
    try {
      await writer.ready;
    } catch (err) {
      await writer.close();
      throw err;
    }
    let reader = writer;
    if (dbPath !== ':memory:') {
      reader = new StoreThread(dbPath, settings);
      try {
        await reader.ready;
      } catch (err) {
        await Promise.all([writer.close(), reader.close()]);
        throw err;
      }
    }
    return new SqliteWorkerStore(writer, reader);
  }

  constructor(writer, reader) {
    this.writer = writer;
    this.reader = reader;
    // Every call of Store, the ones added later included, is forwarded.
    const { Store } = require('./store');
    return new Proxy(this, {
      get(target, name, receiver) {
        if (name in target || typeof name !== 'string' || typeof Store.prototype[name] !== 'function') {
          return Reflect.get(target, name, receiver);
        }
        return (...args) => target.call(name, args);
      },
    });
  }

  call(method, args) {
    return (READS.has(method) ? this.reader : this.writer).call(method, args);
  }

  async close() {
    if (this.closed) return;
    this.closed = true;
    await Promise.all([...new Set([this.writer, this.reader])].map((thread) => thread.close()));
  }
}

function serve() {
  const { Store } = require('./store');
  let store;
  try {
    store = new Store(workerData.dbPath, { busyTimeoutMs: workerData.busyTimeoutMs });
  } catch (err) {
    parentPort.postMessage({ error: { message: err.message, code: err.code } });
    return;
  }
  parentPort.postMessage({ ready: true });
  // One call at a time, in the order sent.
  let chain = Promise.resolve();
  parentPort.on('message', (message) => {
    chain = chain.then(async () => {
      if (message.close) {
        store.close();
        parentPort.close();
        return;
      }
      try {
        const result = await store[message.method](...message.args);
        parentPort.postMessage({ id: message.id, result });
      } catch (err) {
        parentPort.postMessage({ id: message.id, error: { message: err.message, code: err.code } });
      }
    });
  });
}

if (!isMainThread && workerData && workerData.sqliteStore) serve();

module.exports = { SqliteWorkerStore, READS };
