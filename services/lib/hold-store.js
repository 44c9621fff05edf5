'use strict';
// The writes a player must never wait for: a new player's row, a returning
// player's "seen" time, a paired match and its end. When the store refuses
// them (a full disk, a database that does not answer) the player still gets
// the id, the pair or the seat: the row is written later, retried in order
// every `retryMs` while at most `maxPending` wait. An id given but not yet
// written counts as known. Every other call goes to the store as it stands.

const { isWellFormedId, newId } = require('./store-common');

class HoldingStore {
  constructor(store, { retryMs = 2000, maxPending = 10000 } = {}) {
    this.store = store;
    this.options = { retryMs, maxPending };
    this.pending = []; // {what, write}, in the order they were asked for
    this.unwritten = new Set(); // ids given whose row is still in `pending`
    this.timer = setInterval(() => this.drain(), retryMs);
    this.timer.unref();
    return new Proxy(this, {
      get(target, name, receiver) {
        if (name in target) return Reflect.get(target, name, receiver);
        const value = store[name];
        return typeof value === 'function' ? value.bind(store) : value;
      },
    });
  }

  // Done now when nothing waits; otherwise (or when it fails) after what
  // waits, so that a match's end never lands before the match.
  async write(what, write, done = () => {}) {
    if (this.pending.length === 0) {
      try {
        await write();
        done();
        return;
      } catch (err) {
        process.stderr.write(`store: ${what} kept to write later: ${err.message}\n`);
      }
    }
    if (this.pending.length >= this.options.maxPending) {
      const lost = this.pending.shift();
      process.stderr.write(`store: too many writes waiting; ${lost.what} is lost\n`);
      lost.done();
    }
    this.pending.push({ what, write, done });
  }

  async drain() {
    if (this.draining) return;
    this.draining = true;
    try {
      while (this.pending.length > 0) {
        const head = this.pending[0];
        try {
          await head.write();
        } catch {
          return; // still refused: the next round tries again
        }
        if (this.pending[0] === head) this.pending.shift();
        head.done();
      }
    } finally {
      this.draining = false;
    }
  }

  async identify(sentId) {
    if (isWellFormedId(sentId)) {
      if (this.unwritten.has(sentId)) return { id: sentId, name: '', kept: true };
      const known = await this.store.player(sentId);
      if (known) {
        // Only when nothing waits: a "seen" time is not worth a retry.
        if (this.pending.length === 0) this.store.touchPlayer(sentId).catch(() => {});
        return { id: known.id, name: known.name, kept: true };
      }
    }
    const id = newId();
    this.unwritten.add(id);
    await this.write(
      `player ${id}`,
      () => this.store.addPlayer(id),
      () => this.unwritten.delete(id)
    );
    return { id, name: '', kept: false };
  }

  async knows(id) {
    return this.unwritten.has(id) || this.store.knows(id);
  }

  recordMatch(id, kind, playerA, playerB) {
    return this.write(`match ${id}`, () => this.store.recordMatch(id, kind, playerA, playerB));
  }

  endMatch(id) {
    return this.write(`end of match ${id}`, () => this.store.endMatch(id));
  }

  async close() {
    clearInterval(this.timer);
    await this.drain();
    if (this.pending.length > 0) process.stderr.write(`store: ${this.pending.length} writes not done at close\n`);
    await this.store.close();
  }
}

module.exports = { HoldingStore };
