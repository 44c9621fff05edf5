// A socket.io server for the client's tests: the real server of services/ with
// connection state recovery on, short ping settings, and a TCP relay in front of it
// that a test can cut or freeze. The test drives it through events of its own.
//
//   node socketio_test_server.js [pingIntervalMs] [pingTimeoutMs]
// prints "listening on http://127.0.0.1:PORT relay PORT2" once ready; ends with stdin.
'use strict';
const path = require('path');
const net = require('net');
const http = require('http');
const { Server } = require(path.join(__dirname, '../../services/node_modules/socket.io'));

const pingInterval = Number(process.argv[2] || 300);
const pingTimeout = Number(process.argv[3] || 2000);

const httpServer = http.createServer();
const io = new Server(httpServer, {
  transports: ['websocket'],
  pingInterval,
  pingTimeout,
  connectionStateRecovery: { maxDisconnectionDuration: 2 * 60 * 1000, skipMiddlewares: true },
});

// Writes an event the stock emit refuses ("disconnect") through the adapter, as the game server does.
function rawEvent(socket, args) {
  io.of('/').adapter.broadcast(
    { type: 2, data: args, nsp: '/' },
    { rooms: new Set([socket.id]), except: new Set(), flags: {} }
  );
}

io.on('connection', (socket) => {
  socket.emit('hello', { recovered: socket.recovered, id: socket.id });
  // Every event heard is told back, so a test can see what its client sent.
  socket.onAny((name, ...args) => socket.emit('heard', [name, ...args]));
  // Has the server send any event, reserved names included: {"name", "value"?}.
  socket.on('say', (what) => rawEvent(socket, 'value' in what ? [what.name, what.value] : [what.name]));
  socket.on('echo', (value) => socket.emit('echo', value));
  socket.on('echoNone', () => socket.emit('none'));
  socket.on('note', (value) => socket.emit('noted', value));
  socket.on('gameDisconnect', () => rawEvent(socket, ['disconnect']));
  // Drops the transport, then emits to the dropped session: recovery must replay these.
  socket.on('dropThenSend', (count) => {
    const id = socket.id;
    socket.conn.close();
    for (let i = 1; i <= count; ++i) io.to(id).emit('missed', i);
  });
  socket.on('kick', () => socket.disconnect(true));
  socket.on('cutRelay', () => relayConnections.forEach((pair) => pair.forEach((s) => s.destroy())));
  socket.on('freezeRelay', () => relayConnections.forEach((pair) => pair.forEach((s) => s.pause())));
  // Messages the stock server would never write: the client must skip them and go on.
  socket.on('hostile', () => {
    const raw = [
      'not a packet',
      '2',
      '2[',
      '2{"a":1}',
      '2[1,2]',
      '2[]',
      '2[null]',
      '7["x"]',
      '2/other,["echo",1]',
      '0{"sid":5',
      '3["x"]',
      '2["echo",{"deep":' + '['.repeat(50) + '1' + ']'.repeat(50) + '}]',
    ];
    for (const r of raw) socket.conn.write(r);
    socket.emit('big', 'x'.repeat(3 * 1024 * 1024));
    socket.emit('echo', 'after');
  });
});

const relayConnections = new Set();
httpServer.listen(0, '127.0.0.1', () => {
  const serverPort = httpServer.address().port;
  const relay = net.createServer((client) => {
    const upstream = net.connect(serverPort, '127.0.0.1');
    const pair = [client, upstream];
    relayConnections.add(pair);
    client.pipe(upstream);
    upstream.pipe(client);
    const end = () => {
      relayConnections.delete(pair);
      client.destroy();
      upstream.destroy();
    };
    client.on('error', end).on('close', end);
    upstream.on('error', end).on('close', end);
  });
  relay.listen(0, '127.0.0.1', () => {
    process.stdout.write(`listening on http://127.0.0.1:${serverPort} relay ${relay.address().port}\n`);
  });
});

process.stdin.resume();
process.stdin.on('end', () => process.exit(0));
