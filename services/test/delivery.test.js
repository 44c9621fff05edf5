'use strict';
// Delivery by receiver over Redis: an event goes to the inbox of the process
// that holds its receiver only, and every socket's log, trimmed by time, is
// what a dropped socket recovers from on any process.
const test = require('node:test');
const assert = require('node:assert/strict');
const { waitFor, sleep } = require('./helpers');
const { cluster } = require('./cluster');

async function pair(a, b, limit) {
  a.emit('setReady', limit);
  await a.sync();
  b.emit('setReady', limit);
  await a.waitEvent('startMatch');
  await b.waitEvent('startMatch');
}

const names = (client) => client.events.filter((e) => e.name === 'getBuilding').map((e) => e.args[0].data.name);

test("a relayed record goes to the inbox of its receiver's process only", { timeout: 60000 }, async (t) => {
  const { servers, inspect, player } = await cluster(t, 3);
  const [a, b] = [await player(0), await player(1)];
  await pair(a, b, 1);
  for (let i = 0; i < 50; i++) a.emit('sendBuilding', { name: `r${i}` });
  await waitFor(() => names(b).length === 50, { what: 'the records' });
  assert.deepEqual(
    names(b),
    Array.from({ length: 50 }, (_, i) => `r${i}`)
  );
  // Each process counts the socket events it read from its inbox.
  const [p0, p1, p2] = servers.map((s) => s.delivery.stats.delivered);
  assert.ok(p1 >= 50, `the receiver's process took ${p1}`);
  assert.ok(
    p0 <= 3,
    `the sender's process read ${p0} (its player's "twoPosition", "opponent" and "startMatch" at most)`
  );
  assert.equal(p2, 0, 'a third process read none');
  // The records are in b's log, not in any stream of a's.
  const logged = await inspect.xLen(`kestrune:log:${b.sid}`);
  assert.ok(logged >= 50);

  // A volatile event reaches the socket but no log keeps it.
  servers[0].io.to(b.sid).volatile.emit('note', 'v');
  await b.waitEvent('note');
  assert.equal(await inspect.xLen(`kestrune:log:${b.sid}`), logged);
});

test('an event from another process reaches its socket when one sent from its own process overtook it', async (t) => {
  const { servers, player } = await cluster(t, 2);
  const [a, b] = [await player(0), await player(1)];
  // Process 0 reads its inbox late, as a loaded one does: what process 1
  // sends a (the match's start) is logged before a note from process 0 itself
  // and comes out of the inbox after that note was given.
  const { delivery } = servers[0];
  const take = delivery.take.bind(delivery);
  const late = [];
  delivery.take = (entry) => late.push(entry);
  a.emit('setReady', 1);
  await a.sync();
  b.emit('setReady', 1);
  await b.waitEvent('startMatch');
  await waitFor(() => late.some((entry) => entry.p && entry.p.includes('startMatch')), { what: 'the start, logged' });
  servers[0].io.to(a.sid).emit('note');
  await a.waitEvent('note');
  delivery.take = take;
  for (const entry of late) take(entry);
  await a.waitEvent('startMatch');
  assert.deepEqual(
    a.events.map((e) => e.name).filter((name) => ['twoPosition', 'opponent', 'startMatch', 'note'].includes(name)),
    ['note', 'twoPosition', 'opponent', 'startMatch']
  );
  // Then records from the opponent as ever.
  b.emit('sendBuilding', { name: 'r0' });
  await waitFor(() => names(a).includes('r0'), { what: 'a record' });
});

test(
  'a dropped socket recovers on another process from its log, which keeps only the last seconds',
  { timeout: 60000 },
  async (t) => {
    // recoveryMs 3000: the log keeps 8 s.
    const { player, connect, inspect, sessionKept } = await cluster(t, 2, { recoveryMs: 3000, graceMs: 20000 });
    const [a, b] = [await player(0), await player(1)];
    await pair(a, b, 1);
    a.drop();
    await waitFor(() => a.closed);
    await sessionKept(a);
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
  }
);

// A stream of records from `a`, one every few milliseconds, until stopped;
// `sent` is how many went out so far.
function stream(a, prefix) {
  const s = { sent: 0 };
  const timer = setInterval(() => a.emit('sendBuilding', { name: `${prefix}${s.sent++}` }), 4);
  s.stop = async () => {
    clearInterval(timer);
    await a.sync();
  };
  return s;
}
const sequence = (prefix, from, to) => Array.from({ length: to - from }, (_, i) => `${prefix}${from + i}`);

test(
  "a sender's cached route follows its receiver: every record in order, never to where it was",
  { timeout: 90000 },
  async (t) => {
    const { servers, inspect, player, connect, sessionKept, dropNoticed } = await cluster(t, 3, { graceMs: 20000 });

    await t.test('the socket comes back on another process', async () => {
      const [a, b] = [await player(0), await player(1)];
      await pair(a, b, 1);
      const s = stream(a, 'w');
      await waitFor(() => names(b).length >= 20, { what: 'records before the drop' });
      assert.ok(servers[0].delivery.stats.cached > 0, 'the sender went by its cached route');
      b.drop();
      await waitFor(() => b.closed);
      await sessionKept(b);
      const back = await connect(2, { pid: b.pid, offset: b.lastOffset });
      assert.equal(back.sid, b.sid, 'recovered');
      // The stream goes on until the new process has taken records from its inbox.
      await waitFor(() => servers[2].delivery.stats.delivered > 0, { what: 'records by the new route' });
      await s.stop();
      await waitFor(() => names(b).length + names(back).length >= s.sent, { what: 'every record' });
      assert.deepEqual([...names(b), ...names(back)], sequence('w', 0, s.sent));
      a.leave();
      back.leave();
    });

    await t.test('the seat moves to a new socket', async () => {
      const [a, b] = [await player(0), await player(1)];
      await pair(a, b, 2);
      const s = stream(a, 'm');
      await waitFor(() => names(b).length >= 20, { what: 'records before the drop' });
      b.drop();
      await waitFor(() => b.closed);
      // A seat whose socket a process still holds stays with it.
      await dropNoticed(b);
      const taker = await connect(2);
      await taker.start(b.answer.id);
      await waitFor(async () => (await inspect.get(`kestrune:sid:${taker.sid}`)) !== null, { what: 'the seat taken' });
      const seatedAt = s.sent;
      await sleep(300);
      await s.stop();
      await waitFor(() => names(taker).includes(`m${s.sent - 1}`), { what: 'the last record on the new socket' });
      // What came after the seat moved, all of it, in order: a stale route would leave a gap.
      const got = names(taker);
      const first = Number(got[0].slice(1));
      assert.ok(first <= seatedAt, `the new socket's first record m${first}, the seat taken by m${seatedAt}`);
      assert.deepEqual(got, sequence('m', first, s.sent));
      assert.equal((await inspect.xLen(`kestrune:log:${b.sid}`)) > 0, true);
    });
  }
);
