'use strict';
// A child process of bot clients for the scale benchmark. Each bot speaks
// socket.io over a raw WebSocket, as the game does; the two bots of a pair
// connect to two different game-server processes when there are several.
// Once paired, every bot sends one batch every paceMs (the game's flush
// rate), or, with paceMs 0, answers every batch it receives at once (closed
// loop: the relay runs as fast as it can). A batch carries its send time
// (the machine's clock, in ms with fractions), so latency is measured even
// when a pair's bots live in different bot processes.

const path = require('node:path');
const { performance } = require('node:perf_hooks');
const WebSocket = require(path.join(__dirname, '..', '..', 'services', 'node_modules', 'ws'));

const WARRIORS = Array.from(
  { length: 12 },
  (_, i) => `"${i * 7 + 3}":{"x":"${(i * 1.37).toFixed(2)}","z":"-4.5"}`
).join(',');
const CONNECTING_AT_ONCE = 100;
const clock = () => performance.timeOrigin + performance.now();

let measuring = false;
let running = true;
let received = 0;
let latencies = [];
let paceMs = 1000;
const bots = [];

function batch() {
  return `42["sendAllData",{"warriors":[{${WARRIORS}}],"buildingSpawn":[{"id":"9","name":"14","x":"3.5","y":"0","z":"7","hp":"1500"}],"t":["${clock()}"]}]`;
}

function bot(port, limit) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(`ws://127.0.0.1:${port}/socket.io/?EIO=4&transport=websocket`);
    const self = { ws, paired: null, told: false };
    self.paired = new Promise((onPaired) => {
      ws.on('message', (buffer) => {
        const text = buffer.toString();
        if (text[0] === '0') {
          ws.send('40');
          return;
        }
        if (text[0] === '2') {
          ws.send('3');
          return;
        }
        if (text.startsWith('42["getAllData"')) {
          const at = text.indexOf('"t":["') + 6;
          const sent = Number(text.slice(at, text.indexOf('"', at)));
          if (measuring) {
            received++;
            latencies.push(clock() - sent);
          }
          if (running && !paceMs) ws.send(batch());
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
    });
    ws.on('error', reject);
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
      paceMs = message.paceMs;
      await connectAll(message.pairs);
      process.send({ ready: true });
    } else if (message === 'go') {
      for (const b of bots) {
        if (!paceMs) b.ws.send(batch());
        else
          setTimeout(() => {
            b.timer = setInterval(() => {
              if (running) b.ws.send(batch());
            }, paceMs);
          }, Math.random() * paceMs);
      }
    } else if (message === 'unpaired') {
      // The pairing takes too long: how many bots were answered "start", and how many of them wait.
      process.send({ unpaired: bots.filter((b) => !b.told).length, connected: bots.length });
    } else if (message === 'measure') {
      measuring = true;
    } else if (message === 'stop') {
      measuring = false;
      running = false;
      process.send({ received, latencies });
      latencies = [];
      for (const b of bots) {
        clearInterval(b.timer);
        b.ws.terminate();
      }
      setTimeout(() => process.exit(0), 200);
    }
  } catch (err) {
    process.send({ error: String(err.stack || err) });
  }
});
