-- ARGV: proc, alive time, the epoch to set if Redis has none.
-- Answers whether the process was missing from the set, and the epoch.
redis.call('SET', P .. 'alive:' .. ARGV[1], '1', 'PX', ARGV[2])
redis.call('SET', P .. 'epoch', ARGV[3], 'NX')
return {redis.call('SADD', P .. 'procs', ARGV[1]), redis.call('GET', P .. 'epoch')}
