'use strict';
// A child process of bot clients for the scale benchmark (bot-client.js: the batches,
// the load); the two bots of a pair connect to two different game-server processes
// when there are several. A batch carries its send time on the machine's clock, in ms
// with fractions, so latency is measured even when a pair's bots live in different
// bot processes.

const { performance } = require('node:perf_hooks');
const { connect, Load } = require('./bot-client.js');

const CONNECTING_AT_ONCE = 100;
const clock = () => performance.timeOrigin + performance.now();
const load = new Load({ stamp: () => String(clock()), since: (sent) => clock() - Number(sent) }, 1000);
const bots = [];

function bot(port, limit) {
  return new Promise((resolve, reject) => {
    let onPaired;
    const self = { ws: null, told: false, paired: new Promise((r) => (onPaired = r)) };
    self.ws = connect(port, (text, ws) => {
      if (text.startsWith('42["getAllData"')) {
        load.onBatch(text, ws);
      } else if (text.startsWith('42["connection"')) {
        ws.send('42["start","new"]');
      } else if (text.startsWith('42["start"')) {
        ws.send(`42["setReady",${limit}]`);
        resolve(self);
      } else if (text.startsWith('42["startMatch"')) {
        self.told = true;
        onPaired();
      }
    });
    self.ws.on('error', reject);
  });
}

async function connectAll(pairs) {
  const jobs = [];
  for (const { limit, portA, portB } of pairs) jobs.push([portA, limit], [portB, limit]);
  for (let i = 0; i < jobs.length; i += CONNECTING_AT_ONCE) {
    const chunk = jobs.slice(i, i + CONNECTING_AT_ONCE);
    bots.push(...(await Promise.all(chunk.map(([port, limit]) => bot(port, limit)))));
  }
  await Promise.all(bots.map((b) => b.paired));
}

process.on('message', async (message) => {
  try {
    if (message.pairs) {
      load.paceMs = message.paceMs;
      await connectAll(message.pairs);
      process.send({ ready: true });
    } else if (message === 'go') {
      load.go(bots.map((b) => b.ws));
    } else if (message === 'unpaired') {
      // The pairing takes too long: how many bots were answered "start", and how many of them wait.
      process.send({ unpaired: bots.filter((b) => !b.told).length, connected: bots.length });
    } else if (message === 'measure') {
      load.measuring = true;
    } else if (message === 'stop') {
      process.send(load.stop());
      load.close(bots.map((b) => b.ws));
      setTimeout(() => process.exit(0), 200);
    }
  } catch (err) {
    process.send({ error: String(err.stack || err) });
  }
});
