'use strict';
// Test fixtures for the shared engines: a redis-server and a PostgreSQL
// server of the test's own, on loopback and free ports, with their data in a
// temporary folder; both stopped when the test ends, and killed if the test
// process dies first. PostgreSQL refuses to run as root, so under root it
// runs as an unprivileged user.

const fs = require('node:fs');
const os = require('node:os');
const net = require('node:net');
const path = require('node:path');
const crypto = require('node:crypto');
const { spawn, execFileSync } = require('node:child_process');

const PG_BIN = process.env.KESTRUNE_PG_BIN || '/usr/lib/postgresql/15/bin';
const SETUP_HINT = 'scripts/setup.sh installs it (Debian packages redis-server and postgresql)';
const START_TIMEOUT_MS = 60000;

const running = new Set(); // pids to kill should the test process exit early
process.on('exit', () => {
  for (const pid of running) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      /* already gone */
    }
  }
});

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// Waits until `check()` resolves truthy, or the process exits, or time runs out.
async function waitReady(child, check, what) {
  const until = Date.now() + START_TIMEOUT_MS;
  let exited = null;
  child.once('exit', (code) => {
    exited = code;
  });
  for (;;) {
    if (exited !== null) throw new Error(`${what} exited with ${exited} before it was ready`);
    if (await check().catch(() => false)) return;
    if (Date.now() > until) throw new Error(`${what} did not get ready in ${START_TIMEOUT_MS / 1000} s`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

function stopped(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve();
    else child.once('exit', () => resolve());
  });
}

// A redis-server of the test's own. `freeze()`/`thaw()` stop and resume it
// (SIGSTOP, SIGCONT); `kill()` ends it; `restart()` starts it again, empty, on
// the same port.
async function startRedis(t) {
  const binary = process.env.KESTRUNE_REDIS_SERVER || 'redis-server';
  try {
    execFileSync(binary, ['--version'], { stdio: 'ignore' });
  } catch {
    throw new Error(`redis-server is missing: ${SETUP_HINT}`);
  }
  const dir = tempDir('kestrune-redis-');
  let port;
  let child;
  const { createClient } = require('redis');
  const spawnServer = async () => {
    child = spawn(
      binary,
      [
        '--port',
        String(port),
        '--bind',
        '127.0.0.1',
        '--dir',
        dir,
        '--save',
        '',
        '--appendonly',
        'no',
        '--daemonize',
        'no',
        '--loglevel',
        'warning',
      ],
      { stdio: ['ignore', 'ignore', 'pipe'] }
    );
    running.add(child.pid);
    await waitReady(
      child,
      async () => {
        const client = createClient({ url: `redis://127.0.0.1:${port}`, socket: { reconnectStrategy: false } });
        client.on('error', () => {});
        await client.connect();
        await client.ping();
        await client.close();
        return true;
      },
      'redis-server'
    );
  };
  const kill = async () => {
    const gone = child;
    gone.kill('SIGCONT');
    gone.kill('SIGKILL');
    await stopped(gone);
    running.delete(gone.pid);
  };
  const stop = async () => {
    await kill();
    fs.rmSync(dir, { recursive: true, force: true });
  };
  if (t) t.after(stop);
  // A free port can be taken by another test's server before this one binds it: a few
  // tries, each on a port of its own (a restart keeps the port it got).
  for (let attempt = 1; ; attempt++) {
    port = await freePort();
    try {
      await spawnServer();
      break;
    } catch (err) {
      if (attempt === 3) {
        await stop();
        throw err;
      }
      await kill();
    }
  }
  return {
    url: `redis://127.0.0.1:${port}`,
    port,
    stop,
    kill,
    restart: spawnServer,
    freeze: () => child.kill('SIGSTOP'),
    thaw: () => child.kill('SIGCONT'),
    pid: () => child.pid,
  };
}

// The unprivileged user PostgreSQL runs as when the tests run as root.
function serverUser() {
  for (const name of ['nobody', 'kestrune-test']) {
    try {
      execFileSync('id', ['-u', name], { stdio: 'ignore' });
      return name;
    } catch {
      /* try the next */
    }
  }
  execFileSync('useradd', ['--system', '--no-create-home', '--shell', '/usr/sbin/nologin', 'kestrune-test']);
  return 'kestrune-test';
}

// A PostgreSQL server with a password-protected superuser "kestrune".
// `database()` makes a fresh database and answers its URL (without the
// password, which is `password`).
async function startPostgres(t) {
  for (const tool of ['initdb', 'postgres']) {
    if (!fs.existsSync(path.join(PG_BIN, tool)))
      throw new Error(`PostgreSQL 15 is missing (${PG_BIN}/${tool}): ${SETUP_HINT}`);
  }
  const asRoot = process.getuid && process.getuid() === 0;
  // Under root, in /tmp, which the unprivileged user can always reach (a
  // TMPDIR of root's own may not be).
  const dir = asRoot ? fs.mkdtempSync('/tmp/kestrune-pg-') : tempDir('kestrune-pg-');
  const data = path.join(dir, 'data');
  const password = crypto.randomBytes(12).toString('hex');
  fs.writeFileSync(path.join(dir, 'pwfile'), `${password}\n`);
  let prefix = [];
  if (asRoot) {
    const user = serverUser();
    const uid = Number(execFileSync('id', ['-u', user], { encoding: 'utf8' }));
    const gid = Number(execFileSync('id', ['-g', user], { encoding: 'utf8' }));
    fs.chownSync(dir, uid, gid);
    fs.chownSync(path.join(dir, 'pwfile'), uid, gid);
    prefix = ['runuser', '-u', user, '--'];
  }
  const run = (tool, args, options) => {
    const argv = [...prefix, path.join(PG_BIN, tool), ...args];
    return [argv[0], argv.slice(1), options];
  };
  execFileSync(
    ...run(
      'initdb',
      [
        '-D',
        data,
        '-U',
        'kestrune',
        `--pwfile=${path.join(dir, 'pwfile')}`,
        '--auth=scram-sha-256',
        '-E',
        'UTF8',
        '--locale=C',
        '--no-sync',
      ],
      { stdio: 'ignore' }
    )
  );
  const port = await freePort();
  const child = spawn(
    ...run(
      'postgres',
      [
        '-D',
        data,
        '-p',
        String(port),
        '-k',
        dir,
        '-c',
        'listen_addresses=127.0.0.1',
        '-c',
        'fsync=off',
        '-c',
        'synchronous_commit=off',
        '-c',
        'full_page_writes=off',
        '-c',
        'max_connections=200',
      ],
      { stdio: ['ignore', 'ignore', 'pipe'] }
    )
  );
  let log = '';
  child.stderr.on('data', (chunk) => {
    log = (log + chunk).slice(-4000);
  });
  running.add(child.pid);
  // The postmaster itself (runuser stands between when the test runs as root).
  const postmasterPid = () => {
    try {
      return Number(fs.readFileSync(path.join(data, 'postmaster.pid'), 'utf8').split('\n')[0]);
    } catch {
      return null;
    }
  };
  const pg = require('pg');
  const admin = () =>
    new pg.Client({
      connectionString: `postgres://kestrune:${password}@127.0.0.1:${port}/postgres`,
      connectionTimeoutMillis: 5000,
    });
  const stop = async () => {
    const pid = postmasterPid();
    if (pid) {
      try {
        process.kill(pid, 'SIGQUIT');
      } catch {
        /* gone */
      }
    }
    child.kill('SIGTERM');
    await stopped(child);
    running.delete(child.pid);
    fs.rmSync(dir, { recursive: true, force: true });
  };
  if (t) t.after(stop);
  await waitReady(
    child,
    async () => {
      const pid = postmasterPid();
      if (pid) running.add(pid);
      const client = admin();
      try {
        await client.connect();
      } finally {
        await client.end().catch(() => {});
      }
      return true;
    },
    'postgres'
  ).catch(async (err) => {
    await stop();
    throw new Error(`${err.message}\n${log}`);
  });
  let databases = 0;
  const database = async () => {
    const name = `kestrune_${++databases}`;
    const client = admin();
    await client.connect();
    await client.query(`CREATE DATABASE ${name}`); // a name made here, never outside input
    await client.end();
    return `postgres://kestrune@127.0.0.1:${port}/${name}`;
  };
  // Every process of the server stopped or let go again: a server that
  // hangs without closing a connection.
  const signalAll = (signal) => {
    const root = postmasterPid();
    const pids = [root];
    for (const entry of fs.readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
        if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === root) pids.push(Number(entry));
      } catch {
        /* gone */
      }
    }
    for (const pid of pids) {
      try {
        process.kill(pid, signal);
      } catch {
        /* gone */
      }
    }
  };
  const freeze = () => signalAll('SIGSTOP');
  const thaw = () => {
    signalAll('SIGCONT');
    // runuser stops itself when its child stops.
    try {
      process.kill(child.pid, 'SIGCONT');
    } catch {
      /* gone */
    }
  };
  return { port, password, database, stop, freeze, thaw };
}

module.exports = { startRedis, startPostgres, freePort };
