-- ARGV: proc, id stem (24 hex), widen step, wait timeout, grace, lock time, largest gap, alive time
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
