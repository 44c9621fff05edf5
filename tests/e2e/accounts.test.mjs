// Headless games with both real services on one shared store of players: one identity
// per device, the name step, the waves leaderboard, a match win, feedback, restarts, and
// a game that plays on when the services cannot be reached.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import http from 'node:http';
import path from 'node:path';
import { createRequire } from 'node:module';
import { Client, cleanUp, root, runUntil, startServices, tempDir } from './lib.mjs';

after(cleanUp);
const require = createRequire(path.join(root, 'services/package.json'));
const Database = require('better-sqlite3');

// An HTTP relay that holds every request `delayMs` before passing it on: a slow network.
function slowRelay(targetUrl, delayMs) {
  const target = new URL(targetUrl);
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () =>
      setTimeout(() => {
        const up = http.request(
          { host: target.hostname, port: target.port, path: req.url, method: req.method, headers: req.headers },
          (answer) => {
            res.writeHead(answer.statusCode, answer.headers);
            answer.pipe(res);
          }
        );
        up.on('error', () => res.destroy());
        up.end(Buffer.concat(chunks));
      }, delayMs)
    );
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => {
      after(
        () =>
          new Promise((done) => {
            server.closeAllConnections();
            server.close(() => done());
          })
      );
      resolve(`http://127.0.0.1:${server.address().port}`);
    })
  );
}

// A data folder whose tutorial stands at `step` (11: finished).
function device(step = 11) {
  const dir = tempDir();
  const db = new Database(path.join(dir, 'prefs.sqlite'));
  db.exec(
    'CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY, kind INTEGER NOT NULL, int_value INTEGER, text_value TEXT)'
  );
  const put = db.prepare('INSERT OR REPLACE INTO prefs(key, kind, int_value, text_value) VALUES(?, 0, ?, NULL)');
  put.run('traningUpgrade', 1);
  put.run('traningId', step);
  db.close();
  return dir;
}

function query(db, sql, ...params) {
  const store = new Database(db, { readonly: true, fileMustExist: true });
  try {
    return store.prepare(sql).all(...params);
  } finally {
    store.close();
  }
}

const buildingCount = (s) => Object.keys(s.buildings).length;
// Identified on both connections, with one id, the base laid out.
const identified = (s) =>
  s.netPhp.netId !== 'new' && s.net.connected && s.net.netId === s.netPhp.netId && buildingCount(s) >= 2;

async function ui(client) {
  return (await client.do({ cmd: 'ui' })).ui;
}
async function pathOf(client, suffix, kind) {
  const e = (await ui(client)).find((x) => x.path.endsWith(suffix) && (!kind || x.kind === kind));
  assert.ok(e, `no ${kind || 'element'} at …${suffix}`);
  return e.path;
}
async function prefs(client) {
  return (await client.do({ cmd: 'prefs' })).prefs;
}
async function buy(client, entry) {
  await client.press('getBuildingsInfo');
  await client.press('getBuildingInfo', entry);
  await client.press('buildBuilding');
  await client.press('buildBuildingOk');
}

test('a device is one player: both connections use one id, and a second launch keeps the saved game', async () => {
  const s = await startServices();
  const dataDir = device();
  // The account service answers late, long after the game server has connected.
  const slowAccount = await slowRelay(s.account.url, 1500);
  const first = new Client({
    name: 'first',
    dataDir,
    args: ['--game-server', s.game.url, '--account-url', slowAccount],
  });
  let [st] = await runUntil([first], identified, { what: 'identified' });
  const id = st.netPhp.netId;
  assert.match(id, /^[0-9a-f]{32}$/);
  assert.equal((await prefs(first)).netId, id);
  assert.equal(query(s.db, 'SELECT COUNT(*) AS n FROM players')[0].n, 1, 'one player in the store, not two');
  await buy(first, '0');
  await runUntil([first], (x) => buildingCount(x) === 3, { what: 'the bought building' });
  await first.press('save');
  await first.quit();

  const second = new Client({ name: 'second', dataDir, args: s.args });
  await runUntil([second], identified, { what: 'identified again' });
  await second.run(3);
  st = await second.state();
  assert.equal(st.netPhp.netId, id);
  assert.equal(st.net.netId, id);
  assert.equal(buildingCount(st), 3, 'the saved game is kept');
  assert.equal(query(s.db, 'SELECT COUNT(*) AS n FROM restarts')[0].n, 0, 'no restart');
  assert.equal(query(s.db, 'SELECT COUNT(*) AS n FROM players')[0].n, 1);
  await second.quit();
});

test('the name step goes through the service; a cleared wave reaches the waves leaderboard under that name', async () => {
  const s = await startServices();
  const dataDir = device(9);
  const player = new Client({ name: 'player', dataDir, args: s.args });
  await runUntil([player], identified, { what: 'identified' });
  await player.do({ cmd: 'type', path: await pathOf(player, '/Input/Input', 'input'), text: 'Aldra' });
  await player.press('setLogin');
  await runUntil([player], (x) => x.training.trainingId === 10, { what: 'the name step passed' });
  const [{ id, name }] = query(s.db, 'SELECT id, name FROM players');
  assert.equal(name, 'Aldra');
  await player.quit();

  // The test base holds the wave off.
  const fighter = new Client({ name: 'fighter', dataDir, args: [...s.args, '--test'] });
  let [st] = await runUntil([fighter], (x) => identified(x) && buildingCount(x) > 5, { what: 'the test base' });
  assert.equal(st.netPhp.netId, id);
  const wave = st.waves.countWaves;
  await fighter.do({ cmd: 'press', path: 'Canvas/AllPanel/WaveButton' });
  await fighter.press('waveStart');
  for (let i = 0; i < 60 && st.waves.countWaves === wave; i++) {
    await fighter.do({ cmd: 'run', seconds: 10 });
    st = await fighter.state();
  }
  assert.equal(st.waves.countWaves, wave + 1, 'the wave was cleared');
  await fighter.press('top');
  let rows = [];
  for (let i = 0; i < 100 && !rows.some((e) => e.text === 'Aldra'); i++) {
    await fighter.run(0.1);
    rows = (await ui(fighter)).filter((e) => e.path.includes('TopWindow') && e.kind === 'text');
  }
  assert.ok(
    rows.some((e) => e.text === 'Aldra'),
    `the name on the waves list: ${JSON.stringify(rows.map((e) => e.text))}`
  );
  await fighter.quit();
});

test('feedback is sent and its answer shown; a restart is heard by both services', async () => {
  const s = await startServices();
  const player = new Client({ name: 'player', dataDir: device(), args: s.args });
  let [st] = await runUntil([player], identified, { what: 'identified' });
  const id = st.netPhp.netId;
  await player.do({ cmd: 'press', path: 'Canvas/AllPanel/Support' });
  const field = (await ui(player)).find((e) => e.path.includes('FeedBack') && e.kind === 'input');
  assert.ok(field, 'the feedback panel opens');
  await player.do({ cmd: 'type', path: field.path, text: 'The cannon is too loud' });
  await player.press('feedBackSend');
  let waiting = [];
  for (let i = 0; i < 100 && waiting.length === 0; i++) {
    await player.run(0.1);
    waiting = query(s.db, 'SELECT id, message FROM feedback WHERE player_id = ?', id);
  }
  assert.equal(waiting[0]?.message, 'The cannon is too loud');
  execFileSync(process.execPath, [
    path.join(root, 'services/tools/admin.js'),
    '--db',
    s.db,
    'answer',
    String(waiting[0].id),
    'Turned down, thanks',
  ]);
  let shown = '';
  for (let i = 0; i < 100 && !shown.includes('Turned down'); i++) {
    await player.press('feedBackGet');
    await player.run(0.2);
    shown = (await ui(player))
      .filter((e) => e.path.includes('FeedBack/View'))
      .map((e) => e.text)
      .join('\n');
  }
  assert.match(shown, / \?\) The cannon is too loud/);
  assert.match(shown, / !\) Turned down, thanks/);

  await player.do({ cmd: 'press', path: 'Canvas/AllPanel/FeedBack/Close' });
  await player.do({ cmd: 'press', path: 'Canvas/AllPanel/Restart' });
  await player.press('restart');
  let sources = [];
  for (let i = 0; i < 100 && sources.length < 2; i++) {
    await player.run(0.1);
    sources = query(s.db, 'SELECT DISTINCT source FROM restarts WHERE player_id = ? ORDER BY source', id).map(
      (r) => r.source
    );
  }
  assert.equal(sources.length, 2, `both services heard the restart: ${sources}`);
  await player.quit();
});

test('without the services the game plays on, and nothing the player did is lost when they come back', async () => {
  const closed = ['--game-server', 'http://127.0.0.1:1', '--account-url', 'http://127.0.0.1:1'];
  const dataDir = device();
  const offline = new Client({ name: 'offline', dataDir, args: closed });
  await runUntil([offline], (x) => buildingCount(x) === 2, { what: 'the new base' });
  await buy(offline, '0');
  await offline.press('save');
  let st = await offline.state();
  assert.equal(buildingCount(st), 3);
  assert.equal(st.netPhp.netId, 'new');
  await offline.quit();

  const s = await startServices();
  const online = new Client({ name: 'online', dataDir, args: s.args });
  await runUntil([online], identified, { what: 'identified at last' });
  await online.run(3);
  st = await online.state();
  assert.equal(buildingCount(st), 3, 'the game played offline stays');
  assert.equal(query(s.db, 'SELECT COUNT(*) AS n FROM players')[0].n, 1);
  await online.quit();
});

test('a win in a ready match reaches the match leaderboard under the name given over HTTP', async () => {
  const s = await startServices();
  const a = new Client({ name: 'A', dataDir: device(9), args: s.args });
  const b = new Client({ name: 'B', dataDir: device(), args: s.args });
  await runUntil([a, b], (x, y) => identified(x) && identified(y), { what: 'both identified' });
  await a.do({ cmd: 'type', path: await pathOf(a, '/Input/Input', 'input'), text: 'Aldra' });
  await a.press('setLogin');
  await runUntil([a], (x) => x.training.trainingId === 10, { what: 'the name step passed' });
  // Step 10 is passed by starting a wave; the match button is free after it.
  await a.do({ cmd: 'press', path: 'Canvas/AllPanel/WaveButton' });
  await a.press('waveStart');
  await runUntil([a], (x) => x.training.trainingId === 11, { what: 'the tutorial over' });

  await a.press('setReady');
  await b.press('setReady');
  await runUntil(
    [a, b],
    (x, y) =>
      x.net.inMatch &&
      y.net.inMatch &&
      Object.keys(x.buildingsEnemy).length >= 2 &&
      Object.keys(y.buildingsEnemy).length >= 2,
    { what: 'the match under way' }
  );
  for (const name of Object.keys((await b.state()).buildings)) {
    await b.do({ cmd: 'tap', object: name });
    await b.press('buildDestroyMy');
  }
  await runUntil([a, b], (x, y) => x.net.endMatch && y.net.endMatch, { what: 'the match over' });

  const { io } = require('socket.io-client');
  const viewer = io(s.game.url, { transports: ['websocket'], reconnection: false });
  after(() => viewer.close());
  const aId = (await a.state()).netPhp.netId;
  let board;
  for (let i = 0; i < 50 && !board?.[0]?.some((r) => r.name === 'Aldra'); i++) {
    // An answer that never comes fails the test rather than hanging it.
    board = await new Promise((resolve, reject) => {
      const late = setTimeout(() => reject(new Error('no "topList" within 10 s')), 10000);
      viewer.once('topList', (list) => {
        clearTimeout(late);
        resolve(list);
      });
      viewer.emit('start', aId);
      viewer.emit('getTop', { userId: aId, type: 'match' });
    });
    await a.run(0.1);
  }
  assert.ok(
    board[0].some((r) => r.name === 'Aldra' && Number(r.pos) === 1),
    `the win on the board: ${JSON.stringify(board)}`
  );
  await a.quit();
  await b.quit();
});
