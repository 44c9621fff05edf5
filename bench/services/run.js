'use strict';
// Relay benchmark: the game server against a bare socket.io relay, side by
// side in one run, with 100 and 1000 bot clients in pairs on loopback.
//   node bench/services/run.js [--bots 100,1000] [--seconds 5] [--rounds 2] [--pace 0,1000]
// --pace: 0 is the closed loop (as fast as the relay goes), 1000 one batch a
// second per bot (the game's flush rate).
// Bots are capped at 1000 and a measurement at 30 seconds.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { flag, sleep, startListening, cpuSeconds } = require('./common');
const { Worker } = require('node:worker_threads');

const MAX_BOTS = 1000;
const MAX_SECONDS = 30;

const botCounts = flag('bots', '100,1000')
  .split(',')
  .map(Number)
  .map((n) => Math.min(MAX_BOTS, n - (n % 2)));
const seconds = Math.min(MAX_SECONDS, Number(flag('seconds', '5')));
const rounds = Math.max(1, Number(flag('rounds', '2')));
const servers = flag('servers', 'game,bare,bare-recovery').split(',');
const paces = flag('pace', '0,1000').split(',').map(Number);
const workers = Math.max(1, Math.min(4, os.cpus().length - 2));

function startServer(kind, dir) {
  const args = [path.join(__dirname, 'launch.js'), kind];
  if (kind === 'game') args.push(path.join(dir, `players-${Date.now()}.sqlite`));
  return startListening(args, kind);
}

async function measure(kind, bots, paceMs, dir) {
  const { child, port } = await startServer(kind, dir);
  const pairs = Array.from({ length: bots / 2 }, (_, i) => i);
  const pool = [];
  for (let w = 0; w < workers; w++) {
    const mine = pairs.filter((i) => i % workers === w);
    if (mine.length > 0)
      pool.push(
        new Worker(path.join(__dirname, 'bots.js'), {
          workerData: { port, kind: kind === 'game' ? 'game' : 'bare', pairs: mine, paceMs },
        })
      );
  }
  const once = (worker, key) =>
    new Promise((resolve, reject) => {
      const listener = (m) => {
        if (m.error) reject(new Error(m.error));
        else if (m[key] !== undefined) {
          worker.off('message', listener);
          resolve(m);
        }
      };
      worker.on('message', listener);
    });
  await Promise.race([
    Promise.all(pool.map((w) => once(w, 'ready'))),
    sleep(60000).then(() => {
      throw new Error('pairing timed out');
    }),
  ]);
  pool.forEach((w) => w.postMessage('go'));
  await sleep(1000); // warm-up
  pool.forEach((w) => w.postMessage('measure'));
  const cpuBefore = cpuSeconds(child.pid);
  const t0 = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const results = pool.map((w) => once(w, 'received'));
  pool.forEach((w) => w.postMessage('stop'));
  const done = await Promise.all(results);
  const elapsed = Number(process.hrtime.bigint() - t0) / 1e9;
  const cpu = cpuSeconds(child.pid) - cpuBefore;
  child.kill('SIGTERM');
  await Promise.all(pool.map((w) => new Promise((r) => w.on('exit', r))));
  const received = done.reduce((n, d) => n + d.received, 0);
  const all = new Float64Array(done.reduce((n, d) => n + d.latencies.length, 0));
  let at = 0;
  for (const d of done) {
    all.set(d.latencies, at);
    at += d.latencies.length;
  }
  all.sort();
  const pct = (p) => (all.length ? all[Math.min(all.length - 1, Math.floor(p * all.length))] : NaN);
  return {
    kind,
    bots,
    paceMs,
    perSecond: received / elapsed,
    p50: pct(0.5),
    p95: pct(0.95),
    cpuPerK: (cpu / received) * 1000 * 1000,
  };
}

(async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-relay-bench-'));
  const rows = [];
  try {
    for (const paceMs of paces) {
      for (const bots of botCounts) {
        for (let round = 0; round < rounds; round++) {
          for (const kind of servers) {
            const row = await measure(kind, bots, paceMs, dir);
            rows.push(row);
            process.stderr.write(
              `${kind} ${bots} bots pace ${paceMs}: ${row.perSecond.toFixed(0)} msg/s, p50 ${row.p50.toFixed(0)} µs, p95 ${row.p95.toFixed(0)} µs, server ${row.cpuPerK.toFixed(1)} ms CPU / 1000 msg\n`
            );
          }
        }
      }
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  console.log(
    `| load | bots | server | relayed msg/s | p50 µs | p95 µs | server CPU ms / 1000 msg | throughput / bare |`
  );
  console.log('|---|---:|---|---:|---:|---:|---:|---:|');
  for (const paceMs of paces)
    for (const bots of botCounts) {
      const of = (kind) => rows.filter((r) => r.kind === kind && r.bots === bots && r.paceMs === paceMs);
      const bare = median(of('bare').map((r) => r.perSecond));
      for (const kind of servers) {
        const rs = of(kind);
        const tput = median(rs.map((r) => r.perSecond));
        const ratio = kind === 'bare' ? '' : (tput / bare).toFixed(2);
        const load = paceMs ? `1 batch / ${paceMs} ms / bot` : 'closed loop';
        console.log(
          `| ${load} | ${bots} | ${kind} | ${tput.toFixed(0)} | ${median(rs.map((r) => r.p50)).toFixed(0)} | ${median(rs.map((r) => r.p95)).toFixed(0)} | ${median(rs.map((r) => r.cpuPerK)).toFixed(1)} | ${ratio} |`
        );
      }
    }
})().catch((err) => {
  console.error(err);
  process.exit(1);
});
