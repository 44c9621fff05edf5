'use strict';
// The game server: identity, pairing, relay of match records, leaderboards and
// feedback over socket.io. Every device is the authority over its own base;
// the server decides nothing of a battle, it only pairs, relays and counts.

const http = require('node:http');
const crypto = require('node:crypto');
const { Server } = require('socket.io');
const { Store, checkName, FEEDBACK_MAX } = require('../lib/store');
const { TokenBucket } = require('../lib/limits');
const { makeParser, RawJson, PACKET_SIZE } = require('./parser');

// What one player sends and the name under which the opponent receives it.
const RELAYED = {
  sendAllData: 'getAllData',
  sendBuilding: 'getBuilding',
  sendWarrior: 'getWarrior',
  sWP: 'gSWP',
  buildDestoroy: 'getBuildDestoroy',
  warriorDestoroy: 'getWarriorDestoroy',
};
const SEARCHES = { sessionBattleSearsh: 'session', setReady: 'match' };
const SCORE_BOARDS = new Set(['session', 'match', 'score']);
const MAX_BUILDING_SCORE = 100;
const MAX_BUILDING_LIMIT = 100000;

const DEFAULTS = {
  port: 47710,
  host: '127.0.0.1',
  recoveryMs: 2 * 60 * 1000, // connection state recovery window
  graceMs: undefined, // a dropped player keeps the pair this long; default recoveryMs + 5 s
  waitTimeoutMs: 2 * 60 * 1000, // a waiting player gives up after this long
  widenStepMs: 10 * 1000, // every step of waiting widens the accepted building-limit gap by 1
  maxMessageBytes: 1000000,
  eventsPerSecond: 100,
  eventBurst: 300,
  bytesPerSecond: 1000000,
  byteBurst: 4000000,
};

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// A relayed batch is an object of record lists; a single record is an object.
function relayable(event, value) {
  if (!isPlainObject(value)) return false;
  if (event !== 'sendAllData') return true;
  return Object.values(value).every(Array.isArray);
}

class GameServer {
  constructor(options) {
    this.options = { ...DEFAULTS, ...options };
    if (this.options.graceMs === undefined) this.options.graceMs = this.options.recoveryMs + 5000;
    this.store = this.options.store || new Store(this.options.db);
    this.ownsStore = !this.options.store;
    this.queue = []; // waiting players: {userId, sid, kind, limit, since}
    this.seats = new Map(); // socket id -> {match, seat}
    this.matchOfUser = new Map(); // user id -> match
  }

  async listen() {
    const { port, host } = this.options;
    this.http = http.createServer((req, res) => {
      res.writeHead(404, { 'content-type': 'text/plain' });
      res.end('not found\n');
    });
    this.io = new Server(this.http, {
      parser: makeParser(Object.keys(RELAYED)),
      maxHttpBufferSize: this.options.maxMessageBytes,
      connectionStateRecovery: { maxDisconnectionDuration: this.options.recoveryMs, skipMiddlewares: true },
    });
    this.io.on('connection', (socket) => this.onConnection(socket));
    await new Promise((resolve, reject) => {
      this.http.once('error', reject);
      this.http.listen(port, host, () => {
        this.http.off('error', reject);
        resolve();
      });
    });
    const step = Math.max(50, Math.min(1000, Math.floor(this.options.widenStepMs / 2)));
    this.sweepTimer = setInterval(() => this.guard(() => this.sweepQueue()), step);
    this.sweepTimer.unref();
    this.port = this.http.address().port;
    this.host = host;
    return this;
  }

  async close() {
    clearInterval(this.sweepTimer);
    for (const { match } of this.seats.values()) this.clearGrace(match);
    this.closing = true;
    await new Promise((resolve) => this.io.close(() => resolve()));
    if (this.ownsStore) this.store.close();
  }

  // A store or handler failure is logged and costs that one message only.
  guard(work) {
    try {
      work();
    } catch (err) {
      process.stderr.write(`game-server: ${err.stack || err}\n`);
    }
  }

  onConnection(socket) {
    const events = new TokenBucket(this.options.eventBurst, this.options.eventsPerSecond);
    const bytes = new TokenBucket(this.options.byteBurst, this.options.bytesPerSecond);
    socket.use((packet, next) => {
      if (events.take(1) && bytes.take(packet[PACKET_SIZE] || 0)) next();
    });
    const on = (event, handler) => socket.on(event, (...args) => {
      if (typeof socket.data.userId !== 'string' && event !== 'start') return; // nothing before "start"
      this.guard(() => handler(...args));
    });

    on('start', (sentId) => this.onStart(socket, sentId));
    for (const [event, kind] of Object.entries(SEARCHES)) {
      on(event, (limit) => this.onSearch(socket, kind, limit));
    }
    for (const [event, outgoing] of Object.entries(RELAYED)) {
      on(event, (record) => this.relay(socket, event, outgoing, record));
    }
    on('setLogin', (payload) => this.onSetLogin(socket, payload));
    on('restart', () => this.store.recordRestart(socket.data.userId, 'game-server'));
    on('setTop', (payload) => this.onSetTop(socket, payload));
    on('getTop', (payload) => this.onGetTop(socket, payload));
    on('feedBack', (payload) => this.onFeedBack(socket, payload));
    on('getAnswer', () => socket.emit('answer', { answer: this.store.answers(socket.data.userId) }));
    socket.on('disconnect', (reason) => this.guard(() => this.onDisconnect(socket, reason)));

    if (socket.recovered) {
      const held = this.seats.get(socket.id);
      if (held) this.rejoin(held.match, held.seat, socket.id);
      for (const w of this.queue) if (w.sid === socket.id) w.away = false;
    }
    socket.emit('connection');
  }

  onStart(socket, sentId) {
    const bound = socket.data.userId;
    if (typeof bound === 'string') {
      // Identity stays with the socket it was first bound to.
      const player = this.store.player(bound);
      const answer = { id: bound, name: player ? player.name : '' };
      if (sentId === bound) answer.check = true;
      socket.emit('start', answer);
      return;
    }
    const player = this.store.identify(sentId);
    socket.data.userId = player.id;
    const answer = { id: player.id, name: player.name };
    if (player.kept) answer.check = true;
    socket.emit('start', answer);
    // A player who dropped out of a match and came back on a new connection
    // gets the seat back while it is held.
    const match = this.matchOfUser.get(player.id);
    if (match) {
      const seat = match.seats.find((s) => s.userId === player.id);
      if (seat && !seat.connected) this.rejoin(match, seat, socket.id);
    }
  }

  onSearch(socket, kind, limit) {
    if (typeof limit !== 'number' || !Number.isFinite(limit) || limit < 0 || limit > MAX_BUILDING_LIMIT) return;
    const userId = socket.data.userId;
    // The client asks only when its last match is over for it.
    const current = this.matchOfUser.get(userId);
    if (current) this.endMatch(current, current.seats.find((s) => s.userId === userId));
    this.queue = this.queue.filter((w) => w.userId !== userId);
    const entry = { userId, sid: socket.id, kind, limit, since: Date.now() };
    const partner = this.bestPartner(entry, this.queue, entry.since);
    if (partner) {
      this.queue.splice(this.queue.indexOf(partner), 1);
      this.startMatch(partner, entry);
    } else {
      this.queue.push(entry);
    }
  }

  // How far apart two building limits may be for a player who has waited
  // since `since`: equal at first, one more for every step of waiting.
  tolerance(entry, now) {
    return Math.floor((now - entry.since) / this.options.widenStepMs);
  }

  bestPartner(entry, candidates, now) {
    let best = null;
    let bestGap = Infinity;
    for (const other of candidates) {
      if (other === entry || other.away || other.kind !== entry.kind || other.userId === entry.userId) continue;
      const gap = Math.abs(other.limit - entry.limit);
      if (gap > Math.max(this.tolerance(entry, now), this.tolerance(other, now))) continue;
      if (gap < bestGap) {
        best = other;
        bestGap = gap;
      }
    }
    return best;
  }

  sweepQueue() {
    if (this.queue.length === 0) return;
    const now = Date.now();
    this.queue = this.queue.filter((w) => now - w.since < this.options.waitTimeoutMs);
    for (let i = 0; i < this.queue.length; i++) {
      const entry = this.queue[i];
      if (entry.away) continue;
      const partner = this.bestPartner(entry, this.queue, now);
      if (!partner) continue;
      this.queue = this.queue.filter((w) => w !== entry && w !== partner);
      this.startMatch(entry, partner);
      i = -1;
    }
  }

  // `first` waited longer; its base is the one mirrored to the far side.
  startMatch(first, second) {
    const match = {
      id: crypto.randomBytes(16).toString('hex'),
      kind: first.kind,
      seats: [first, second].map(({ userId, sid }) => ({ userId, sid, connected: true, graceTimer: null })),
      ended: false,
    };
    try {
      this.store.recordMatch(match.id, match.kind, first.userId, second.userId);
    } catch (err) {
      this.queue.push(first, second); // both keep waiting; the sweep tries again
      throw err;
    }
    for (const seat of match.seats) {
      this.seats.set(seat.sid, { match, seat });
      this.matchOfUser.set(seat.userId, match);
    }
    this.io.to(first.sid).emit('twoPosition');
    for (const seat of match.seats) this.io.to(seat.sid).emit('startMatch');
  }

  relay(socket, event, outgoing, record) {
    const held = this.seats.get(socket.id);
    if (!held || !(record instanceof RawJson) || !relayable(event, record.value)) return;
    const opponent = held.match.seats.find((s) => s !== held.seat);
    // Sent to the opponent's room: if it is away, the packet waits for its
    // recovered connection.
    this.io.to(opponent.sid).emit(outgoing, new RawJson(`{"data":${record.text}}`));
  }

  rejoin(match, seat, sid) {
    if (seat.graceTimer) clearTimeout(seat.graceTimer);
    seat.graceTimer = null;
    seat.connected = true;
    if (seat.sid !== sid) {
      this.seats.delete(seat.sid);
      seat.sid = sid;
      this.seats.set(sid, { match, seat });
    }
  }

  onDisconnect(socket, reason) {
    const onPurpose = reason === 'client namespace disconnect' || reason === 'server namespace disconnect';
    // A waiting player whose link dropped keeps its place, set aside until
    // the connection recovers; one who left is removed.
    if (onPurpose) this.queue = this.queue.filter((w) => w.sid !== socket.id);
    else for (const w of this.queue) if (w.sid === socket.id) w.away = true;
    const held = this.seats.get(socket.id);
    if (!held || this.closing) return;
    const { match, seat } = held;
    if (onPurpose) {
      this.endMatch(match, seat); // left on purpose
      return;
    }
    seat.connected = false;
    seat.graceTimer = setTimeout(() => this.guard(() => this.endMatch(match, seat)), this.options.graceMs);
    seat.graceTimer.unref();
  }

  clearGrace(match) {
    for (const seat of match.seats) {
      if (seat.graceTimer) clearTimeout(seat.graceTimer);
      seat.graceTimer = null;
    }
  }

  // Ends a match; the players other than `leaver` are told "disconnect".
  endMatch(match, leaver) {
    if (match.ended) return;
    match.ended = true;
    this.clearGrace(match);
    for (const seat of match.seats) {
      if (this.seats.get(seat.sid)?.match === match) this.seats.delete(seat.sid);
      if (this.matchOfUser.get(seat.userId) === match) this.matchOfUser.delete(seat.userId);
    }
    for (const seat of match.seats) {
      if (seat !== leaver) this.sendDisconnect(seat.sid);
    }
    this.store.endMatch(match.id);
  }

  // socket.io keeps "disconnect" for itself, so the packet is written through
  // the adapter, which also stores it for a connection that recovers.
  sendDisconnect(sid) {
    this.io.of('/').adapter.broadcast(
      { type: 2, data: ['disconnect'], nsp: '/' },
      { rooms: new Set([sid]), except: new Set() },
    );
  }

  onSetLogin(socket, payload) {
    if (!isPlainObject(payload)) return;
    const checked = checkName(payload.name);
    if (checked.name) this.store.setName(socket.data.userId, checked.name);
  }

  onSetTop(socket, payload) {
    if (!isPlainObject(payload) || typeof payload.type !== 'string') return;
    const userId = socket.data.userId;
    if (payload.type === 'score') {
      const score = typeof payload.score === 'string' || typeof payload.score === 'number'
        ? Number(String(payload.score).replace(',', '.')) : NaN;
      if (Number.isFinite(score) && score > 0 && score <= MAX_BUILDING_SCORE) {
        this.store.addScore(userId, 'score', Math.round(score));
      }
    } else if (payload.type === 'session' || payload.type === 'match') {
      this.store.claimWin(userId, payload.type);
    }
  }

  onGetTop(socket, payload) {
    const type = isPlainObject(payload) ? payload.type : undefined;
    const board = SCORE_BOARDS.has(type) ? type : 'score';
    socket.emit('topList', this.store.top(board, socket.data.userId));
  }

  onFeedBack(socket, payload) {
    if (!isPlainObject(payload) || typeof payload.msg !== 'string') return;
    const msg = payload.msg.trim();
    if (msg.length === 0 || payload.msg.length > FEEDBACK_MAX) return;
    const userId = socket.data.userId;
    const checked = checkName(payload.name);
    const name = checked.name || this.store.player(userId)?.name || '';
    this.store.addFeedback(userId, name, payload.msg);
  }
}

async function startGameServer(options = {}) {
  const server = new GameServer(options);
  return server.listen();
}

module.exports = { startGameServer, GameServer, RELAYED };

if (require.main === module) {
  const { runMain } = require('../lib/cli');
  runMain(startGameServer, { defaultPort: DEFAULTS.port, portEnv: 'KESTRUNE_GAME_PORT' });
}
