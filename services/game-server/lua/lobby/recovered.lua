-- ARGV: sid, user, proc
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
