-- ARGV: user, sid, proc, the socket known to be gone ('' if none).
-- Answers the match id, '' or "busy:SID" when a live process may still
-- hold the seat's socket.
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
