'use strict';
// The same lobby behaviours against both lobbies: in memory, and in Redis (a
// redis-server of the test's own) as the game server's processes share it.
const test = require('node:test');
const assert = require('node:assert/strict');
const { MemoryLobby } = require('../game-server/lobby');
const { RedisLobby, connectRedis } = require('../game-server/redis-lobby');
const { startRedis } = require('./engines');
const { sleep, waitFor } = require('./helpers');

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

const OPTIONS = { widenStepMs: 200, waitTimeoutMs: 1500, graceMs: 400 };
const LOBBIES = {
  memory: async () => new MemoryLobby(OPTIONS),
  redis: async () => {
    await client.flushAll();
    return RedisLobby.open(client, { ...OPTIONS, aliveMs: 1000, heartbeatMs: 200 });
  },
};
const ask = (lobby, userId, kind, limit, sid = `sid-${userId}`) => lobby.search({ userId, sid, kind, limit });
// Sweeps until something is paired or ended (Redis lets one sweep through per step).
async function sweepUntil(lobby, what, timeoutMs = 5000) {
  let result;
  await waitFor(
    async () => {
      result = await lobby.sweep();
      return result[what].length > 0;
    },
    { timeoutMs, what }
  );
  return result[what];
}

for (const [kind, open] of Object.entries(LOBBIES)) {
  const fresh = async (t) => {
    const lobby = await open();
    t.after(() => lobby.close());
    return lobby;
  };

  test(`${kind} lobby: equal limits pair at once, never a player with itself, the latest request counts`, async (t) => {
    const lobby = await fresh(t);
    assert.deepEqual(await ask(lobby, 'u1', 'match', 7), { ended: null, paired: null });
    assert.equal((await ask(lobby, 'u1', 'match', 7, 'sid-other')).paired, null, 'not with itself');
    assert.equal((await ask(lobby, 'u1', 'session', 7)).paired, null);
    assert.equal((await ask(lobby, 'u2', 'match', 7)).paired, null, 'u1 no longer asks for a ready match');
    const { paired } = await ask(lobby, 'u3', 'session', 7);
    assert.deepEqual(
      [paired.kind, paired.first, paired.second],
      ['session', { userId: 'u1', sid: 'sid-u1' }, { userId: 'u3', sid: 'sid-u3' }]
    );
    assert.match(paired.id, /^[0-9a-f]{32}$/);
  });

  test(`${kind} lobby: of two at an equal gap, the one who asked first pairs, on a search and on a sweep`, async (t) => {
    const lobby = await fresh(t);
    // Apart by a few milliseconds: asked in the same one, the lower limit would go first.
    const inTurn = async (kind, asks) => {
      for (const [user, limit] of asks) {
        await ask(lobby, user, kind, limit);
        await sleep(5);
      }
    };
    await inTurn('match', [
      ['a', 8],
      ['b', 6],
    ]);
    await sleep(OPTIONS.widenStepMs + 50); // both accept a gap of 1 now, not yet each other
    const { paired } = await ask(lobby, 'c', 'match', 7);
    assert.deepEqual([paired.first.userId, paired.second.userId], ['a', 'c'], 'a asked before b, whose limit is lower');
    // On a sweep, d waited longest and has e and f one away on either side.
    await inTurn('session', [
      ['d', 7],
      ['e', 8],
      ['f', 6],
    ]);
    const [swept] = await sweepUntil(lobby, 'paired');
    assert.deepEqual([swept.first.userId, swept.second.userId], ['d', 'e']);
  });

  test(`${kind} lobby: a search from a seated player never touches its match nor pairs later`, async (t) => {
    const lobby = await fresh(t);
    await ask(lobby, 'a', 'match', 7);
    const { paired } = await ask(lobby, 'b', 'match', 7);
    // A second tap, the other kind, another device of the same id: all dropped.
    for (const [user, kind, sid] of [
      ['a', 'match', 'sid-a'],
      ['b', 'session', 'sid-b'],
      ['a', 'match', 'sid-a-phone2'],
    ]) {
      assert.deepEqual(
        await ask(lobby, user, kind, 7, sid),
        { ended: null, paired: null, seated: true },
        `${user} ${kind} ${sid}`
      );
    }
    assert.equal((await ask(lobby, 'c', 'match', 7)).paired, null, 'nothing of the dropped requests waits');
    // The match goes on: it ends only when a seat goes.
    assert.deepEqual(await lobby.dropped('sid-b', { onPurpose: true, userId: 'b' }), {
      id: paired.id,
      notify: ['sid-a'],
      winner: 'a',
    });
  });

  test(`${kind} lobby: the buildings each side relayed decide the match once; the next search ends it`, async (t) => {
    const lobby = await fresh(t);
    await ask(lobby, 'a', 'match', 7);
    const { paired } = await ask(lobby, 'b', 'match', 7);
    const track = (user, adds, removals = []) => lobby.track(paired.id, user, { adds, removals });
    const gone = (name, own = false) => ({ name, own });
    assert.equal(await track('a', ['1', '2', '3']), null);
    assert.equal(await track('b', [], [gone('1')]), null, 'a keeps one');
    assert.equal(await track('a', [], [gone('9')]), null, 'b has sent no building: nothing to take');
    assert.equal(await track('b', ['9']), null);
    assert.equal(await track('a', [], [gone('8'), gone('2', true)]), null, 'an unknown name; a demolition of a spare');
    assert.equal(await track('x', [], [gone('9')]), null, 'not a player of the match');
    // a takes b's last building: a wins, even though a demolishes its own last one in the same batch.
    assert.deepEqual(await track('a', [], [gone('9'), gone('3', true)]), { id: paired.id, winner: 'a' });
    assert.equal(await track('b', ['5'], [gone('1')]), null, 'decided once');
    // Decided, the match holds the seats until one goes; then nobody else is credited.
    assert.equal((await ask(lobby, 'c', 'match', 7)).paired, null);
    const next = await ask(lobby, 'b', 'match', 7);
    assert.deepEqual(next.ended, { id: paired.id, notify: ['sid-a'], winner: null });
    assert.equal(next.paired.first.userId, 'c');
  });

  test(`${kind} lobby: a side that demolishes its last building loses; a decided match's leaver credits nobody`, async (t) => {
    const lobby = await fresh(t);
    await ask(lobby, 'a', 'session', 7);
    const { paired } = await ask(lobby, 'b', 'session', 7);
    await lobby.track(paired.id, 'a', { adds: ['1'], removals: [] });
    assert.deepEqual(await lobby.track(paired.id, 'a', { adds: [], removals: [{ name: '1', own: true }] }), {
      id: paired.id,
      winner: 'b',
    });
    assert.deepEqual(await lobby.dropped('sid-b', { onPurpose: true, userId: 'b' }), {
      id: paired.id,
      notify: ['sid-a'],
      winner: null,
    });
  });

  test(`${kind} lobby: a waiting player accepts a wider gap in time, then gives up`, async (t) => {
    const lobby = await fresh(t);
    await ask(lobby, 'a', 'match', 10);
    await ask(lobby, 'b', 'match', 12);
    const [paired] = await sweepUntil(lobby, 'paired');
    assert.deepEqual([paired.first.userId, paired.second.userId], ['a', 'b'], 'who waited longer comes first');
    await ask(lobby, 'c', 'match', 50);
    await sleep(1800);
    await lobby.sweep();
    await sleep(300);
    await lobby.sweep();
    assert.equal((await ask(lobby, 'd', 'match', 50)).paired, null, 'c gave up');
  });

  test(`${kind} lobby: a waiting player who dropped is set aside until it recovers`, async (t) => {
    const lobby = await fresh(t);
    await ask(lobby, 'a', 'match', 7);
    await lobby.dropped('sid-a', { onPurpose: false, userId: 'a' });
    assert.equal((await ask(lobby, 'b', 'match', 7)).paired, null);
    assert.equal(await lobby.recovered('sid-a', 'a'), null);
    const [paired] = await sweepUntil(lobby, 'paired');
    assert.deepEqual([paired.first.userId, paired.second.userId], ['a', 'b']);
  });

  test(`${kind} lobby: a dropped seat is held for the grace period and can be claimed back`, async (t) => {
    const lobby = await fresh(t);
    await ask(lobby, 'a', 'match', 7);
    const { paired } = await ask(lobby, 'b', 'match', 7);
    const gone = { isConnected: async () => false };
    assert.equal(await lobby.claimSeat('a', 'sid-a2', { isConnected: async () => true }), null, 'the seat is taken');
    await lobby.dropped('sid-a', { onPurpose: false, userId: 'a' });
    assert.equal(await lobby.claimSeat('a', 'sid-a2', gone), paired.id);
    assert.equal(await lobby.recovered('sid-a', 'a'), null, 'the old socket lost the seat');
    await lobby.dropped('sid-b', { onPurpose: false, userId: 'b' });
    assert.equal(await lobby.recovered('sid-b', 'b'), paired.id);
    await sleep(600);
    assert.deepEqual(await lobby.sweep(), { paired: [], ended: [] }, 'nobody is away');
    await lobby.dropped('sid-a2', { onPurpose: false, userId: 'a' });
    const [ended] = await sweepUntil(lobby, 'ended');
    assert.deepEqual(ended, { id: paired.id, notify: ['sid-b'], winner: 'b' });
    assert.equal(await lobby.claimSeat('a', 'sid-a3', gone), null, 'over');
  });

  test(`${kind} lobby: a seat taken back on a new connection that then searches is left: the app came back at home`, async (t) => {
    const lobby = await fresh(t);
    await ask(lobby, 'a', 'match', 7);
    const { paired } = await ask(lobby, 'b', 'match', 7);
    await lobby.dropped('sid-a', { onPurpose: false, userId: 'a' });
    assert.equal(await lobby.claimSeat('a', 'sid-a2', { isConnected: async () => false }), paired.id);
    assert.deepEqual(
      await ask(lobby, 'b', 'match', 7),
      { ended: null, paired: null, seated: true },
      'the other side still sits'
    );
    const { ended } = await ask(lobby, 'a', 'match', 7, 'sid-a2');
    assert.deepEqual(ended, { id: paired.id, notify: ['sid-b'], winner: 'b' }, 'as leaving does');
    assert.equal((await ask(lobby, 'b', 'match', 7)).paired.id.length, 32, 'both search again and pair anew');
  });

  test(`${kind} lobby: a match undone before anyone heard of it leaves both waiting`, async (t) => {
    const lobby = await fresh(t);
    await ask(lobby, 'a', 'match', 7);
    const { paired } = await ask(lobby, 'b', 'match', 7);
    await lobby.abandon(paired.id);
    assert.equal(await lobby.claimSeat('a', 'sid-a2', { isConnected: async () => false }), null, 'no seat left');
    const [again] = await sweepUntil(lobby, 'paired');
    assert.deepEqual([again.first.userId, again.second.userId], ['a', 'b']);
    assert.notEqual(again.id, paired.id);
  });

  test(`${kind} lobby: leaving on purpose ends the match at once`, async (t) => {
    const lobby = await fresh(t);
    await ask(lobby, 'a', 'match', 7);
    const { paired } = await ask(lobby, 'b', 'match', 7);
    assert.deepEqual(await lobby.dropped('sid-b', { onPurpose: true, userId: 'b' }), {
      id: paired.id,
      notify: ['sid-a'],
      winner: 'a',
    });
    assert.equal(await lobby.dropped('sid-a', { onPurpose: true, userId: 'a' }), null);
  });
}

// Redis's clock cannot be held still; its script breaks the same tie (lua/lobby/common.lua).
test('memory lobby: of two at an equal gap who asked in the same millisecond, the lower limit pairs', async (t) => {
  let now = 1_000_000;
  t.mock.method(Date, 'now', () => now);
  const lobby = new MemoryLobby(OPTIONS);
  await ask(lobby, 'a', 'match', 8);
  await ask(lobby, 'b', 'match', 6);
  now += OPTIONS.widenStepMs;
  assert.equal((await ask(lobby, 'c', 'match', 7)).paired.first.userId, 'b');
});

test('redis lobby: the players of a process that fell silent count as dropped', async (t) => {
  await client.flushAll();
  const options = { ...OPTIONS, graceMs: 300, aliveMs: 500, heartbeatMs: 100 };
  const doomed = await RedisLobby.open(client, options);
  const other = await RedisLobby.open(client, options);
  t.after(() => other.close());
  await ask(doomed, 'a', 'match', 7);
  const { paired } = await ask(other, 'b', 'match', 7);
  await ask(doomed, 'w', 'session', 3);
  clearInterval(doomed.heartbeatTimer); // silent from now on, without saying goodbye
  const [ended] = await sweepUntil(other, 'ended', 8000);
  assert.deepEqual(ended, { id: paired.id, notify: ['sid-b'], winner: 'b' });
  assert.equal((await ask(other, 'x', 'session', 3)).paired, null, 'its waiting player is set aside');
});
