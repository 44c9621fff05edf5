'use strict';
// The game server: identity, pairing and relay of match records over
// socket.io; leaderboards and feedback are reports.js's. Every device is the
// authority over its own base; the server decides nothing of a battle, it
// only pairs, relays and counts.

const http = require('node:http');
const { Server } = require('socket.io');
const { openStore } = require('../lib/store');
const { TokenBucket } = require('../lib/limits');
const { makeParser, RawJson, rawJson, PACKET_SIZE } = require('./parser');
const { MemoryLobby } = require('./lobby');
const { buildingChanges, endReason, RefusalLog } = require('./results');
const { MemoryCounters, RedisCounters, Budgets, clientAddress } = require('../lib/rate');
const { answer: reply, watchOutbound, boundedRecovery } = require('./outbound');
const { Reports, isPlainObject } = require('./reports');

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
  // Wins credited at most this many times per player, and per pair of
  // players, in a window: two accounts of one person cannot farm the boards.
  winWindowMs: 60 * 60 * 1000,
  winsPerId: 20,
  winsPerPair: 4,
  budgets: {}, // replaces some of lib/rate.js's budgets: {name: [limit, windowMs]}
  trustedProxies: [], // addresses whose X-Forwarded-For names the client
  // With --redis only:
  redisDelivery: 'receiver', // 'receiver': each process its inbox, each socket its log; 'stream': one shared stream
  redisStreamMaxLen: 200000, // with 'stream': events kept in Redis for recovering connections, of all processes
  redisReadCount: 500, // events a process reads from Redis at a time
  processAliveMs: 10000, // a process silent this long is taken for dead: its players are dropped
  processHeartbeatMs: 2000,
  redisConnectTimeoutMs: 5000, // at start: an unreachable Redis ends the start after this long
  maxOutboundBytes: 8000000, // unsent bytes a socket may hold; past them its peer is taken for gone
  recoveryMaxBytes: 64000000, // packets kept in this process for recovering connections
};

// A match's players share a room; a socket id never holds a colon.
const matchRoom = (id) => `match:${id}`;
const isMatchRoom = (room) => room.startsWith('match:');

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
    this.ownsStore = !this.options.store;
    this.inflight = new Set();
  }

  // The waiting players and seats of the in-process lobby (without Redis).
  get queue() {
    return this.lobby.queue;
  }

  get seats() {
    return this.lobby.seats;
  }

  async listen() {
    const { port, host } = this.options;
    this.store = this.options.store || (await openStore(this.options));
    const lobbyOptions = {
      widenStepMs: this.options.widenStepMs,
      waitTimeoutMs: this.options.waitTimeoutMs,
      graceMs: this.options.graceMs,
    };
    let adapter;
    if (this.options.redis) {
      const { connectRedis, RedisLobby } = require('./redis-lobby');
      await require('../lib/reach').reachRedis(
        this.options.redis,
        this.options.redisPassword,
        this.options.redisConnectTimeoutMs
      );
      this.redis = await connectRedis(this.options.redis, this.options.redisPassword);
      const wired = require('./redis-adapter').redisAdapter(this.redis, this.options);
      adapter = wired.adapter;
      this.delivery = wired.delivery;
      this.lobby = await RedisLobby.open(this.redis, {
        ...lobbyOptions,
        aliveMs: this.options.processAliveMs,
        heartbeatMs: this.options.processHeartbeatMs,
        held: () => (this.localSeats ? this.localSeats.items() : []),
      });
      if (this.delivery) this.delivery.beforeResume = () => this.lobby.heartbeat();
    } else {
      this.lobby = new MemoryLobby(lobbyOptions);
      // A lone process kept its matches in memory: those the store shows
      // running died with the last run of it.
      const ended = await this.store.endOpenMatches('restart');
      if (ended > 0) process.stderr.write(`game-server: ${ended} matches of the last run ended\n`);
    }
    this.budgets = new Budgets(this.redis ? new RedisCounters(this.redis) : new MemoryCounters(), this.options.budgets);
    this.refusals = new RefusalLog();
    this.reports = new Reports(this.store, this.budgets, this.refusals);
    this.http = http.createServer((req, res) => {
      // The front's health check (deploy/haproxy.cfg): this process takes connections.
      if (req.method === 'GET' && req.url === '/health') {
        res.writeHead(this.closing ? 503 : 200, { 'content-type': 'text/plain' });
        res.end(this.closing ? 'closing\n' : 'ok\n');
        return;
      }
      res.writeHead(404, { 'content-type': 'text/plain' });
      res.end('not found\n');
    });
    this.io = new Server(this.http, {
      parser: makeParser(Object.keys(RELAYED)),
      maxHttpBufferSize: this.options.maxMessageBytes,
      connectionStateRecovery: { maxDisconnectionDuration: this.options.recoveryMs, skipMiddlewares: true },
      ...(adapter
        ? { adapter, transports: ['websocket'] }
        : { adapter: boundedRecovery({ maxBytes: this.options.recoveryMaxBytes, windowMs: this.options.recoveryMs }) }),
    });
    if (this.redis) {
      const { LocalSeats } = require('./local-seats');
      this.localSeats = new LocalSeats(this.io, (id) => this.lobby.describe(id), lobbyOptions);
    }
    this.io.on('connection', (socket) => this.onConnection(socket));
    await new Promise((resolve, reject) => {
      this.http.once('error', reject);
      this.http.listen(port, host, () => {
        this.http.off('error', reject);
        resolve();
      });
    });
    const step = Math.max(50, Math.min(1000, Math.floor(this.options.widenStepMs / 2)));
    this.sweepTimer = setInterval(() => this.track(this.guard(() => this.sweep())), step);
    this.sweepTimer.unref();
    this.port = this.http.address().port;
    this.host = host;
    return this;
  }

  async close() {
    clearInterval(this.sweepTimer);
    this.closing = true;
    await new Promise((resolve) => this.io.close(() => resolve()));
    await Promise.all(this.inflight);
    await this.lobby.close();
    if (this.delivery) await this.delivery.close();
    if (this.redis) await this.redis.close().catch(() => {});
    if (this.ownsStore) await this.store.close();
  }

  // A store or handler failure is logged and costs that one message only.
  async guard(work) {
    try {
      await work();
    } catch (err) {
      process.stderr.write(`game-server: ${err.stack || err}\n`);
    }
  }

  track(promise) {
    this.inflight.add(promise);
    promise.finally(() => this.inflight.delete(promise));
    return promise;
  }

  onConnection(socket) {
    // The buckets' levels live in the socket's data, which travels with a
    // recovered session to whichever process takes it up.
    if (socket.data.address === undefined) {
      const { address, headers } = socket.handshake;
      socket.data.address = clientAddress(address, headers['x-forwarded-for'], this.options.trustedProxies);
    }
    const limits = socket.data.limits || (socket.data.limits = {});
    const events = new TokenBucket(this.options.eventBurst, this.options.eventsPerSecond, Date.now, limits.events);
    const bytes = new TokenBucket(this.options.byteBurst, this.options.bytesPerSecond, Date.now, limits.bytes);
    limits.events = events.state;
    limits.bytes = bytes.state;
    watchOutbound(socket, this.options.maxOutboundBytes);
    socket.use((packet, next) => {
      if (events.take(1) && bytes.take(packet[PACKET_SIZE] || 0)) next();
    });
    // One socket's events are handled one after the other, in the order sent.
    let chain = Promise.resolve();
    let ordered = 0; // events in the chain that a relay may not overtake
    const serial = (work, keepsOrder = false) => {
      if (keepsOrder) ordered += 1;
      chain = this.track(
        chain.then(async () => {
          try {
            if (!this.closing) await this.guard(work);
          } finally {
            if (keepsOrder) ordered -= 1;
          }
        })
      );
    };
    // Nothing before "start": asked in turn, after the "start" sent earlier has bound the
    // socket, so that an event sent right behind "start" is not lost to the wait on the store.
    const on = (event, handler, keepsOrder = false) =>
      socket.on(event, (...args) => {
        serial(
          () => (typeof socket.data.userId === 'string' || event === 'start' ? handler(...args) : undefined),
          keepsOrder
        );
      });

    on('start', (sentId) => this.onStart(socket, sentId), true);
    for (const [event, kind] of Object.entries(SEARCHES)) {
      on(event, (limit) => this.onSearch(socket, kind, limit), true);
    }
    // A relay waits for no store call: it goes at once unless the socket is
    // not bound yet or a change of its match is still in the chain.
    for (const [event, outgoing] of Object.entries(RELAYED)) {
      socket.on(event, (record) => {
        if (ordered > 0 || typeof socket.data.userId !== 'string') {
          serial(
            () => (typeof socket.data.userId === 'string' ? this.relay(socket, event, outgoing, record) : undefined),
            true
          );
        } else if (!this.closing) {
          this.track(this.guard(() => this.relay(socket, event, outgoing, record)));
        }
      });
    }
    on('setLogin', (payload) => this.reports.onSetLogin(socket, payload));
    on('restart', () => this.reports.onRestart(socket));
    on('setTop', (payload) => this.reports.onSetTop(socket, payload));
    on('getTop', (payload) => this.reports.onGetTop(socket, payload));
    on('feedBack', (payload) => this.reports.onFeedBack(socket, payload));
    on('getAnswer', () => this.reports.onGetAnswer(socket));
    socket.on('disconnect', (reason) => serial(() => this.onDisconnect(socket, reason), true));

    if (socket.recovered) serial(() => this.onRecovered(socket));
    socket.emit('connection'); // kept: it gives the client its first offset to recover from
  }

  // A recovered socket keeps the match rooms it holds a seat in, and only those.
  async onRecovered(socket) {
    const matchId = await this.lobby.recovered(socket.id, socket.data.userId);
    const keep = matchId ? matchRoom(matchId) : null;
    for (const room of socket.rooms) if (isMatchRoom(room) && room !== keep) socket.leave(room);
    if (keep) socket.join(keep);
  }

  async onStart(socket, sentId) {
    const bound = socket.data.userId;
    if (typeof bound === 'string') {
      // Identity stays with the socket it was first bound to.
      const player = await this.store.player(bound);
      const answer = { id: bound, name: player ? player.name : '' };
      if (sentId === bound) answer.check = true;
      reply(socket, 'start', answer);
      await this.tellMatchEnded(socket);
      return;
    }
    if (!(await this.store.knows(sentId)) && (await this.budgets.spend([['newIdPerAddress', socket.data.address]]))) {
      this.refusals.refuse('a new id', socket.data.address, 'too many new ids from this address');
      return;
    }
    const player = await this.store.identify(sentId);
    socket.data.userId = player.id;
    const answer = { id: player.id, name: player.name };
    if (player.kept) answer.check = true;
    reply(socket, 'start', answer);
    // A player who dropped out of a match and came back on a new connection
    // gets the seat back while it is held.
    const matchId = await this.lobby.claimSeat(player.id, socket.id, { isConnected: (sid) => this.isConnected(sid) });
    if (matchId) socket.join(matchRoom(matchId));
    else await this.tellMatchEnded(socket);
  }

  // Right behind the "start" answer, a player who is not seated in a running
  // match hears how its last one ended ("matchEnded"), so that a client still
  // in a match the server no longer runs goes home.
  async tellMatchEnded(socket) {
    for (const room of socket.rooms) if (isMatchRoom(room)) return;
    socket.emit('matchEnded', { reason: endReason(await this.store.latestMatch(socket.data.userId)) });
  }

  // Whether a socket is connected to any process. A process that does not
  // answer in time is taken to have lost it: it is most likely the one that
  // just died.
  async isConnected(sid) {
    try {
      return (await this.io.in(sid).timeout(3000).fetchSockets()).length > 0;
    } catch {
      return false;
    }
  }

  async onSearch(socket, kind, limit) {
    if (typeof limit !== 'number' || !Number.isFinite(limit) || limit < 0 || limit > MAX_BUILDING_LIMIT) return;
    const { ended, paired, seated } = await this.lobby.search({
      userId: socket.data.userId,
      sid: socket.id,
      kind,
      limit,
    });
    if (seated) this.refusals.refuse('a search', socket.data.userId, 'seated in a running match');
    else if (!paired && this.localSeats) this.localSeats.waiting(socket, kind, limit);
    if (ended) await this.finish(ended);
    if (paired) await this.begin(paired);
  }

  async sweep() {
    if (this.closing) return;
    const { paired, ended } = await this.lobby.sweep();
    for (const match of ended) await this.finish(match);
    for (const match of paired) await this.begin(match);
  }

  // `first` waited longer; its base is the one mirrored to the far side.
  async begin({ id, kind, first, second }) {
    try {
      await this.store.recordMatch(id, kind, first.userId, second.userId);
    } catch (err) {
      await this.lobby.abandon(id); // both keep waiting; the sweep tries again
      throw err;
    }
    const room = matchRoom(id);
    this.io.in([first.sid, second.sid]).socketsJoin(room);
    const names = await Promise.all([second, first].map((seat) => this.publicName(seat.userId)));
    this.io.to(first.sid).emit('twoPosition');
    // "opponent" is an addition: older clients have no handler for it and go on.
    [first, second].forEach((seat, i) => this.io.to(seat.sid).emit('opponent', { name: names[i] }));
    for (const seat of [first, second]) this.io.to(seat.sid).emit('startMatch');
  }

  // The name the leaderboards show for an id; a match never waits on it failing.
  async publicName(userId) {
    try {
      return (await this.store.player(userId))?.name || '';
    } catch {
      return '';
    }
  }

  // Ends a match: its room empties and the players other than the one who
  // left are told "disconnect"; the one who stayed wins, unless the match
  // was decided before.
  async finish({ id, notify, winner = null, unseated }) {
    const room = matchRoom(id);
    if (unseated) await this.sendDisconnect(room, unseated.except);
    this.io.in(room).socketsLeave(room);
    for (const sid of notify) this.sendDisconnect(sid);
    if (winner) await this.credit(id, winner);
    await this.store.endMatch(id, winner ? 'left' : null);
  }

  // Credits a win within the bounds of wins per player and per pair.
  async credit(id, winner) {
    const { winWindowMs: windowMs, winsPerId: perId, winsPerPair: perPair } = this.options;
    const { bounded } = await this.store.creditWin(id, winner, { windowMs, perId, perPair });
    if (bounded) this.refusals.refuse('a win', winner, 'over the bound of wins per player or pair');
  }

  async relay(socket, event, outgoing, record) {
    if (!(record instanceof RawJson) || !relayable(event, record.value)) return;
    let room = null;
    for (const r of socket.rooms) if (isMatchRoom(r)) room = r;
    if (!room) return;
    // Followed before it is relayed: an opponent's claim that this record
    // decided the match then finds the decision made. A lobby that cannot
    // follow it (Redis gone under the call) costs the decision, never the record.
    const changes = buildingChanges(event, record.value);
    const decided = changes ? await this.trackBuildings(room, socket, changes) : null;
    // Sent to the match's room but the sender: if the opponent is away, the
    // packet waits for its recovered connection.
    socket.to(room).emit(outgoing, rawJson(`{"data":${record.text}}`));
    if (decided) await this.credit(decided.id, decided.winner);
  }

  async trackBuildings(room, socket, changes) {
    try {
      return await this.lobby.track(room.slice('match:'.length), socket.data.userId, changes);
    } catch (err) {
      process.stderr.write(`game-server: buildings of ${room} not followed: ${err.message}\n`);
      return null;
    }
  }

  async onDisconnect(socket, reason) {
    const onPurpose = reason === 'client namespace disconnect' || reason === 'server namespace disconnect';
    const ended = await this.lobby.dropped(socket.id, {
      onPurpose,
      userId: socket.data.userId,
      match: socket.data.match,
    });
    if (ended) await this.finish(ended);
  }

  // socket.io keeps "disconnect" for itself, so the packet is written through
  // the adapter, which also stores it for a connection that recovers and,
  // over Redis, carries it to the process that holds the socket.
  sendDisconnect(sid, except = []) {
    return this.io
      .of('/')
      .adapter.broadcast(
        { type: 2, data: ['disconnect'], nsp: '/' },
        { rooms: new Set([sid]), except: new Set(except) }
      );
  }
}

async function startGameServer(options = {}) {
  const server = new GameServer(options);
  return server.listen();
}

module.exports = { startGameServer, GameServer, RELAYED };

if (require.main === module) {
  const { runMain } = require('../lib/cli');
  runMain(startGameServer, { defaultPort: DEFAULTS.port, portEnv: 'KESTRUNE_GAME_PORT', engines: ['pg', 'redis'] });
}
