'use strict';
// Scale benchmark: the game server as 1 to 16 processes over one Redis and
// one PostgreSQL (its own, on loopback), side by side in one run.
//   node bench/services/scale.js [--processes 1,2,4,8,16] [--clients 5000] [--seconds 10] [--loop-pairs 100]
//                                [--delivery receiver|stream]
// --delivery picks the game server's redisDelivery: each process its inbox and
// each socket its log (receiver), or the one stream every process reads (stream).
// For each count of processes:
//   - paced: --clients connected bots per process, in pairs whose two bots sit
//     on two different processes (when there are several), each sending one
//     batch a second as the game does during a match; relay latency p50/p95/p99;
//   - closed loop: --loop-pairs pairs per process answering every batch at
//     once: the most the relay carries.
// Bounded: at most 5000 bots per process, 60 seconds of measuring, loopback only.

const fs = require('node:fs');
const path = require('node:path');
const { fork } = require('node:child_process');
const { flag, sleep, startListening, cpuSeconds } = require('./common');
const services = path.join(__dirname, '..', '..', 'services');
const { startRedis, startPostgres } = require(path.join(services, 'test', 'engines'));

const MAX_CLIENTS = 5000;
const MAX_SECONDS = 60;
const BOTS_PER_PROCESS = 2500;

const processCounts = flag('processes', '1,2,4,8,16').split(',').map(Number);
const delivery = flag('delivery', 'receiver');
const RECOVERY_S = 120; // the game server's recoveryMs
const STREAM_MAX_LEN = 200000; // and its redisStreamMaxLen
const clients = Math.min(MAX_CLIENTS, Number(flag('clients', '5000')));
const seconds = Math.min(MAX_SECONDS, Number(flag('seconds', '10')));
const loopPairs = Math.min(1000, Number(flag('loop-pairs', '100')));

function redisPid(port) {
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (cmd.startsWith('redis-server') && cmd.includes(`:${port}`)) return Number(pid);
    } catch {
      /* gone */
    }
  }
  return null;
}

function startGameServer(settings, password) {
  return startListening(
    [path.join(services, 'test', 'game-server-process.js'), JSON.stringify(settings)],
    'game server',
    { ...process.env, KESTRUNE_PG_PASSWORD: password }
  );
}

function once(child, key) {
  return new Promise((resolve, reject) => {
    const listener = (m) => {
      if (m.error) reject(new Error(m.error));
      else if (m[key] !== undefined) {
        child.off('message', listener);
        resolve(m);
      }
    };
    child.on('message', listener);
  });
}

// One measurement: `pairCount` pairs spread over the servers, paced or closed loop.
// Entries written so far to the streams processes read: the inboxes, or the shared stream.
async function entriesAdded(inspect) {
  let total = 0;
  const keys = [];
  if (delivery === 'stream') keys.push('socket.io');
  else
    for await (const batch of inspect.scanIterator({ MATCH: 'kestrune:inbox:*', COUNT: 1000 }))
      keys.push(...[].concat(batch));
  for (const key of keys) {
    try {
      const info = await inspect.sendCommand(['XINFO', 'STREAM', key]);
      total += Number(info[info.indexOf('entries-added') + 1]);
    } catch {
      /* gone */
    }
  }
  return total;
}

async function measure(servers, pairCount, paceMs, watched, inspect) {
  const n = servers.length;
  const pairs = Array.from({ length: pairCount }, (_, i) => ({
    limit: i,
    portA: servers[i % n].port,
    portB: servers[(i + 1) % n].port,
  }));
  const botProcs = Math.max(1, Math.ceil((pairCount * 2) / BOTS_PER_PROCESS));
  const pool = [];
  for (let b = 0; b < botProcs; b++) {
    const child = fork(path.join(__dirname, 'scale-bots.js'), [], { stdio: ['ignore', 'inherit', 'inherit', 'ipc'] });
    child.exited = new Promise((r) => child.on('exit', r));
    child.send({ pairs: pairs.filter((_, i) => i % botProcs === b), paceMs });
    pool.push(child);
  }
  const paired = Promise.all(pool.map((c) => once(c, 'ready')));
  if (!(await Promise.race([paired.then(() => true), sleep(180000).then(() => false)]))) {
    const counts = pool.map((c) => once(c, 'unpaired'));
    pool.forEach((c) => c.send('unpaired'));
    const left = (await Promise.all(counts)).map((m) => `${m.unpaired} of ${m.connected}`);
    pool.forEach((c) => c.kill());
    throw new Error(`pairing timed out: bots answered "start" but never told "startMatch": ${left.join(', ')}`);
  }
  pool.forEach((c) => c.send('go'));
  await sleep(2000); // warm-up
  pool.forEach((c) => c.send('measure'));
  const cpuBefore = watched.map(cpuSeconds);
  const addedBefore = await entriesAdded(inspect);
  await inspect.sendCommand(['CONFIG', 'RESETSTAT']);
  const t0 = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const results = pool.map((c) => once(c, 'received'));
  pool.forEach((c) => c.send('stop'));
  const done = await Promise.all(results);
  const elapsed = Number(process.hrtime.bigint() - t0) / 1e9;
  const cpu = watched.map((pid, i) => (cpuSeconds(pid) - cpuBefore[i]) / elapsed);
  const commands = parseCommandStats(await inspect.sendCommand(['INFO', 'commandstats']));
  const added = (await entriesAdded(inspect)) - addedBefore;
  await Promise.all(pool.map((c) => c.exited));
  const received = done.reduce((sum, d) => sum + d.received, 0);
  const all = Float64Array.from(done.flatMap((d) => d.latencies)).sort();
  const pct = (p) => (all.length ? all[Math.min(all.length - 1, Math.floor(p * all.length))] : NaN);
  // A process reads every entry of the shared stream, or its own inbox's share.
  const readPerSecond = (delivery === 'stream' ? added : added / n) / elapsed;
  const streamRate = added / elapsed;
  const windowS = delivery === 'stream' ? Math.min(RECOVERY_S, STREAM_MAX_LEN / Math.max(1, streamRate)) : RECOVERY_S;
  return {
    perSecond: received / elapsed,
    p50: pct(0.5),
    p95: pct(0.95),
    p99: pct(0.99),
    cpu,
    readPerSecond,
    deliveredPerSecond: received / elapsed / n,
    windowS,
    commands,
    received,
  };
}

// INFO commandstats: {command: {calls, usec}}, the commands of the scripts counted in them.
function parseCommandStats(text) {
  const out = {};
  for (const line of String(text).split('\n')) {
    const m = line.match(/^cmdstat_([^:]+):calls=(\d+),usec=(\d+)/);
    if (m) out[m[1]] = { calls: Number(m[2]), usec: Number(m[3]) };
  }
  return out;
}

// Redis's work for each relayed record: calls and µs of every command that ran.
function commandsText(r) {
  const rows = Object.entries(r.commands)
    .filter(([, c]) => c.calls >= r.received / 100)
    .sort((a, b) => b[1].usec - a[1].usec)
    .map(([name, c]) => `${name} ${(c.calls / r.received).toFixed(2)} calls ${(c.usec / r.received).toFixed(1)} µs`);
  return `  Redis a relayed record (${r.n} processes, ${r.load}): ${rows.join('; ')}`;
}

const pctOf = (x) => `${(x * 100).toFixed(0)} %`;
const rowText = (r) =>
  `| ${r.n} | ${r.load === 'paced' ? '1 batch / s / client' : 'closed loop'} | ${r.clients / r.n} | ${r.clients} | ${r.perSecond.toFixed(0)} | ${r.p50.toFixed(1)} | ${r.p95.toFixed(1)} | ${r.p99.toFixed(1)} | ${pctOf(r.server)} | ${pctOf(r.redis)} | ${r.readPerSecond.toFixed(0)} | ${r.deliveredPerSecond.toFixed(0)} | ${r.windowS.toFixed(0)} |`;

(async () => {
  const postgres = await startPostgres();
  const rows = [];
  try {
    for (const n of processCounts) {
      const redis = await startRedis();
      const { createClient } = require(path.join(services, 'node_modules', 'redis'));
      const inspect = createClient({ url: redis.url });
      inspect.on('error', () => {});
      await inspect.connect();
      const settings = {
        redis: redis.url,
        pg: await postgres.database(),
        redisDelivery: delivery,
        // Closed-loop bots send far faster than a player; the check still runs.
        eventsPerSecond: 1e9,
        eventBurst: 1e9,
        bytesPerSecond: 1e12,
        byteBurst: 1e12,
        budgets: { newIdPerAddress: [1e9, 60000] }, // every bot comes from loopback
      };
      const servers = [];
      try {
        for (let i = 0; i < n; i++) servers.push(await startGameServer(settings, postgres.password));
        const watched = [...servers.map((s) => s.child.pid), redisPid(redis.port)];
        const cpuOf = (r) => ({
          server: r.cpu.slice(0, n).reduce((a, b) => a + b, 0) / n,
          redis: r.cpu[n],
        });
        const paced = await measure(servers, (clients * n) / 2, 1000, watched, inspect);
        rows.push({ n, load: 'paced', clients: clients * n, ...paced, ...cpuOf(paced) });
        process.stderr.write(`${rowText(rows[rows.length - 1])}\n${commandsText(rows[rows.length - 1])}\n`);
        const loop = await measure(servers, loopPairs * n, 0, watched, inspect);
        rows.push({ n, load: 'closed loop', clients: loopPairs * 2 * n, ...loop, ...cpuOf(loop) });
        process.stderr.write(`${rowText(rows[rows.length - 1])}\n${commandsText(rows[rows.length - 1])}\n`);
      } finally {
        for (const s of servers) s.child.kill('SIGKILL');
        await inspect.close().catch(() => {});
        await redis.stop();
      }
    }
  } finally {
    await postgres.stop();
  }
  console.log(`delivery: ${delivery}`);
  console.log(
    '| processes | load | clients per process | clients in total | relayed msg/s | p50 ms | p95 ms | p99 ms | CPU per game-server process | Redis CPU | entries read a process /s | delivered a process /s | reconnect window s |'
  );
  console.log('|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|');
  for (const r of rows) console.log(rowText(r));
})().catch((err) => {
  console.error(err);
  process.exit(1);
});
