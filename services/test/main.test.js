'use strict';
// Each service runs alone as a program: one ready line, a free port on
// --port 0, a clean exit on SIGTERM.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { tempDb, spawnReady, newPlayerOnBoth } = require('./helpers');

function run(script, args) {
  return spawnReady([path.join(__dirname, '..', script), ...args]);
}

test('both services start alone, share the store and stop cleanly on SIGTERM', { timeout: 60000 }, async (t) => {
  const db = tempDb(t);
  const game = run('game-server/server.js', ['--port', '0', '--host', '127.0.0.1', '--db', db]);
  const account = run('account-service/server.js', ['--port=0', '--db', db]);
  t.after(() => {
    game.child.kill('SIGKILL');
    account.child.kill('SIGKILL');
  });
  const [gamePort, accountPort] = await Promise.all([game.ready, account.ready]);

  const { userId, client, answer } = await newPlayerOnBoth(accountPort, gamePort);
  assert.deepEqual(answer, { id: userId, name: '', check: true });
  client.drop();

  game.child.kill('SIGTERM');
  account.child.kill('SIGTERM');
  assert.deepEqual(await game.exited, { code: 0, signal: null });
  assert.deepEqual(await account.exited, { code: 0, signal: null });
  assert.equal(game.output().split('\n').filter(Boolean).length, 1);
});

test('a bad flag is refused with a short message', async () => {
  const bad = run('game-server/server.js', ['--colour', 'red']);
  const { code } = await bad.exited;
  assert.equal(code, 2);
});

test('support lists feedback, answers it and backs the store up with the admin tool', async (t) => {
  const { execFileSync } = require('node:child_process');
  const { Store } = require('../lib/store');
  const db = tempDb(t);
  const store = new Store(db);
  t.after(() => store.close());
  const player = store.identify('new');
  store.addFeedback(player.id, 'Ann', 'the "mortar" misses');
  const admin = (...args) =>
    execFileSync(process.execPath, [path.join(__dirname, '..', 'tools', 'admin.js'), '--db', db, ...args], {
      encoding: 'utf8',
    });
  const [id, , name, message] = admin('feedback').trim().split('\t');
  assert.deepEqual([name, message], ['"Ann"', '"the \\"mortar\\" misses"']);
  admin('answer', id, 'aim better');
  assert.deepEqual(store.answers(player.id), [{ f: 'the "mortar" misses', a: 'aim better' }]);
  const copy = `${db}.backup`;
  admin('backup', copy);
  const restored = new Store(copy);
  assert.deepEqual(restored.answers(player.id), [{ f: 'the "mortar" misses', a: 'aim better' }]);
  restored.close();
});

test('several processes opening one new store at once all get it, in WAL mode', async (t) => {
  const { Store } = require('../lib/store');
  const db = tempDb(t);
  const script = `const { Store } = require(${JSON.stringify(path.join(__dirname, '..', 'lib', 'store.js'))});
    const s = new Store(process.argv[1]); for (let i = 0; i < 50; i++) s.identify('new'); s.close();`;
  const codes = await Promise.all(
    Array.from(
      { length: 6 },
      () =>
        new Promise((resolve) => {
          spawn(process.execPath, ['-e', script, db], { stdio: 'inherit' }).on('exit', resolve);
        })
    )
  );
  assert.deepEqual(codes, [0, 0, 0, 0, 0, 0]);
  const store = new Store(db);
  t.after(() => store.close());
  assert.equal(store.db.prepare('SELECT COUNT(*) AS n FROM players').get().n, 300);
  assert.equal(store.db.pragma('journal_mode', { simple: true }), 'wal');
});
