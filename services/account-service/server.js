'use strict';
// The account service: one HTTP endpoint of URL-encoded form posts that gives
// players their ids, keeps names and the waves leaderboard, and hears of
// restarts. It shares the players' store with the game server.

const http = require('node:http');
const { openStore, checkName } = require('../lib/store');
const { MemoryCounters, Budgets, clientAddress } = require('../lib/rate');

const ENDPOINT = '/kestrune/kestrune.php';
const DEFAULTS = {
  port: 47711,
  host: '127.0.0.1',
  maxFormBytes: 4096,
  waveGapMs: 2000, // two cleared waves of one player are at least this far apart
  budgets: {}, // replaces some of lib/rate.js's budgets: {name: [limit, windowMs]}
  trustedProxies: [], // addresses whose X-Forwarded-For names the client
};

// The fields each action takes, the action's own field first.
const ACTIONS = {
  start: ['start'],
  setLogin: ['setLogin', 'login'],
  getTop: ['getTop'],
  setTop: ['setTop', 'score'],
  restart: ['restart'],
};

class Refusal extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

// The form as a map of field to value, refusing unknown actions and missing,
// repeated or foreign fields.
function readForm(body) {
  const fields = new Map();
  let action;
  for (const [name, value] of new URLSearchParams(body)) {
    if (action === undefined) action = name;
    if (fields.has(name)) throw new Refusal(400, `field "${name}" given twice`);
    fields.set(name, value);
  }
  if (action === undefined) throw new Refusal(400, 'empty form');
  const expected = ACTIONS[action];
  if (!expected) throw new Refusal(400, `unknown action "${action}"`);
  for (const name of fields.keys()) {
    if (!expected.includes(name)) throw new Refusal(400, `field "${name}" does not belong to ${action}`);
  }
  for (const name of expected) {
    if (!fields.has(name)) throw new Refusal(400, `field "${name}" missing`);
  }
  return { action, fields };
}

// The path of a request target, or null for one that is no URL at all
// (`http://[` parses as neither).
function requestPath(target) {
  try {
    return new URL(target, 'http://localhost').pathname;
  } catch {
    return null;
  }
}

class AccountService {
  constructor(options) {
    this.options = { ...DEFAULTS, ...options };
    this.ownsStore = !this.options.store;
  }

  async listen() {
    this.store = this.options.store || (await openStore(this.options));
    // Per process: behind a balancer each process keeps its own counts.
    this.budgets = new Budgets(new MemoryCounters(), this.options.budgets);
    this.http = http.createServer((req, res) => {
      // Whatever a request holds, it costs that request only.
      try {
        this.onRequest(req, res);
      } catch (err) {
        process.stderr.write(`account-service: ${err.stack || err}\n`);
        if (!res.headersSent) res.writeHead(500, { 'content-type': 'text/plain; charset=utf-8' });
        res.end('internal error\n');
      }
    });
    this.http.requestTimeout = 10000;
    this.http.headersTimeout = 10000;
    await new Promise((resolve, reject) => {
      this.http.once('error', reject);
      this.http.listen(this.options.port, this.options.host, () => {
        this.http.off('error', reject);
        resolve();
      });
    });
    this.port = this.http.address().port;
    this.host = this.options.host;
    return this;
  }

  async close() {
    await new Promise((resolve) => {
      this.http.close(() => resolve());
      this.http.closeAllConnections();
    });
    if (this.ownsStore) await this.store.close();
  }

  onRequest(req, res) {
    const reply = (status, body, type = 'text/plain; charset=utf-8') => {
      if (res.headersSent) return;
      res.writeHead(status, { 'content-type': type, 'content-length': Buffer.byteLength(body) });
      res.end(body);
    };
    const fail = (err) => {
      if (err instanceof Refusal) reply(err.status, `${err.message}\n`);
      else {
        process.stderr.write(`account-service: ${err.stack || err}\n`);
        reply(500, 'internal error\n');
      }
    };
    const target = requestPath(req.url);
    if (target === null) return reply(400, 'bad request target\n');
    if (target !== ENDPOINT) return reply(404, 'not found\n');
    if (req.method !== 'POST') {
      res.setHeader('allow', 'POST');
      return reply(405, 'POST only\n');
    }
    const type = (req.headers['content-type'] || '').split(';')[0].trim().toLowerCase();
    if (type !== 'application/x-www-form-urlencoded') {
      return reply(415, 'form must be application/x-www-form-urlencoded\n');
    }
    // An oversized form is refused at once; the rest of it is read and
    // dropped (for a few seconds at most) so that the sender sees the answer.
    const tooLarge = () => {
      res.setHeader('connection', 'close');
      reply(413, 'form too large\n');
      req.resume();
      setTimeout(() => req.destroy(), 5000).unref();
    };
    if (Number(req.headers['content-length']) > this.options.maxFormBytes) {
      tooLarge();
      return undefined;
    }
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      if (res.headersSent) return;
      size += chunk.length;
      if (size > this.options.maxFormBytes) tooLarge();
      else chunks.push(chunk);
    });
    req.on('end', () => {
      if (res.headersSent) return;
      const address = clientAddress(
        req.socket.remoteAddress,
        req.headers['x-forwarded-for'],
        this.options.trustedProxies
      );
      this.handle(Buffer.concat(chunks).toString('utf8'), address).then(({ status = 200, body, json }) => {
        if (json !== undefined) reply(status, JSON.stringify(json), 'application/json');
        else reply(status, body);
      }, fail);
    });
    return undefined;
  }

  // An id the service never gave may not write anything.
  async knownPlayer(id) {
    const player = await this.store.player(id);
    if (!player) throw new Refusal(403, 'unknown user id');
    return player;
  }

  // Writes spend the budgets of their id and address; a new id that of its address.
  async spend(entries) {
    const over = await this.budgets.spend(entries);
    if (over) throw new Refusal(429, `too many requests (${over})`);
  }

  async handle(body, address = '') {
    const { action, fields } = readForm(body);
    const id = fields.get(action);
    if (action !== 'start' && action !== 'getTop') {
      await this.spend([
        ['reportPerId', (await this.knownPlayer(id)).id],
        ['reportPerAddress', address],
      ]);
    }
    switch (action) {
      case 'start': {
        if (!(await this.store.knows(id))) await this.spend([['newIdPerAddress', address]]);
        const player = await this.store.identify(id);
        return { json: { userId: player.id, login: player.name } };
      }
      case 'setLogin': {
        const player = await this.knownPlayer(id);
        const checked = checkName(fields.get('login'));
        if (checked.error) throw new Refusal(400, checked.error);
        await this.store.setName(player.id, checked.name);
        return { body: 'ok\n' };
      }
      case 'getTop':
        return { json: await this.store.top('waves', id) };
      case 'setTop': {
        const player = await this.knownPlayer(id);
        const score = fields.get('score').trim().replace(',', '.');
        if (score === '' || !Number.isFinite(Number(score))) throw new Refusal(400, 'score must be a number');
        // A cleared wave counts one, whatever the score says; waves cleared
        // faster than any real wave are not counted.
        const counted = await this.store.clearWave(player.id, this.options.waveGapMs);
        if (!counted) throw new Refusal(429, 'too soon after the last wave');
        return { body: 'ok\n' };
      }
      case 'restart': {
        const player = await this.knownPlayer(id);
        await this.store.recordRestart(player.id, 'account-service');
        return { body: 'ok\n' };
      }
      default:
        throw new Refusal(400, 'unknown action');
    }
  }
}

async function startAccountService(options = {}) {
  const service = new AccountService(options);
  return service.listen();
}

module.exports = { startAccountService, AccountService, ENDPOINT };

if (require.main === module) {
  const { runMain } = require('../lib/cli');
  runMain(startAccountService, { defaultPort: DEFAULTS.port, portEnv: 'KESTRUNE_ACCOUNT_PORT', engines: ['pg'] });
}
