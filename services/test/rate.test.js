'use strict';
// Budgets over time, kept in memory and in Redis (a redis-server of the test's own).
const test = require('node:test');
const assert = require('node:assert/strict');
const { MemoryCounters, RedisCounters, Budgets, clientAddress } = require('../lib/rate');
const { connectRedis } = require('../game-server/redis-lobby');
const { startRedis } = require('./engines');
const { waitFor } = require('./helpers');

let redis;
let client;
test.before(async () => {
  redis = await startRedis();
  client = await connectRedis(redis.url);
});
test.after(async () => {
  if (client) await client.close();
  if (redis) await redis.stop();
});

// Each kind with a window and a way past it: memory on a clock of the test's own, Redis
// on its own clock with a window the spends below cannot outlast on a slow machine.
for (const [kind, make] of Object.entries({
  memory: () => {
    let now = 0;
    const windowMs = 300;
    const pass = async () => {
      now += windowMs;
    };
    return { counters: new MemoryCounters({ now: () => now }), windowMs, pass };
  },
  redis: () => ({
    counters: new RedisCounters(client),
    windowMs: 2000,
    pass: (key) =>
      waitFor(async () => (await client.exists(`kestrune:rate:scorePerId:${key}`)) === 0, {
        what: 'the window to end',
      }),
  }),
})) {
  test(`${kind} budgets: a limit per key and window, spent in amounts, whole again after the window`, async () => {
    const { counters, windowMs, pass } = make();
    const budgets = new Budgets(counters, { scorePerId: [100, windowMs], feedbackPerId: [2, windowMs] });
    const key = `${kind}-${Date.now()}`;
    assert.equal(await budgets.spend([['scorePerId', key]], 60), null);
    assert.equal(await budgets.spend([['scorePerId', key]], 60), 'scorePerId', 'over: nothing spent');
    assert.equal(await budgets.spend([['scorePerId', key]], 40), null, 'what is left still serves');
    assert.equal(await budgets.spend([['scorePerId', 'another']], 100), null, 'per key');
    assert.equal(
      await budgets.spend([
        ['feedbackPerId', key],
        ['scorePerId', key],
      ]),
      'scorePerId',
      'the first budget short is named'
    );
    await pass(key);
    assert.equal(await budgets.spend([['scorePerId', key]], 100), null, 'a new window');
  });
}

test('memory counters forget the oldest windows past their bound of keys', async () => {
  const counters = new MemoryCounters({ maxKeys: 3 });
  for (const key of ['a', 'b', 'c', 'd']) assert.equal(await counters.take(key, 1, 1, 60000), true);
  assert.equal(counters.windows.size, 3);
  assert.equal(await counters.take('d', 1, 1, 60000), false);
  assert.equal(await counters.take('a', 1, 1, 60000), true, 'a was forgotten');
});

test("the client's address: the peer's, or behind a trusted proxy the last it added", () => {
  for (const [peer, forwarded, trusted, expected] of [
    ['::ffff:10.0.0.5', undefined, [], '10.0.0.5'],
    ['10.0.0.5', '1.2.3.4', [], '10.0.0.5'],
    ['10.0.0.1', '6.6.6.6, 1.2.3.4', ['10.0.0.1'], '1.2.3.4'],
    ['10.0.0.1', undefined, ['10.0.0.1'], '10.0.0.1'],
  ]) {
    assert.equal(clientAddress(peer, forwarded, trusted), expected, `${peer} ${forwarded}`);
  }
});
