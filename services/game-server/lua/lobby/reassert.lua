-- ARGV: proc, grace, rebuild (1 or 0), JSON list of the process's sockets
-- [{sid, u, m: {id, kind, users} or null, w: {kind, limit} or null}].
-- The process came back into the set: the seats and places its sockets
-- still hold are theirs again; with rebuild, what Redis lost is made anew.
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
