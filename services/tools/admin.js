'use strict';
// Support's tool for the players' store, usable while the services run:
//   node services/tools/admin.js [--db PATH | --pg URL] feedback          unanswered messages
//   node services/tools/admin.js [--db PATH | --pg URL] answer ID TEXT    reply to message ID
//   node services/tools/admin.js [--db PATH | --pg URL] backup FILE       consistent copy of the store
// As for the services, KESTRUNE_SERVICES_DB or KESTRUNE_PG_URL stand in for
// the flags, and KESTRUNE_PG_PASSWORD gives a password the URL leaves out.
// A PostgreSQL backup is pg_dump's custom format (restore with pg_restore).

const { openStore, defaultDbPath } = require('../lib/store');
const { redact } = require('../lib/cli');

const USAGE = 'usage: admin.js [--db PATH | --pg URL] feedback | answer ID TEXT | backup FILE';

function settingsFrom(args, env) {
  const settings = {
    db: env.KESTRUNE_SERVICES_DB || defaultDbPath(env),
    pg: env.KESTRUNE_PG_URL,
    pgPassword: env.KESTRUNE_PG_PASSWORD,
  };
  while (args[0] && /^--(db|pg)(=|$)/.test(args[0])) {
    const flag = args.shift();
    const eq = flag.indexOf('=');
    const name = eq > 0 ? flag.slice(2, eq) : flag.slice(2);
    const value = eq > 0 ? flag.slice(eq + 1) : args.shift();
    if (!value) throw new Error(USAGE);
    settings[name] = value;
    if (name === 'db') settings.pg = undefined;
  }
  return settings;
}

async function main(argv, env) {
  const args = [...argv];
  const settings = settingsFrom(args, env);
  const [command, ...rest] = args;
  const known =
    (command === 'feedback' && rest.length === 0) ||
    (command === 'answer' && rest.length === 2 && /^\d+$/.test(rest[0]) && rest[1].trim() !== '') ||
    (command === 'backup' && rest.length === 1);
  if (!known) throw new Error(USAGE);
  const store = await openStore(settings).catch((err) => {
    throw new Error(redact(err.message, settings));
  });
  try {
    if (command === 'feedback') {
      for (const row of await store.unansweredFeedback()) {
        process.stdout.write(
          `${row.id}\t${new Date(row.created_at).toISOString()}\t${JSON.stringify(row.name)}\t${JSON.stringify(row.message)}\n`
        );
      }
    } else if (command === 'answer') {
      if (!(await store.answerFeedback(Number(rest[0]), rest[1]))) throw new Error(`no message ${rest[0]}`);
    } else {
      await store.backup(rest[0]);
    }
  } finally {
    await store.close();
  }
}

main(process.argv.slice(2), process.env).catch((err) => {
  process.stderr.write(`${err.message}\n`);
  process.exit(1);
});
