-- ARGV: match id. Undoes a match nobody has heard of: both wait again.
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
