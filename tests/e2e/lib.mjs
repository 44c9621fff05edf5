// Process helpers for the end-to-end tests: the real services on loopback, headless
// game clients spoken to in driver JSON lines, and a TCP relay that can be cut.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const bin = process.env.KESTRUNE_BIN || path.join(root, 'build/kestrune');
const require = createRequire(path.join(root, 'services/package.json'));

const cleanups = [];
// Ends everything the helpers started; call from the test file's after().
export async function cleanUp() {
  while (cleanups.length) await cleanups.pop()();
}

export function tempDir(prefix = 'kestrune-e2e-') {
  const dir = mkdtempSync(path.join(tmpdir(), prefix));
  cleanups.push(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// Starts a service script and resolves once it prints "listening on http://HOST:PORT".
export function startService(script, args = [], { timeoutMs = 30000 } = {}) {
  const child = spawn(process.execPath, [path.join(root, script), ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => {
    stderr += d;
  });
  const stop = () =>
    new Promise((resolve) => {
      if (child.exitCode !== null || child.signalCode !== null) return resolve();
      child.once('exit', () => resolve());
      child.kill('SIGTERM');
    });
  cleanups.push(stop);
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${script} did not start: ${stderr}`)), timeoutMs);
    createInterface({ input: child.stdout }).on('line', (line) => {
      const m = /^listening on (http:\/\/[^\s]+):(\d+)$/.exec(line.trim());
      if (!m) return;
      clearTimeout(timer);
      resolve({ url: `${m[1]}:${m[2]}`, port: Number(m[2]), child, stop });
    });
    child.once('exit', (code) => reject(new Error(`${script} exited (${code}): ${stderr}`)));
  });
}

// The game server on a free port with a database of its own (or the one given, to start
// it again on the same store).
export async function startGameServer(extraArgs = [], { db = path.join(tempDir(), 'players.sqlite') } = {}) {
  const server = await startService('services/game-server/server.js', [
    '--port',
    '0',
    '--host',
    '127.0.0.1',
    '--db',
    db,
    ...extraArgs,
  ]);
  return { ...server, db };
}

// Both services over one store, as ./play starts them, and the game's arguments to reach them.
export async function startServices() {
  const game = await startGameServer();
  const account = await startService('services/account-service/server.js', [
    '--port',
    '0',
    '--host',
    '127.0.0.1',
    '--db',
    game.db,
  ]);
  return { db: game.db, game, account, args: ['--game-server', game.url, '--account-url', account.url] };
}

// Marks a data folder as a device that has been through the tutorial, as the game's own
// tests do, so the interface is free from the first frame.
export function deviceAfterTutorial(dataDir) {
  const Database = require('better-sqlite3');
  const db = new Database(path.join(dataDir, 'prefs.sqlite'));
  db.exec(
    'CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY, kind INTEGER NOT NULL, int_value INTEGER, text_value TEXT)'
  );
  const put = db.prepare('INSERT OR REPLACE INTO prefs(key, kind, int_value, text_value) VALUES(?, 0, ?, NULL)');
  put.run('traningUpgrade', 1);
  put.run('traningId', 11);
  db.close();
  return dataDir;
}

// Writes preferences into a data folder before a launch: numbers as integers, texts as texts.
export function putPrefs(dataDir, values) {
  const Database = require('better-sqlite3');
  const db = new Database(path.join(dataDir, 'prefs.sqlite'));
  db.exec(
    'CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY, kind INTEGER NOT NULL, int_value INTEGER, text_value TEXT)'
  );
  const put = db.prepare('INSERT OR REPLACE INTO prefs(key, kind, int_value, text_value) VALUES(?, ?, ?, ?)');
  for (const [key, value] of Object.entries(values)) {
    if (typeof value === 'number') put.run(key, 0, value, null);
    else put.run(key, 1, null, value);
  }
  db.close();
  return dataDir;
}

// One headless game: send() writes a driver command and resolves with its reply.
export class Client {
  constructor({ name, args = [], dataDir } = {}) {
    this.name = name || 'client';
    this.dataDir = dataDir || deviceAfterTutorial(tempDir());
    this.child = spawn(bin, ['--headless', '--data-dir', this.dataDir, ...args], { stdio: ['pipe', 'pipe', 'pipe'] });
    this.stderr = '';
    this.child.stderr.on('data', (d) => {
      this.stderr += d;
    });
    this.waiting = [];
    createInterface({ input: this.child.stdout }).on('line', (line) => {
      const w = this.waiting.shift();
      if (w) w.resolve(JSON.parse(line));
    });
    this.child.once('exit', (code, signal) => {
      this.exited = true;
      for (const w of this.waiting.splice(0))
        w.reject(new Error(`${this.name} exited (${code ?? signal}): ${this.stderr}`));
    });
    cleanups.push(() => this.kill());
  }

  send(command) {
    return new Promise((resolve, reject) => {
      if (this.exited) return reject(new Error(`${this.name} has exited: ${this.stderr}`));
      this.waiting.push({ resolve, reject });
      this.child.stdin.write(`${JSON.stringify(command)}\n`);
    });
  }

  // A command that must succeed.
  async do(command) {
    const reply = await this.send(command);
    if (!reply.ok) throw new Error(`${this.name}: ${JSON.stringify(command)} refused: ${reply.error}`);
    return reply;
  }

  state() {
    return this.do({ cmd: 'state' });
  }
  run(seconds) {
    return this.do({ cmd: 'run', seconds, realtime: true });
  }
  press(action, name) {
    return this.do(name === undefined ? { cmd: 'press', action } : { cmd: 'press', action, name });
  }

  async quit() {
    if (this.exited) return;
    await this.send({ cmd: 'quit' });
    await new Promise((resolve) => (this.exited ? resolve() : this.child.once('exit', resolve)));
  }

  kill() {
    return new Promise((resolve) => {
      if (this.exited) return resolve();
      this.child.once('exit', () => resolve());
      this.child.kill('SIGKILL');
    });
  }
}

// ---------------------------------------------------------------- playing a match

export const names = (registry) => Object.keys(registry || {}).sort();
export const identified = (s) => s.net.connected && s.net.netId !== 'new' && Object.keys(s.buildings).length >= 2;
export const close = (p, q) => p.every((v, i) => Math.abs(v - q[i]) < 0.05);

export async function endShown(client) {
  const { ui } = await client.do({ cmd: 'ui' });
  const shown = (word) => ui.some((e) => e.path === `Canvas/endMatchPanel/${word}`);
  return shown('Win') ? 'Win' : shown('Lose') ? 'Lose' : null;
}

// Buys a building of the build menu's entry `entry`; it stands where the game puts it.
export async function buy(client, entry) {
  await client.press('getBuildingsInfo');
  await client.press('getBuildingInfo', entry);
  await client.press('buildBuilding');
  await client.press('buildBuildingOk');
}

// Taps each own building and demolishes it, as a player giving up the base would.
// The last one ends the match (and a lost ready match lays out a new base at once).
export async function demolishAll(client) {
  for (
    let s = await client.state(), left = names(s.buildings);
    !s.net.endMatch && left.length;
    s = await client.state(), left = names(s.buildings)
  ) {
    if (!(await tapFirst(client, left)))
      throw new Error(
        `${client.name}: none of ${left} can be touched (${await endShown(client)}): ${JSON.stringify(client.lastTaps)} ${JSON.stringify((await client.do({ cmd: 'ui' })).ui.filter((e) => e.kind === 'button').map((e) => e.path))}`
      );
    await client.press('buildDestroyMy');
  }
}

// Touches the first of the named own objects that the camera shows uncovered and
// outside the interface (a touch there goes to the interface).
export async function tapFirst(client, candidates) {
  await client.send({ cmd: 'press', path: 'Canvas/AllPanel/BuildingPanel/Close' }); // refused when not open
  client.lastTaps = [];
  for (const object of candidates) {
    const reply = await client.send({ cmd: 'tap', object });
    client.lastTaps.push(reply);
    if (reply.ok && !reply.overUI) return object;
  }
  return null;
}

// The copies on one side stand where their owner has them, in the owner's names.
export function mirrored(owner, viewer) {
  const own = owner.buildings;
  const copies = viewer.buildingsEnemy || {};
  return (
    names(own).length > 0 &&
    names(own).join() === names(copies).join() &&
    names(own).every((n) => close(own[n].pos, copies[n].pos) && own[n].hpMax === copies[n].hpMax)
  );
}

// Runs the clients side by side in real time until the condition on their states holds.
export async function runUntil(clients, condition, { timeoutMs = 120000, slice = 0.2, what = 'condition' } = {}) {
  const end = Date.now() + timeoutMs;
  let states;
  while (Date.now() < end) {
    await Promise.all(clients.map((c) => c.run(slice)));
    states = await Promise.all(clients.map((c) => c.state()));
    if (condition(...states)) return states;
  }
  throw new Error(`timed out waiting for ${what}; last states: ${JSON.stringify(states?.map((s) => s.net))}`);
}

export async function twoPlayers(serverUrl, { args = [], urls } = {}) {
  const a = new Client({ name: 'A', args: ['--game-server', urls ? urls[0] : serverUrl, ...args] });
  const b = new Client({ name: 'B', args: ['--game-server', urls ? urls[1] : serverUrl, ...args] });
  await runUntil([a, b], (sa, sb) => identified(sa) && identified(sb), { what: 'both identified' });
  return [a, b];
}

export async function startBoth(a, b, action) {
  await a.press(action);
  await b.press(action);
  return runUntil([a, b], (sa, sb) => mirrored(sa, sb) && mirrored(sb, sa), {
    what: 'both bases mirrored on the other side',
  });
}

// A TCP relay between clients and a server; cut() ends every connection through it
// (the processes on both sides live on) and it keeps accepting new ones.
export function startRelay(targetPort) {
  const pairs = new Set();
  const server = net.createServer((client) => {
    const upstream = net.connect(relay.targetPort, '127.0.0.1');
    const pair = [client, upstream];
    pairs.add(pair);
    client.pipe(upstream);
    upstream.pipe(client);
    const end = () => {
      pairs.delete(pair);
      client.destroy();
      upstream.destroy();
    };
    client.on('error', end).on('close', end);
    upstream.on('error', end).on('close', end);
  });
  let refusing = false;
  server.on('connection', (s) => {
    if (refusing) s.destroy();
  });
  const relay = {
    url: '',
    targetPort,
    // New connections go to another port (a server started again elsewhere).
    retarget(port) {
      relay.targetPort = port;
    },
    cut() {
      for (const pair of pairs) pair.forEach((s) => s.destroy());
    },
    // Refuses new connections too, for a link that stays down a while.
    setDown(down) {
      refusing = down;
      if (down) relay.cut();
    },
    close: () =>
      new Promise((resolve) => {
        relay.cut();
        server.close(() => resolve());
      }),
  };
  cleanups.push(relay.close);
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => {
      relay.url = `http://127.0.0.1:${server.address().port}`;
      resolve(relay);
    })
  );
}
