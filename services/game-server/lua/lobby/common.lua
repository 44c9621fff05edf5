-- What every script of the Redis lobby shares (redis-lobby.js puts it before each).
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
-- Whether a is a better partner for entry than b, both within reach: the
-- closer building limit; then whoever asked first; then the lower limit; then
-- the lower id. The in-process lobby's `better` (lobby.js) is the same rule.
local function better(entry, a, b)
  local gap_a, gap_b = math.abs(a.limit - entry.limit), math.abs(b.limit - entry.limit)
  if gap_a ~= gap_b then return gap_a < gap_b end
  if a.since ~= b.since then return a.since < b.since end
  if a.limit ~= b.limit then return a.limit < b.limit end
  return a.u < b.u
end
local function best_partner(entry, now, step, max_gap)
  local ids = redis.call('ZRANGEBYSCORE', P .. 'queue:' .. entry.kind, entry.limit - max_gap, entry.limit + max_gap)
  local best = nil
  for _, u in ipairs(ids) do
    if u ~= entry.u then
      local w = get_waiting(u)
      if w and not w.away then
        local gap = math.abs(w.limit - entry.limit)
        if gap <= math.max(tolerance(entry, now, step), tolerance(w, now, step))
          and (best == nil or better(entry, w, best)) then
          best = w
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
