'use strict';
// The same store behaviours against both stores: the SQLite file and
// PostgreSQL (a server of the test's own).
const test = require('node:test');
const assert = require('node:assert/strict');
const { Store } = require('../lib/store');
const { PgStore } = require('../lib/pg-store');
const { tempDb } = require('./helpers');
const { startPostgres } = require('./engines');

let postgres;
test.before(async () => {
  postgres = await startPostgres();
});
test.after(() => postgres && postgres.stop());

// Each engine opens a fresh store with a clock the test moves.
const ENGINES = {
  sqlite: async (t, clock) => {
    const db = tempDb(t);
    const open = () => new Store(db, { now: () => clock.at });
    return { store: open(), reopen: open };
  },
  postgres: async (t, clock) => {
    const url = await postgres.database();
    const open = () => PgStore.open(url, { password: postgres.password, now: () => clock.at });
    return { store: await open(), reopen: open };
  },
};

for (const [engine, make] of Object.entries(ENGINES)) {
  const fresh = async (t) => {
    const clock = { at: 1000 };
    const { store, reopen } = await make(t, clock);
    t.after(() => store.close());
    return { store, reopen, clock };
  };

  test(`${engine}: identity, names and the player's row`, async (t) => {
    const { store } = await fresh(t);
    const made = await store.identify('new');
    assert.equal(made.kept, false);
    assert.match(made.id, /^[0-9a-f]{32}$/);
    assert.deepEqual(await store.identify(made.id), { id: made.id, name: '', kept: true });
    for (const sent of ['0123456789abcdef0123456789abcdef', made.id.toUpperCase(), "x' OR '1'='1", 7, null]) {
      const other = await store.identify(sent);
      assert.equal(other.kept, false, `for ${JSON.stringify(sent)}`);
      assert.notEqual(other.id, made.id);
    }
    assert.equal(await store.setName(made.id, "Robert'); DROP TABLE players;--"), true);
    assert.deepEqual(await store.player(made.id), { id: made.id, name: "Robert'); DROP TABLE players;--" });
    assert.equal(await store.setName('0123456789abcdef0123456789abcdef', 'x'), false);
    assert.equal(await store.knows(made.id), true);
    assert.equal(await store.knows('nope'), false);
    assert.equal(await store.player('nope'), null);
  });

  test(`${engine}: leaderboards add up, rank by value then by who got there first`, async (t) => {
    const { store, clock } = await fresh(t);
    const [a, b, c] = [await store.identify('new'), await store.identify('new'), await store.identify('new')];
    await store.setName(a.id, 'Ann');
    await store.setName(b.id, 'Бо');
    await store.addScore(a.id, 'score', 30);
    clock.at += 10;
    await store.addScore(b.id, 'score', 50);
    clock.at += 10;
    await store.addScore(a.id, 'score', 20); // 50 too, but later
    assert.equal(await store.score(a.id, 'score'), 50);
    assert.equal(await store.score(c.id, 'score'), 0);
    assert.deepEqual(await store.top('score', a.id), [
      [
        { name: 'Бо', pos: 50 },
        { name: 'Ann', pos: 50 },
      ],
      { name: 'Ann', pos: 50, place: 2 },
    ]);
    assert.deepEqual(await store.top('score', c.id), [
      [
        { name: 'Бо', pos: 50 },
        { name: 'Ann', pos: 50 },
      ],
      { name: '', pos: 0 },
    ]);
    assert.deepEqual((await store.top('match', 'unknown'))[1], {});
  });

  test(`${engine}: a win counts once, for the latest match of its kind`, async (t) => {
    const { store, clock } = await fresh(t);
    const [a, b] = [await store.identify('new'), await store.identify('new')];
    assert.equal(await store.claimWin(a.id, 'match'), false, 'no match yet');
    await store.recordMatch('m1', 'match', a.id, b.id);
    assert.equal(await store.claimWin(a.id, 'session'), false, 'wrong kind');
    const claims = await Promise.all([store.claimWin(a.id, 'match'), store.claimWin(b.id, 'match')]);
    assert.deepEqual(claims.filter(Boolean).length, 1, 'one of two claims at once');
    assert.equal(await store.claimWin(a.id, 'match'), false);
    clock.at += 1;
    await store.recordMatch('m2', 'session', b.id, a.id);
    await store.endMatch('m2');
    assert.equal(await store.claimWin(a.id, 'session'), true);
    assert.equal(await store.score(a.id, 'session'), 1);
  });

  test(`${engine}: the server's wins: once, within the bounds per player and per pair; running matches end at a restart`, async (t) => {
    const { store, clock } = await fresh(t);
    const [a, b, c, d] = [
      await store.identify('new'),
      await store.identify('new'),
      await store.identify('new'),
      await store.identify('new'),
    ];
    const bounds = { windowMs: 1000, perId: 2, perPair: 1 };
    let n = 0;
    const play = async (winner, loser, kind = 'match') => {
      clock.at += 10;
      const id = `m${n++}`;
      await store.recordMatch(id, kind, winner.id, loser.id);
      const result = await store.creditWin(id, winner.id, bounds);
      await store.endMatch(id, 'left');
      return result;
    };
    assert.deepEqual(await play(a, b), { credited: true, bounded: false });
    assert.deepEqual(await play(a, b, 'session'), { credited: false, bounded: true }, 'the pair has its win this hour');
    assert.deepEqual(await play(b, a), { credited: false, bounded: true }, 'either way round');
    assert.deepEqual(await play(a, c), { credited: true, bounded: false });
    clock.at += 10;
    await store.recordMatch('over', 'match', a.id, d.id);
    assert.deepEqual(
      await store.creditWin('over', a.id, bounds),
      { credited: false, bounded: true },
      'a has two this hour'
    );
    assert.deepEqual(await store.creditWin('over', d.id, bounds), { credited: true, bounded: false });
    assert.deepEqual(
      await store.creditWin('over', d.id, bounds),
      { credited: false, bounded: true },
      'once: the pair has its win'
    );
    clock.at += 2000;
    assert.deepEqual(await play(b, a), { credited: true, bounded: false }, 'a new window');
    assert.equal((await store.creditWin('m0', a.id, bounds)).credited, false, 'an ended match');
    assert.equal((await store.creditWin('over', b.id, bounds)).credited, false, 'not a player of it');
    assert.deepEqual(await Promise.all([a, b, c, d].map((p) => store.score(p.id, 'match'))), [2, 1, 0, 1]);

    assert.equal(await store.endOpenMatches('restart'), 1);
    assert.equal(await store.endOpenMatches('restart'), 0);
    const latest = await store.latestMatch(d.id);
    assert.deepEqual([latest.id, latest.winner, latest.end_reason], ['over', d.id, 'restart']);
    assert.equal(await store.latestMatch('0123456789abcdef0123456789abcdef'), null);
  });

  test(`${engine}: waves: a gap between waves, a restart begins a new run, the board keeps the best`, async (t) => {
    const { store, clock } = await fresh(t);
    const a = await store.identify('new');
    for (let i = 0; i < 3; i++) {
      clock.at += 5000;
      assert.equal(await store.clearWave(a.id, 2000), true);
    }
    assert.equal(await store.clearWave(a.id, 2000), false, 'too soon');
    await store.recordRestart(a.id, 'test');
    clock.at += 5000;
    assert.equal(await store.clearWave(a.id, 2000), true);
    assert.equal(await store.score(a.id, 'waves'), 3);
    assert.equal(await store.clearWave('0123456789abcdef0123456789abcdef', 0), false);
  });

  test(`${engine}: feedback and its answers, the last 50 oldest first`, async (t) => {
    const { store } = await fresh(t);
    const [a, b] = [await store.identify('new'), await store.identify('new')];
    const first = await store.addFeedback(a.id, 'Ann', 'the "mortar" misses');
    assert.equal(typeof first, 'number');
    for (let i = 0; i < 52; i++) await store.addFeedback(a.id, 'Ann', `note ${i}`);
    await store.addFeedback(b.id, 'Bo', 'hi');
    assert.equal(await store.answerFeedback(first, 'aim better'), true);
    assert.equal(await store.answerFeedback(999999, 'x'), false);
    const answers = await store.answers(a.id);
    assert.equal(answers.length, 50);
    assert.deepEqual(answers[0], { f: 'note 2', a: '' });
    assert.deepEqual(answers[49], { f: 'note 51', a: '' });
    const pending = await store.unansweredFeedback();
    assert.equal(pending.length, 53);
    assert.deepEqual(Object.keys(pending[0]).sort(), ['created_at', 'id', 'message', 'name']);
    assert.equal(typeof pending[0].created_at, 'number');
  });

  test(`${engine}: the schema is brought up to date at start and the data stay`, async (t) => {
    const { store, reopen } = await fresh(t);
    const a = await store.identify('new');
    await store.setName(a.id, 'Kept');
    // Several processes starting at once migrate once.
    const again = await Promise.all([reopen(), reopen(), reopen()]);
    for (const other of again) {
      assert.deepEqual(await other.player(a.id), { id: a.id, name: 'Kept' });
      await other.close();
    }
  });
}

test('postgres: a wrong password is refused without showing it', async () => {
  const url = await postgres.database();
  await assert.rejects(PgStore.open(url, { password: 'not-the-password' }), (err) => {
    assert.ok(!String(err.message).includes('not-the-password'));
    return true;
  });
});

test('postgres: a backup with pg_dump while the store is open', async (t) => {
  const url = await postgres.database();
  const store = await PgStore.open(url, { password: postgres.password });
  t.after(() => store.close());
  await store.identify('new');
  const copy = `${tempDb(t)}.dump`;
  await store.backup(copy);
  assert.ok(require('node:fs').statSync(copy).size > 0);
});

test('postgres: the admin tool lists and answers feedback, the password from the environment', async (t) => {
  const { execFileSync } = require('node:child_process');
  const path = require('node:path');
  const url = await postgres.database();
  const store = await PgStore.open(url, { password: postgres.password });
  t.after(() => store.close());
  const player = await store.identify('new');
  await store.addFeedback(player.id, 'Ann', 'the "mortar" misses');
  const admin = (...args) =>
    execFileSync(process.execPath, [path.join(__dirname, '..', 'tools', 'admin.js'), '--pg', url, ...args], {
      encoding: 'utf8',
      env: { ...process.env, KESTRUNE_PG_PASSWORD: postgres.password },
    });
  const [id, , name, message] = admin('feedback').trim().split('\t');
  assert.deepEqual([name, message], ['"Ann"', '"the \\"mortar\\" misses"']);
  admin('answer', id, 'aim better');
  assert.deepEqual(await store.answers(player.id), [{ f: 'the "mortar" misses', a: 'aim better' }]);
});
