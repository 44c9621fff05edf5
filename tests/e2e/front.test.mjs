// The tested front: real HAProxy with deploy/haproxy.cfg and a certificate made here,
// three game-server processes over one Redis and one PostgreSQL, the account service, and
// two headless games that play a match through it over wss and https.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { copyFileSync, readFileSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import http from 'node:http';
import path from 'node:path';
import { createRequire } from 'node:module';
import {
  Client,
  cleanUp,
  demolishAll,
  deviceAfterTutorial,
  endShown,
  identified,
  mirrored,
  root,
  runUntil,
  startService,
  tempDir,
} from './lib.mjs';
import { makeTestCa, signServerCertificate } from '../support/test_certificates.js';

after(cleanUp);
const require = createRequire(path.join(root, 'services/package.json'));
const { startRedis, startPostgres, freePort } = require('./test/engines.js');

// A CA of the test's own and the front's certificate for 127.0.0.1, signed by it.
function makeCertificates(dir) {
  const ca = makeTestCa(dir, 'Kestrune front test CA');
  const front = signServerCertificate(ca, 'front', { altName: 'IP:127.0.0.1', subject: '/CN=127.0.0.1' });
  // HAProxy takes the certificate and its key in one file.
  const pem = path.join(dir, 'front.pem');
  writeFileSync(pem, readFileSync(front.cert) + readFileSync(front.key));
  return { ca: ca.cert, front: pem };
}

function startHaproxy(env) {
  const child = spawn('haproxy', ['-db', '-f', path.join(root, 'deploy/haproxy.cfg')], {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => {
    stderr = (stderr + d).slice(-4000);
  });
  after(
    () =>
      new Promise((resolve) => {
        if (child.exitCode !== null || child.signalCode !== null) return resolve();
        child.once('exit', () => resolve());
        child.kill('SIGTERM');
      })
  );
  return { child, log: () => stderr };
}

// The front's view of each process: {svname: {status, sessions, total}} from its stats page.
function frontState(statsPort) {
  return new Promise((resolve, reject) => {
    http
      .get({ host: '127.0.0.1', port: statsPort, path: '/;csv' }, (res) => {
        let text = '';
        res.on('data', (d) => {
          text += d;
        });
        res.on('end', () => {
          const [head, ...rows] = text.trim().split('\n');
          const cols = head.replace(/^# /, '').split(',');
          const at = (row, name) => row[cols.indexOf(name)];
          const state = {};
          for (const row of rows.map((r) => r.split(','))) {
            if (['FRONTEND', 'BACKEND'].includes(at(row, 'svname'))) continue;
            state[at(row, 'svname')] = {
              status: at(row, 'status'),
              sessions: Number(at(row, 'scur')),
              total: Number(at(row, 'stot')),
            };
          }
          resolve(state);
        });
      })
      .on('error', reject);
  });
}

async function waitFor(what, check, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    last = await check().catch((err) => ({ error: err.message }));
    if (last === true) return;
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error(`timed out waiting for ${what}: ${JSON.stringify(last)}`);
}

// A request through the front over TLS, trusting the test's CA only.
function throughFront(port, ca, { method = 'GET', path: target, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = https.request(
      {
        host: '127.0.0.1',
        port,
        path: target,
        method,
        ca: readFileSync(ca),
        headers: body ? { 'content-type': 'application/x-www-form-urlencoded' } : {},
      },
      (res) => {
        res.resume();
        res.on('end', () => resolve(res.statusCode));
      }
    );
    req.on('error', reject);
    req.end(body);
  });
}

test('two games play a match over wss through the front to three game servers over Redis and PostgreSQL', async (t) => {
  const redis = await startRedis(t);
  const pg = await startPostgres(t);
  process.env.KESTRUNE_PG_PASSWORD = pg.password; // the services' children inherit it
  const pgUrl = await pg.database();
  // The services go before Redis and PostgreSQL (the engines' own after hooks): a game
  // server closing with its Redis gone would wait for it.
  const started = [];
  try {
    await playThroughTheFront(started, redis, pgUrl);
  } finally {
    await Promise.all(started.map((service) => service.stop()));
  }
});

async function playThroughTheFront(started, redis, pgUrl) {
  const games = [];
  for (let i = 0; i < 3; ++i) {
    games.push(
      await startService('services/game-server/server.js', [
        '--port',
        '0',
        '--host',
        '127.0.0.1',
        '--redis',
        redis.url,
        '--pg',
        pgUrl,
      ])
    );
    started.push(games[i]);
  }
  const account = await startService('services/account-service/server.js', [
    '--port',
    '0',
    '--host',
    '127.0.0.1',
    '--pg',
    pgUrl,
  ]);
  started.push(account);

  const certs = makeCertificates(tempDir('kestrune-front-'));
  const [frontPort, statsPort] = [await freePort(), await freePort()];
  const front = startHaproxy({
    KESTRUNE_FRONT_BIND: `127.0.0.1:${frontPort}`,
    KESTRUNE_FRONT_CERT: certs.front,
    KESTRUNE_FRONT_STATS: `127.0.0.1:${statsPort}`,
    KESTRUNE_GAME_1: `127.0.0.1:${games[0].port}`,
    KESTRUNE_GAME_2: `127.0.0.1:${games[1].port}`,
    KESTRUNE_GAME_3: `127.0.0.1:${games[2].port}`,
    KESTRUNE_ACCOUNT: `127.0.0.1:${account.port}`,
  });
  const processes = ['game1', 'game2', 'game3', 'account1'];
  // The health checks pass for every process (the game server's /health, a read of the board).
  await waitFor(`every process up at the front (${front.log()})`, async () => {
    const state = await frontState(statsPort);
    return processes.every((p) => state[p]?.status === 'UP') || state;
  });
  assert.equal(await throughFront(frontPort, certs.ca, { path: '/elsewhere' }), 404);

  // A by the command line, B by its settings file (its CA file named relative to it).
  const wss = `wss://127.0.0.1:${frontPort}`,
    httpsUrl = `https://127.0.0.1:${frontPort}`;
  const a = new Client({ name: 'A', args: ['--game-server', wss, '--account-url', httpsUrl, '--ca-file', certs.ca] });
  const bDir = tempDir();
  copyFileSync(certs.ca, path.join(bDir, 'front-ca.pem'));
  writeFileSync(
    path.join(bDir, 'settings.json'),
    JSON.stringify({ gameServer: wss, accountUrl: httpsUrl, caFile: 'front-ca.pem' })
  );
  const b = new Client({ name: 'B', dataDir: deviceAfterTutorial(bDir) });
  await runUntil([a, b], (sa, sb) => identified(sa) && identified(sb), { what: 'both identified through the front' });

  // The two games sit on two different processes: the match crosses Redis.
  const seated = await frontState(statsPort);
  assert.equal(['game1', 'game2', 'game3'].filter((p) => seated[p].sessions > 0).length, 2, JSON.stringify(seated));
  assert.ok(seated.account1.total > 0, 'the account service was reached over https');

  await a.press('setReady');
  await b.press('setReady');
  await runUntil([a, b], (sa, sb) => sa.net.inMatch && sb.net.inMatch && mirrored(sa, sb) && mirrored(sb, sa), {
    what: 'both bases mirrored through the front',
  });
  await demolishAll(a);
  await runUntil([a, b], (x, y) => x.net.endMatch && y.net.endMatch, { what: 'the match ended on both' });
  assert.equal(await endShown(b), 'Win');
  assert.equal(await endShown(a), 'Lose');
  for (const c of [a, b]) assert.doesNotMatch(c.stderr, /refused/, `${c.name}: ${c.stderr}`);

  // A process that goes is taken out by its health check; the front still answers.
  const idle = ['game1', 'game2', 'game3'].findIndex((p) => seated[p].sessions === 0);
  await games[idle].stop();
  await waitFor(`game${idle + 1} taken out`, async () => {
    const state = await frontState(statsPort);
    return state[`game${idle + 1}`].status.startsWith('DOWN') || state;
  });
  for (let i = 0; i < 6; ++i) {
    // A plain GET reaches a game server's engine.io (400: no upgrade), never the front's 503.
    assert.equal(await throughFront(frontPort, certs.ca, { path: '/socket.io/?EIO=4&transport=websocket' }), 400);
  }
  await Promise.all([a.quit(), b.quit()]);
}
