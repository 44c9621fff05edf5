'use strict';
// What the bots of the relay and the scale benchmarks share: the batch a bot sends (a
// flush of twelve warriors' positions and a building, stamped with its send time), a
// socket.io client over a raw WebSocket as the game speaks it, and the load itself:
// either every bot sends one batch every paceMs (the game's flush rate), or, with
// paceMs 0, every batch received is answered at once (closed loop: two batches in
// flight per pair, the relay runs as fast as it can).

const path = require('node:path');
const WebSocket = require(path.join(__dirname, '..', '..', 'services', 'node_modules', 'ws'));

const WARRIORS = Array.from(
  { length: 12 },
  (_, i) => `"${i * 7 + 3}":{"x":"${(i * 1.37).toFixed(2)}","z":"-4.5"}`
).join(',');

// A socket.io connection to the server at port: the engine.io open and pings are
// answered here, every other message goes to onMessage(text, ws).
function connect(port, onMessage) {
  const ws = new WebSocket(`ws://127.0.0.1:${port}/socket.io/?EIO=4&transport=websocket`);
  ws.on('message', (buffer) => {
    const text = buffer.toString();
    if (text[0] === '0') ws.send('40');
    else if (text[0] === '2') ws.send('3');
    else onMessage(text, ws);
  });
  return ws;
}

// clock.stamp() is the send time a batch carries; clock.since(stamp) the latency of a
// batch received, in the unit the benchmark reports.
class Load {
  constructor(clock, paceMs) {
    this.clock = clock;
    this.paceMs = paceMs;
    this.measuring = false;
    this.running = true;
    this.received = 0;
    this.latencies = [];
    this.timers = [];
  }

  batch() {
    return `42["sendAllData",{"warriors":[{${WARRIORS}}],"buildingSpawn":[{"id":"9","name":"14","x":"3.5","y":"0","z":"7","hp":"1500"}],"t":["${this.clock.stamp()}"]}]`;
  }

  // A "getAllData" from the partner: counted while measuring, answered in a closed loop.
  onBatch(text, ws) {
    if (this.measuring) {
      const at = text.indexOf('"t":["') + 6;
      this.received++;
      this.latencies.push(this.clock.since(text.slice(at, text.indexOf('"', at))));
    }
    if (this.running && !this.paceMs) ws.send(this.batch());
  }

  // Starts the load; paced bots start at random points of the first period.
  go(sockets) {
    for (const ws of sockets) {
      if (!this.paceMs) ws.send(this.batch());
      else
        this.timers.push(
          setTimeout(() => {
            this.timers.push(
              setInterval(() => {
                if (this.running) ws.send(this.batch());
              }, this.paceMs)
            );
          }, Math.random() * this.paceMs)
        );
    }
  }

  // Ends sending and measuring: what was received while measuring.
  stop() {
    this.measuring = false;
    this.running = false;
    const out = { received: this.received, latencies: this.latencies };
    this.latencies = [];
    return out;
  }

  close(sockets) {
    for (const t of this.timers) clearTimeout(t);
    for (const ws of sockets) ws.terminate();
  }
}

module.exports = { connect, Load };
