-- ARGV: match id, user, most buildings per side, number of new buildings,
-- their names, then one pair per notice: 1 (own side) or 0, the name.
-- The side whose last known building goes loses: the match is decided,
-- once; answers {id, winner}.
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
