'use strict';
// Start-up flags shared by the two services: --port, --host, --db, and for
// running at scale --pg (PostgreSQL in place of the SQLite file) and --redis
// (the game server's processes share Redis), each with an environment
// variable that stands in when the flag is not given. Passwords come only
// from the URL or from their own variables, and are never printed.

const { defaultDbPath } = require('./store');

const FLAGS = {
  '--port': { key: 'port', usage: '--port N' },
  '--host': { key: 'host', usage: '--host ADDRESS' },
  '--db': { key: 'db', usage: '--db PATH' },
  '--pg': { key: 'pg', usage: '--pg postgres://USER@HOST:PORT/DATABASE', engine: 'pg' },
  '--redis': { key: 'redis', usage: '--redis redis://HOST:PORT', engine: 'redis' },
};

function parseFlags(argv, { defaultPort, portEnv, engines = [] }, env = process.env) {
  const settings = {
    port: env[portEnv] !== undefined ? env[portEnv] : String(defaultPort),
    host: env.KESTRUNE_SERVICES_HOST || '127.0.0.1',
    db: env.KESTRUNE_SERVICES_DB || defaultDbPath(env),
  };
  // Behind these proxies, the client's address is the last one they add to X-Forwarded-For.
  if (env.KESTRUNE_TRUSTED_PROXIES)
    settings.trustedProxies = env.KESTRUNE_TRUSTED_PROXIES.split(',')
      .map((a) => a.trim())
      .filter(Boolean);
  if (engines.includes('pg')) {
    if (env.KESTRUNE_PG_URL) settings.pg = env.KESTRUNE_PG_URL;
    if (env.KESTRUNE_PG_PASSWORD) settings.pgPassword = env.KESTRUNE_PG_PASSWORD;
  }
  if (engines.includes('redis')) {
    if (env.KESTRUNE_REDIS_URL) settings.redis = env.KESTRUNE_REDIS_URL;
    if (env.KESTRUNE_REDIS_PASSWORD) settings.redisPassword = env.KESTRUNE_REDIS_PASSWORD;
  }
  const known = Object.entries(FLAGS).filter(([, f]) => !f.engine || engines.includes(f.engine));
  for (let i = 0; i < argv.length; i++) {
    const flag = argv[i];
    const eq = flag.indexOf('=');
    const name = eq > 0 ? flag.slice(0, eq) : flag;
    const entry = known.find(([n]) => n === name);
    if (!entry) throw new Error(`unknown flag ${name} (flags: ${known.map(([, f]) => f.usage).join(', ')})`);
    const value = eq > 0 ? flag.slice(eq + 1) : argv[++i];
    if (value === undefined || value === '') throw new Error(`${name} needs a value`);
    settings[entry[1].key] = value;
  }
  for (const [key, schemes] of [
    ['pg', ['postgres:', 'postgresql:']],
    ['redis', ['redis:', 'rediss:']],
  ]) {
    if (settings[key] === undefined) continue;
    let url;
    try {
      url = new URL(settings[key]);
    } catch {
      throw new Error(`--${key} is not a URL`);
    }
    if (!schemes.includes(url.protocol))
      throw new Error(`--${key} must start with ${schemes.map((s) => `${s}//`).join(' or ')}`);
  }
  const port = Number(settings.port);
  if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error(`bad port ${settings.port}`);
  settings.port = port;
  return settings;
}

// The secrets among the settings: the passwords, in the URLs or apart.
function secretsOf(settings) {
  const secrets = [settings.pgPassword, settings.redisPassword];
  for (const key of ['pg', 'redis']) {
    if (!settings[key]) continue;
    const { password } = new URL(settings[key]);
    if (password) secrets.push(password, decodeURIComponent(password));
  }
  return secrets.filter((s) => typeof s === 'string' && s.length > 0);
}

// A message with every secret of the settings masked.
function redact(text, settings) {
  let out = String(text);
  for (const secret of secretsOf(settings)) out = out.split(secret).join('***');
  return out;
}

// Runs a service as a program: prints the one ready line, closes cleanly on
// SIGTERM and SIGINT.
function runMain(startService, flagOptions) {
  let settings;
  try {
    settings = parseFlags(process.argv.slice(2), flagOptions);
  } catch (err) {
    process.stderr.write(`${err.message}\n`);
    process.exit(2);
  }
  startService(settings).then(
    (service) => {
      process.stdout.write(`listening on http://${service.host}:${service.port}\n`);
      let closing = false;
      const stop = () => {
        if (closing) return;
        closing = true;
        service.close().then(
          () => process.exit(0),
          (err) => {
            process.stderr.write(`${redact(err.stack || err, settings)}\n`);
            process.exit(1);
          }
        );
      };
      process.on('SIGTERM', stop);
      process.on('SIGINT', stop);
    },
    (err) => {
      process.stderr.write(`cannot start: ${redact(err.message, settings)}\n`);
      process.exit(1);
    }
  );
}

module.exports = { parseFlags, runMain, redact };
