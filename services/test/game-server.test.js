'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { io: ioClient } = require('socket.io-client');
const { startGameServer } = require('../game-server/server');
const { arrayElementTexts } = require('../game-server/parser');
const { Store } = require('../lib/store');
const { tempDb, waitFor, sleep, WireClient } = require('./helpers');

async function serverFor(t, options = {}) {
  const db = options.db || tempDb(t);
  const server = await startGameServer({ port: 0, db, ...options });
  t.after(() => server.close());
  return server;
}

async function player(t, server, id = 'new') {
  const client = await WireClient.connect(server.port);
  t.after(() => client.drop());
  client.answer = await client.start(id);
  return client;
}

// Two started players paired for a match of `event`'s kind.
async function pair(t, server, event = 'setReady', limit = 7) {
  const a = await player(t, server);
  const b = await player(t, server);
  a.emit(event, limit);
  await a.sync();
  b.emit(event, limit);
  await a.waitEvent('startMatch');
  await b.waitEvent('startMatch');
  return [a, b];
}

// A side's match-start records, as the game sends them.
function spawn(client, ...names) {
  client.emit('sendAllData', {
    buildingSpawn: names.map((name) => ({ id: '2', hp: '800', name, pos: { x: '1', y: '0', z: '2' } })),
  });
}

// A destroy notice sent at once: the opponent's building, or with `own` a demolition.
function destroy(client, name, own = false) {
  client.emit('sendAllData', { buildingDestroy: [own ? { name, enemy: 'true' } : { name }] });
}

test('the parser finds the source text of each array element', () => {
  assert.deepEqual(arrayElementTexts('["a", {"x":"]},["}, [1,2] ,"q\\"]"]'), [
    '"a"',
    '{"x":"]},["}',
    '[1,2]',
    '"q\\"]"',
  ]);
  assert.deepEqual(arrayElementTexts('[]'), []);
});

test('identity: a new id, a kept id, an unknown or malformed id replaced', async (t) => {
  const server = await serverFor(t);
  const first = await player(t, server);
  assert.match(first.answer.id, /^[0-9a-f]{32}$/);
  assert.equal(first.answer.check, undefined);

  const again = await player(t, server, first.answer.id);
  assert.equal(again.answer.id, first.answer.id);
  assert.ok('check' in again.answer);

  for (const sent of ['0123456789abcdef0123456789abcdef', 'ZZZ', '', 17, { userId: first.answer.id }, null]) {
    const other = await player(t, server, sent);
    assert.match(other.answer.id, /^[0-9a-f]{32}$/, `for ${JSON.stringify(sent)}`);
    assert.notEqual(other.answer.id, first.answer.id);
    assert.equal(other.answer.check, undefined);
  }
});

test('every connecting socket is sent "connection"; nothing before "start" does anything', async (t) => {
  const server = await serverFor(t);
  const early = await WireClient.connect(server.port);
  t.after(() => early.drop());
  const waiting = await player(t, server);
  early.emit('setReady', 7);
  early.emit('setTop', { userId: waiting.answer.id, type: 'score', score: '50' });
  early.emit('getTop', { type: 'score' });
  early.emit('getAnswer', 'x');
  waiting.emit('setReady', 7);
  await waiting.sync();
  await sleep(300);
  assert.equal(early.events.filter((e) => e.name !== 'connection').length, 0);
  assert.equal(waiting.count('startMatch'), 0);
  assert.equal(await server.store.score(waiting.answer.id, 'score'), 0);
});

test('events sent right behind "start" are handled once it has bound the socket', async (t) => {
  const server = await serverFor(t);
  const c = await WireClient.connect(server.port);
  t.after(() => c.drop());
  // Sent at once: the server reads them before the store has answered "start".
  c.sendRaw(`42${JSON.stringify(['start', 'new'])}`);
  c.emit('getTop', { type: 'score' });
  c.emit('getAnswer', 'x');
  await c.waitEvent('answer');
  assert.equal(c.count('start'), 1);
  assert.equal(c.count('topList'), 1);
});

test('pairing: same kind and building limit, twoPosition to one, startMatch to both', async (t) => {
  const server = await serverFor(t);
  const [a, b] = await pair(t, server, 'sessionBattleSearsh', 9);
  assert.equal(a.count('twoPosition') + b.count('twoPosition'), 1);
  // The one mirrored hears "twoPosition" before "startMatch".
  const mirrored = a.count('twoPosition') ? a : b;
  const names = mirrored.events.map((e) => e.name);
  assert.ok(names.indexOf('twoPosition') < names.indexOf('startMatch'));
  // Neither has a name yet: each hears an empty one, right before "startMatch".
  for (const seat of [a, b]) {
    const seen = seat.events.map((e) => e.name);
    assert.equal(seen.indexOf('opponent'), seen.indexOf('startMatch') - 1);
    assert.deepEqual(seat.events[seen.indexOf('opponent')].args, [{ name: '' }]);
  }

  // Other kinds and other limits are not paired.
  const c = await player(t, server);
  const d = await player(t, server);
  const e = await player(t, server);
  c.emit('setReady', 7);
  d.emit('sessionBattleSearsh', 7);
  e.emit('setReady', 12);
  await Promise.all([c.sync(), d.sync(), e.sync()]);
  await sleep(300);
  assert.equal(c.count('startMatch') + d.count('startMatch') + e.count('startMatch'), 0);
});

test('pairing: never with itself, the latest request replaces the earlier one', async (t) => {
  const server = await serverFor(t);
  const a = await player(t, server);
  const sameUser = await player(t, server, a.answer.id);
  a.emit('setReady', 7);
  await a.sync();
  sameUser.emit('setReady', 7);
  await sameUser.sync();
  await sleep(300);
  assert.equal(a.count('startMatch') + sameUser.count('startMatch'), 0);

  // The user now wants the other kind: its ready request is gone.
  a.emit('sessionBattleSearsh', 7);
  await a.sync();
  const b = await player(t, server);
  b.emit('setReady', 7);
  await b.sync();
  await sleep(300);
  assert.equal(b.count('startMatch'), 0);
  const c = await player(t, server);
  c.emit('sessionBattleSearsh', 7);
  await c.waitEvent('startMatch');
  await a.waitEvent('startMatch');
  assert.equal(sameUser.count('startMatch'), 0);
});

test('pairing: a waiting player accepts a wider gap of building limits, then gives up', async (t) => {
  const server = await serverFor(t, { widenStepMs: 300, waitTimeoutMs: 1500 });
  const a = await player(t, server);
  const b = await player(t, server);
  a.emit('setReady', 7);
  b.emit('setReady', 8);
  await a.waitEvent('startMatch', { timeoutMs: 5000 });
  await b.waitEvent('startMatch', { timeoutMs: 5000 });

  const c = await player(t, server);
  c.emit('setReady', 20);
  await c.sync();
  await waitFor(() => server.queue.length === 0, { what: 'the waiting player to give up' });
  const d = await player(t, server);
  d.emit('setReady', 20);
  await d.sync();
  await sleep(200);
  assert.equal(c.count('startMatch'), 0);
});

test('a waiting player whose link drops is not paired while away and keeps its place on recovery', async (t) => {
  const server = await serverFor(t);
  const a = await player(t, server);
  a.emit('setReady', 7);
  await a.sync();
  a.drop();
  await waitFor(() => server.queue[0]?.away, { what: 'the drop' });
  const b = await player(t, server);
  b.emit('setReady', 7);
  await b.sync();
  await sleep(300);
  assert.equal(b.count('startMatch'), 0);
  const back = await WireClient.connect(server.port, { pid: a.pid, offset: a.lastOffset });
  t.after(() => back.drop());
  await back.waitEvent('startMatch');
  await b.waitEvent('startMatch');
});

test('relay: records reach the opponent only, exactly as sent, only while the match runs', async (t) => {
  const server = await serverFor(t);
  const [a, b] = await pair(t, server);
  const bystander = await player(t, server);

  const batch = '{"warriors":[{"12":{"x":"1,5"},"3":{"x":"2"}}],"buildingSpawn":[{"id":"0","name":"4"}]}';
  a.sendRaw(`42["sendAllData",${batch}]`);
  const got = await b.waitEvent('getAllData');
  assert.ok(got.raw.startsWith(`["getAllData",{"data":${batch}},`), got.raw);

  const singles = {
    sendBuilding: 'getBuilding',
    sendWarrior: 'getWarrior',
    sWP: 'gSWP',
    buildDestoroy: 'getBuildDestoroy',
    warriorDestoroy: 'getWarriorDestoroy',
  };
  for (const [sent, received] of Object.entries(singles)) {
    b.sendRaw(`42["${sent}",{"name":"${sent}","7":"x"}]`);
    const event = await a.waitEvent(received);
    assert.deepEqual(event.args[0], { data: { name: sent, 7: 'x' } });
    assert.ok(event.raw.includes(`{"data":{"name":"${sent}","7":"x"}}`));
  }
  assert.equal(a.count('getAllData'), 0, 'nothing comes back to the sender');

  // A bystander's records go nowhere; so do records after the match ended.
  bystander.emit('sendAllData', { buildingSpawn: [] });
  a.leave();
  await b.waitEvent('disconnect');
  b.emit('sendAllData', { buildingSpawn: [{ name: 'late' }] });
  await b.sync();
  await sleep(200);
  assert.equal(bystander.events.filter((e) => e.name.startsWith('get')).length, 0);
  assert.equal(a.count('getAllData'), 0);
});

test('relay: records of a finished match never reach the next opponent', async (t) => {
  const server = await serverFor(t);
  const [a, b] = await pair(t, server);
  // a takes b's base, goes home and asks again: its old match is over, b is told.
  spawn(b, '5');
  await b.sync();
  destroy(a, '5');
  await a.sync();
  a.emit('setReady', 7);
  await b.waitEvent('disconnect');
  b.emit('sendAllData', { buildingSpawn: [{ name: 'old' }] });
  await b.sync();
  const c = await player(t, server);
  c.emit('setReady', 7);
  await c.waitEvent('startMatch');
  c.emit('sendAllData', { buildingSpawn: [{ name: 'new' }] });
  const got = await a.waitEvent('getAllData', { skip: 1 });
  assert.deepEqual(got.args[0].data.buildingSpawn, [{ name: 'new' }]);
  assert.equal(a.count('getAllData'), 2, "b's base, then c's");
});

test('"disconnect" goes to the one who stays; a dropped player keeps the pair for the grace period', async (t) => {
  const server = await serverFor(t, { graceMs: 1500 });
  const [a, b] = await pair(t, server);

  // a's network drops; b's records wait for it; a recovers the same session.
  a.drop();
  await waitFor(() => server.seats.get(a.sid) && !server.seats.get(a.sid).seat.connected, { what: 'the drop' });
  b.emit('sendAllData', { warriors: [{ 1: { x: '1' } }] });
  await b.sync();
  const back = await WireClient.connect(server.port, { pid: a.pid, offset: a.lastOffset });
  t.after(() => back.drop());
  assert.equal(back.sid, a.sid);
  assert.deepEqual((await back.waitEvent('getAllData')).args[0], { data: { warriors: [{ 1: { x: '1' } }] } });
  assert.ok('check' in (await back.start(a.answer.id)), 'the recovered socket keeps its identity');
  await sleep(1800);
  assert.equal(b.count('disconnect'), 0, 'the pair outlived the grace period');
  back.emit('sWP', { 2: 'y' });
  assert.deepEqual((await b.waitEvent('gSWP')).args[0], { data: { 2: 'y' } });

  // a drops for good: after the grace period b alone is told.
  back.drop();
  await b.waitEvent('disconnect', { timeoutMs: 8000 });
  assert.equal(back.count('disconnect'), 0);
});

test('a player who comes back on a new connection within the grace period gets the seat back', async (t) => {
  const server = await serverFor(t, { graceMs: 5000 });
  const [a, b] = await pair(t, server);
  a.drop();
  await waitFor(() => !server.seats.get(a.sid)?.seat.connected, { what: 'the drop' });
  const fresh = await player(t, server, a.answer.id);
  b.emit('sendBuilding', { name: '1' });
  await fresh.waitEvent('getBuilding');
  fresh.emit('sendBuilding', { name: '2' });
  await b.waitEvent('getBuilding');
  assert.equal(b.count('disconnect'), 0);
});

test('"opponent": each seat hears the other\'s name before "startMatch", never an id', async (t) => {
  const server = await serverFor(t);
  const a = await player(t, server);
  const b = await player(t, server);
  a.emit('setLogin', { name: 'Aldra' });
  b.emit('setLogin', { name: 'Хранитель' });
  await a.sync();
  await b.sync();
  a.emit('setReady', 7);
  await a.sync();
  b.emit('setReady', 7);
  for (const [seat, other] of [
    [a, 'Хранитель'],
    [b, 'Aldra'],
  ]) {
    await seat.waitEvent('startMatch');
    const seen = seat.events.map((e) => e.name);
    assert.equal(seen.indexOf('opponent'), seen.indexOf('startMatch') - 1);
    assert.deepEqual(seat.events[seen.indexOf('opponent')].args, [{ name: other }]);
    assert.ok(
      !JSON.stringify(seat.events[seen.indexOf('opponent')].raw).includes(seat === a ? b.answer.id : a.answer.id)
    );
  }
});

test('leaderboards: a won match counts once under its kind; scores are bounded', async (t) => {
  const server = await serverFor(t);
  const [a, b] = await pair(t, server, 'setReady');
  a.emit('setLogin', { userId: 'ignored', name: 'Alice' });
  b.emit('setLogin', { name: 'Bob' });
  spawn(b, '3');
  await b.sync();
  destroy(a, '3');
  a.emit('setTop', { userId: b.answer.id, type: 'session', score: '0' }); // wrong kind
  a.emit('setTop', { userId: b.answer.id, type: 'match', score: '0' });
  a.emit('setTop', { type: 'match', score: '0' });
  await a.sync(); // each socket's events are handled in turn: b claims after a
  b.emit('setTop', { type: 'match', score: '0' });
  a.emit('setTop', { type: 'score', score: '25' });
  a.emit('setTop', { type: 'score', score: 17 });
  for (const bad of ['1e9', '-5', 'abc', '', null, ['25']]) a.emit('setTop', { type: 'score', score: bad });
  await a.sync();
  await b.sync();
  assert.equal(await server.store.score(a.answer.id, 'match'), 1);
  assert.equal(await server.store.score(a.answer.id, 'session'), 0);
  assert.equal(await server.store.score(b.answer.id, 'match'), 0);
  assert.equal(await server.store.score(a.answer.id, 'score'), 42);

  // Unpaired players cannot claim a win.
  const loner = await player(t, server);
  loner.emit('setTop', { type: 'session', score: '0' });
  await loner.sync();
  assert.equal(await server.store.score(loner.answer.id, 'session'), 0);

  for (const [type, expected] of [
    ['match', [{ name: 'Alice', pos: 1 }]],
    ['score', [{ name: 'Alice', pos: 42 }]],
    ['session', []],
    ['all', [{ name: 'Alice', pos: 42 }]],
  ]) {
    const before = b.count('topList');
    b.emit('getTop', { userId: a.answer.id, type });
    const list = (await b.waitEvent('topList', { skip: before })).args[0];
    assert.ok(Array.isArray(list) && list.length >= 2);
    assert.deepEqual(list[0], expected, type);
    assert.equal(list[1].name, 'Bob');
    assert.ok(!JSON.stringify(list).includes(a.answer.id), 'ids are never shown');
  }
});

test('feedback is stored and its answers come back for the sender only', async (t) => {
  const db = tempDb(t);
  const server = await serverFor(t, { db });
  const a = await player(t, server);
  const b = await player(t, server);
  a.emit('feedBack', { userId: b.answer.id, name: 'Alice', msg: 'the cannon is too strong' });
  a.emit('feedBack', { name: 'Alice', msg: 'hello "there" <b>' });
  a.emit('feedBack', { name: 'Alice', msg: '' });
  a.emit('feedBack', { name: 'Alice', msg: 'x'.repeat(5000) });
  await a.sync();
  const pending = await server.store.unansweredFeedback();
  assert.equal(pending.length, 2);
  await server.store.answerFeedback(pending[0].id, 'fixed in the next version');

  const before = a.count('answer');
  a.emit('getAnswer', b.answer.id);
  const answer = (await a.waitEvent('answer', { skip: before })).args[0];
  assert.deepEqual(answer, {
    answer: [
      { f: 'the cannon is too strong', a: 'fixed in the next version' },
      { f: 'hello "there" <b>', a: '' },
    ],
  });
  const other = b.count('answer');
  b.emit('getAnswer', a.answer.id);
  assert.deepEqual((await b.waitEvent('answer', { skip: other })).args[0], { answer: [] });
});

test('hostile messages crash nothing and other messages keep flowing', async (t) => {
  const server = await serverFor(t, { maxMessageBytes: 200000 });
  const [a, b] = await pair(t, server);
  const hostile = [
    '42not json',
    '42{"a":1}',
    '42[]',
    '42[1,2]',
    '42["sendAllData"]',
    '42["sendAllData","text"]',
    '42["sendAllData",[1,2]]',
    '42["sendAllData",{"buildingSpawn":{"not":"a list"}}]',
    '42["sendAllData",null]',
    '42["sendBuilding",[{"name":"1"}]]',
    '42["start",{"$gt":""}]',
    '42["setReady","7"]',
    '42["setReady",{"n":7}]',
    '42["setReady",1e400]',
    '42["setLogin",["Bob"]]',
    '42["setLogin",{"name":{"x":1}}]',
    '42["setTop",null]',
    '42["getTop",[1]]',
    '42["feedBack",{"msg":["a","b"]}]',
    '42["unknownEvent",{}]',
    '42["__proto__",{}]',
    '42["constructor",{}]',
    '42["hasOwnProperty",{}]',
    '42["disconnect"]',
    '42["sendAllData",{"a":[1]}',
    `42["sendAllData",{"warriors":["${'x'.repeat(150000)}"]}]`,
  ];
  for (const text of hostile) a.sendRaw(text);
  a.emit('sendAllData', { warriors: [{ 1: 'after' }] });
  const got = await waitFor(
    () => b.events.find((e) => e.name === 'getAllData' && JSON.stringify(e.args).includes('after')),
    { what: 'the good batch' }
  );
  assert.ok(got);
  const relayed = b.events.filter((e) => e.name === 'getAllData').map((e) => JSON.stringify(e.args[0].data));
  assert.ok(
    relayed.every((r) => r === '{"warriors":[{"1":"after"}]}' || r === '{"warriors":["' + 'x'.repeat(150000) + '"]}'),
    'only well-formed batches are relayed'
  );
  assert.equal(b.count('getBuilding'), 0);

  // Protocol violations and messages over the size limit close that
  // connection only; the server goes on.
  for (const text of ['4', '49', '40', '41{}']) {
    const rogue = await player(t, server);
    rogue.sendRaw(text);
    await waitFor(() => rogue.closed, { what: `the link to close after ${text}` });
  }
  a.sendRaw(`42["sendAllData",{"w":["${'y'.repeat(300000)}"]}]`);
  await waitFor(() => a.closed, { what: 'the oversized sender to be closed' });
  const c = await player(t, server);
  assert.match(c.answer.id, /^[0-9a-f]{32}$/);
});

test('per-socket rate limit drops the flood, not the connection', async (t) => {
  const server = await serverFor(t, { eventsPerSecond: 10, eventBurst: 20 });
  const [a, b] = await pair(t, server);
  const from = Date.now();
  for (let i = 0; i < 200; i++) a.emit('sendBuilding', { name: String(i) });
  // The burst goes through however slowly it is relayed; what follows comes at the
  // refill rate at most, over however long the flood has taken here.
  await waitFor(() => b.count('getBuilding') >= 15, { what: 'the burst relayed' });
  await sleep(300);
  const relayed = b.count('getBuilding');
  const took = Date.now() - from;
  assert.ok(relayed <= 20 + Math.ceil((10 * took) / 1000), `relayed ${relayed} of 200 in ${took} ms`);
  await sleep(1200);
  a.emit('sendBuilding', { name: 'later' });
  await waitFor(() => b.events.some((e) => e.name === 'getBuilding' && e.args[0].data.name === 'later'), {
    what: 'a later record',
  });
});

test('names, wins and scores survive a restart of the server', async (t) => {
  const db = tempDb(t);
  let server = await startGameServer({ port: 0, db });
  const [a, b] = await pair(t, server);
  a.emit('setLogin', { name: 'Хранитель' });
  b.emit('sendBuilding', { id: '6', hp: '900', hpMax: '900', name: '1', pos: { x: '0', y: '0', z: '0' } });
  await b.sync();
  a.emit('buildDestoroy', { name: '1' });
  a.emit('setTop', { type: 'score', score: '30' });
  await a.sync();
  a.drop();
  b.drop();
  await server.close();

  server = await startGameServer({ port: 0, db });
  t.after(() => server.close());
  const back = await player(t, server, a.answer.id);
  assert.deepEqual(back.answer, { id: a.answer.id, name: 'Хранитель', check: true });
  back.emit('getTop', { type: 'match' });
  assert.deepEqual((await back.waitEvent('topList')).args[0][0], [{ name: 'Хранитель', pos: 1 }]);
  const store = new Store(db);
  t.after(() => store.close());
  assert.equal(store.score(a.answer.id, 'score'), 30);
});

test('the official socket.io client talks to the server', async (t) => {
  const server = await serverFor(t);
  const socket = ioClient(`http://127.0.0.1:${server.port}`, { transports: ['websocket'], reconnection: false });
  t.after(() => socket.close());
  const connection = new Promise((resolve) => socket.on('connection', resolve));
  await connection;
  const answer = new Promise((resolve) => socket.on('start', resolve));
  socket.emit('start', 'new');
  assert.match((await answer).id, /^[0-9a-f]{32}$/);
});
