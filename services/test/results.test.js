'use strict';
// Results and identities the server can stand behind: who a match credits,
// searches that never touch a running match, "matchEnded" for a player whose
// match is gone, a killed server's matches, and the bounds that stop farming.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { startGameServer } = require('../game-server/server');
const { startAccountService } = require('../account-service/server');
const { Store, checkName } = require('../lib/store');
const { tempDb, waitFor, sleep, WireClient, spawnReady } = require('./helpers');

async function serverFor(t, options = {}) {
  const server = await startGameServer({ port: 0, db: options.db || tempDb(t), ...options });
  t.after(() => server.close());
  // The refusals the server logs, to read in the tests.
  server.refused = [];
  server.refusals.write = (line) => server.refused.push(line);
  return server;
}

async function player(t, port, id = 'new') {
  const client = await WireClient.connect(port);
  t.after(() => client.drop());
  client.answer = await client.start(id);
  return client;
}

async function pair(a, b, event = 'setReady', limit = 7) {
  const [ca, cb] = [a.count('startMatch'), b.count('startMatch')];
  a.emit(event, limit);
  await a.sync();
  b.emit(event, limit);
  await a.waitEvent('startMatch', { skip: ca });
  await b.waitEvent('startMatch', { skip: cb });
}

const spawn = (client, ...names) =>
  client.emit('sendAllData', {
    buildingSpawn: names.map((name) => ({ id: '2', hp: '800', name, pos: { x: '1', y: '0', z: '2' } })),
  });
const destroy = (client, name, own = false) =>
  client.emit('sendAllData', { buildingDestroy: [own ? { name, enemy: 'true' } : { name }] });
const board = (event) => (event === 'setReady' ? 'match' : 'session');

// Each case plays a match between a and b; `winner` is who gets the win.
const RESULTS = [
  {
    what: 'the side that takes the last building',
    winner: 'a',
    play: async (a, b) => {
      spawn(b, '5', '6');
      await b.sync();
      destroy(a, '5');
      destroy(a, '6');
    },
  },
  {
    what: 'a session battle, under its kind',
    event: 'sessionBattleSearsh',
    winner: 'a',
    play: async (a, b) => {
      spawn(b, '5');
      await b.sync();
      destroy(a, '5');
    },
  },
  {
    what: 'the opponent of the side that demolishes its last building',
    winner: 'b',
    play: async (a, b) => {
      spawn(a, '1');
      destroy(a, '1', true);
      // b claims once the notice has reached it, as the game does.
      await waitFor(() => b.events.some((e) => e.name === 'getAllData' && e.raw.includes('"enemy"')), {
        what: 'the notice',
      });
    },
  },
  {
    what: 'single-record events count as batches do',
    winner: 'a',
    play: async (a, b) => {
      b.emit('sendBuilding', { id: '6', hp: '900', hpMax: '900', name: '12', pos: { x: '0', y: '0', z: '0' } });
      await b.sync();
      a.emit('buildDestoroy', { name: '12' });
    },
  },
  {
    what: 'buildings bought during the match count',
    winner: 'a',
    play: async (a, b) => {
      spawn(b, '5');
      await b.sync();
      b.emit('sendAllData', {
        buildingSpawn: [{ id: '0', hp: '500', hpMax: '500', name: '9', pos: { x: '3', y: '0', z: '3' } }],
      });
      await b.sync();
      destroy(a, '5');
      await a.sync();
      assert.equal(b.count('disconnect'), 0);
      destroy(a, '9');
    },
  },
  {
    what: 'nobody for a notice of a building never reported',
    winner: null,
    play: async (a, b) => {
      spawn(b, '5');
      await b.sync();
      destroy(a, '7');
    },
  },
  {
    what: 'nobody for notices before the opponent showed a building',
    winner: null,
    play: async (a) => destroy(a, '5'),
  },
  {
    what: 'the one who stays when the other leaves',
    winner: 'a',
    play: async (a, b) => {
      b.leave();
      await a.waitEvent('disconnect');
    },
  },
  {
    what: 'the one who stays when the other stays away past the grace period',
    winner: 'a',
    play: async (a, b) => {
      b.drop();
      await a.waitEvent('disconnect', { timeoutMs: 5000 });
    },
  },
  {
    what: 'the decider only, whoever leaves after',
    winner: 'b',
    play: async (a, b) => {
      spawn(a, '1');
      await a.sync();
      destroy(b, '1');
      await b.sync();
      b.leave();
      await a.waitEvent('disconnect');
    },
  },
];

test('results: a match credits only the side its relayed buildings, a leave or a time-out name', async (t) => {
  const server = await serverFor(t, { graceMs: 500 });
  for (const { what, event = 'setReady', winner, play } of RESULTS) {
    const a = await player(t, server.port);
    const b = await player(t, server.port);
    await pair(a, b, event);
    server.refused.length = 0;
    await play(a, b);
    // Both claim the win as soon as they think they have it, the loser too.
    for (const c of [a, b]) if (!c.closed) c.emit('setTop', { type: board(event), score: '0' });
    for (const c of [a, b]) if (!c.closed) await c.sync();
    const expected = { a: winner === 'a' ? 1 : 0, b: winner === 'b' ? 1 : 0 };
    assert.deepEqual(
      {
        a: await server.store.score(a.answer.id, board(event)),
        b: await server.store.score(b.answer.id, board(event)),
      },
      expected,
      what
    );
    const refusedClaims = server.refused.filter((line) => line.includes(' win of ')).length;
    assert.equal(
      refusedClaims,
      [a, b].filter((c) => !c.closed).length - (winner && !{ a, b }[winner].closed ? 1 : 0),
      `${what}: ${server.refused}`
    );
  }
});

test('a search from a seated player never touches its match, from any device, and never pairs later', async (t) => {
  const server = await serverFor(t);
  const a = await player(t, server.port);
  const b = await player(t, server.port);
  await pair(a, b);
  // A double tap, the other kind, and a second device of a's id.
  a.emit('setReady', 7);
  b.emit('sessionBattleSearsh', 7);
  const phone = await player(t, server.port, a.answer.id);
  assert.deepEqual((await phone.waitEvent('matchEnded')).args[0], { reason: 'none' }, 'the match is not its own');
  phone.emit('setReady', 7);
  await Promise.all([a.sync(), b.sync(), phone.sync()]);
  assert.equal(server.refused.filter((l) => l.includes('seated')).length, 3);
  const c = await player(t, server.port);
  c.emit('setReady', 7);
  c.emit('sessionBattleSearsh', 7);
  await c.sync();
  await sleep(300);
  assert.equal(c.count('startMatch') + phone.count('startMatch'), 0);
  assert.equal(a.count('disconnect') + b.count('disconnect'), 0);
  a.emit('sWP', { 1: 'x' });
  assert.deepEqual((await b.waitEvent('gSWP')).args[0], { data: { 1: 'x' } });
});

test('"matchEnded" right after "start" for a player not seated in a running match', async (t) => {
  const server = await serverFor(t, { graceMs: 400 });
  // The event that follows the last "start" answer.
  const after = (client) =>
    waitFor(
      () => {
        const names = client.events.map((e) => e.name);
        return client.events[names.lastIndexOf('start') + 1];
      },
      { what: 'an event after "start"' }
    );
  const a = await player(t, server.port);
  assert.deepEqual((await after(a)).args[0], { reason: 'none' }, 'never played');
  const b = await player(t, server.port);
  await pair(a, b);
  // a comes back on a new connection within the grace period: the seat, no "matchEnded".
  a.drop();
  await waitFor(() => !server.seats.get(a.sid)?.seat.connected, { what: 'the drop' });
  const a2 = await player(t, server.port, a.answer.id);
  await a2.sync();
  assert.equal(a2.count('matchEnded'), 0);
  // A second "start" on the same socket answers again, seated or not.
  await a2.start(a.answer.id);
  await a2.sync();
  assert.equal(a2.count('matchEnded'), 0);
  // a is away past the grace period: b is told, a hears it when it is back.
  a2.drop();
  await b.waitEvent('disconnect', { timeoutMs: 5000 });
  // b is told before the end is written (a slow store holds up no one): "away" is
  // said once the store has it.
  await waitFor(
    async () => {
      const latest = await server.store.latestMatch(a.answer.id);
      return latest && latest.ended_at !== null;
    },
    { what: 'the end stored' }
  );
  const a3 = await player(t, server.port, a.answer.id);
  assert.deepEqual((await after(a3)).args[0], { reason: 'away' });
});

test(
  'a lone server killed and restarted: its matches end, both players hear why, nobody gets the win',
  { timeout: 60000 },
  async (t) => {
    const db = tempDb(t);
    const program = path.join(__dirname, '..', 'game-server', 'server.js');
    const run = () => {
      const p = spawnReady([program, '--port', '0', '--host', '127.0.0.1', '--db', db]);
      t.after(() => p.child.kill('SIGKILL'));
      return p;
    };
    let proc = run();
    let port = await proc.ready;
    const [a, b, c, d] = [await player(t, port), await player(t, port), await player(t, port), await player(t, port)];
    await pair(a, b);
    await pair(c, d, 'sessionBattleSearsh', 3);
    spawn(b, '5', '6');
    await b.sync();
    destroy(a, '5');
    await a.sync();
    proc.child.kill('SIGKILL');
    await proc.exited;

    proc = run();
    port = await proc.ready;
    const back = [];
    for (const old of [a, b, c, d]) {
      const client = await player(t, port, old.answer.id);
      assert.deepEqual((await client.waitEvent('matchEnded')).args[0], { reason: 'restart' });
      back.push(client);
    }
    const [a2, b2] = back;
    // The interrupted match cannot be won any more, by its last building or by a claim.
    destroy(a2, '6');
    a2.emit('setTop', { type: 'match', score: '0' });
    await a2.sync();
    const store = new Store(db);
    t.after(() => store.close());
    assert.equal(store.db.prepare('SELECT COUNT(*) AS n FROM matches WHERE ended_at IS NULL').get().n, 0);
    assert.equal(
      store.db.prepare("SELECT COUNT(*) AS n FROM matches WHERE end_reason = 'restart' AND winner IS NULL").get().n,
      2
    );
    assert.equal(store.score(a.answer.id, 'match'), 0);
    assert.match(proc.errors(), /2 matches of the last run ended/);
    // And they play again.
    await pair(a2, b2);
  }
);

test('wins are bounded per player and per pair of players over time', async (t) => {
  const server = await serverFor(t, { winsPerId: 3, winsPerPair: 2, winWindowMs: 60000 });
  const [a, b, c, d] = [
    await player(t, server.port),
    await player(t, server.port),
    await player(t, server.port),
    await player(t, server.port),
  ];
  // a beats b three times, then c and d once each.
  for (const opponent of [b, b, b, c, d]) {
    await pair(a, opponent);
    spawn(opponent, 'x');
    await opponent.sync();
    destroy(a, 'x');
    await a.sync();
  }
  assert.equal(await server.store.score(a.answer.id, 'match'), 3, 'two against b, one against c');
  assert.equal(server.refused.filter((l) => l.includes('over the bound of wins')).length, 2);
});

// Each row spends one budget (shortened here) past its limit.
const BUDGET_ROWS = [
  {
    what: 'new ids per address',
    budgets: { newIdPerAddress: [2, 60000] },
    run: async (t, server) => {
      const known = await player(t, server.port);
      await player(t, server.port);
      const third = await WireClient.connect(server.port);
      t.after(() => third.drop());
      third.emit('start', 'new');
      await sleep(300);
      assert.equal(third.count('start'), 0, 'no third new id');
      assert.equal(
        (await player(t, server.port, known.answer.id)).answer.id,
        known.answer.id,
        'a known id is answered'
      );
    },
  },
  {
    what: 'feedback per id',
    budgets: { feedbackPerId: [2, 60000] },
    run: async (t, server) => {
      const a = await player(t, server.port);
      for (let i = 0; i < 4; i++) a.emit('feedBack', { name: 'A', msg: `note ${i}` });
      await a.sync();
      assert.equal((await server.store.unansweredFeedback()).length, 2);
    },
  },
  {
    what: 'feedback per address',
    budgets: { feedbackPerAddress: [3, 60000] },
    run: async (t, server) => {
      for (let i = 0; i < 2; i++) {
        const c = await player(t, server.port);
        for (let j = 0; j < 2; j++) c.emit('feedBack', { name: 'A', msg: `note ${i}${j}` });
        await c.sync();
      }
      assert.equal((await server.store.unansweredFeedback()).length, 3);
    },
  },
  {
    what: 'score points per id, over all its sockets',
    budgets: { scorePerId: [250, 60000] },
    run: async (t, server) => {
      const first = await player(t, server.port);
      const sockets = [first];
      for (let i = 0; i < 4; i++) sockets.push(await player(t, server.port, first.answer.id));
      for (const s of sockets) for (let i = 0; i < 3; i++) s.emit('setTop', { type: 'score', score: '100' });
      for (const s of sockets) await s.sync();
      assert.equal(await server.store.score(first.answer.id, 'score'), 200);
    },
  },
  {
    what: 'reports per id',
    budgets: { reportPerId: [3, 60000] },
    run: async (t, server) => {
      const a = await player(t, server.port);
      for (let i = 0; i < 5; i++) a.emit('restart', { userId: a.answer.id });
      await a.sync();
      const store = new Store(server.options.db);
      t.after(() => store.close());
      assert.equal(store.db.prepare('SELECT restarts FROM players WHERE id = ?').get(a.answer.id).restarts, 3);
    },
  },
];

test('budgets per address and per id: new ids, feedback, reports, scores', async (t) => {
  for (const { what, budgets, run } of BUDGET_ROWS) {
    await t.test(what, async (st) => run(st, await serverFor(st, { budgets })));
  }
});

test('the account service bounds new ids per address and reports per id', async (t) => {
  const service = await startAccountService({
    port: 0,
    db: tempDb(t),
    budgets: { newIdPerAddress: [2, 60000], reportPerId: [2, 60000] },
  });
  t.after(() => service.close());
  const post = (body) =>
    fetch(`http://127.0.0.1:${service.port}/kestrune/kestrune.php`, {
      method: 'POST',
      headers: { 'content-type': 'application/x-www-form-urlencoded' },
      body,
    });
  const { userId } = await (await post('start=new')).json();
  assert.equal((await post('start=new')).status, 200);
  assert.equal((await post('start=new')).status, 429);
  assert.equal((await post(`start=${userId}`)).status, 200, 'a known id is answered');
  const statuses = await Promise.all(
    ['restart', 'restart', 'restart'].map(async (a) => (await post(`${a}=${userId}`)).status)
  );
  assert.deepEqual(statuses.sort(), [200, 200, 429]);
  assert.equal(
    (await post(`setLogin=${userId}&login=%E2%80%AE%E2%80%AEx`)).status,
    429,
    'over the budget before the name is read'
  );
});

test('names that show nothing or reorder text are refused', () => {
  for (const [name, ok] of [
    ['Ann', true],
    ['Хранитель', true],
    ['e\u0301', true],
    ['a b', true],
    ['\u200b\u200b', false],
    ['\u3164', false],
    ['\u2800', false],
    ['\u0301\u0301', false],
    ['\ufeff', false],
    ['a\u202eb', false],
    ['\u2066x\u2069', false],
    ['x\u200f', false],
    ['x\u061c', false],
  ]) {
    assert.equal(checkName(name).name === name, ok, JSON.stringify(name));
  }
});
