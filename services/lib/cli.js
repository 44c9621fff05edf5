'use strict';
// Start-up flags shared by the two services: --port, --host, --db, each with
// an environment variable that stands in when the flag is not given.

const { defaultDbPath } = require('./store');

function parseFlags(argv, { defaultPort, portEnv }, env = process.env) {
  const settings = {
    port: env[portEnv] !== undefined ? env[portEnv] : String(defaultPort),
    host: env.KESTRUNE_SERVICES_HOST || '127.0.0.1',
    db: env.KESTRUNE_SERVICES_DB || defaultDbPath(env),
  };
  for (let i = 0; i < argv.length; i++) {
    const flag = argv[i];
    const eq = flag.indexOf('=');
    const name = eq > 0 ? flag.slice(0, eq) : flag;
    const key = { '--port': 'port', '--host': 'host', '--db': 'db' }[name];
    if (!key) throw new Error(`unknown flag ${flag} (flags: --port N, --host ADDRESS, --db PATH)`);
    const value = eq > 0 ? flag.slice(eq + 1) : argv[++i];
    if (value === undefined || value === '') throw new Error(`${name} needs a value`);
    settings[key] = value;
  }
  const port = Number(settings.port);
  if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error(`bad port ${settings.port}`);
  settings.port = port;
  return settings;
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
  startService(settings).then((service) => {
    process.stdout.write(`listening on http://${service.host}:${service.port}\n`);
    let closing = false;
    const stop = () => {
      if (closing) return;
      closing = true;
      service.close().then(() => process.exit(0), (err) => {
        process.stderr.write(`${err.stack || err}\n`);
        process.exit(1);
      });
    };
    process.on('SIGTERM', stop);
    process.on('SIGINT', stop);
  }, (err) => {
    process.stderr.write(`cannot start: ${err.message}\n`);
    process.exit(1);
  });
}

module.exports = { parseFlags, runMain };
