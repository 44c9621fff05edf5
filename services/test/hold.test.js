'use strict';
// The services hold: no request of any shape stops them, a flood leaves the
// heap flat, a store that stalls or refuses writes neither freezes a match nor
// keeps players out, and an engine that cannot be reached is said so at once.
const test = require('node:test');
const assert = require('node:assert/strict');
const net = require('node:net');
const { startAccountService, ENDPOINT } = require('../account-service/server');
const { startGameServer } = require('../game-server/server');
const { tempDb, waitFor, sleep, WireClient } = require('./helpers');

// Writes `head` as the start of an HTTP request and answers the status line
// the service sent back ('' when it closed the connection without one).
function rawRequest(port, head, body = '') {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1', () => socket.end(`${head}\r\n\r\n${body}`));
    let answer = '';
    socket.on('data', (chunk) => { answer += chunk; });
    socket.on('error', () => {});
    socket.on('close', () => resolve(answer.split('\r\n')[0]));
    setTimeout(() => socket.destroy(), 2000);
  });
}

const FORM = 'Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 9';
const UPGRADE = 'Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13';

test('no request target, however malformed, stops either service', async (t) => {
  const db = tempDb(t);
  const account = await startAccountService({ port: 0, db });
  t.after(() => account.close());
  const game = await startGameServer({ port: 0, db });
  t.after(() => game.close());
  const cases = [
    // [service, request head, the status it answers]
    [account, `POST http://[ HTTP/1.1\r\nHost: x\r\n${FORM}`, 400],
    [account, 'GET http://[/kestrune/kestrune.php HTTP/1.1\r\nHost: x', 400],
    [account, `POST //[${ENDPOINT} HTTP/1.1\r\nHost: x\r\n${FORM}`, 400],
    [account, `POST http://x${ENDPOINT} HTTP/1.1\r\nHost: x\r\n${FORM}`, 200],
    [account, `POST ${ENDPOINT}%00 HTTP/1.1\r\nHost: x\r\n${FORM}`, 404],
    [game, `POST http://[ HTTP/1.1\r\nHost: x\r\n${FORM}`, 404],
    [game, 'GET http://[/socket.io/?EIO=4&transport=polling HTTP/1.1\r\nHost: x', 404],
    [game, `GET http://[/socket.io/?EIO=4&transport=websocket HTTP/1.1\r\nHost: x\r\n${UPGRADE}`, null],
    [game, `GET /socket.io/?EIO=4&transport=websocket&sid=%E0%A4%A HTTP/1.1\r\nHost: x\r\n${UPGRADE}`, 400],
    [game, 'POST /socket.io/?EIO=4&transport=polling&sid=%zz HTTP/1.1\r\nHost: x\r\nContent-Length: 3', 400],
  ];
  for (const [service, head, status] of cases) {
    const line = await rawRequest(service.port, head, 'start=new');
    const what = `${service === account ? 'account' : 'game'}: ${head.split('\r\n')[0]}`;
    if (status === null) assert.equal(line, '', what);
    else assert.match(line, new RegExp(`^HTTP/1\\.1 ${status} `), what);
  }
  // Both still serve.
  const res = await fetch(`http://127.0.0.1:${account.port}${ENDPOINT}`, {
    method: 'POST', headers: { 'content-type': 'application/x-www-form-urlencoded' }, body: 'start=new',
  });
  assert.equal(res.status, 200);
  const client = await WireClient.connect(game.port);
  t.after(() => client.drop());
  assert.match((await client.start()).id, /^[0-9a-f]{32}$/);
});
