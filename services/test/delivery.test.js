'use strict';
// Delivery by receiver over Redis: an event goes to the inbox of the process
// that holds its receiver only, and every socket's log, trimmed by time, is
// what a dropped socket recovers from on any process.
const test = require('node:test');
const assert = require('node:assert/strict');
const { createClient } = require('redis');
const { startGameServer } = require('../game-server/server');
const { startRedis } = require('./engines');
const { tempDb, waitFor, sleep, WireClient } = require('./helpers');

async function cluster(t, count, options = {}) {
  const redis = await startRedis();
  const db = tempDb(t);
  const servers = [];
  const inspect = createClient({ url: redis.url });
  const clients = [];
  t.after(async () => {
    for (const c of clients) c.drop();
    await Promise.all(servers.map((s) => s.close()));
    await inspect.close();
    await redis.stop();
  });
  for (let i = 0; i < count; i++) {
    servers.push(await startGameServer({ port: 0, db, redis: redis.url, processAliveMs: 1500, processHeartbeatMs: 300, ...options }));
  }
  await inspect.connect();
  const connect = async (i, recover) => {
    const c = await WireClient.connect(servers[i].port, recover);
    clients.push(c);
    return c;
  };
  const player = async (i) => {
    const c = await connect(i);
    c.answer = await c.start();
    return c;
  };
  return { servers, inspect, player, connect };
}

async function pair(a, b, limit) {
  a.emit('setReady', limit);
  await a.sync();
  b.emit('setReady', limit);
  await a.waitEvent('startMatch');
  await b.waitEvent('startMatch');
}

const names = (client) => client.events.filter((e) => e.name === 'getBuilding').map((e) => e.args[0].data.name);

test('a relayed record goes to the inbox of its receiver\'s process only', { timeout: 60000 }, async (t) => {
  const { servers, inspect, player } = await cluster(t, 3);
  const [a, b] = [await player(0), await player(1)];
  await pair(a, b, 1);
  for (let i = 0; i < 50; i++) a.emit('sendBuilding', { name: `r${i}` });
  await waitFor(() => names(b).length === 50, { what: 'the records' });
  assert.deepEqual(names(b), Array.from({ length: 50 }, (_, i) => `r${i}`));
  // Each process counts the socket events it read from its inbox.
  const [p0, p1, p2] = servers.map((s) => s.delivery.stats.delivered);
  assert.ok(p1 >= 50, `the receiver's process took ${p1}`);
  assert.ok(p0 <= 3, `the sender's process read ${p0} (its player's "twoPosition", "opponent" and "startMatch" at most)`);
  assert.equal(p2, 0, 'a third process read none');
  // The records are in b's log, not in any stream of a's.
  const logged = await inspect.xLen(`kestrune:log:${b.sid}`);
  assert.ok(logged >= 50);

  // A volatile event reaches the socket but no log keeps it.
  servers[0].io.to(b.sid).volatile.emit('note', 'v');
  await b.waitEvent('note');
  assert.equal(await inspect.xLen(`kestrune:log:${b.sid}`), logged);
});

test('a dropped socket recovers on another process from its log, which keeps only the last seconds', { timeout: 60000 }, async (t) => {
  // recoveryMs 3000: the log keeps 8 s.
  const { player, connect, inspect } = await cluster(t, 2, { recoveryMs: 3000, graceMs: 20000 });
  const [a, b] = [await player(0), await player(1)];
  await pair(a, b, 1);
  a.drop();
  await waitFor(() => a.closed);
  await sleep(200);
  for (let i = 0; i < 5; i++) b.emit('sendBuilding', { name: `m${i}` });
  await b.sync();
  const back = await connect(1, { pid: a.pid, offset: a.lastOffset });
  assert.equal(back.sid, a.sid, 'recovered on the other process');
  await waitFor(() => names(back).length === 5, { what: 'the missed records' });
  assert.deepEqual(names(back), ['m0', 'm1', 'm2', 'm3', 'm4']);
  b.emit('sendBuilding', { name: 'live' });
  await waitFor(() => names(back).includes('live'), { what: 'a live record after recovery' });

  // Past the log's time, what is older is gone from it.
  const log = `kestrune:log:${back.sid}`;
  const before = await inspect.xLen(log);
  await sleep(8500);
  b.emit('sendBuilding', { name: 'later' });
  await waitFor(() => names(back).includes('later'));
  assert.ok(before > 5 && (await inspect.xLen(log)) === 1, `log of ${await inspect.xLen(log)} entries`);
});
