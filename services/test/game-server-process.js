'use strict';
// One game-server process for the scale tests, with the tunables the tests
// shorten: node game-server-process.js '{"redis": ..., "pg": ..., "graceMs": ...}'
// The PostgreSQL password comes from KESTRUNE_PG_PASSWORD, as for the service.
const { startGameServer } = require('../game-server/server');

const options = JSON.parse(process.argv[2]);
startGameServer({ port: 0, pgPassword: process.env.KESTRUNE_PG_PASSWORD, ...options }).then(
  (server) => {
    process.stdout.write(`listening on http://${server.host}:${server.port}\n`);
    process.on('SIGTERM', () =>
      server.close().then(
        () => process.exit(0),
        () => process.exit(1)
      )
    );
  },
  (err) => {
    process.stderr.write(`cannot start: ${err.message}\n`);
    process.exit(1);
  }
);
