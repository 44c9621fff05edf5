-- ARGV: user, sid, kind, limit, proc, match id, widen step, largest gap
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
