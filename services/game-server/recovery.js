'use strict';
// Session recovery over the Redis stream, bounded and paced. The stock
// adapter reads, for every recovering socket at once, the whole stream from
// its offset to the end in one reply: when a process with thousands of
// players stops, thousands of such reads of up to the whole stream pile up in
// Redis's output buffers and stall every process. Here a process restores its
// sessions in batches: one scan of the stream, a page at a time, serves every
// session of the batch, and an entry is decoded only when one of them holds
// one of its rooms. A scan longer than the stream can hold gives up: those
// sockets come back on a new connection and take their seat back by id.

const { decode } = require('@msgpack/msgpack');

const { MessageType } = require('socket.io-adapter');

const OFFSET = /^[0-9]+-[0-9]+$/;
// Sent over pub/sub, not the stream: a request that is worth nothing later.
const EPHEMERAL = new Set([MessageType.SERVER_SIDE_EMIT, MessageType.FETCH_SOCKETS]);
const ROOMS_MARK = ',"opts":{"rooms":';

function parseId(id) {
  const dash = id.indexOf('-');
  return [Number(id.slice(0, dash)), Number(id.slice(dash + 1))];
}

function after(a, b) {
  return a[0] > b[0] || (a[0] === b[0] && a[1] > b[1]);
}

// The rooms of a broadcast entry without decoding it (see localOnly in
// redis-adapter.js): null when the text does not have the expected shape.
function roomsOf(data) {
  if (typeof data !== 'string' || !data.startsWith('{"packet":') || data.includes(',"requestId":')) return null;
  const at = data.lastIndexOf(ROOMS_MARK);
  const end = at < 0 ? -1 : data.indexOf(']', at);
  if (end < 0) return null;
  try {
    return JSON.parse(data.slice(at + ROOMS_MARK.length, end + 1));
  } catch {
    return null;
  }
}

// Stream writes in the order made. A write that fails because Redis went away
// (in flight when the link broke) is made again, before any later one, once
// Redis is back; one still failing after `keepMs` is dropped: by then nobody
// could recover it.
class Outbox {
  // gate(): a promise to wait for before each write (Redis back and ready for it).
  constructor(client, publish, keepMs, gate = () => undefined) {
    this.client = client;
    this.publish = publish;
    this.keepMs = keepMs;
    this.gate = gate;
    this.queue = [];
    this.pumping = false;
  }

  direct(message) {
    return this.publish(message);
  }

  send(message) {
    return new Promise((resolve, reject) => {
      this.queue.push({ message, resolve, reject, since: Date.now() });
      if (!this.pumping) this.pump();
    });
  }

  async pump() {
    this.pumping = true;
    while (this.queue.length > 0) {
      await this.gate();
      const batch = this.queue.splice(0);
      const results = await Promise.allSettled(batch.map((w) => this.publish(w.message)));
      const again = [];
      const now = Date.now();
      for (const [i, w] of batch.entries()) {
        const r = results[i];
        if (r.status === 'fulfilled') w.resolve(r.value);
        else if (now - w.since < this.keepMs) again.push(w);
        else w.reject(r.reason);
      }
      if (again.length > 0) {
        this.queue.unshift(...again);
        await new Promise((resolve) => setTimeout(resolve, 200));
      }
    }
    this.pumping = false;
  }
}

class PacedRecovery {
  // maxLen: the stream's length; page: entries a read; batch: sessions a scan.
  constructor(
    client,
    { streamName = 'socket.io', sessionKeyPrefix = 'sio:session:', maxLen, page = 1000, batch = 1000, keepMs = 120000 }
  ) {
    this.client = client;
    this.keepMs = keepMs;
    this.streamName = streamName;
    this.sessionKeyPrefix = sessionKeyPrefix;
    this.page = page;
    this.batch = batch;
    // `MAXLEN ~` lets the stream run somewhat past its length.
    this.maxPages = Math.ceil((2 * maxLen) / page) + 2;
    this.pending = [];
    this.running = null;
    this.stats = { scans: 0, pages: 0, entries: 0, decoded: 0 };
  }

  // Wraps an adapter factory: its adapters restore sessions through this,
  // and write to the stream through an outbox that outlasts an outage.
  wrap(makeAdapter) {
    const recovery = this;
    return function adapterOf(nsp) {
      const adapter = makeAdapter(nsp);
      adapter.restoreSession = (pid, offset) => recovery.restore(adapter, pid, offset);
      const outbox = new Outbox(recovery.client, adapter.doPublish.bind(adapter), recovery.keepMs);
      adapter.doPublish = (message) =>
        EPHEMERAL.has(message.type) || message.data?.requestId !== undefined
          ? outbox.direct(message)
          : outbox.send(message);
      return adapter;
    };
  }

  restore(adapter, pid, offset) {
    if (typeof pid !== 'string' || typeof offset !== 'string' || !OFFSET.test(offset))
      return Promise.reject(new Error('invalid offset'));
    return new Promise((resolve, reject) => {
      this.pending.push({ adapter, pid, offset, resolve, reject });
      if (!this.running)
        this.running = this.drain().finally(() => {
          this.running = null;
        });
    });
  }

  async drain() {
    while (this.pending.length > 0) {
      const batch = this.pending.splice(0, this.batch);
      try {
        await this.scan(batch);
      } catch (err) {
        for (const r of batch) if (!r.done) r.reject(err);
      }
    }
  }

  async scan(batch) {
    const { client } = this;
    const found = await Promise.all(
      batch.map((r) =>
        Promise.all([
          client.getDel(this.sessionKeyPrefix + r.pid),
          client.xRange(this.streamName, r.offset, r.offset, { COUNT: 1 }),
        ])
      )
    );
    const live = [];
    const byRoom = new Map();
    let start = null;
    for (const [i, r] of batch.entries()) {
      const [raw, at] = found[i];
      if (!raw || at.length === 0) {
        r.done = true;
        r.reject(new Error('session or offset not found'));
        continue;
      }
      r.session = decode(Buffer.from(raw, 'base64'));
      r.session.missedPackets = [];
      r.from = parseId(r.offset);
      if (!start || after(start, r.from)) start = r.from;
      live.push(r);
      for (const room of r.session.rooms) {
        if (!byRoom.has(room)) byRoom.set(room, []);
        byRoom.get(room).push(r);
      }
    }
    if (live.length === 0) return;
    this.stats.scans++;
    let cursor = `${start[0]}-${start[1]}`;
    for (let pages = 0; ; pages++) {
      if (pages >= this.maxPages) throw new Error('the stream grows faster than it is read');
      const entries = await client.xRange(this.streamName, `(${cursor}`, '+', { COUNT: this.page });
      this.stats.pages++;
      this.stats.entries += entries.length;
      for (const entry of entries) this.offer(entry, byRoom, live);
      if (entries.length < this.page) break;
      cursor = entries[entries.length - 1].id;
      // Others' work goes on between pages.
      await new Promise((resolve) => setImmediate(resolve));
    }
    for (const r of live) {
      r.done = true;
      r.resolve(r.session);
    }
  }

  // Hands an entry to the sessions it was meant for.
  offer(entry, byRoom, live) {
    const { message } = entry;
    if (message.type !== '3') return;
    const rooms = roomsOf(message.data);
    let candidates;
    if (rooms === null || rooms.length === 0) {
      candidates = live;
    } else {
      candidates = new Set();
      for (const room of rooms) for (const r of byRoom.get(room) || []) candidates.add(r);
      if (candidates.size === 0) return;
    }
    const id = parseId(entry.id);
    let decoded = null;
    for (const r of candidates) {
      if (r.adapter.nsp.name !== message.nsp || !after(id, r.from)) continue;
      if (!decoded) {
        try {
          decoded = r.adapter.constructor.decode(message).data;
        } catch {
          return;
        }
        this.stats.decoded++;
      }
      const { packet, opts } = decoded;
      const sessionRooms = r.session.rooms;
      const included = opts.rooms.length === 0 || sessionRooms.some((room) => opts.rooms.includes(room));
      if (included && sessionRooms.every((room) => !opts.except.includes(room))) {
        r.session.missedPackets.push([...packet.data, entry.id]);
      }
    }
  }
}

module.exports = { PacedRecovery, Outbox, parseId, after };

// The stock adapter leaves some of its Redis calls' promises unawaited (the
// session it stores at a drop, its pub/sub requests): one that fails while
// Redis is away would end the process. Through this view of the client they
// count as handled; the adapter sees the failure where it waits for it.
function handledClient(client) {
  const guarded = new Set(['set', 'SET', 'publish', 'PUBLISH', 'sPublish', 'SPUBLISH']);
  return new Proxy(client, {
    get(target, prop) {
      const value = Reflect.get(target, prop, target);
      if (typeof value !== 'function') return value;
      if (!guarded.has(prop)) return value.bind(target);
      return (...args) => {
        const promise = value.apply(target, args);
        if (promise && typeof promise.catch === 'function') promise.catch(() => {});
        return promise;
      };
    },
  });
}

module.exports.handledClient = handledClient;
