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
const { createClient } = require('redis');
const { newMatchId, MAX_BUILDINGS } = require('./lobby');

const COMMON = `
local P = 'kestrune:'
local function now_ms()
  local t = redis.call('TIME')
  return tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
end
local function get_match(id)
  local raw = redis.call('GET', P .. 'match:' .. id)
  if raw then return cjson.decode(raw) end
  return nil
end
local function put_match(m)
  redis.call('SET', P .. 'match:' .. m.id, cjson.encode(m))
end
local function seat_index(m, field, value)
  for i, s in ipairs(m.seats) do
    if s[field] == value then return i end
  end
  return nil
end
local function get_waiting(u)
  local raw = redis.call('HGET', P .. 'waiting', u)
  if raw then return cjson.decode(raw) end
  return nil
end
local function put_waiting(w)
  redis.call('HSET', P .. 'waiting', w.u, cjson.encode(w))
end
local function remove_waiting(u)
  local w = get_waiting(u)
  if not w then return nil end
  redis.call('HDEL', P .. 'waiting', u)
  redis.call('ZREM', P .. 'queue:' .. w.kind, u)
  redis.call('ZREM', P .. 'since', u)
  redis.call('SREM', P .. 'proc-waiting:' .. w.proc, u)
  return w
end
-- A rebuilt seat no process has taken up yet has no socket id: its socket,
-- still in the match's room, is told through the room (all but the leaver).
local function end_match(m, leaver)
  redis.call('DEL', P .. 'match:' .. m.id)
  local notify, unseated, left = {}, 0, ''
  for i, s in ipairs(m.seats) do
    if redis.call('GET', P .. 'user:' .. s.u) == m.id then redis.call('DEL', P .. 'user:' .. s.u) end
    if redis.call('GET', P .. 'sid:' .. s.sid) == m.id then redis.call('DEL', P .. 'sid:' .. s.sid) end
    redis.call('ZREM', P .. 'graced', m.id .. '|' .. i)
    redis.call('SREM', P .. 'proc-seats:' .. s.proc, s.sid)
    if i == leaver then left = s.sid
    elseif s.sid == '' then unseated = 1
    else table.insert(notify, s.sid) end
  end
  redis.call('DEL', P .. 'bld:' .. m.id .. ':1', P .. 'bld:' .. m.id .. ':2')
  local stays = ''
  if leaver and leaver > 0 and not m.decided then stays = m.seats[3 - leaver].u end
  return {m.id, notify, unseated, left, stays}
end
local function set_seat(m, i, sid, proc)
  local s = m.seats[i]
  if s.sid ~= sid then
    if redis.call('GET', P .. 'sid:' .. s.sid) == m.id then redis.call('DEL', P .. 'sid:' .. s.sid) end
    redis.call('SREM', P .. 'proc-seats:' .. s.proc, s.sid)
    s.sid = sid
  end
  s.on = true
  s.r = nil
  s['until'] = 0
  s.proc = proc
  put_match(m)
  redis.call('SET', P .. 'sid:' .. sid, m.id)
  redis.call('SADD', P .. 'proc-seats:' .. proc, sid)
  redis.call('ZREM', P .. 'graced', m.id .. '|' .. i)
end
local function drop_seat(m, i, now, grace)
  local s = m.seats[i]
  s.on = false
  s['until'] = now + grace
  put_match(m)
  redis.call('ZADD', P .. 'graced', s['until'], m.id .. '|' .. i)
end
-- A match Redis lost, as a process holding one of its seats knows it
-- ({id, kind, users, sids}): every seat off (r: rebuilt), in its grace period,
-- until the processes holding them set them on again. nil when a player of it
-- has since gone on to another match.
local function rebuild(d, now, grace)
  local m = get_match(d.id)
  if m then return m end
  m = {id = d.id, kind = d.kind, entries = {}, seats = {}}
  for i, u in ipairs(d.users) do
    local current = redis.call('GET', P .. 'user:' .. u)
    if current and current ~= d.id then return nil end
    local sid = type(d.sids) == 'table' and d.sids[i] or ''
    m.seats[i] = {u = u, sid = sid, on = false, proc = '', r = true, ['until'] = now + grace}
  end
  put_match(m)
  for i, s in ipairs(m.seats) do
    redis.call('SET', P .. 'user:' .. s.u, m.id)
    redis.call('ZADD', P .. 'graced', s['until'], m.id .. '|' .. i)
  end
  return m
end
local function tolerance(w, now, step)
  return math.floor((now - w.since) / step)
end
local function best_partner(entry, now, step, max_gap)
  local ids = redis.call('ZRANGEBYSCORE', P .. 'queue:' .. entry.kind, entry.limit - max_gap, entry.limit + max_gap)
  local best, best_gap = nil, nil
  for _, u in ipairs(ids) do
    if u ~= entry.u then
      local w = get_waiting(u)
      if w and not w.away then
        local gap = math.abs(w.limit - entry.limit)
        if gap <= math.max(tolerance(entry, now, step), tolerance(w, now, step))
          and (best == nil or gap < best_gap or (gap == best_gap and w.since < best.since)) then
          best, best_gap = w, gap
        end
      end
    end
  end
  return best
end
local function start_match(id, first, second)
  local m = {id = id, kind = first.kind, entries = {first, second}, seats = {
    {u = first.u, sid = first.sid, on = true, proc = first.proc, ['until'] = 0},
    {u = second.u, sid = second.sid, on = true, proc = second.proc, ['until'] = 0}}}
  put_match(m)
  for _, s in ipairs(m.seats) do
    redis.call('SET', P .. 'user:' .. s.u, id)
    redis.call('SET', P .. 'sid:' .. s.sid, id)
    redis.call('SADD', P .. 'proc-seats:' .. s.proc, s.sid)
  end
  return {id, m.kind, first.u, first.sid, second.u, second.sid}
end
`;

const SCRIPTS = {
  // ARGV: user, sid, kind, limit, proc, match id, widen step, largest gap
  search: `
local u, sid, kind, limit, proc, id = ARGV[1], ARGV[2], ARGV[3], tonumber(ARGV[4]), ARGV[5], ARGV[6]
local step, max_gap = tonumber(ARGV[7]), tonumber(ARGV[8])
local now = now_ms()
local ended = {}
-- A search never touches a running match: from a seated player it is
-- dropped. A decided match is over for the player who asks again.
local current = redis.call('GET', P .. 'user:' .. u)
if current then
  local m = get_match(current)
  local i = m and seat_index(m, 'u', u)
  -- A seat taken back on a new connection whose socket searches: the app came
  -- back at home (a client in a match never searches), so it leaves the match.
  local left = i and m.seats[i].re and m.seats[i].sid == sid
  if m and not m.decided and not left then return {ended, {}, 1} end
  if m then ended = end_match(m, i) end
end
remove_waiting(u)
local entry = {u = u, sid = sid, kind = kind, limit = limit, since = now, proc = proc, away = false}
local partner = best_partner(entry, now, step, max_gap)
if partner then
  remove_waiting(partner.u)
  return {ended, start_match(id, partner, entry)}
end
put_waiting(entry)
redis.call('ZADD', P .. 'queue:' .. kind, limit, u)
redis.call('ZADD', P .. 'since', now, u)
redis.call('SADD', P .. 'proc-waiting:' .. proc, u)
return {ended, {}}
`,
  // ARGV: match id, user, most buildings per side, number of new buildings,
  // their names, then one pair per notice: 1 (own side) or 0, the name.
  // The side whose last known building goes loses: the match is decided,
  // once; answers {id, winner}.
  track: `
local id, u, cap, adds = ARGV[1], ARGV[2], tonumber(ARGV[3]), tonumber(ARGV[4])
local m = get_match(id)
if not m or m.decided then return {} end
local i = seat_index(m, 'u', u)
if not i then return {} end
local function side_key(k) return P .. 'bld:' .. id .. ':' .. k end
for a = 1, adds do
  if redis.call('SCARD', side_key(i)) < cap then redis.call('SADD', side_key(i), ARGV[4 + a]) end
end
for at = 5 + adds, #ARGV - 1, 2 do
  local side = 3 - i
  if ARGV[at] == '1' then side = i end
  if redis.call('SREM', side_key(side), ARGV[at + 1]) == 1 and redis.call('SCARD', side_key(side)) == 0 then
    m.decided = true
    put_match(m)
    return {id, m.seats[3 - side].u}
  end
end
return {}
`,
  // ARGV: match id. Undoes a match nobody has heard of: both wait again.
  abandon: `
local m = get_match(ARGV[1])
if not m then return 0 end
end_match(m, 0)
for _, w in ipairs(m.entries) do
  put_waiting(w)
  redis.call('ZADD', P .. 'queue:' .. w.kind, w.limit, w.u)
  redis.call('ZADD', P .. 'since', w.since, w.u)
  redis.call('SADD', P .. 'proc-waiting:' .. w.proc, w.u)
end
return 1
`,
  // ARGV: sid, user, on purpose (1 or 0), grace, proc, the epoch the process
  // knows, the match the process knows the socket seated in (JSON or '')
  dropped: `
local sid, u, purpose, grace = ARGV[1], ARGV[2], ARGV[3] == '1', tonumber(ARGV[4])
local now = now_ms()
local w = get_waiting(u)
if w and w.sid == sid then
  if purpose then remove_waiting(u) else w.away = true; put_waiting(w) end
end
local id = redis.call('GET', P .. 'sid:' .. sid)
if not id and ARGV[7] ~= '' and redis.call('GET', P .. 'epoch') ~= ARGV[6] then
  -- Redis lost the match before this process could rebuild it.
  local m = rebuild(cjson.decode(ARGV[7]), now, grace)
  local i = m and seat_index(m, 'u', u)
  if i and m.seats[i].r then
    set_seat(m, i, sid, ARGV[5])
    id = m.id
  end
end
if not id then return {} end
local m = get_match(id)
if not m then return {} end
local i = seat_index(m, 'sid', sid)
if not i then return {} end
if purpose then return end_match(m, i) end
drop_seat(m, i, now, grace)
return {}
`,
  // ARGV: sid, user, proc
  recovered: `
local sid, u, proc = ARGV[1], ARGV[2], ARGV[3]
local w = get_waiting(u)
if w and w.sid == sid then
  redis.call('SREM', P .. 'proc-waiting:' .. w.proc, u)
  w.away = false
  w.proc = proc
  put_waiting(w)
  redis.call('SADD', P .. 'proc-waiting:' .. proc, u)
end
local id = redis.call('GET', P .. 'sid:' .. sid)
if not id then return '' end
local m = get_match(id)
if not m then return '' end
local i = seat_index(m, 'sid', sid)
if not i then return '' end
set_seat(m, i, sid, proc)
return id
`,
  // ARGV: user, sid, proc, the socket known to be gone ('' if none).
  // Answers the match id, '' or "busy:SID" when a live process may still
  // hold the seat's socket.
  claim: `
local u, sid, proc, gone = ARGV[1], ARGV[2], ARGV[3], ARGV[4]
local id = redis.call('GET', P .. 'user:' .. u)
if not id then return '' end
local m = get_match(id)
if not m then return '' end
local i = seat_index(m, 'u', u)
if not i then return '' end
local s = m.seats[i]
if s.on and s.sid ~= gone and redis.call('EXISTS', P .. 'alive:' .. s.proc) == 1 then return 'busy:' .. s.sid end
s.re = true
set_seat(m, i, sid, proc)
return id
`,
  // ARGV: proc, alive time, the epoch to set if Redis has none.
  // Answers whether the process was missing from the set, and the epoch.
  beat: `
redis.call('SET', P .. 'alive:' .. ARGV[1], '1', 'PX', ARGV[2])
redis.call('SET', P .. 'epoch', ARGV[3], 'NX')
return {redis.call('SADD', P .. 'procs', ARGV[1]), redis.call('GET', P .. 'epoch')}
`,
  // ARGV: proc, grace, rebuild (1 or 0), JSON list of the process's sockets
  // [{sid, u, m: {id, kind, users} or null, w: {kind, limit} or null}].
  // The process came back into the set: the seats and places its sockets
  // still hold are theirs again; with rebuild, what Redis lost is made anew.
  reassert: `
local proc, grace, again = ARGV[1], tonumber(ARGV[2]), ARGV[3] == '1'
local now = now_ms()
for _, it in ipairs(cjson.decode(ARGV[4])) do
  local w = get_waiting(it.u)
  if w and w.sid == it.sid then
    redis.call('SREM', P .. 'proc-waiting:' .. w.proc, it.u)
    w.away = false
    w.proc = proc
    put_waiting(w)
    redis.call('SADD', P .. 'proc-waiting:' .. proc, it.u)
  elseif not w and again and type(it.w) == 'table' and not redis.call('GET', P .. 'user:' .. it.u) then
    put_waiting({u = it.u, sid = it.sid, kind = it.w.kind, limit = it.w.limit, since = now, proc = proc, away = false})
    redis.call('ZADD', P .. 'queue:' .. it.w.kind, it.w.limit, it.u)
    redis.call('ZADD', P .. 'since', now, it.u)
    redis.call('SADD', P .. 'proc-waiting:' .. proc, it.u)
  end
  if type(it.m) == 'table' then
    local m = get_match(it.m.id)
    if not m and again then m = rebuild(it.m, now, grace) end
    local i = m and seat_index(m, 'u', it.u)
    if i and (m.seats[i].sid == it.sid or m.seats[i].r) then
      m.seats[i].r = nil
      set_seat(m, i, it.sid, proc)
    end
  end
end
return 1
`,
  // ARGV: proc, id stem (24 hex), widen step, wait timeout, grace, lock time, largest gap, alive time
  sweep: `
local proc, stem = ARGV[1], ARGV[2]
local step, wait, grace, lock, max_gap = tonumber(ARGV[3]), tonumber(ARGV[4]), tonumber(ARGV[5]), tonumber(ARGV[6]), tonumber(ARGV[7])
local alive = tonumber(ARGV[8])
if not redis.call('SET', P .. 'sweep', proc, 'NX', 'PX', lock) then return {{}, {}} end
local now = now_ms()
-- No sweep for a process's whole life: Redis itself was frozen or down, not
-- the processes. Each gets a fresh life to show it is still there.
local last = tonumber(redis.call('GET', P .. 'swept'))
redis.call('SET', P .. 'swept', now)
if last and now - last > alive then
  for _, p in ipairs(redis.call('SMEMBERS', P .. 'procs')) do
    redis.call('SET', P .. 'alive:' .. p, '1', 'PX', alive, 'NX')
  end
end
-- The players of a process that fell silent have dropped.
for _, dead in ipairs(redis.call('SMEMBERS', P .. 'procs')) do
  if redis.call('EXISTS', P .. 'alive:' .. dead) == 0 then
    for _, sid in ipairs(redis.call('SMEMBERS', P .. 'proc-seats:' .. dead)) do
      local id = redis.call('GET', P .. 'sid:' .. sid)
      local m = id and get_match(id)
      local i = m and seat_index(m, 'sid', sid)
      if i and m.seats[i].on and m.seats[i].proc == dead then drop_seat(m, i, now, grace) end
    end
    for _, u in ipairs(redis.call('SMEMBERS', P .. 'proc-waiting:' .. dead)) do
      local w = get_waiting(u)
      if w and w.proc == dead then w.away = true; put_waiting(w) end
    end
    redis.call('DEL', P .. 'proc-seats:' .. dead, P .. 'proc-waiting:' .. dead)
    redis.call('SREM', P .. 'procs', dead)
  end
end
for _, u in ipairs(redis.call('ZRANGEBYSCORE', P .. 'since', '-inf', now - wait)) do remove_waiting(u) end
local paired, ended = {}, {}
for _, u in ipairs(redis.call('ZRANGE', P .. 'since', 0, -1)) do
  local entry = get_waiting(u)
  if entry and not entry.away then
    local partner = best_partner(entry, now, step, max_gap)
    if partner then
      remove_waiting(entry.u)
      remove_waiting(partner.u)
      table.insert(paired, start_match(stem .. string.format('%08x', #paired), entry, partner))
    end
  end
end
for _, member in ipairs(redis.call('ZRANGEBYSCORE', P .. 'graced', '-inf', now)) do
  redis.call('ZREM', P .. 'graced', member)
  local bar = string.find(member, '|', 1, true)
  local m = get_match(string.sub(member, 1, bar - 1))
  local i = tonumber(string.sub(member, bar + 1))
  if m and m.seats[i] and not m.seats[i].on then table.insert(ended, end_match(m, i)) end
end
return {paired, ended}
`,
};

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
  client.on('ready', () => { reported = false; });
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
    for (const [name, body] of Object.entries(SCRIPTS)) {
      this.sha[name] = await this.client.scriptLoad(COMMON + body);
    }
  }

  // Keeps the process alive in Redis. Missing from the set (taken for dead
  // while Redis was away, or Redis lost everything), it puts back what its
  // sockets hold; with a new epoch, the matches Redis lost are rebuilt too.
  async heartbeat() {
    if (this.beating) return this.beating;
    this.beating = (async () => {
      const [added, epoch] = await this.run('beat', [this.proc, this.options.aliveMs, crypto.randomBytes(8).toString('hex')]);
      const lost = this.epoch !== null && epoch !== this.epoch;
      if (added === 1 && this.epoch !== null) await this.reassert(lost);
      this.epoch = epoch;
    })().finally(() => { this.beating = null; });
    return this.beating;
  }

  async reassert(rebuild) {
    const items = this.held();
    for (let i = 0; i < items.length; i += 200) {
      await this.run('reassert', [this.proc, this.options.graceMs, rebuild ? 1 : 0, JSON.stringify(items.slice(i, i + 200))]);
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
      return this.client.sendCommand(['EVAL', COMMON + SCRIPTS[name], '0', ...argv]);
    }
  }

  async search({ userId, sid, kind, limit }) {
    const [ended, paired, seated] = await this.run('search', [userId, sid, kind, limit, this.proc, newMatchId(), this.options.widenStepMs, this.maxGap]);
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
    return toEnded(await this.run('dropped', [sid, userId || '', onPurpose ? 1 : 0, this.options.graceMs, this.proc, this.epoch || '', known]));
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
    const [paired, ended] = await this.run('sweep', [this.proc, stem, widenStepMs, waitTimeoutMs, graceMs, this.sweepLockMs, this.maxGap, this.options.aliveMs]);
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
