'use strict';
// The lobby shared by many game-server processes, kept in Redis: waiting
// players, matches and their seats, grace periods, and which process holds
// which socket. Every change is one Lua script, so it is atomic across the
// processes; times are Redis's own clock. Same calls and answers as the
// in-process lobby (lobby.js).
//
// Keys, all under "kestrune:":
//   waiting             hash user id -> entry {u, sid, kind, limit, since, away, proc}
//   queue:KIND          sorted set of waiting user ids by building limit
//   since               sorted set of waiting user ids by the time they asked
//   match:ID            the match {id, kind, seats: [{u, sid, on, proc, until}]}
//   user:USER, sid:SID  the match a player, a socket holds a seat in
//   graced              sorted set "ID|seat" by the end of that seat's grace period
//   bld:ID:SEAT         the buildings of that seat's side, as its relayed records show
//   procs               the processes' ids; alive:PROC expires when one falls silent
//   proc-seats:PROC     socket ids seated on that process
//   proc-waiting:PROC   user ids waiting on that process
//   sweep               held by the process that sweeps, one at a time
//   swept               when a sweep last ran (a long gap: Redis itself was away)
//   epoch               set by the first process on an empty Redis: a new one means
//                       Redis lost its data, which the processes then rebuild

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { createClient } = require('redis');
const { newMatchId, MAX_BUILDINGS } = require('./lobby');

// The scripts, read once at start: each is the shared prelude
// (lua/lobby/common.lua) followed by its own file.
const LUA = path.join(__dirname, 'lua', 'lobby');
const COMMON = fs.readFileSync(path.join(LUA, 'common.lua'), 'utf8');
const SCRIPTS = Object.fromEntries(
  ['search', 'track', 'abandon', 'dropped', 'recovered', 'claim', 'beat', 'reassert', 'sweep'].map((name) => [
    name,
    COMMON + fs.readFileSync(path.join(LUA, `${name}.lua`), 'utf8'),
  ])
);

function toPaired(reply) {
  if (!reply || reply.length === 0) return null;
  const [id, kind, firstUser, firstSid, secondUser, secondSid] = reply;
  return { id, kind, first: { userId: firstUser, sid: firstSid }, second: { userId: secondUser, sid: secondSid } };
}

function toEnded(reply) {
  if (!reply || reply.length === 0) return null;
  const ended = { id: reply[0], notify: reply[1], winner: reply[4] || null };
  if (reply[2] === 1) ended.unseated = { except: [reply[3], ...reply[1]].filter(Boolean) };
  return ended;
}

// A connected client of the Redis at `url`; `password` stands in for one
// missing from the URL. Connection errors are reported once per outage, and
// the client reconnects by itself.
async function connectRedis(url, password) {
  const options = { url };
  if (password) options.password = password;
  const client = createClient(options);
  let reported = false;
  client.on('error', (err) => {
    if (!reported) process.stderr.write(`game-server: Redis: ${err.message}\n`);
    reported = true;
  });
  client.on('ready', () => {
    reported = false;
  });
  await client.connect();
  return client;
}

class RedisLobby {
  static async open(client, options) {
    const lobby = new RedisLobby(client, options);
    await lobby.load();
    await lobby.heartbeat();
    lobby.heartbeatTimer = setInterval(() => lobby.heartbeat().catch(() => {}), options.heartbeatMs);
    lobby.heartbeatTimer.unref();
    // Back from an outage: show at once that this process is there.
    lobby.onReady = () => lobby.heartbeat().catch(() => {});
    client.on('ready', lobby.onReady);
    return lobby;
  }

  // `held()` lists the process's sockets for a rebuild (see the reassert script).
  constructor(client, { widenStepMs, waitTimeoutMs, graceMs, aliveMs = 10000, heartbeatMs = 2000, held = () => [] }) {
    this.client = client;
    this.options = { widenStepMs, waitTimeoutMs, graceMs, aliveMs, heartbeatMs };
    this.held = held;
    this.epoch = null;
    this.proc = crypto.randomBytes(8).toString('hex');
    // A tolerance never grows past what a player waits at most.
    this.maxGap = Math.floor(waitTimeoutMs / widenStepMs) + 1;
    this.sweepLockMs = Math.max(50, Math.min(1000, Math.floor(widenStepMs / 2))) - 10;
    this.sha = {};
  }

  async load() {
    for (const [name, script] of Object.entries(SCRIPTS)) {
      this.sha[name] = await this.client.scriptLoad(script);
    }
  }

  // Keeps the process alive in Redis. Missing from the set (taken for dead
  // while Redis was away, or Redis lost everything), it puts back what its
  // sockets hold; with a new epoch, the matches Redis lost are rebuilt too.
  async heartbeat() {
    if (this.beating) return this.beating;
    this.beating = (async () => {
      const [added, epoch] = await this.run('beat', [
        this.proc,
        this.options.aliveMs,
        crypto.randomBytes(8).toString('hex'),
      ]);
      const lost = this.epoch !== null && epoch !== this.epoch;
      if (added === 1 && this.epoch !== null) await this.reassert(lost);
      this.epoch = epoch;
    })().finally(() => {
      this.beating = null;
    });
    return this.beating;
  }

  async reassert(rebuild) {
    const items = this.held();
    for (let i = 0; i < items.length; i += 200) {
      await this.run('reassert', [
        this.proc,
        this.options.graceMs,
        rebuild ? 1 : 0,
        JSON.stringify(items.slice(i, i + 200)),
      ]);
    }
  }

  // What a process needs to rebuild a match: {id, kind, users}, or null.
  async describe(id) {
    const raw = await this.client.get(`kestrune:match:${id}`);
    if (!raw) return null;
    const match = JSON.parse(raw);
    return { id: match.id, kind: match.kind, users: match.seats.map((s) => s.u), sids: match.seats.map((s) => s.sid) };
  }

  async run(name, args) {
    const argv = args.map(String);
    try {
      return await this.client.sendCommand(['EVALSHA', this.sha[name], '0', ...argv]);
    } catch (err) {
      if (!String(err.message).startsWith('NOSCRIPT')) throw err;
      // Redis restarted and forgot the scripts.
      return this.client.sendCommand(['EVAL', SCRIPTS[name], '0', ...argv]);
    }
  }

  async search({ userId, sid, kind, limit }) {
    const [ended, paired, seated] = await this.run('search', [
      userId,
      sid,
      kind,
      limit,
      this.proc,
      newMatchId(),
      this.options.widenStepMs,
      this.maxGap,
    ]);
    const answer = { ended: toEnded(ended), paired: toPaired(paired) };
    if (seated) answer.seated = true;
    return answer;
  }

  async track(matchId, userId, { adds, removals }) {
    const notices = removals.flatMap(({ name, own }) => [own ? 1 : 0, name]);
    const reply = await this.run('track', [matchId, userId, MAX_BUILDINGS, adds.length, ...adds, ...notices]);
    return reply.length > 0 ? { id: reply[0], winner: reply[1] } : null;
  }

  async abandon(id) {
    await this.run('abandon', [id]);
  }

  async dropped(sid, { onPurpose, userId, match }) {
    const known = match ? JSON.stringify(match) : '';
    return toEnded(
      await this.run('dropped', [
        sid,
        userId || '',
        onPurpose ? 1 : 0,
        this.options.graceMs,
        this.proc,
        this.epoch || '',
        known,
      ])
    );
  }

  async recovered(sid, userId) {
    return (await this.run('recovered', [sid, userId || '', this.proc])) || null;
  }

  // A seat whose socket Redis still counts as connected is taken over only
  // when no process has that socket: its process may have died a moment
  // ago, before it counts as dead.
  async claimSeat(userId, sid, { isConnected }) {
    let reply = await this.run('claim', [userId, sid, this.proc, '']);
    if (reply.startsWith('busy:')) {
      const holder = reply.slice(5);
      if (await isConnected(holder)) return null;
      reply = await this.run('claim', [userId, sid, this.proc, holder]);
      if (reply.startsWith('busy:')) return null;
    }
    return reply || null;
  }

  async sweep() {
    const stem = crypto.randomBytes(12).toString('hex');
    const { widenStepMs, waitTimeoutMs, graceMs } = this.options;
    const [paired, ended] = await this.run('sweep', [
      this.proc,
      stem,
      widenStepMs,
      waitTimeoutMs,
      graceMs,
      this.sweepLockMs,
      this.maxGap,
      this.options.aliveMs,
    ]);
    return { paired: paired.map(toPaired), ended: ended.map(toEnded) };
  }

  // The process leaves: its players count as dropped at the next sweep of
  // another process, and recover or come back there.
  async close() {
    clearInterval(this.heartbeatTimer);
    this.client.off('ready', this.onReady);
    await this.client.del(`kestrune:alive:${this.proc}`).catch(() => {});
  }
}

module.exports = { RedisLobby, connectRedis };
