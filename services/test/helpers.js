'use strict';
// Test fixtures: a temporary store, servers on loopback, and a socket.io
// client that speaks the wire protocol by hand over a WebSocket, as the game
// does (it sees every event, "disconnect" included, with its offset).

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const WebSocket = require('ws');

function tempDb(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-services-'));
  if (t) t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return path.join(dir, 'players.sqlite');
}

// Waits until `check()` returns (or resolves to) a value other than
// undefined/false/null.
async function waitFor(check, { timeoutMs = 10000, what = 'condition' } = {}) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value !== undefined && value !== false && value !== null) return value;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

class WireClient {
  constructor(port, { pid, offset } = {}) {
    this.port = port;
    this.events = []; // {name, args, raw}
    this.closed = false;
    this.lastOffset = offset;
    this.ws = new WebSocket(`ws://127.0.0.1:${port}/socket.io/?EIO=4&transport=websocket`);
    this.ws.on('message', (data) => this.onMessage(data.toString()));
    this.ws.on('close', () => {
      this.closed = true;
    });
    this.ws.on('error', () => {
      this.closed = true;
    });
    this.connectPayload = pid ? JSON.stringify({ pid, offset }) : '';
  }

  onMessage(text) {
    const kind = text[0];
    if (kind === '0') this.ws.send(`40${this.connectPayload}`);
    else if (kind === '2') this.ws.send('3');
    else if (kind === '4') {
      const body = text.slice(1);
      if (body[0] === '0') {
        const info = JSON.parse(body.slice(1));
        this.sid = info.sid;
        this.pid = info.pid;
      } else if (body[0] === '2') {
        const array = JSON.parse(body.slice(1));
        const name = array[0];
        // With connection state recovery an event kept for recovering
        // connections ends with its offset, a string; the game reads it so.
        const end = array.length > 1 && typeof array[array.length - 1] === 'string' ? array.length - 1 : array.length;
        if (end < array.length) this.lastOffset = array[end];
        this.events.push({ name, args: array.slice(1, end), raw: body.slice(1) });
      }
    }
  }

  static async connect(port, options) {
    const client = new WireClient(port, options);
    await client.waitEvent('connection');
    return client;
  }

  emit(name, ...args) {
    this.sendRaw(`42${JSON.stringify([name, ...args])}`);
  }

  sendRaw(text) {
    if (this.ws.readyState === WebSocket.OPEN) this.ws.send(text);
  }

  count(name) {
    return this.events.filter((e) => e.name === name).length;
  }

  // The next event of that name after the first `skip` of them.
  async waitEvent(name, { skip = 0, timeoutMs = 10000 } = {}) {
    return waitFor(() => this.events.filter((e) => e.name === name)[skip], { timeoutMs, what: `"${name}"` });
  }

  async start(id = 'new') {
    const before = this.count('start');
    this.emit('start', id);
    const answer = await this.waitEvent('start', { skip: before });
    return answer.args[0];
  }

  // Ends the connection without a goodbye, as a lost network does.
  drop() {
    this.ws.terminate();
  }

  // Leaves on purpose: the socket.io disconnect packet, then close.
  leave() {
    this.sendRaw('41');
    this.ws.close();
  }

  // A round trip that proves the server has handled what was sent before.
  async sync() {
    const before = this.count('answer');
    this.emit('getAnswer', 'x');
    await this.waitEvent('answer', { skip: before });
  }
}

// A service run as its own program: `ready` is its port once it prints its listening line.
function spawnReady(args, env) {
  const child = spawn(process.execPath, args, { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ...env } });
  let out = '';
  let err = '';
  child.stderr.on('data', (chunk) => {
    err += chunk;
  });
  const ready = new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const line = out.match(/^listening on http:\/\/127\.0\.0\.1:(\d+)\n/);
      if (line) resolve(Number(line[1]));
    });
    child.on('exit', (code) => reject(new Error(`exited with ${code} before it was ready: ${err}`)));
  });
  ready.catch(() => {}); // awaited where the test needs it
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return { child, ready, exited, output: () => out, errors: () => err };
}

// A new player as a device first meets the services: an id from the account service,
// then "start" with it over the match connection. Answers the id, the connected client
// and the game server's "start" answer.
async function newPlayerOnBoth(accountPort, gamePort) {
  const res = await fetch(`http://127.0.0.1:${accountPort}/kestrune/kestrune.php`, {
    method: 'POST',
    headers: { 'content-type': 'application/x-www-form-urlencoded' },
    body: 'start=new',
  });
  const { userId } = await res.json();
  const client = await WireClient.connect(gamePort);
  return { userId, client, answer: await client.start(userId) };
}

module.exports = { tempDb, waitFor, sleep, WireClient, spawnReady, newPlayerOnBoth };
