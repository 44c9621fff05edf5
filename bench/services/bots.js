'use strict';
// A worker thread of bot clients in pairs (bot-client.js: the batches, the load).
// Pairs are made by index alone: the building limit for the game server, a join
// key for the bare relay. Latency is in µs, from this thread's clock.

const { parentPort, workerData } = require('node:worker_threads');
const { connect, Load } = require('./bot-client.js');

const { port, kind, pairs, paceMs } = workerData;
const now = () => process.hrtime.bigint();
const load = new Load({ stamp: () => String(now()), since: (sent) => Number(now() - BigInt(sent)) / 1000 }, paceMs);

function bot(pairIndex, onPaired) {
  const ws = connect(port, (text) => {
    if (text[0] !== '4') return;
    if (text[1] === '0') {
      ws.send(kind === 'game' ? '42["start","new"]' : `42["join","${pairIndex}"]`);
      return;
    }
    if (text.startsWith('42["getAllData"')) load.onBatch(text, ws);
    else if (text.startsWith('42["start"')) ws.send(`42["setReady",${pairIndex}]`);
    else if (text.startsWith('42["startMatch"') || text.startsWith('42["paired"')) onPaired();
  });
  ws.on('error', (err) => parentPort.postMessage({ error: String(err) }));
  return ws;
}

let pairedCount = 0;
const sockets = [];
const onPaired = () => {
  pairedCount++;
  if (pairedCount === pairs.length * 2) parentPort.postMessage({ ready: true });
};
for (const pairIndex of pairs) sockets.push(bot(pairIndex, onPaired), bot(pairIndex, onPaired));

parentPort.on('message', (message) => {
  if (message === 'go') {
    load.go(sockets);
  } else if (message === 'measure') {
    load.measuring = true;
  } else if (message === 'stop') {
    const { received, latencies } = load.stop();
    const out = Float64Array.from(latencies);
    parentPort.postMessage({ received, latencies: out }, [out.buffer]);
    setTimeout(() => {
      load.close(sockets);
      parentPort.close();
    }, 200);
  }
});
