'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const { startAccountService, ENDPOINT } = require('../account-service/server');
const { startGameServer } = require('../game-server/server');
const { Store } = require('../lib/store');
const { tempDb, WireClient } = require('./helpers');

async function serviceFor(t, options = {}) {
  const service = await startAccountService({ port: 0, db: options.db || tempDb(t), waveGapMs: 0, ...options });
  t.after(() => service.close());
  return service;
}

async function post(
  service,
  body,
  { type = 'application/x-www-form-urlencoded', method = 'POST', path = ENDPOINT } = {}
) {
  const res = await fetch(`http://127.0.0.1:${service.port}${path}`, {
    method,
    headers: { 'content-type': type },
    body: method === 'POST' ? body : undefined,
  });
  return { status: res.status, text: await res.text() };
}

// A form sent in chunks, without a declared length.
function chunkedPost(service, body) {
  return new Promise((resolve, reject) => {
    const req = http.request(
      {
        host: '127.0.0.1',
        port: service.port,
        path: ENDPOINT,
        method: 'POST',
        headers: { 'content-type': 'application/x-www-form-urlencoded', 'transfer-encoding': 'chunked' },
      },
      (res) => {
        res.resume();
        resolve(res.statusCode);
      }
    );
    req.on('error', reject);
    for (let i = 0; i < body.length; i += 1000) req.write(body.slice(i, i + 1000));
    req.end();
  });
}

const form = (fields) => new URLSearchParams(fields).toString();
// A form of [name, value] pairs posted to the service.
const postForm = (service, fields) => post(service, form(fields));

async function newPlayer(service) {
  const { status, text } = await postForm(service, [['start', 'new']]);
  assert.equal(status, 200);
  return JSON.parse(text.replace(/[[\]]/g, '')).userId;
}

test('start gives a new id, keeps a known one and replaces an unknown or malformed one', async (t) => {
  const service = await serviceFor(t);
  const id = await newPlayer(service);
  assert.match(id, /^[0-9a-f]{32}$/);
  const kept = JSON.parse((await postForm(service, [['start', id]])).text);
  assert.deepEqual(kept, { userId: id, login: '' });
  for (const sent of ['', 'new', '0123456789abcdef0123456789abcdef', id.toUpperCase(), `${id} `, "' OR 1=1 --"]) {
    const other = JSON.parse((await postForm(service, [['start', sent]])).text);
    assert.notEqual(other.userId, id, `for ${JSON.stringify(sent)}`);
    assert.match(other.userId, /^[0-9a-f]{32}$/);
  }
});

test('setLogin, setTop, getTop and restart: names, the best run of waves, ids never shown', async (t) => {
  const service = await serviceFor(t);
  const alice = await newPlayer(service);
  const bob = await newPlayer(service);
  assert.equal(
    (
      await postForm(service, [
        ['setLogin', alice],
        ['login', 'Alice [1]'],
      ])
    ).status,
    200
  );
  assert.equal(
    (
      await postForm(service, [
        ['setLogin', bob],
        ['login', 'Боб'],
      ])
    ).status,
    200
  );
  assert.equal(JSON.parse((await postForm(service, [['start', alice]])).text).login, 'Alice [1]');

  for (let i = 0; i < 3; i++)
    assert.equal(
      (
        await postForm(service, [
          ['setTop', alice],
          ['score', '0'],
        ])
      ).status,
      200
    );
  await postForm(service, [
    ['setTop', bob],
    ['score', '0'],
  ]);
  // A restart begins a new run: the board keeps the best one.
  assert.equal((await postForm(service, [['restart', alice]])).status, 200);
  await postForm(service, [
    ['setTop', alice],
    ['score', '0'],
  ]);

  const { status, text } = await postForm(service, [['getTop', bob]]);
  assert.equal(status, 200);
  const top = JSON.parse(text);
  assert.ok(Array.isArray(top) && top.length >= 2);
  assert.deepEqual(top[0], [
    { name: 'Alice [1]', pos: 3 },
    { name: 'Боб', pos: 1 },
  ]);
  assert.deepEqual(top[1], { name: 'Боб', pos: 1, place: 2 });
  assert.ok(!text.includes(alice) && !text.includes(bob));
  // Anyone may read the board.
  assert.equal(JSON.parse((await postForm(service, [['getTop', 'new']])).text).length, 2);
});

test('bad forms get a clear refusal and store nothing', async (t) => {
  const db = tempDb(t);
  const service = await serviceFor(t, { db });
  const id = await newPlayer(service);
  const stranger = '0123456789abcdef0123456789abcdef';
  const cases = [
    ['empty form', '', 400],
    ['unknown action', form([['drop', id]]), 400],
    ['missing login', form([['setLogin', id]]), 400],
    [
      'repeated login',
      form([
        ['setLogin', id],
        ['login', 'A'],
        ['login', 'B'],
      ]),
      400,
    ],
    [
      'repeated action',
      form([
        ['setTop', id],
        ['setTop', id],
        ['score', '0'],
      ]),
      400,
    ],
    [
      'foreign field',
      form([
        ['restart', id],
        ['admin', '1'],
      ]),
      400,
    ],
    ['missing score', form([['setTop', id]]), 400],
    [
      'score not a number',
      form([
        ['setTop', id],
        ['score', 'lots'],
      ]),
      400,
    ],
    [
      'unknown id writes',
      form([
        ['setLogin', stranger],
        ['login', 'X'],
      ]),
      403,
    ],
    [
      'unknown id scores',
      form([
        ['setTop', stranger],
        ['score', '0'],
      ]),
      403,
    ],
    ['unknown id restarts', form([['restart', 'new']]), 403],
    [
      'rich-text tags in a name',
      form([
        ['setLogin', id],
        ['login', '<color=red>Boss</color>'],
      ]),
      400,
    ],
    [
      'empty name',
      form([
        ['setLogin', id],
        ['login', '   '],
      ]),
      400,
    ],
    [
      'long name',
      form([
        ['setLogin', id],
        ['login', 'n'.repeat(25)],
      ]),
      400,
    ],
    [
      'control characters',
      form([
        ['setLogin', id],
        ['login', 'a\u0000b'],
      ]),
      400,
    ],
    [
      'megabytes of text',
      form([
        ['setLogin', id],
        ['login', 'm'.repeat(3 * 1024 * 1024)],
      ]),
      413,
    ],
  ];
  for (const [what, body, status] of cases) {
    const answer = await post(service, body);
    assert.equal(answer.status, status, what);
    assert.ok(answer.text.length > 0 && answer.text.length < 200, `${what}: a short text`);
  }
  assert.equal(await chunkedPost(service, 'setLogin=' + id + '&login=' + 'c'.repeat(100000)), 413);
  assert.equal((await post(service, form([['start', id]]), { type: 'application/json' })).status, 415);
  assert.equal((await post(service, '', { method: 'GET' })).status, 405);
  assert.equal((await post(service, form([['start', id]]), { path: '/other.php' })).status, 404);

  await service.close();
  const store = new Store(db);
  t.after(() => store.close());
  assert.deepEqual(store.player(id), { id, name: '' });
  assert.equal(store.player(stranger), null);
  assert.equal(store.score(id, 'waves'), 0);
});

test('waves cleared faster than a wave can be played are not counted', async (t) => {
  const service = await serviceFor(t, { waveGapMs: 60000 });
  const id = await newPlayer(service);
  assert.equal(
    (
      await postForm(service, [
        ['setTop', id],
        ['score', '0'],
      ])
    ).status,
    200
  );
  assert.equal(
    (
      await postForm(service, [
        ['setTop', id],
        ['score', '0'],
      ])
    ).status,
    429
  );
  assert.deepEqual(JSON.parse((await postForm(service, [['getTop', id]])).text)[1], { name: '', pos: 1, place: 1 });
});

test('one identity: the two services share one store, and it survives their restarts', async (t) => {
  const db = tempDb(t);
  let account = await startAccountService({ port: 0, db });
  let game = await startGameServer({ port: 0, db });

  // An id given by the account service is kept by the game server, and back.
  const fromAccount = await newPlayer(account);
  const socket = await WireClient.connect(game.port);
  assert.deepEqual(await socket.start(fromAccount), { id: fromAccount, name: '', check: true });
  socket.emit('setLogin', { name: 'Mira' });
  await socket.sync();
  assert.equal(JSON.parse((await postForm(account, [['start', fromAccount]])).text).login, 'Mira');

  const other = await WireClient.connect(game.port);
  const fromGame = (await other.start('new')).id;
  assert.equal(
    (
      await postForm(account, [
        ['setLogin', fromGame],
        ['login', 'Oto'],
      ])
    ).status,
    200
  );
  assert.deepEqual(JSON.parse((await postForm(account, [['start', fromGame]])).text), {
    userId: fromGame,
    login: 'Oto',
  });
  await postForm(account, [
    ['setTop', fromGame],
    ['score', '0'],
  ]);
  socket.drop();
  other.drop();
  await Promise.all([account.close(), game.close()]);

  account = await startAccountService({ port: 0, db });
  game = await startGameServer({ port: 0, db });
  t.after(() => Promise.all([account.close(), game.close()]));
  assert.deepEqual(JSON.parse((await postForm(account, [['start', fromAccount]])).text), {
    userId: fromAccount,
    login: 'Mira',
  });
  const back = await WireClient.connect(game.port);
  t.after(() => back.drop());
  assert.deepEqual(await back.start(fromGame), { id: fromGame, name: 'Oto', check: true });
  assert.deepEqual(JSON.parse((await postForm(account, [['getTop', fromGame]])).text)[0], [{ name: 'Oto', pos: 1 }]);
});
