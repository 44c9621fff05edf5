'use strict';
// Delivery by receiver: a socket.io cluster adapter on Redis Streams in which
// an event goes only to the process that holds its receiver, and each socket
// has a resend log of its own, trimmed by time, from which it recovers on any
// process. socket.io's own Redis adapters cannot do this: the pub/sub one
// keeps nothing for recovery, and the Streams one writes every event to one
// stream that every process reads whole (so a process's work grows with the
// cluster's traffic, and the recovery window shrinks as it grows).
//
// Keys:
//   kestrune:inbox:NODE   stream: what other processes send this one
//   kestrune:log:SID      stream: every event sent to that socket, the last `logMs`,
//                         each with the process that sent it
//   kestrune:where:SID    the process that holds that socket
//   kestrune:nodes        sorted set: processes by their last heartbeat (Redis time)
//   sio:session:PID       a dropped socket's session, as socket.io keeps it
// An event to a match's room is routed by the lobby's seats (kestrune:match:ID);
// an event to a socket by where it is. Messages of other kinds (rooms joined
// and left, fetchSockets and their answers) go to every live process.
//
// The offset a client sees on every event is the event's id in its own
// socket's log, so "pid"/"offset" recovery reads that log and nothing else.

const { Adapter, ClusterAdapter, MessageType } = require('socket.io-adapter');
const { Outbox, parseId, after } = require('./recovery');

const OFFSET = /^[0-9]+-[0-9]+$/;
const P = 'kestrune:';
// A log's expiry runs this much past its time, so that a sender renews it only
// now and then (every half of this) and never before the log's time is up.
const EXPIRY_MARGIN_MS = 10000;

const COMMON = `
local P = 'kestrune:'
local function now_ms()
  local t = redis.call('TIME')
  return tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
end
`;

const SCRIPTS = {
  // ARGV: self, log time, inbox length, alive time, packet JSON, rooms JSON, except JSON,
  // kept (1, or 0 for a volatile packet, which no log keeps), then the sender's cached
  // route for a match room: the match, its one receiver, where that is ('' nowhere),
  // the log's trimming id, and 1 to renew the log's expiry.
  // Answers {the log id of the (last) receiver, '-' when not kept, or '' when there is
  // none; then the receiver and where it is when the route may be cached, else '', ''},
  // or {the id} alone when the cached route held.
  route: `
local self, log_ms, inbox_len, alive = ARGV[1], tonumber(ARGV[2]), ARGV[3], tonumber(ARGV[4])
local packet, kept = ARGV[5], ARGV[8] == '1'
-- The cached route holds while the receiver sits in the match (the lobby drops
-- sid:SID when its seat moves) and is where it was: two reads, no decoding.
local c_match, c_sid, c_node = ARGV[9], ARGV[10], ARGV[11]
if kept and c_sid and c_sid ~= '' and redis.call('GET', P .. 'sid:' .. c_sid) == c_match
    and (redis.call('GET', P .. 'where:' .. c_sid) or '') == c_node then
  local log = P .. 'log:' .. c_sid
  local id = redis.call('XADD', log, 'MINID', ARGV[12], '*', 'p', packet, 'n', self)
  if ARGV[13] == '1' then redis.call('PEXPIRE', log, log_ms + ${EXPIRY_MARGIN_MS}) end
  if c_node ~= '' and c_node ~= self then
    redis.call('XADD', P .. 'inbox:' .. c_node, 'MAXLEN', '~', inbox_len, '*', 's', c_sid, 'o', id, 'p', packet)
  end
  return {id}
end
local rooms, except = cjson.decode(ARGV[6]), cjson.decode(ARGV[7])
local now = now_ms()
local skip = {}
for _, r in ipairs(except) do skip[r] = true end
local receivers, seen = {}, {}
local function add(sid)
  if sid ~= '' and not skip[sid] and not seen[sid] then
    seen[sid] = true
    table.insert(receivers, sid)
  end
end
for _, room in ipairs(rooms) do
  if string.sub(room, 1, 6) == 'match:' then
    local raw = redis.call('GET', P .. room)
    if raw then
      for _, s in ipairs(cjson.decode(raw).seats) do add(s.sid) end
    end
  elseif not string.find(room, ':', 1, true) then
    add(room)
  end
end
local last, route = '', nil
for _, sid in ipairs(receivers) do
  if kept then
    local log = P .. 'log:' .. sid
    last = redis.call('XADD', log, 'MINID', tostring(now - log_ms), '*', 'p', packet, 'n', self)
    redis.call('PEXPIRE', log, log_ms + ${EXPIRY_MARGIN_MS})
  else
    last = '-'
  end
  local node = redis.call('GET', P .. 'where:' .. sid)
  -- A process long gone is out of the set: its inbox is not made anew.
  local live = node and node ~= self and redis.call('ZSCORE', P .. 'nodes', node)
  if live then
    redis.call('XADD', P .. 'inbox:' .. node, 'MAXLEN', '~', inbox_len, '*', 's', sid, 'o', last, 'p', packet)
  end
  -- One receiver in a match, nowhere, here or on a live process: the sender may cache it.
  if #receivers == 1 and #rooms == 1 and string.sub(rooms[1], 1, 6) == 'match:'
      and redis.call('GET', P .. 'sid:' .. sid) == string.sub(rooms[1], 7) and (not node or node == self or live) then
    route = {sid, node or ''}
  end
end
if route then return {last, route[1], route[2]} end
return {last, '', ''}
`,
  // ARGV: self, inbox length, alive time, message JSON. To every other live process.
  fanout: `
local self, inbox_len, alive = ARGV[1], ARGV[2], tonumber(ARGV[3])
local now = now_ms()
for _, node in ipairs(redis.call('ZRANGEBYSCORE', P .. 'nodes', now - 60 * alive, '+inf')) do
  if node ~= self then redis.call('XADD', P .. 'inbox:' .. node, 'MAXLEN', '~', inbox_len, '*', 'm', ARGV[4]) end
end
return ''
`,
  // ARGV: self, alive time. Answers whether the process was missing, and the live count.
  beat: `
local now = now_ms()
local alive = tonumber(ARGV[2])
-- A process silent this long is gone for good: its inbox with it.
for _, node in ipairs(redis.call('ZRANGEBYSCORE', P .. 'nodes', '-inf', now - 60 * alive)) do
  redis.call('DEL', P .. 'inbox:' .. node)
  redis.call('ZREM', P .. 'nodes', node)
end
local added = redis.call('ZADD', P .. 'nodes', now, ARGV[1])
return {added, redis.call('ZCOUNT', P .. 'nodes', now - alive, '+inf')}
`,
  // ARGV: self, sid. A socket gone from this process, unless another took it up since.
  gone: `
if redis.call('GET', P .. 'where:' .. ARGV[2]) == ARGV[1] then redis.call('DEL', P .. 'where:' .. ARGV[2]) end
return 1
`,
};

// The shared part of a process's adapters: the Redis clients, the scripts and
// the reading of the inbox.
class Delivery {
  constructor(
    client,
    {
      logMs = 125000,
      inboxMaxLen = 100000,
      aliveMs = 10000,
      heartbeatMs = 2000,
      readCount = 500,
      sessionMs = 120000,
    } = {}
  ) {
    this.client = client;
    this.options = { logMs, inboxMaxLen, aliveMs, heartbeatMs, readCount, sessionMs };
    this.adapters = new Map(); // namespace name -> adapter
    this.sha = {};
    this.liveCount = 1;
    this.stats = { read: 0, delivered: 0, cached: 0 }; // cached: records sent by a cached route
    this.redisMs = 0;
    this.redisMsAt = 0;
  }

  // The adapter factory for socket.io's `adapter` option. All namespaces of
  // the process share one node id, the first adapter's.
  factory() {
    const delivery = this;
    return function adapterOf(nsp) {
      const adapter = new ReceiverAdapter(nsp, delivery);
      if (!delivery.node) delivery.node = adapter.uid;
      adapter.uid = delivery.node;
      delivery.adapters.set(nsp.name, adapter);
      if (!delivery.started) delivery.start();
      return adapter;
    };
  }

  start() {
    this.started = true;
    this.closed = false;
    this.beatTimer = setInterval(() => this.beat().catch(() => {}), this.options.heartbeatMs);
    this.beatTimer.unref();
    // Where a socket is lasts ten sessions' time and is said again every session's time.
    this.placeTimer = setInterval(() => this.placeAll().catch(() => {}), this.options.sessionMs);
    this.placeTimer.unref();
    // Writes wait while Redis is away, and once it is back until this process
    // has said where its sockets are and `beforeResume` (the lobby's own
    // rebuild) is done: a write let through sooner could find no receiver.
    this.resumed = null;
    let resume = null;
    this.onDown = () => {
      if (!this.resumed)
        this.resumed = new Promise((resolve) => {
          resume = resolve;
        });
    };
    this.onReady = async () => {
      await this.beat().catch(() => {});
      if (this.beforeResume) await this.beforeResume().catch(() => {});
      this.resumed = null;
      if (resume) resume();
      resume = null;
    };
    this.client.on('error', this.onDown);
    this.client.on('end', this.onDown);
    this.client.on('ready', this.onReady);
    this.ready = this.beat().catch(() => {});
    this.reading = this.read().catch((err) => process.stderr.write(`game-server: inbox: ${err.message}\n`));
  }

  // Redis's clock, as the ids it gives tell it: a cached route trims its log by it.
  sawId(id) {
    if (typeof id !== 'string' || !OFFSET.test(id)) return;
    const ms = Number(id.slice(0, id.indexOf('-')));
    if (ms > this.redisMs) {
      this.redisMs = ms;
      this.redisMsAt = Date.now();
    }
  }

  trimId() {
    const since = Math.min(Math.max(0, Date.now() - this.redisMsAt), this.options.aliveMs);
    return String(Math.max(0, this.redisMs + since - this.options.logMs));
  }

  async run(name, args) {
    const argv = args.map(String);
    if (!this.sha[name]) this.sha[name] = await this.client.scriptLoad(COMMON + SCRIPTS[name]);
    try {
      return await this.client.sendCommand(['EVALSHA', this.sha[name], '0', ...argv]);
    } catch (err) {
      if (!String(err.message).startsWith('NOSCRIPT')) throw err;
      return this.client.sendCommand(['EVAL', COMMON + SCRIPTS[name], '0', ...argv]);
    }
  }

  // Keeps this process among the live ones. Missing (Redis lost its data or
  // took it for gone while it was away), it says again where its sockets are.
  async beat() {
    // Routes of matches no longer played here go with their time.
    const now = Date.now();
    for (const adapter of this.adapters.values()) {
      for (const [key, route] of adapter.routes) if (route.until <= now) adapter.routes.delete(key);
    }
    const [added, count] = await this.run('beat', [this.node, this.options.aliveMs]);
    this.liveCount = count;
    if (added === 1 && this.beaten) {
      await this.placeAll();
      await this.catchUp();
    }
    this.beaten = true;
  }

  // After Redis lost where the sockets are, events for them were logged but
  // not sent here: each socket gets from its log what other processes sent
  // after the last event it was given from them, before anything newer (what
  // this process sent it, it gave it at once).
  async catchUp() {
    const adapter = this.adapters.get('/');
    if (!adapter) return;
    const sids = [...adapter.sids.keys()];
    for (const sid of sids) adapter.holding.set(sid, []);
    try {
      for (const sid of sids) {
        const last = adapter.lastGiven.get(sid);
        const entries = await this.client.xRange(`${P}log:${sid}`, last ? `(${last}` : '-', '+');
        for (const { id, message } of entries)
          if (message.n !== this.node) adapter.deliver(JSON.parse(message.p), sid, id, true);
        const held = adapter.holding.get(sid) || [];
        adapter.holding.delete(sid);
        for (const [packet, offset] of held) adapter.deliver(packet, sid, offset);
      }
    } finally {
      for (const sid of sids) {
        const held = adapter.holding.get(sid);
        adapter.holding.delete(sid);
        if (held) for (const [packet, offset] of held) adapter.deliver(packet, sid, offset);
      }
    }
  }

  async placeAll() {
    const px = this.options.sessionMs * 10;
    const writes = [];
    for (const adapter of this.adapters.values()) {
      for (const sid of adapter.sids.keys()) writes.push(this.client.set(`${P}where:${sid}`, this.node, { PX: px }));
    }
    await Promise.all(writes);
  }

  place(sid) {
    // Long enough for any connection; refreshed with every beat that finds the process missing.
    this.client.set(`${P}where:${sid}`, this.node, { PX: this.options.sessionMs * 10 }).catch(() => {});
  }

  unplace(sid) {
    this.run('gone', [this.node, sid]).catch(() => {});
  }

  async read() {
    this.reader = this.client.duplicate();
    this.reader.on('error', () => {});
    await this.reader.connect();
    let last = '0-0';
    while (!this.closed) {
      let reply;
      try {
        reply = await this.reader.xRead(
          { key: `${P}inbox:${this.node}`, id: last },
          { COUNT: this.options.readCount, BLOCK: 2000 }
        );
      } catch {
        if (this.closed) break;
        await new Promise((r) => setTimeout(r, 200));
        continue;
      }
      if (!reply) continue;
      for (const { id, message } of reply[0].messages) {
        last = id;
        this.stats.read++;
        try {
          this.take(message);
        } catch (err) {
          process.stderr.write(`game-server: inbox entry ${id}: ${err.message}\n`);
        }
      }
    }
  }

  take(entry) {
    if (entry.s !== undefined) {
      // An event for one socket of this process.
      const adapter = this.adapters.get('/');
      if (!adapter || !(adapter.sids.has(entry.s) || adapter.holding.has(entry.s))) return;
      this.stats.delivered++;
      const packet = JSON.parse(entry.p);
      adapter.deliver(packet, entry.s, entry.o);
      return;
    }
    const message = JSON.parse(entry.m);
    const adapter = this.adapters.get(message.nsp);
    if (!adapter) return;
    if (message.response) adapter.onResponse(message.response);
    else adapter.onMessage(message, undefined);
  }

  async close() {
    this.closed = true;
    clearInterval(this.beatTimer);
    clearInterval(this.placeTimer);
    this.client.off('ready', this.onReady);
    this.client.off('error', this.onDown);
    this.client.off('end', this.onDown);
    await this.client.zRem(`${P}nodes`, this.node).catch(() => {});
    if (this.reader) await this.reader.close().catch(() => {});
  }
}

class ReceiverAdapter extends ClusterAdapter {
  constructor(nsp, delivery) {
    super(nsp);
    this.delivery = delivery;
    // sid -> offset of the last event given to it from another process (the
    // inbox, or its log on recovery). Events this process sends its own sockets
    // are given at once and never counted here: one logged after an event from
    // elsewhere may be given before that one comes out of the inbox.
    this.lastGiven = new Map();
    this.holding = new Map(); // sid -> events held while it catches up
    this.outbox = new Outbox(
      delivery.client,
      (message) => this.publishNow(message),
      delivery.options.sessionMs,
      () => delivery.resumed
    );
    // "room|except" -> the one receiver of a match room and where it is, kept
    // for a process's alive time at most (a process gone longer is dropped,
    // its inbox with it); the script checks it on every record.
    this.routes = new Map();
    // A recovered socket gets what its inbox brought while it was restored
    // once socket.io has given it what it missed.
    nsp.on('connection', (socket) => {
      if (!this.restoring.has(socket.id)) return;
      this.restoring.delete(socket.id);
      const held = this.holding.get(socket.id) || [];
      this.holding.delete(socket.id);
      for (const [packet, offset] of held) this.deliver(packet, socket.id, offset);
    });
    this.restoring = new Set();
  }

  // A socket joins its own room first: that is where it is.
  addAll(id, rooms) {
    if (rooms.has(id) && !this.sids.has(id)) this.delivery.place(id);
    super.addAll(id, rooms);
  }

  delAll(id) {
    if (this.sids.has(id)) this.delivery.unplace(id);
    this.lastGiven.delete(id);
    super.delAll(id);
  }

  // An event from another process (the inbox, or the log), given once and in
  // order: those for one socket come in the order of its log.
  deliver(packet, sid, offset, caughtUp = false) {
    if (!caughtUp && this.holding.has(sid)) {
      this.holding.get(sid).push([packet, offset]);
      return;
    }
    const kept = OFFSET.test(offset);
    const last = this.lastGiven.get(sid);
    if (kept && last && !after(parseId(offset), parseId(last))) return;
    if (kept && this.sids.has(sid)) this.lastGiven.set(sid, offset);
    const opts = { rooms: new Set([sid]), except: new Set(), flags: kept ? {} : { volatile: true } };
    this.addOffsetIfNecessary(packet, opts, offset);
    Adapter.prototype.broadcast.call(this, packet, opts);
  }

  // In order, and again after an outage; a request for answers goes at once.
  doPublish(message) {
    if (message.type === MessageType.FETCH_SOCKETS || message.type === MessageType.SERVER_SIDE_EMIT)
      return this.publishNow(message);
    return this.outbox.send(message);
  }

  async publishNow(message) {
    const { options } = this.delivery;
    const node = this.uid;
    if (
      message.type === MessageType.BROADCAST &&
      message.data.requestId === undefined &&
      message.data.opts.rooms.length > 0
    ) {
      const { packet, opts } = message.data;
      const kept = opts.flags && opts.flags.volatile ? 0 : 1;
      const key = `${opts.rooms.join(',')}|${opts.except.join(',')}`;
      const cached = this.routes.get(key);
      const now = Date.now();
      const hint = [];
      if (cached && kept && now < cached.until) {
        const renew = now - cached.renewed >= EXPIRY_MARGIN_MS / 2;
        if (renew) cached.renewed = now;
        hint.push(opts.rooms[0].slice('match:'.length), cached.sid, cached.node, this.delivery.trimId(), renew ? 1 : 0);
      }
      const [offset, sid, where] = await this.delivery.run('route', [
        node,
        options.logMs,
        options.inboxMaxLen,
        options.aliveMs,
        JSON.stringify(packet),
        JSON.stringify(opts.rooms),
        JSON.stringify(opts.except),
        kept,
        ...hint,
      ]);
      this.delivery.sawId(offset);
      if (sid === undefined) this.delivery.stats.cached++;
      // The cached route held (the id alone), or the script found the route anew.
      if (sid) this.routes.set(key, { sid, node: where, until: now + options.aliveMs, renewed: now });
      else if (sid === '') this.routes.delete(key);
      // A room the lobby no longer knows (a match just ended): its sockets are wherever they are.
      if (offset !== '' || !opts.rooms.some((room) => room.startsWith('match:'))) return offset;
    }
    return this.delivery.run('fanout', [node, options.inboxMaxLen, options.aliveMs, JSON.stringify(message)]);
  }

  doPublishResponse(requesterUid, response) {
    const { options } = this.delivery;
    const entry = JSON.stringify({ nsp: this.nsp.name, response });
    return this.delivery.client
      .xAdd(
        `${P}inbox:${requesterUid}`,
        '*',
        { m: entry },
        {
          TRIM: { strategy: 'MAXLEN', strategyModifier: '~', threshold: options.inboxMaxLen },
        }
      )
      .then(() => {});
  }

  serverCount() {
    return Promise.resolve(this.delivery.liveCount);
  }

  persistSession(session) {
    const key = `sio:session:${session.pid}`;
    this.delivery.client
      .set(key, JSON.stringify(session), { PX: this.nsp.server.opts.connectionStateRecovery.maxDisconnectionDuration })
      .catch(() => {});
  }

  // What the socket missed: its own log after the offset it last saw (at
  // most the log's time, a bounded read whatever the cluster's traffic).
  async restoreSession(pid, offset) {
    if (typeof pid !== 'string' || typeof offset !== 'string' || !OFFSET.test(offset))
      throw new Error('invalid offset');
    const { client } = this.delivery;
    const raw = await client.getDel(`sio:session:${pid}`);
    if (!raw) throw new Error('session not found');
    const session = JSON.parse(raw);
    const { sid } = session;
    const log = `${P}log:${sid}`;
    // Here first, then the log: what is written after that comes to this
    // inbox and waits for the socket, what is read twice is given once.
    this.holding.set(sid, []);
    this.restoring.add(sid);
    let at;
    let missed;
    try {
      await client.set(`${P}where:${sid}`, this.delivery.node, { PX: this.delivery.options.sessionMs * 10 });
      [at, missed] = await Promise.all([
        client.xRange(log, offset, offset, { COUNT: 1 }),
        client.xRange(log, `(${offset}`, '+'),
      ]);
    } catch (err) {
      at = null;
      missed = err;
    }
    if (!at || at.length === 0) {
      this.holding.delete(sid);
      this.restoring.delete(sid);
      this.delivery.unplace(sid);
      throw at ? new Error('offset not found') : missed;
    }
    session.missedPackets = missed.map(({ id, message }) => {
      const packet = JSON.parse(message.p);
      return [...packet.data, id];
    });
    // What the socket has been given, should it catch up from its log here.
    this.lastGiven.set(session.sid, missed.length > 0 ? missed[missed.length - 1].id : offset);
    return session;
  }
}

module.exports = { Delivery, ReceiverAdapter };
