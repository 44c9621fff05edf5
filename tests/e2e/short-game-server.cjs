'use strict';
// The game server with short recovery and grace periods, so a test can outlast them:
// node short-game-server.cjs DB RECOVERY_MS GRACE_MS. Prints the ready line of the real one.
const { startGameServer } = require('../../services/game-server/server.js');

const [db, recoveryMs, graceMs] = process.argv.slice(2);
startGameServer({ port: 0, host: '127.0.0.1', db, recoveryMs: Number(recoveryMs), graceMs: Number(graceMs) })
  .then((server) => {
    process.stdout.write(`listening on http://${server.host}:${server.port}\n`);
    process.on('SIGTERM', () => server.close().then(() => process.exit(0)));
  }, (err) => {
    process.stderr.write(`cannot start: ${err.message}\n`);
    process.exit(1);
  });
