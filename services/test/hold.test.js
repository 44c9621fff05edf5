'use strict';
// The services hold: no request of any shape stops them, a flood leaves the
// heap flat, a store that stalls or refuses writes neither freezes a match nor
// keeps players out, and an engine that cannot be reached is said so at once.
const test = require('node:test');
const assert = require('node:assert/strict');
const net = require('node:net');
const { startAccountService, ENDPOINT } = require('../account-service/server');
const { startGameServer } = require('../game-server/server');
const { tempDb, waitFor, sleep, WireClient } = require('./helpers');

// Writes `head` as the start of an HTTP request and answers the status line
// the service sent back ('' when it closed the connection without one).
function rawRequest(port, head, body = '') {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1', () => socket.write(`${head}\r\n\r\n${body}`));
    let answer = '';
    socket.on('data', (chunk) => {
      answer += chunk;
      if (answer.includes('\r\n')) socket.destroy();
    });
    socket.on('error', () => {});
    socket.on('close', () => resolve(answer.split('\r\n')[0]));
    setTimeout(() => socket.destroy(), 2000);
  });
}

const FORM = 'Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 9';
const UPGRADE =
  'Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13';

test('no request target, however malformed, stops either service', async (t) => {
  const db = tempDb(t);
  const account = await startAccountService({ port: 0, db });
  t.after(() => account.close());
  const game = await startGameServer({ port: 0, db });
  t.after(() => game.close());
  const cases = [
    // [service, request head, the status it answers]
    [account, `POST http://[ HTTP/1.1\r\nHost: x\r\n${FORM}`, 400],
    [account, 'GET http://[/kestrune/kestrune.php HTTP/1.1\r\nHost: x', 400],
    [account, `POST //[${ENDPOINT} HTTP/1.1\r\nHost: x\r\n${FORM}`, 400],
    [account, `POST http://x${ENDPOINT} HTTP/1.1\r\nHost: x\r\n${FORM}`, 200],
    [account, `POST ${ENDPOINT}%00 HTTP/1.1\r\nHost: x\r\n${FORM}`, 404],
    [game, `POST http://[ HTTP/1.1\r\nHost: x\r\n${FORM}`, 404],
    [game, 'GET http://[/socket.io/?EIO=4&transport=polling HTTP/1.1\r\nHost: x', 404],
    [game, `GET http://[/socket.io/?EIO=4&transport=websocket HTTP/1.1\r\nHost: x\r\n${UPGRADE}`, null],
    [game, `GET /socket.io/?EIO=4&transport=websocket&sid=%E0%A4%A HTTP/1.1\r\nHost: x\r\n${UPGRADE}`, 400],
    [game, 'POST /socket.io/?EIO=4&transport=polling&sid=%zz HTTP/1.1\r\nHost: x\r\nContent-Length: 3', 400],
  ];
  for (const [service, head, status] of cases) {
    const line = await rawRequest(service.port, head, 'start=new');
    const what = `${service === account ? 'account' : 'game'}: ${head.split('\r\n')[0]}`;
    if (status === null) assert.equal(line, '', what);
    else assert.match(line, new RegExp(`^HTTP/1\\.1 ${status} `), what);
  }
  // Both still serve.
  const res = await fetch(`http://127.0.0.1:${account.port}${ENDPOINT}`, {
    method: 'POST',
    headers: { 'content-type': 'application/x-www-form-urlencoded' },
    body: 'start=new',
  });
  assert.equal(res.status, 200);
  const client = await WireClient.connect(game.port);
  t.after(() => client.drop());
  assert.match((await client.start()).id, /^[0-9a-f]{32}$/);
});

// The memory the test process holds after a full collection: the in-process
// server's heap and its buffers.
require('node:v8').setFlagsFromString('--expose_gc');
const collect = require('node:vm').runInNewContext('gc');
async function memoryMB() {
  await sleep(100);
  collect();
  collect();
  const { heapUsed, external } = process.memoryUsage();
  return (heapUsed + external) / 1e6;
}

// A client that counts the answers it reads and keeps none of them.
class CountingClient extends WireClient {
  onMessage(text) {
    if (this.counting && text.startsWith('42["answer"')) this.answers += 1;
    else super.onMessage(text);
  }

  static async player(t, port) {
    const client = new CountingClient(port);
    client.answers = 0;
    t.after(() => client.drop());
    await client.waitEvent('connection');
    client.answer = await client.start();
    return client;
  }
}

async function pairOf(t, port, limit) {
  const a = await CountingClient.player(t, port);
  const b = await CountingClient.player(t, port);
  a.emit('setReady', limit);
  await a.sync();
  b.emit('setReady', limit);
  await a.waitEvent('startMatch');
  await b.waitEvent('startMatch');
  return [a, b];
}

test('answers asked for again and again are not kept: the heap stays flat', async (t) => {
  // The feedback budgets would stop the 150 messages this flood needs.
  const budgets = { feedbackPerId: [1000, 60000], feedbackPerAddress: [1000, 60000] };
  const server = await startGameServer({ port: 0, db: tempDb(t), eventsPerSecond: 200, eventBurst: 200, budgets });
  t.after(() => server.close());
  const askers = [];
  for (let i = 0; i < 3; i++) {
    const client = await CountingClient.player(t, server.port);
    for (let m = 0; m < 50; m++) client.emit('feedBack', { name: 'Ann', msg: `${m} ${'x'.repeat(1990)}` });
    client.counting = true;
    askers.push(client);
  }
  await waitFor(async () => (await server.store.answers(askers[2].answer.id)).length === 50, { what: 'the feedback' });
  const ask = setInterval(() => {
    for (const c of askers) c.emit('getAnswer', 'x');
  }, 10);
  t.after(() => clearInterval(ask));
  await sleep(1000);
  const before = await memoryMB();
  await sleep(4000);
  const after = await memoryMB();
  clearInterval(ask);
  const answered = askers.reduce((n, c) => n + c.answers, 0);
  assert.ok(answered > 400, `${answered} answers of about 100 KB`);
  assert.ok(
    after - before < 20,
    `grew ${(after - before).toFixed(1)} MB while ${(answered * 0.1).toFixed(0)} MB were answered`
  );
});

test('over Redis, answers asked for again and again stay out of the shared stream', async (t) => {
  const { startRedis } = require('./engines');
  const { createClient } = require('redis');
  const redis = await startRedis();
  const server = await startGameServer({ port: 0, db: tempDb(t), redis: redis.url });
  t.after(() => server.close());
  const inspect = createClient({ url: redis.url });
  inspect.on('error', () => {});
  await inspect.connect();
  t.after(() => inspect.close());
  t.after(() => redis.stop()); // after hooks run in order: the engine last
  const client = await CountingClient.player(t, server.port);
  client.emit('feedBack', { name: 'Ann', msg: 'x'.repeat(2000) });
  await client.sync();
  const before = await inspect.xLen('socket.io');
  for (let i = 0; i < 100; i++) {
    client.emit('getAnswer', 'x');
    client.emit('getTop', { type: 'score' });
  }
  await waitFor(() => client.count('topList') === 100, { what: 'the answers' });
  const grown = (await inspect.xLen('socket.io')) - before;
  assert.ok(grown < 10, `the stream grew by ${grown} entries for 200 answers`);
});

test('a socket that never reads is closed once its unsent bytes pass the bound; readers stay', async (t) => {
  const server = await startGameServer({
    port: 0,
    db: tempDb(t),
    eventsPerSecond: 1000,
    eventBurst: 1000,
    bytesPerSecond: 20e6,
    byteBurst: 20e6,
    maxOutboundBytes: 1e6,
    recoveryMaxBytes: 4e6,
  });
  t.after(() => server.close());
  const [deaf, flooder] = await pairOf(t, server.port, 1);
  const [reader, sender] = await pairOf(t, server.port, 2);
  // It takes nothing in and keeps its link alive with pongs nobody asked for.
  deaf.ws._socket.pause();
  const pong = setInterval(() => deaf.sendRaw('3'), 500);
  t.after(() => clearInterval(pong));
  const record = JSON.stringify({ n: 'x'.repeat(20000) });
  const flood = setInterval(() => {
    if (flooder.ws.bufferedAmount < 1e6) for (let i = 0; i < 5; i++) flooder.sendRaw(`42["sWP",${record}]`);
  }, 10);
  t.after(() => clearInterval(flood));
  let sent = 0;
  const steady = setInterval(() => sender.emit('sWP', { n: ++sent }), 50);
  t.after(() => clearInterval(steady));

  await sleep(1500);
  const before = await memoryMB();
  await sleep(5000);
  const after = await memoryMB();
  clearInterval(flood);
  clearInterval(steady);
  assert.equal(server.io.sockets.sockets.has(deaf.sid), false, 'the socket that never reads was closed');
  assert.ok(after - before < 20, `grew ${(after - before).toFixed(1)} MB under the flood`);
  await waitFor(() => reader.count('gSWP') === sent, { what: `all ${sent} records at the reader` });
  assert.equal(server.io.sockets.sockets.has(reader.sid), true);
});

// When each record `sender` sends as "sWP" reaches `receiver`.
function arrivals(receiver) {
  const times = [];
  receiver.ws.on('message', (data) => {
    if (data.toString().startsWith('42["gSWP"')) times.push(Date.now());
  });
  return times;
}

const longestGap = (times, from, to) => {
  let gap = 0;
  const inside = times.filter((at) => at >= from && at <= to);
  for (let i = 1; i < inside.length; i++) gap = Math.max(gap, inside[i] - inside[i - 1]);
  return gap;
};

// Another process takes the SQLite file's write lock and keeps it for `ms`.
async function holdWriteLock(db, ms) {
  const { spawn } = require('node:child_process');
  const script = `const Database = require(${JSON.stringify(require.resolve('better-sqlite3'))});
    const db = new Database(process.argv[1]);
    db.exec('BEGIN IMMEDIATE');
    db.prepare('UPDATE players SET seen_at = seen_at').run();
    process.stdout.write('held\\n');
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, Number(process.argv[2]));
    db.exec('COMMIT');`;
  const child = spawn(process.execPath, ['-e', script, db, String(ms)], { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve) => child.stdout.once('data', resolve));
  return new Promise((resolve) => child.once('exit', resolve));
}

test('a store that stalls (SQLite locked by another process, PostgreSQL frozen) holds up no relay', async (t) => {
  const { startPostgres } = require('./engines');
  const postgres = await startPostgres();
  const cases = {
    sqlite: {
      settings: async () => ({ db: tempDb(t), storeBusyTimeoutMs: 5000, storeTimeoutMs: 8000 }),
      // Writes wait for the lock and then go through.
      stall: (server) => holdWriteLock(server.options.db, 3000),
      afterwards: 'Held',
    },
    postgres: {
      settings: async () => ({
        pg: await postgres.database(),
        pgPassword: postgres.password,
        storeTimeoutMs: 1000,
        storeConnectTimeoutMs: 1000,
      }),
      // Calls fail after their time-out (a write sent before may still land
      // once the server runs again); the store serves again once it is back.
      stall: async () => {
        postgres.freeze();
        await sleep(3000);
        postgres.thaw();
      },
    },
  };
  for (const [engine, { settings, stall, afterwards }] of Object.entries(cases)) {
    const server = await startGameServer({ port: 0, ...(await settings()) });
    t.after(() => server.close());
    if (engine === 'postgres') t.after(() => postgres.stop()); // after hooks run in order: the engine last
    const [sender, receiver] = await pairOf(t, server.port, 3);
    const times = arrivals(receiver);
    let sent = 0;
    const steady = setInterval(() => sender.emit('sWP', { n: ++sent }), 50);
    t.after(() => clearInterval(steady));
    await sleep(300);
    const from = Date.now();
    const stalled = stall(server);
    await sleep(200);
    // Store calls of both players while the store stalls.
    sender.emit('setLogin', { name: 'Held' });
    sender.emit('restart');
    receiver.emit('getTop', { type: 'score' });
    await stalled;
    const to = Date.now();
    await sleep(300);
    clearInterval(steady);
    await waitFor(() => receiver.count('gSWP') === sent, { what: `${engine}: all ${sent} records` });
    const gap = longestGap(times, from, to);
    assert.ok(gap < 400, `${engine}: records paused ${gap} ms while the store stalled`);
    // The store serves again.
    const before = receiver.count('topList');
    receiver.emit('getTop', { type: 'score' });
    await receiver.waitEvent('topList', { skip: before });
    if (afterwards) {
      await waitFor(async () => (await server.store.player(sender.answer.id)).name === afterwards, {
        what: `${engine}: the name`,
      });
    }
  }
});

test('a store that refuses every write, as on a full disk, keeps no player out', async (t) => {
  const pgModule = require('pg');
  const { startPostgres } = require('./engines');
  const postgres = await startPostgres();
  const url = await postgres.database();
  const settings = { pg: url, pgPassword: postgres.password, storeRetryMs: 200, storeTimeoutMs: 2000 };
  const game = await startGameServer({ port: 0, ...settings });
  t.after(() => game.close());
  const account = await startAccountService({ port: 0, ...settings });
  t.after(() => account.close());
  const admin = new pgModule.Client({ connectionString: url.replace('kestrune@', `kestrune:${postgres.password}@`) });
  admin.on('error', () => {});
  await admin.connect();
  t.after(() => admin.end());
  t.after(() => postgres.stop()); // after hooks run in order: the engine goes last
  const database = new URL(url).pathname.slice(1);
  // Every session of the database from now on refuses writes; the ones open end.
  const writes = async (allowed) => {
    await admin.query(`ALTER DATABASE ${database} SET default_transaction_read_only = ${allowed ? 'off' : 'on'}`);
    await admin.query(
      'SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = $1 AND pid <> pg_backend_pid()',
      [database]
    );
  };
  const accountStart = async (id) => {
    const res = await fetch(`http://127.0.0.1:${account.port}${ENDPOINT}`, {
      method: 'POST',
      headers: { 'content-type': 'application/x-www-form-urlencoded' },
      body: `start=${id}`,
    });
    return { status: res.status, text: await res.text() };
  };

  const known = JSON.parse((await accountStart('new')).text).userId;
  const [stays, drops] = await pairOf(t, game.port, 4);
  drops.drop();
  await waitFor(() => game.seats.get(drops.sid)?.seat.connected === false, { what: 'the drop' });
  await writes(false);

  // New players get ids and are paired.
  const [first, second] = await pairOf(t, game.port, 5);
  assert.notEqual(first.answer.id, second.answer.id);
  // The dropped player comes back on a new connection and has its seat.
  const back = await WireClient.connect(game.port);
  t.after(() => back.drop());
  assert.equal((await back.start(drops.answer.id)).check, true);
  await sleep(100);
  stays.emit('sWP', { n: 1 });
  await back.waitEvent('gSWP');
  // The account service answers a known id.
  const answered = await accountStart(known);
  assert.equal(answered.status, 200, answered.text);
  assert.equal(JSON.parse(answered.text).userId, known);

  // Once writes work again, what was held back is written.
  await writes(true);
  await waitFor(
    async () => {
      const {
        rows: [row],
      } = await admin.query(
        `SELECT
      (SELECT COUNT(*) FROM players WHERE id = ANY($1))::int AS players,
      (SELECT COUNT(*) FROM matches WHERE player_a = ANY($1) AND player_b = ANY($1))::int AS matches`,
        [[first.answer.id, second.answer.id]]
      );
      return row.players === 2 && row.matches === 1;
    },
    { what: 'the held rows written' }
  );
});

test('a game server whose Redis cannot be reached exits at once and says so', async (t) => {
  const { freePort } = require('./engines');
  const { spawnReady } = require('./helpers');
  const path = require('node:path');
  // A listener that takes the connection and never answers, as a frozen Redis.
  const silent = net.createServer(() => {});
  await new Promise((resolve) => silent.listen(0, '127.0.0.1', resolve));
  t.after(() => silent.close());
  const cases = [
    ['nothing listens', `redis://127.0.0.1:${await freePort()}`, /ECONNREFUSED/],
    ['nothing answers', `redis://:secret@127.0.0.1:${silent.address().port}`, /no answer in 5000 ms/],
  ];
  for (const [what, url, reason] of cases) {
    const run = spawnReady([
      path.join(__dirname, '..', 'game-server', 'server.js'),
      '--port',
      '0',
      '--db',
      tempDb(t),
      '--redis',
      url,
    ]);
    t.after(() => run.child.kill('SIGKILL'));
    const { code } = await Promise.race([run.exited, sleep(15000).then(() => ({ code: 'still running' }))]);
    assert.equal(code, 1, what);
    assert.match(
      run.errors(),
      new RegExp(`^cannot start: cannot reach Redis at 127\\.0\\.0\\.1:${new URL(url).port}: `),
      what
    );
    assert.match(run.errors(), reason, what);
    assert.doesNotMatch(run.errors(), /secret/, what);
    assert.equal(run.output(), '', what);
  }
});
