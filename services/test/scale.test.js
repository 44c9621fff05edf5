'use strict';
// The game server as many processes over one Redis and one PostgreSQL (both
// the test's own, on loopback): matches across processes, recovery on
// another process, a process killed in the middle of matches.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { createClient } = require('redis');
const { startRedis, startPostgres } = require('./engines');
const { waitFor, sleep, WireClient, spawnReady, newPlayerOnBoth } = require('./helpers');

let postgres;
test.before(async () => {
  postgres = await startPostgres();
});
test.after(() => postgres && postgres.stop());

// `count` game-server processes sharing a fresh Redis and a fresh database.
async function cluster(t, count, options = {}) {
  const redis = await startRedis(t);
  const pg = await postgres.database();
  const settings = { redis: redis.url, pg, processAliveMs: 1500, processHeartbeatMs: 300, ...options };
  const script = path.join(__dirname, 'game-server-process.js');
  const procs = [];
  for (let i = 0; i < count; i++) {
    procs.push(spawnReady([script, JSON.stringify(settings)], { KESTRUNE_PG_PASSWORD: postgres.password }));
  }
  t.after(async () => {
    for (const p of procs) p.child.kill('SIGKILL');
    await Promise.all(procs.map((p) => p.exited));
    // What the processes reported, to read when a test fails.
    for (const [i, p] of procs.entries()) if (p.errors()) t.diagnostic(`process ${i}: ${p.errors()}`);
  });
  const ports = await Promise.all(procs.map((p) => p.ready));
  const inspect = createClient({ url: redis.url });
  inspect.on('error', () => {});
  await inspect.connect();
  t.after(() => inspect.close());
  const clients = [];
  t.after(() => {
    for (const c of clients) c.drop();
  });
  const player = async (index, id = 'new') => {
    const client = await WireClient.connect(ports[index]);
    clients.push(client);
    client.answer = await client.start(id);
    return client;
  };
  const reconnect = async (index, options) => {
    const client = await WireClient.connect(ports[index], options);
    clients.push(client);
    return client;
  };
  // The seat a socket holds, as Redis has it.
  const seatOf = async (sid) => {
    const id = await inspect.get(`kestrune:sid:${sid}`);
    const match = id && JSON.parse(await inspect.get(`kestrune:match:${id}`));
    return match ? match.seats.find((s) => s.sid === sid) : null;
  };
  return { procs, ports, player, reconnect, seatOf, pg, redis, inspect };
}

async function pair(a, b, limit = 7) {
  a.emit('setReady', limit);
  await a.sync();
  b.emit('setReady', limit);
  await a.waitEvent('startMatch');
  await b.waitEvent('startMatch');
}

// Sends a record and waits until the other side has it.
async function relays(from, to, name) {
  from.sendRaw(`42["sendBuilding",{"name":"${name}","7":"x"}]`);
  const got = await waitFor(() => to.events.find((e) => e.name === 'getBuilding' && e.args[0].data.name === name), {
    timeoutMs: 15000,
    what: `record ${name}`,
  });
  assert.ok(got.raw.startsWith(`["getBuilding",{"data":{"name":"${name}","7":"x"}},`), got.raw);
}

test(
  'players on two processes are paired, their records relay as sent, the relayed buildings decide the win, "disconnect" crosses',
  { timeout: 90000 },
  async (t) => {
    const { player } = await cluster(t, 2, { widenStepMs: 300 });
    const a = await player(0);
    const b = await player(1);
    assert.notEqual(a.answer.id, b.answer.id);
    a.emit('setLogin', { name: 'Ann' });
    b.emit('setLogin', { name: 'Бо' });
    await pair(a, b);
    assert.equal(a.count('twoPosition') + b.count('twoPosition'), 1);
    const mirrored = a.count('twoPosition') ? a : b;
    const names = mirrored.events.map((e) => e.name);
    assert.ok(names.indexOf('twoPosition') < names.indexOf('startMatch'));

    const batch = '{"warriors":[{"12":{"x":"1,5"},"3":{"x":"2"}}],"buildingSpawn":[{"id":"0","name":"4"}]}';
    a.sendRaw(`42["sendAllData",${batch}]`);
    const got = await b.waitEvent('getAllData');
    assert.ok(got.raw.startsWith(`["getAllData",{"data":${batch}},`), got.raw);
    await relays(b, a, 'from-b');

    // a takes b's only building (its record came through the other process): a wins; both claim.
    a.emit('buildDestoroy', { name: 'from-b' });
    a.emit('setTop', { type: 'match', score: '0' });
    await a.sync();
    b.emit('setTop', { type: 'match', score: '0' });
    await b.sync();
    const reader = await player(1);
    reader.emit('getTop', { type: 'match' });
    assert.deepEqual((await reader.waitEvent('topList')).args[0][0], [{ name: 'Ann', pos: 1 }]);

    // Widened gaps pair across processes too, by whichever process sweeps.
    const c = await player(0);
    const d = await player(1);
    c.emit('sessionBattleSearsh', 20);
    d.emit('sessionBattleSearsh', 21);
    await c.waitEvent('startMatch', { timeoutMs: 15000 });
    await d.waitEvent('startMatch', { timeoutMs: 15000 });

    a.leave();
    await b.waitEvent('disconnect');
    b.emit('sendBuilding', { name: 'late' });
    await b.sync();
    await relays(c, d, 'other-match');
    assert.equal(c.count('getBuilding') + a.count('getBuilding'), 1);
  }
);

test(
  'a player dropped on one process recovers on another, or comes back there on a new connection',
  { timeout: 90000 },
  async (t) => {
    const { player, reconnect, seatOf } = await cluster(t, 3, { graceMs: 3000, eventsPerSecond: 0.2, eventBurst: 12 });
    const a = await player(0);
    const b = await player(1);
    await pair(a, b);
    for (let i = 0; i < 6; i++) a.emit('sendBuilding', { name: `flood-${i}` });
    await waitFor(() => b.count('getBuilding') === 6, { what: 'the first records' });

    a.drop();
    await waitFor(async () => (await seatOf(a.sid))?.on === false, { what: 'the drop' });
    b.emit('sendAllData', { warriors: [{ 1: { x: '1' } }] });
    await b.sync();
    const back = await reconnect(2, { pid: a.pid, offset: a.lastOffset });
    assert.equal(back.sid, a.sid, 'the same session on another process');
    assert.deepEqual((await back.waitEvent('getAllData')).args[0], { data: { warriors: [{ 1: { x: '1' } }] } });
    assert.ok('check' in (await back.start(a.answer.id)), 'the recovered socket keeps its identity');
    assert.equal((await seatOf(a.sid)).on, true);
    // The rate limit came along: its bucket had a few events left, where a
    // fresh one would relay all ten.
    for (let i = 0; i < 10; i++) back.emit('sendBuilding', { name: `more-${i}` });
    await sleep(1000);
    assert.ok(b.count('getBuilding') <= 6 + 5, `relayed ${b.count('getBuilding')}`);
    await sleep(3500); // past the grace period: the seat is held since it came back
    assert.equal(b.count('disconnect'), 0);

    // Dropped again, back on a fresh connection to the first process.
    back.drop();
    await waitFor(async () => (await seatOf(back.sid))?.on === false, { what: 'the second drop' });
    const fresh = await player(0, a.answer.id);
    await relays(b, fresh, 'to-fresh');
    await relays(fresh, b, 'from-fresh');

    // Gone for good: after the grace period b alone is told.
    fresh.drop();
    await b.waitEvent('disconnect', { timeoutMs: 15000 });
    assert.equal(fresh.count('disconnect'), 0);
  }
);

test(
  'a process killed in the middle of matches: the others go on, its players come back elsewhere',
  { timeout: 120000 },
  async (t) => {
    const { procs, player } = await cluster(t, 3, { graceMs: 4000 });
    const [x, y] = [await player(1), await player(2)];
    await pair(x, y, 1);
    const [a, b] = [await player(0), await player(1)];
    await pair(a, b, 2);
    const [c, d] = [await player(0), await player(2)];
    await pair(c, d, 3);

    procs[0].child.kill('SIGKILL');
    await procs[0].exited;
    await waitFor(() => a.closed && c.closed, { what: 'the killed process to drop its links' });
    await relays(x, y, 'during');

    // a comes back on another process with its id and gets its seat back.
    const back = await player(1, a.answer.id);
    // The seat is taken back behind "start" (the dead process is waited for first); a
    // record sent before that is not for the new link, so wait for a round trip.
    await back.sync();
    await relays(b, back, 'b-to-a');
    await relays(back, b, 'a-to-b');

    // c does not come back: d is told once the process counts as dead and
    // the grace period has passed.
    await d.waitEvent('disconnect', { timeoutMs: 30000 });
    assert.equal(b.count('disconnect'), 0);
    await relays(y, x, 'after');
    assert.equal(x.count('disconnect') + y.count('disconnect'), 0);

    // New players still pair on the processes left.
    const [e, f] = [await player(1), await player(2)];
    await pair(e, f, 4);
    await relays(e, f, 'new-match');
  }
);

test(
  'the services start as programs over Redis and PostgreSQL, the password only from the environment',
  { timeout: 60000 },
  async (t) => {
    const redis = await startRedis(t);
    const pg = await postgres.database();
    const env = { KESTRUNE_PG_PASSWORD: postgres.password, KESTRUNE_PG_URL: pg };
    const game = spawnReady(
      [path.join(__dirname, '..', 'game-server', 'server.js'), '--port', '0', '--redis', redis.url],
      env
    );
    const account = spawnReady([path.join(__dirname, '..', 'account-service', 'server.js'), '--port=0'], env);
    t.after(() => {
      game.child.kill('SIGKILL');
      account.child.kill('SIGKILL');
    });
    const [gamePort, accountPort] = await Promise.all([game.ready, account.ready]);
    const { userId, client, answer } = await newPlayerOnBoth(accountPort, gamePort);
    t.after(() => client.drop());
    assert.deepEqual(answer, { id: userId, name: '', check: true });
    client.drop();
    game.child.kill('SIGTERM');
    account.child.kill('SIGTERM');
    assert.deepEqual(await game.exited, { code: 0, signal: null });
    assert.deepEqual(await account.exited, { code: 0, signal: null });
    for (const p of [game, account]) assert.ok(!(p.output() + p.errors()).includes(postgres.password));

    // A wrong password: a clear refusal that does not show it.
    const refused = spawnReady([path.join(__dirname, '..', 'account-service', 'server.js'), '--port=0'], {
      KESTRUNE_PG_URL: pg.replace('kestrune@', 'kestrune:wrong-secret@'),
    });
    assert.equal((await refused.exited).code, 1);
    assert.match(refused.errors(), /^cannot start: /);
    assert.ok(!refused.errors().includes('wrong-secret'));
  }
);

// Redis frozen (SIGSTOP) or restarted empty while matches run. Matches whose players stay
// go on with every record; a leaver's opponent is told; a player who dropped meanwhile
// takes the seat back; the matches of a process killed meanwhile end; and a process killed
// after the outage is still noticed.
for (const fault of ['frozen', 'restarted empty']) {
  test(
    `Redis ${fault} for a few seconds: the matches resume or end as leaving does`,
    { timeout: 120000 },
    async (t) => {
      const graceMs = 5000;
      const { procs, player, redis, inspect } = await cluster(t, 3, { graceMs });
      const [a, b] = [await player(0), await player(1)];
      await pair(a, b, 1);
      const [c, d] = [await player(0), await player(1)];
      await pair(c, d, 2);
      const [e, f] = [await player(1), await player(0)];
      await pair(e, f, 3);
      const [g, h] = [await player(2), await player(0)];
      await pair(g, h, 4);
      await relays(a, b, 'before');

      if (fault === 'frozen') redis.freeze();
      else await redis.kill();
      // Past a process's life: every alive key lapses while Redis is away.
      e.drop();
      procs[2].child.kill('SIGKILL');
      for (let i = 1; i <= 20; i++) {
        a.emit('sendBuilding', { name: `a-${i}` });
        b.emit('sendBuilding', { name: `b-${i}` });
        await sleep(150);
      }
      await sleep(1000);
      if (fault === 'frozen') redis.thaw();
      else await redis.restart();

      const back = await player(0, e.answer.id);
      await back.sync();
      await relays(f, back, 'to-back');
      await relays(back, f, 'from-back');
      c.leave();
      await d.waitEvent('disconnect', { timeoutMs: 10000 });
      await h.waitEvent('disconnect', { timeoutMs: 20000 });

      const numbered = (client, from) =>
        client.events
          .filter((ev) => ev.name === 'getBuilding' && ev.args[0].data.name.startsWith(`${from}-`))
          .map((ev) => ev.args[0].data.name);
      const all = (from) => Array.from({ length: 20 }, (_, i) => `${from}-${i + 1}`);
      await waitFor(() => numbered(b, 'a').length >= 20 && numbered(a, 'b').length >= 20, {
        what: 'the records sent during the outage',
      });
      assert.deepEqual(numbered(b, 'a'), all('a'));
      assert.deepEqual(numbered(a, 'b'), all('b'));
      await sleep(graceMs + 2000);
      await relays(a, b, 'after');
      for (const client of [a, b, f, back]) assert.equal(client.count('disconnect'), 0);
      assert.equal((await inspect.sMembers('kestrune:procs')).length, 2, 'the live processes are in the set');

      // A process killed after the outage is noticed: its opponents are told.
      procs[1].child.kill('SIGKILL');
      await a.waitEvent('disconnect', { timeoutMs: 20000 });
      assert.equal(f.count('disconnect') + back.count('disconnect'), 0);
    }
  );
}
