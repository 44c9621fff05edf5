'use strict';
// What the server keeps for its sockets is bounded:
// - answers a client can ask for again ("start", "topList", "answer") go
//   straight to the socket, outside connection state recovery, so they are
//   neither stored for two minutes nor carried through the Redis stream;
// - a socket whose unsent outbound bytes pass a bound (a peer that does not
//   read) is closed as a dropped connection: its match keeps the seat for the
//   grace period and it may recover;
// - the in-process store of packets kept for recovering connections has a
//   ceiling in bytes: past it the oldest go, and a connection that dropped
//   before them comes back on a new session instead.

const { SessionAwareAdapter } = require('socket.io-adapter');

const EVENT = 2;
const RAW_KEY = '\u0000rawJson'; // the relay's pre-encoded JSON (parser.js)

// An answer to one socket, not kept for recovery. The game reads an event's
// last element as its offset only when it is a string; answers are objects,
// so they need none.
function answer(socket, event, ...args) {
  socket.packet({ type: EVENT, data: [event, ...args] });
}

// The size of a packet in the engine's write buffer: its encoded text.
function packetBytes(data) {
  if (typeof data === 'string') return data.length;
  if (data && typeof data.byteLength === 'number') return data.byteLength;
  return 0;
}

// Bytes the connection has accepted for its peer and not yet handed to the
// kernel: the engine's write buffer (tracked as packets come and go) and, on
// a WebSocket, what the socket itself still holds.
function watchOutbound(socket, maxBytes) {
  const conn = socket.conn;
  let queued = 0;
  let closed = false;
  const onPacket = (packet) => {
    queued += packetBytes(packet.data);
    const ws = conn.transport && conn.transport.socket;
    const buffered = ws && typeof ws.bufferedAmount === 'number' ? ws.bufferedAmount : 0;
    if (closed || queued + buffered <= maxBytes) return;
    closed = true;
    process.stderr.write(`game-server: closing ${socket.id}: ${queued + buffered} bytes unread by its peer\n`);
    // Discarding the buffer closes at once (a plain close waits for it to
    // drain, which a peer that does not read never lets happen).
    conn.close(true);
    if (ws && typeof ws.terminate === 'function') ws.terminate();
  };
  conn.on('packetCreate', onPacket);
  conn.on('flush', () => {
    queued = 0;
  });
}

function entryBytes(data) {
  let bytes = 0;
  for (const element of data) {
    if (typeof element === 'string') bytes += element.length;
    else if (element !== null && typeof element === 'object' && typeof element[RAW_KEY] === 'string')
      bytes += element[RAW_KEY].length;
    else bytes += (JSON.stringify(element) || '').length;
  }
  return bytes;
}

// socket.io's in-process session store with a ceiling in bytes on the packets
// it keeps, and expired packets pruned every second rather than every minute.
function boundedRecovery({ maxBytes, windowMs }) {
  return class BoundedSessionAdapter extends SessionAwareAdapter {
    constructor(nsp) {
      super(nsp);
      this.keptBytes = 0;
      this.keptCount = 0;
      this.pruneTimer = setInterval(() => this.prune(), Math.min(1000, windowMs));
      this.pruneTimer.unref();
    }

    broadcast(packet, opts) {
      if (this.packets.length !== this.keptCount) this.recount();
      super.broadcast(packet, opts);
      if (this.packets.length > this.keptCount) {
        const entry = this.packets[this.packets.length - 1];
        entry.bytes = entryBytes(entry.data);
        this.keptBytes += entry.bytes;
        this.keptCount += 1;
        if (this.keptBytes > maxBytes) this.trim(Math.floor(maxBytes * 0.9), 0);
      }
    }

    // The parent drops expired packets on a timer of its own; then the
    // totals are counted again.
    recount() {
      this.keptBytes = 0;
      for (const entry of this.packets) this.keptBytes += entry.bytes || 0;
      this.keptCount = this.packets.length;
    }

    prune() {
      if (this.packets.length !== this.keptCount) this.recount();
      this.trim(maxBytes, Date.now() - windowMs);
    }

    // Drops packets from the oldest until at most `bytes` are kept and none
    // was emitted before `since`.
    trim(bytes, since) {
      let drop = 0;
      let dropped = 0;
      while (drop < this.packets.length && (this.keptBytes - dropped > bytes || this.packets[drop].emittedAt < since)) {
        dropped += this.packets[drop].bytes || 0;
        drop++;
      }
      if (drop === 0) return;
      this.packets.splice(0, drop);
      this.keptBytes -= dropped;
      this.keptCount -= drop;
    }

    close() {
      clearInterval(this.pruneTimer);
      return super.close && super.close();
    }
  };
}

module.exports = { answer, watchOutbound, boundedRecovery };
