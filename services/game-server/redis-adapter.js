'use strict';
// The socket.io adapter of a game server over Redis: our own delivery by
// receiver (delivery.js), or with `redisDelivery: 'stream'` socket.io's Redis
// Streams adapter, patched to skip what no socket here needs, its recoveries
// paced (recovery.js).

const { createAdapter } = require('@socket.io/redis-streams-adapter');
// Stream entries name their type as text.
const BROADCAST = String(require('socket.io-adapter').MessageType.BROADCAST);

// Every process reads every event of the shared stream. One for rooms that
// have no socket here is skipped before it is decoded and encoded for nobody
// (a socket that recovers here later reads it from the stream all the same).
// The rooms are the last member of the event's JSON text; what comes before
// them is the packet, whose texts are JSON strings, so the marker cannot
// occur in it unescaped.
const ROOMS_MARK = ',"opts":{"rooms":';

function localOnly(makeAdapter) {
  // socket.io calls it with `new`: a plain function that returns the adapter.
  return function adapterOf(nsp) {
    const adapter = makeAdapter(nsp);
    const onRawMessage = adapter.onRawMessage.bind(adapter);
    adapter.onRawMessage = (raw, offset) => {
      if (raw.type === BROADCAST && typeof raw.data === 'string' && raw.data.startsWith('{"packet":')) {
        const at = raw.data.lastIndexOf(ROOMS_MARK);
        const end = at < 0 ? -1 : raw.data.indexOf(']', at);
        if (end > 0 && !raw.data.includes(',"requestId":')) {
          const rooms = JSON.parse(raw.data.slice(at + ROOMS_MARK.length, end + 1));
          if (rooms.length > 0 && !rooms.some((room) => adapter.rooms.has(room))) return undefined;
        }
      }
      return onRawMessage(raw, offset);
    };
    return adapter;
  };
}

// The adapter the game server's options name, and what runs it:
// {adapter, recovery} over the shared stream, {adapter, delivery} by receiver.
function redisAdapter(redis, options) {
  if (options.redisDelivery === 'stream') {
    const { PacedRecovery, handledClient } = require('./recovery');
    const recovery = new PacedRecovery(redis, { maxLen: options.redisStreamMaxLen });
    const adapter = recovery.wrap(
      localOnly(
        createAdapter(handledClient(redis), {
          maxLen: options.redisStreamMaxLen,
          readCount: options.redisReadCount,
          blockTimeInMs: 2000,
        })
      )
    );
    return { adapter, recovery };
  }
  const { Delivery } = require('./delivery');
  const delivery = new Delivery(redis, {
    logMs: options.recoveryMs + 5000,
    sessionMs: options.recoveryMs,
    aliveMs: options.processAliveMs,
    heartbeatMs: options.processHeartbeatMs,
    readCount: options.redisReadCount,
  });
  return { adapter: delivery.factory(), delivery };
}

module.exports = { redisAdapter, localOnly };
