'use strict';
// Budgets over time per key (an id, an address): at most `limit` units in
// each window of `windowMs`, counted from the first unit of the window. Kept
// in memory for one process, or in Redis for the processes that share it.
// Used where a client could otherwise farm results or fill the store: new
// ids, feedback, reports, scores.

// The budgets the services spend, by name: [limit, window].
const HOUR = 60 * 60 * 1000;
const BUDGETS = {
  newIdPerAddress: [30, HOUR],
  feedbackPerId: [20, HOUR],
  feedbackPerAddress: [60, HOUR],
  reportPerId: [600, HOUR],
  reportPerAddress: [3000, HOUR],
  scorePerId: [3000, HOUR], // building score points
};

// One process's counters. A bounded map: past `maxKeys` the oldest windows
// are forgotten first.
class MemoryCounters {
  constructor({ now = () => Date.now(), maxKeys = 100000 } = {}) {
    this.now = now;
    this.maxKeys = maxKeys;
    this.windows = new Map(); // key -> {start, used, windowMs}
  }

  async take(key, amount, limit, windowMs) {
    const at = this.now();
    let w = this.windows.get(key);
    if (w && at - w.start >= w.windowMs) {
      this.windows.delete(key);
      w = undefined;
    }
    if (!w) {
      if (this.windows.size >= this.maxKeys) this.forget(at);
      w = { start: at, used: 0, windowMs };
      this.windows.set(key, w);
    }
    if (w.used + amount > limit) return false;
    w.used += amount;
    return true;
  }

  forget(at) {
    for (const [key, w] of this.windows) if (at - w.start >= w.windowMs) this.windows.delete(key);
    for (const key of this.windows.keys()) {
      if (this.windows.size < this.maxKeys) break;
      this.windows.delete(key);
    }
  }

  async close() {}
}

// Counters in Redis, one key per budget and key, expiring with its window.
const TAKE = `
local k, amount, limit, ttl = ARGV[1], tonumber(ARGV[2]), tonumber(ARGV[3]), tonumber(ARGV[4])
local used = tonumber(redis.call('GET', k) or '0')
if used + amount > limit then return 0 end
if redis.call('INCRBY', k, amount) == amount then redis.call('PEXPIRE', k, ttl) end
return 1
`;

class RedisCounters {
  constructor(client) {
    this.client = client;
  }

  async take(key, amount, limit, windowMs) {
    const reply = await this.client.sendCommand([
      'EVAL',
      TAKE,
      '0',
      `kestrune:rate:${key}`,
      String(amount),
      String(limit),
      String(windowMs),
    ]);
    return Number(reply) === 1;
  }

  async close() {}
}

// The named budgets over one set of counters; `overrides` replaces some
// [limit, window] pairs (the tests shorten them).
class Budgets {
  constructor(counters, overrides = {}) {
    this.counters = counters;
    this.budgets = { ...BUDGETS, ...overrides };
  }

  // Spends `amount` of each named budget for its key, in turn: answers the
  // name of the first one without enough left (the request is refused), or
  // null.
  async spend(entries, amount = 1) {
    for (const [name, key] of entries) {
      const [limit, windowMs] = this.budgets[name];
      if (!(await this.counters.take(`${name}:${key}`, amount, limit, windowMs))) return name;
    }
    return null;
  }
}

// The address a request came from. Behind a trusted proxy (its address
// listed in `trusted`), the last address that proxy appended to
// X-Forwarded-For; otherwise the peer itself.
function clientAddress(peer, forwardedFor, trusted = []) {
  const address = String(peer || '').replace(/^::ffff:/, '');
  if (!trusted.includes(address) || typeof forwardedFor !== 'string') return address;
  const hops = forwardedFor
    .split(',')
    .map((h) => h.trim())
    .filter(Boolean);
  return hops.length > 0 ? hops[hops.length - 1].replace(/^::ffff:/, '') : address;
}

module.exports = { MemoryCounters, RedisCounters, Budgets, BUDGETS, clientAddress };
