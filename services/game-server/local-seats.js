'use strict';
// What a process knows of its own sockets' matches and waits, so that it can
// give Redis back the lobby's state should Redis lose it (restarted empty) or
// take the process for dead (frozen or cut off). Learned as sockets join a
// match room, kept in the socket's data (it travels with a recovered session).

const MATCH_PREFIX = 'match:';

class LocalSeats {
  // describe(id): {id, kind, users} of a running match, or null.
  constructor(io, describe, { waitTimeoutMs }) {
    this.nsp = io.of('/');
    this.describe = describe;
    this.waitTimeoutMs = waitTimeoutMs;
    const { adapter } = this.nsp;
    adapter.on('join-room', (room, sid) => {
      if (room.startsWith(MATCH_PREFIX)) this.learn(sid, room.slice(MATCH_PREFIX.length));
    });
    adapter.on('leave-room', (room, sid) => {
      const socket = this.nsp.sockets.get(sid);
      // A socket that disconnects leaves its rooms but keeps its seat.
      if (!socket || socket.data.leaving || socket.data.match?.id !== room.slice(MATCH_PREFIX.length)) return;
      socket.data.match = null;
    });
    io.on('connection', (socket) =>
      socket.on('disconnecting', () => {
        socket.data.leaving = true;
      })
    );
  }

  async learn(sid, id) {
    const socket = this.nsp.sockets.get(sid);
    if (!socket) return;
    socket.data.wait = null;
    if (socket.data.match?.id === id) return;
    const match = await this.describe(id).catch(() => null);
    if (match && socket.rooms.has(MATCH_PREFIX + id)) socket.data.match = match;
  }

  // A socket's search that found no partner yet.
  waiting(socket, kind, limit) {
    socket.data.wait = { kind, limit, since: Date.now() };
  }

  // The process's sockets, for the lobby's reassert.
  items() {
    const now = Date.now();
    const out = [];
    for (const socket of this.nsp.sockets.values()) {
      const { userId, match, wait } = socket.data;
      if (typeof userId !== 'string' || socket.data.leaving) continue;
      const w = wait && now - wait.since < this.waitTimeoutMs ? { kind: wait.kind, limit: wait.limit } : null;
      out.push({ sid: socket.id, u: userId, m: match || null, w });
    }
    return out;
  }
}

module.exports = { LocalSeats };
