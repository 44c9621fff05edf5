'use strict';
// A cluster of a test's own: a redis-server, COUNT game-server processes over it on one
// store, and a Redis client to look inside; all of it gone when the test ends.
const { createClient } = require('redis');
const { startGameServer } = require('../game-server/server');
const { startRedis } = require('./engines');
const { tempDb, WireClient, waitFor } = require('./helpers');

// `connect(i, recover)` opens a socket on process i (recovering a session when given
// {pid, offset}); `player(i)` also has it identified as a new player. A dropped socket
// can be recovered once its process has noticed the drop and kept its session
// (`sessionKept(client)`): one back sooner is rightly a new socket. Its seat can be
// taken by a new socket once no process holds it (`dropNoticed(client)`).
async function cluster(t, count, options = {}) {
  const redis = await startRedis();
  const db = tempDb(t);
  const servers = [];
  const inspect = createClient({ url: redis.url });
  const clients = [];
  t.after(async () => {
    for (const c of clients) c.drop();
    await Promise.all(servers.map((s) => s.close()));
    await inspect.close();
    await redis.stop();
  });
  for (let i = 0; i < count; i++) {
    servers.push(
      await startGameServer({
        port: 0,
        db,
        redis: redis.url,
        processAliveMs: 1500,
        processHeartbeatMs: 300,
        ...options,
      })
    );
  }
  await inspect.connect();
  const connect = async (i, recover) => {
    const c = await WireClient.connect(servers[i].port, recover);
    clients.push(c);
    return c;
  };
  const player = async (i) => {
    const c = await connect(i);
    c.answer = await c.start();
    return c;
  };
  const sessionKept = (client) =>
    waitFor(async () => (await inspect.exists(`sio:session:${client.pid}`)) === 1, { what: 'the session kept' });
  const dropNoticed = (client) =>
    waitFor(() => servers.every((s) => !s.io.sockets.sockets.has(client.sid)), { what: 'the drop noticed' });
  return { servers, inspect, player, connect, sessionKept, dropNoticed };
}

module.exports = { cluster };
