'use strict';
// Starts one relay for the benchmark in this process and prints the ready line:
//   node launch.js game DB   the game server, its per-socket rate limits raised so that
//                            the closed-loop bots are never throttled (the check still runs)
//   node launch.js bare      a bare socket.io server that pairs two sockets and relays
//   node launch.js bare-recovery   the same with connection state recovery on

const path = require('node:path');
const http = require('node:http');
const services = path.join(__dirname, '..', '..', 'services');

async function bare(recovery) {
  const { Server } = require(path.join(services, 'node_modules', 'socket.io'));
  const server = http.createServer();
  const io = new Server(server, recovery ? { connectionStateRecovery: { maxDisconnectionDuration: 120000 } } : {});
  const waiting = new Map();
  io.on('connection', (socket) => {
    socket.on('join', (key) => {
      const other = waiting.get(key);
      if (!other) {
        waiting.set(key, socket);
        return;
      }
      waiting.delete(key);
      socket.data.peer = other.id;
      other.data.peer = socket.id;
      socket.emit('paired');
      other.emit('paired');
    });
    socket.on('sendAllData', (batch) => {
      if (socket.data.peer) io.to(socket.data.peer).emit('getAllData', { data: batch });
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return server.address().port;
}

async function game(db) {
  const { startGameServer } = require(path.join(services, 'game-server', 'server.js'));
  const server = await startGameServer({
    port: 0,
    db,
    eventsPerSecond: 1e9,
    eventBurst: 1e9,
    bytesPerSecond: 1e12,
    byteBurst: 1e12,
    budgets: { newIdPerAddress: [1e9, 60000] }, // every bot comes from loopback
  });
  return server.port;
}

const [kind, db] = process.argv.slice(2);
const started = kind === 'game' ? game(db) : bare(kind === 'bare-recovery');
started.then((port) => process.stdout.write(`listening on http://127.0.0.1:${port}\n`));
process.on('SIGTERM', () => process.exit(0));
