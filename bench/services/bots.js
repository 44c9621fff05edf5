'use strict';
// A worker thread of bot clients in pairs. Each bot speaks socket.io over a
// raw WebSocket, as the game does. Once paired, either every batch a bot
// receives from its partner is answered with a new batch at once (closed
// loop, paceMs 0: two batches in flight per pair, the relay runs as fast as
// it can), or every bot sends one batch every paceMs (the game's flush rate).

const { parentPort, workerData } = require('node:worker_threads');
const WebSocket = require(require('node:path').join(__dirname, '..', '..', 'services', 'node_modules', 'ws'));

const { port, kind, pairs, paceMs } = workerData;
const WARRIORS = Array.from(
  { length: 12 },
  (_, i) => `"${i * 7 + 3}":{"x":"${(i * 1.37).toFixed(2)}","z":"-4.5"}`
).join(',');
const now = () => process.hrtime.bigint();

let measuring = false;
let running = true;
let received = 0;
let latencies = [];

function batch() {
  return `42["sendAllData",{"warriors":[{${WARRIORS}}],"buildingSpawn":[{"id":"9","name":"14","x":"3.5","y":"0","z":"7","hp":"1500"}],"t":["${now()}"]}]`;
}

function bot(pairIndex, onPaired) {
  const ws = new WebSocket(`ws://127.0.0.1:${port}/socket.io/?EIO=4&transport=websocket`);
  const self = { ws, paired: false };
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
    if (text[0] !== '4') return;
    if (text[1] === '0') {
      ws.send(kind === 'game' ? '42["start","new"]' : `42["join","${pairIndex}"]`);
      return;
    }
    if (text.startsWith('42["getAllData"')) {
      const at = text.indexOf('"t":["') + 6;
      const sent = BigInt(text.slice(at, text.indexOf('"', at)));
      if (measuring) {
        received++;
        latencies.push(Number(now() - sent) / 1000);
      }
      if (running && !paceMs) ws.send(batch());
    } else if (text.startsWith('42["start"')) {
      ws.send(`42["setReady",${pairIndex}]`);
    } else if (text.startsWith('42["startMatch"') || text.startsWith('42["paired"')) {
      self.paired = true;
      onPaired();
    }
  });
  ws.on('error', (err) => parentPort.postMessage({ error: String(err) }));
  return self;
}

let pairedCount = 0;
const bots = [];
const onPaired = () => {
  pairedCount++;
  if (pairedCount === pairs.length * 2) parentPort.postMessage({ ready: true });
};
// Pairs are made by index alone: the building limit for the game server, a
// join key for the bare relay.
for (const pairIndex of pairs) bots.push(bot(pairIndex, onPaired), bot(pairIndex, onPaired));

parentPort.on('message', (message) => {
  if (message === 'go') {
    for (const b of bots) {
      if (!paceMs) b.ws.send(batch());
      else {
        setTimeout(() => {
          b.timer = setInterval(() => {
            if (running) b.ws.send(batch());
          }, paceMs);
        }, Math.random() * paceMs);
      }
    }
  } else if (message === 'measure') {
    measuring = true;
  } else if (message === 'stop') {
    measuring = false;
    running = false;
    const out = Float64Array.from(latencies);
    parentPort.postMessage({ received, latencies: out }, [out.buffer]);
    latencies = [];
    setTimeout(() => {
      for (const b of bots) {
        clearInterval(b.timer);
        b.ws.terminate();
      }
      parentPort.close();
    }, 200);
  }
});
