'use strict';
// Sessions recovered over the shared stream (redisDelivery 'stream') when many
// drop at once: every one gets what it missed, and the stream is read once for
// all of them, not once for each.
const test = require('node:test');
const assert = require('node:assert/strict');
const { waitFor } = require('./helpers');
const { cluster } = require('./cluster');

// Forty players from one address: more new ids than one address may make in an hour.
const MANY_NEW_IDS = { newIdPerAddress: [1000, 60 * 60 * 1000] };
const outputBytes = async (client) => Number((await client.info('stats')).match(/total_net_output_bytes:(\d+)/)[1]);

test(
  'many sessions dropped at once recover on another process from one paced read of the stream',
  { timeout: 90000 },
  async (t) => {
    const { inspect, player, connect, sessionKept } = await cluster(t, 2, {
      redisDelivery: 'stream',
      budgets: MANY_NEW_IDS,
    });

    const pairs = [];
    for (let i = 0; i < 20; i++) {
      const [a, b] = [await player(0), await player(1)];
      a.emit('setReady', i);
      await a.sync();
      b.emit('setReady', i);
      await a.waitEvent('startMatch');
      pairs.push([a, b]);
    }
    for (const [a] of pairs) a.drop();
    await waitFor(() => pairs.every(([a]) => a.closed));
    for (const [a] of pairs) await sessionKept(a);
    for (const [i, [, b]] of pairs.entries()) for (let k = 0; k < 3; k++) b.emit('sendBuilding', { name: `${i}-${k}` });
    // Traffic of others' matches, as a busy cluster has.
    const filler = JSON.stringify({
      packet: { type: 2, data: ['getBuilding', { data: { name: 'x'.repeat(200) } }], nsp: '/' },
      opts: { rooms: ['match:other'], except: [], flags: {} },
    });
    for (let k = 0; k < 5000; k++)
      inspect.xAdd('socket.io', '*', { uid: 'elsewhere', nsp: '/', type: '3', data: filler });
    for (const [, b] of pairs) await b.sync();

    const before = await outputBytes(inspect);
    const back = await Promise.all(pairs.map(([a]) => connect(1, { pid: a.pid, offset: a.lastOffset })));
    const sent = (await outputBytes(inspect)) - before;
    for (const [i, c] of back.entries()) {
      assert.equal(c.sid, pairs[i][0].sid, `session ${i} recovered`);
      const got = await waitFor(() =>
        c.count('getBuilding') >= 3 ? c.events.filter((e) => e.name === 'getBuilding') : null
      );
      assert.deepEqual(
        got.map((e) => e.args[0].data.name),
        [0, 1, 2].map((k) => `${i}-${k}`)
      );
    }
    // One read of the ~1.3 MB of filler serves the twenty; read once each, it would be 26 MB.
    // Recoveries that reach a loaded process apart are served in a few reads: the bound is
    // half of once each, which a read per session cannot meet.
    assert.ok(sent < 10 * 5000 * filler.length, `Redis sent ${sent} bytes`);

    // A session unknown to Redis starts afresh.
    const stranger = await connect(1, { pid: 'nobody', offset: '1-0' });
    assert.notEqual(stranger.sid, undefined);
  }
);
