-- ARGV: sid, user, on purpose (1 or 0), grace, proc, the epoch the process
-- knows, the match the process knows the socket seated in (JSON or '')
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
