// Matches a player can trust: the broken paths of a match, each played from outside with
// the real services and headless games.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import path from 'node:path';
import { createRequire } from 'node:module';
import {
  Client,
  buy,
  cleanUp,
  deviceAfterTutorial,
  demolishAll,
  endShown,
  identified,
  mirrored,
  names,
  putPrefs,
  root,
  runUntil,
  startBoth,
  startGameServer,
  startRelay,
  startService,
  startServices,
  tempDir,
  twoPlayers,
} from './lib.mjs';

after(cleanUp);
const require = createRequire(path.join(root, 'services/package.json'));
const Database = require('better-sqlite3');

function query(db, sql, ...params) {
  const store = new Database(db, { readonly: true, fileMustExist: true });
  try {
    return store.prepare(sql).all(...params);
  } finally {
    store.close();
  }
}

async function notice(client) {
  const { ui } = await client.do({ cmd: 'ui' });
  return ui.find((e) => e.path === 'NoticeCanvas/Notice/Text')?.text ?? null;
}

const sleepBoth = (clients, seconds) => Promise.all(clients.map((c) => c.run(seconds)));
const positions = (s) => Object.fromEntries(Object.entries(s.buildings).map(([n, b]) => [n, b.pos]));
const device = (step) => putPrefs(tempDir(), { traningUpgrade: 1, traningId: step });

test('a double tap on Match sends one request: the match it starts goes on, and nobody else is paired later', async () => {
  const server = await startGameServer();
  const [a, b] = await twoPlayers(server.url);
  const c = new Client({ name: 'C', args: ['--game-server', server.url] });
  await runUntil([c], identified, { what: 'C identified' });
  await b.press('setReady');
  await sleepBoth([a, b], 0.3);
  await a.press('setReady');
  await a.press('setReady'); // two frames after the first tap
  assert.equal((await a.state()).net.matchRefusal, 'matchSearching');
  assert.equal(await notice(a), 'Looking for an opponent');
  await runUntil([a, b], (x, y) => mirrored(x, y) && mirrored(y, x), { what: 'the match started' });
  await c.press('setReady');
  await sleepBoth([a, b, c], 4);
  const [sa, sb, sc] = await Promise.all([a.state(), b.state(), c.state()]);
  assert.ok(
    sa.net.inMatch && !sa.net.endMatch && sb.net.inMatch && !sb.net.endMatch,
    'the match goes on on both sides'
  );
  assert.equal(await endShown(b), null, 'no win for B');
  assert.ok(!sc.net.inMatch, 'C is not paired with A');
  assert.equal(sa.net.matchRefusal, 'matchRunning');
});

// The game server with short recovery and grace periods.
function shortServer(db) {
  return startService('tests/e2e/short-game-server.cjs', [db, '1000', '2000']);
}

test('a match the server no longer holds ends for the returning player: after a long drop, and after a restart', async (t) => {
  const base = async (client) => ({ ...positions(await client.state()) });
  const leftAtHome = (s) =>
    !s.net.inMatch &&
    names(s.buildingsEnemy).length === 0 &&
    names(s.warriorsEnemy).length === 0 &&
    s.buildingsMain.twoPositionCheck === 1;

  await t.test(
    'away: A is gone longer than the grace period, B wins, A is told and is home with its base',
    async () => {
      const db = path.join(tempDir(), 'players.sqlite');
      const server = await shortServer(db);
      const relay = await startRelay(server.port);
      const [a, b] = await twoPlayers(server.url, { urls: [relay.url, server.url] });
      const before = await base(a);
      await startBoth(a, b, 'setReady');
      relay.setDown(true);
      await runUntil([a, b], (x, y) => !x.net.connected && !y.net.inMatch, { what: 'B told A left', timeoutMs: 30000 });
      assert.equal(await endShown(b), 'Win');
      relay.setDown(false);
      const [sa] = await runUntil([a, b], (x) => x.net.connected && leftAtHome(x), {
        what: 'A home',
        timeoutMs: 30000,
      });
      assert.deepEqual(positions(sa), before, 'the saved base kept, where it stood');
      assert.equal(await endShown(a), null, 'no end panel, no win');
      assert.equal(await notice(a), 'The match ended while you were away');
    }
  );

  await t.test(
    'restart: both players are home within a few seconds of reconnecting, the match has its end',
    async () => {
      const db = path.join(tempDir(), 'players.sqlite');
      let server = await startGameServer([], { db });
      const relay = await startRelay(server.port);
      const [a, b] = await twoPlayers(server.url, { urls: [relay.url, relay.url] });
      await startBoth(a, b, 'sessionBattleSearsh');
      await server.stop();
      server = await startGameServer([], { db });
      relay.retarget(server.port);
      relay.cut();
      await runUntil([a, b], (x, y) => x.net.connected && y.net.connected, { what: 'both back', timeoutMs: 30000 });
      const back = Date.now();
      await runUntil([a, b], (x, y) => leftAtHome(x) && leftAtHome(y), { what: 'both home', timeoutMs: 15000 });
      assert.ok(Date.now() - back < 8000, `home ${Date.now() - back} ms after reconnecting`);
      for (const c of [a, b]) assert.equal(await notice(c), 'The match ended while you were away');
      assert.deepEqual(query(db, 'SELECT COUNT(*) AS n FROM matches WHERE ended_at IS NULL'), [{ n: 0 }]);
    }
  );
});

test('a match pressed right after launch, with a settled id and an account service that never answers', async () => {
  const server = await startGameServer();
  // Accepts and holds every connection without a word.
  const held = new Set();
  const silent = net.createServer((socket) => held.add(socket));
  await new Promise((resolve) => silent.listen(0, '127.0.0.1', resolve));
  after(
    () =>
      new Promise((resolve) => {
        held.forEach((socket) => socket.destroy());
        silent.close(resolve);
      })
  );
  const args = ['--game-server', server.url, '--account-url', `http://127.0.0.1:${silent.address().port}`];
  const settled = (id) => putPrefs(deviceAfterTutorial(tempDir()), { netId: id });
  const a = new Client({ name: 'A', dataDir: settled('device-a'), args });
  const b = new Client({ name: 'B', dataDir: settled('device-b'), args });
  // Before "start" has been answered and before the base is laid out.
  await a.press('setReady');
  await b.press('setReady');
  const [sa, sb] = await runUntil([a, b], (x, y) => mirrored(x, y) && mirrored(y, x), {
    what: 'both bases mirrored on the other side',
    timeoutMs: 10000,
  });
  assert.ok(sa.net.inMatch && sb.net.inMatch);
  assert.deepEqual([sa.buildingsMain.twoPositionCheck, sb.buildingsMain.twoPositionCheck].sort(), [-1, 1]);
});

test('after its end a match sends and applies nothing: warriors trained on the end panel stay home', async () => {
  const server = await startGameServer();
  const a = new Client({ name: 'A', args: ['--game-server', server.url] });
  const b = new Client({ name: 'B', args: ['--game-server', server.url, '--test'] });
  await runUntil([a, b], (x, y) => identified(x) && identified(y), { what: 'both identified' });
  await startBoth(a, b, 'setReady');
  await demolishAll(a);
  await runUntil([a, b], (x, y) => x.net.endMatch && y.net.endMatch, { what: 'the match ended on both' });
  const trained = names((await b.state()).warriors).length;
  const [sa, sb] = await runUntil([a, b], (x, y) => names(y.warriors).length >= trained + 2, {
    what: 'B trains two more warriors',
    timeoutMs: 30000,
  });
  assert.deepEqual(names(sa.warriorsEnemy), [], 'no copy of B reaches A after the end');
  assert.deepEqual(names(sa.buildingsEnemy), []);
  assert.deepEqual(names(sb.buildingsEnemy), []);
  await a.press('backToHome');
  await b.press('backToHome');
  await sleepBoth([a, b], 2);
  for (const s of await Promise.all([a.state(), b.state()])) {
    assert.deepEqual(names(s.warriorsEnemy), [], 'home without copies of the opponent');
    assert.deepEqual(names(s.buildingsEnemy), []);
  }
});

test("a wave running when a match starts ends uncounted; the copies are the opponent's warriors only", async () => {
  const server = await startGameServer();
  const a = new Client({ name: 'A', args: ['--game-server', server.url] });
  const b = new Client({ name: 'B', args: ['--game-server', server.url, '--test'] });
  await runUntil([a, b], (x, y) => identified(x) && identified(y) && names(y.warriors).length >= 2, {
    what: 'both identified, B with warriors',
    timeoutMs: 30000,
  });
  await a.do({ cmd: 'press', path: 'Canvas/AllPanel/WaveButton' });
  await a.press('waveStart');
  let [sa] = await runUntil([a], (x) => names(x.warriorsEnemy).length > 0, { what: 'the wave under way' });
  const waves = sa.waves.countWaves;
  await b.press('setReady');
  await a.press('setReady');
  [sa] = await runUntil(
    [a, b],
    (x, y) => mirrored(x, y) && mirrored(y, x) && names(y.warriors).every((n) => n in (x.warriorsEnemy || {})),
    { what: "the match with B's army on A" }
  );
  assert.ok(!sa.waves.waveStart && !sa.waves.waveEndSpawn, 'the wave is over');
  const sb = await b.state();
  assert.deepEqual(names(sa.warriorsEnemy), names(sb.warriors), 'no enemy of the wave is left');
  await b.quit();
  await runUntil([a], (x) => !x.net.inMatch, { what: 'A told B left' });
  await a.run(2);
  sa = await a.state();
  assert.equal(sa.waves.countWaves, waves, 'the wave nobody cleared is not counted');
});

test('the base comes home exactly where it stood, with the building bought on the far side where it was put', async () => {
  const server = await startGameServer();
  const [a, b] = await twoPlayers(server.url);
  const before = await Promise.all([a.state(), b.state()]);
  const [sa] = await startBoth(a, b, 'setReady');
  const farIsA = sa.buildingsMain.twoPositionCheck === -1;
  const far = farIsA ? a : b,
    near = farIsA ? b : a;
  const home = positions(farIsA ? before[0] : before[1]);
  await buy(far, '0');
  const [sf] = await runUntil(
    [far, near],
    (x, y) => names(x.buildings).length === names(home).length + 1 && mirrored(x, y),
    { what: 'the new building copied' }
  );
  const bought = names(sf.buildings).find((n) => !(n in home));
  const inMatch = sf.buildings[bought].pos;
  await near.quit();
  const [back] = await runUntil([far], (x) => !x.net.inMatch && x.buildingsMain.twoPositionCheck === 1, {
    what: 'the far side home',
  });
  for (const [n, p] of Object.entries(home)) assert.deepEqual(back.buildings[n].pos, p, `building ${n} where it stood`);
  // Mirrored back over the span the base left with: the rows before the match.
  const zs = Object.values(home).map((p) => p[2]);
  const span = Math.max(...zs) - Math.min(...zs) + 1;
  assert.deepEqual(back.buildings[bought].pos, [16 - inMatch[0], 0, span - inMatch[2] + 25]);
});

test('no match search while the tutorial runs: the buttons say why', async () => {
  const server = await startGameServer();
  const b = new Client({ name: 'B', args: ['--game-server', server.url] });
  const a = new Client({ name: 'A', dataDir: device(7), args: ['--game-server', server.url] });
  await runUntil([a, b], (x, y) => identified(x) && identified(y), { what: 'both identified' });
  await b.press('setReady');
  for (const action of ['setReady', 'sessionBattleSearsh']) {
    await a.press(action);
    assert.equal(await notice(a), 'Matches open after the tutorial');
  }
  await sleepBoth([a, b], 3);
  const [sa, sb] = await Promise.all([a.state(), b.state()]);
  assert.ok(!sa.net.inMatch && !sa.net.searching && !sb.net.inMatch, 'nobody paired');
  assert.equal(sa.net.matchRefusal, 'matchTutorial');
});

test('the name step: a refused name stays with its reason; offline it passes, the tutorial ends at 11, the name follows', async () => {
  const s = await startServices();
  const named = async (client, name) => {
    const { ui } = await client.do({ cmd: 'ui' });
    await client.do({
      cmd: 'type',
      path: ui.find((e) => e.path.endsWith('/Input/Input') && e.kind === 'input').path,
      text: name,
    });
    await client.press('setLogin');
  };
  // Refused by the service: the step stays, the reason shows.
  const refused = new Client({ name: 'refused', dataDir: device(9), args: s.args });
  await runUntil([refused], (x) => x.netPhp.netId !== 'new', { what: 'identified' });
  await named(refused, 'A<b>');
  // The reason comes with the service's answer, however long that takes here.
  const reason = 'This name cannot be used: name may not contain < or >';
  let shown = await notice(refused);
  for (let i = 0; i < 100 && shown !== reason; i++) {
    await refused.run(0.1);
    shown = await notice(refused);
  }
  assert.equal(shown, reason);
  assert.equal((await refused.state()).training.trainingId, 9);

  // Offline: the step passes at once, the wave passes the last one.
  const dataDir = device(9);
  const offline = new Client({ name: 'offline', dataDir, args: ['--offline'] });
  await offline.run(1.2);
  await named(offline, 'Aldra');
  assert.equal((await offline.state()).training.trainingId, 10);
  await offline.do({ cmd: 'press', path: 'Canvas/AllPanel/WaveButton' });
  await offline.press('waveStart');
  const so = await offline.state();
  assert.deepEqual([so.training.trainingId, so.training.shown], [11, false]);
  await offline.quit();

  // Back online, the name reaches the service.
  const online = new Client({ name: 'online', dataDir, args: s.args });
  const [sn] = await runUntil([online], (x) => x.netPhp.netId !== 'new', { what: 'identified' });
  let rows;
  for (
    let i = 0;
    i < 50 && !(rows = query(s.db, 'SELECT name FROM players WHERE id = ?', sn.netPhp.netId))[0]?.name;
    i++
  )
    await online.run(0.1);
  assert.deepEqual(rows, [{ name: 'Aldra' }]);
});

test("the first run's restart reaches both services under the id they gave", async () => {
  const s = await startServices();
  const player = new Client({ name: 'first', dataDir: tempDir(), args: s.args });
  const [sp] = await runUntil([player], (x) => identified(x) && x.netPhp.netId === x.net.netId, { what: 'identified' });
  let sources = [];
  for (let i = 0; i < 50 && sources.length < 2; i++) {
    await player.run(0.1);
    sources = query(
      s.db,
      'SELECT DISTINCT source FROM restarts WHERE player_id = ? ORDER BY source',
      sp.netPhp.netId
    ).map((r) => r.source);
  }
  assert.deepEqual(sources, ['account-service', 'game-server']);
});

test('smaller: feedback of spaces stays in the field; a dead warrior and a text under an integer row lose nothing', async (t) => {
  await t.test('feedback of spaces only', async () => {
    const server = await startGameServer();
    const player = new Client({ name: 'player', args: ['--game-server', server.url] });
    await runUntil([player], identified, { what: 'identified' });
    const { ui } = await player.do({ cmd: 'ui' });
    const opener = ui.find((e) => e.kind === 'button' && /Support|FeedBack/i.test(e.path.split('/').pop()));
    await player.do({ cmd: 'press', path: opener.path });
    const field = (await player.do({ cmd: 'ui' })).ui.find((e) => e.kind === 'input' && e.path.includes('Input/Input'));
    await player.do({ cmd: 'type', path: field.path, text: '    ' });
    await player.press('feedBackSend');
    const after = (await player.do({ cmd: 'ui' })).ui.find((e) => e.path === field.path);
    assert.equal(after.text, '    ', 'kept in the field');
    assert.equal(await notice(player), 'Write a message first');
    await player.run(1);
    assert.deepEqual(query(server.db, 'SELECT COUNT(*) AS n FROM feedback'), [{ n: 0 }]);
  });

  await t.test('a dead warrior in the saved army and a base under a row whose kind says integer', async () => {
    const dataDir = deviceAfterTutorial(tempDir());
    const first = new Client({ name: 'first', dataDir, args: ['--offline', '--test'] });
    await first.do({ cmd: 'run', seconds: 20 });
    const saved = await first.state();
    await first.quit();
    const army = names(saved.warriors);
    assert.ok(army.length >= 3);
    const db = new Database(path.join(dataDir, 'prefs.sqlite'));
    const warriors = JSON.parse(db.prepare("SELECT text_value FROM prefs WHERE key = 'warriors'").get().text_value);
    warriors[army[0]].hp = -3; // fell as the game saved
    db.prepare("UPDATE prefs SET text_value = ? WHERE key = 'warriors'").run(JSON.stringify(warriors));
    db.prepare("UPDATE prefs SET kind = 0 WHERE key = 'buildings'").run();
    db.close();

    const second = new Client({ name: 'second', dataDir, args: ['--offline'] });
    await second.run(1.5);
    const s = await second.state();
    assert.deepEqual(names(s.buildings), names(saved.buildings), 'the base restored, not laid out anew');
    // Restored warriors take new names: the count tells.
    assert.equal(names(s.warriors).length, army.length - 1, 'the living warriors restored');
    const { prefs } = await second.do({ cmd: 'prefs' });
    assert.ok(!('warriors.bad' in prefs) && !('buildings.bad' in prefs), 'nothing set aside');
  });
});
