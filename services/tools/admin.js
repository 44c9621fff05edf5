'use strict';
// Support's tool for the players' store, usable while the services run:
//   node services/tools/admin.js [--db PATH] feedback          unanswered messages
//   node services/tools/admin.js [--db PATH] answer ID TEXT    reply to message ID
//   node services/tools/admin.js [--db PATH] backup FILE       consistent copy of the store

const { Store, defaultDbPath } = require('../lib/store');

const USAGE = 'usage: admin.js [--db PATH] feedback | answer ID TEXT | backup FILE';

async function main(argv) {
  let db = process.env.KESTRUNE_SERVICES_DB || defaultDbPath();
  const args = [...argv];
  if (args[0] === '--db') {
    db = args[1];
    args.splice(0, 2);
  } else if (args[0] && args[0].startsWith('--db=')) {
    db = args.shift().slice(5);
  }
  const [command, ...rest] = args;
  const store = new Store(db);
  try {
    if (command === 'feedback' && rest.length === 0) {
      for (const row of store.unansweredFeedback()) {
        process.stdout.write(`${row.id}\t${new Date(row.created_at).toISOString()}\t${JSON.stringify(row.name)}\t${JSON.stringify(row.message)}\n`);
      }
    } else if (command === 'answer' && rest.length === 2 && /^\d+$/.test(rest[0]) && rest[1].trim() !== '') {
      if (!store.answerFeedback(Number(rest[0]), rest[1])) throw new Error(`no message ${rest[0]}`);
    } else if (command === 'backup' && rest.length === 1) {
      await store.backup(rest[0]);
    } else {
      throw new Error(USAGE);
    }
  } finally {
    store.close();
  }
}

main(process.argv.slice(2)).catch((err) => {
  process.stderr.write(`${err.message}\n`);
  process.exit(1);
});
