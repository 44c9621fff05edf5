// Two headless games and the real game server: matches played through to their ends.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import path from 'node:path';
import {
  buy,
  cleanUp,
  close,
  demolishAll,
  endShown,
  mirrored,
  names,
  runUntil,
  startBoth,
  startGameServer,
  startRelay,
  tapFirst,
  twoPlayers,
} from './lib.mjs';

after(cleanUp);

const require = createRequire(path.join(import.meta.dirname, '../../services/package.json'));

// Gives players the names the leaderboards show, straight in the game server's store.
function nameIn(db, names) {
  const Database = require('better-sqlite3');
  const store = new Database(db, { timeout: 5000 });
  for (const [id, name] of Object.entries(names))
    store.prepare('UPDATE players SET name = ? WHERE id = ?').run(name, id);
  store.close();
}

// The line over the opponent's base, or null while none shows.
async function nameShown(client) {
  const { ui } = await client.do({ cmd: 'ui' });
  return ui.find((e) => e.path === 'OpponentName/Name')?.text ?? null;
}

// Picks a building up and puts it down at a grid point, with the finger.
async function move(client, name, world) {
  await client.do({ cmd: 'tap', object: name });
  await client.press('movePosition');
  const { screen } = await client.do({ cmd: 'tap', object: name });
  await client.do({ cmd: 'pointer', screen, primary: 'down' });
  await client.do({ cmd: 'step' });
  await client.do({ cmd: 'pointer', world, primary: 'held' });
  await client.do({ cmd: 'step', frames: 2 });
  await client.do({ cmd: 'pointer', primary: 'up' });
  await client.do({ cmd: 'step' });
  await client.press('buildBuildingOk');
}

test('a ready match: base actions cross over, the side that loses its base loses and its saved game is wiped', async () => {
  const server = await startGameServer();
  const [a, b] = await twoPlayers(server.url);
  await buy(a, '0');
  let [sa, sb] = await startBoth(a, b, 'setReady');
  assert.equal(sa.net.typeMatch, 0);
  assert.deepEqual([sa.buildingsMain.twoPositionCheck, sb.buildingsMain.twoPositionCheck].sort(), [-1, 1]);
  // Bought during the match, it reaches the opponent too.
  const near = sa.buildingsMain.twoPositionCheck === 1 ? a : b;
  const other = near === a ? b : a;
  await buy(near, '0');
  await runUntil(
    [near, other],
    (sn, so) => names(sn.buildings).length === 4 - (near === b ? 1 : 0) && mirrored(sn, so),
    { what: 'the new building copied' }
  );

  // The near side gives its base up (the camera shows its buildings clear of the interface).
  const loser = near,
    winner = other;
  const winnerBuildings = names((await winner.state()).buildings).length;
  await demolishAll(loser);
  await runUntil([a, b], (x, y) => x.net.endMatch && y.net.endMatch, { what: 'the match ended on both' });
  assert.equal(await endShown(winner), 'Win');
  assert.equal(await endShown(loser), 'Lose');
  // The loser of a ready match starts again from a new base; the winner keeps its own.
  const [sw, sl] = await runUntil([winner, loser], (x, y) => names(y.buildings).length === 2, {
    what: 'the new base of the loser',
  });
  assert.deepEqual(
    Object.values(sl.buildings)
      .map((x) => x.id)
      .sort(),
    ['2', '6']
  );
  assert.equal(names(sw.buildings).length, winnerBuildings);
  assert.deepEqual(names(sw.buildingsEnemy), []);
  await a.press('backToHome');
  await b.press('backToHome');
  [sa] = await runUntil([a, b], (x, y) => !x.net.inMatch && !y.net.inMatch, { what: 'both at home' });
  assert.equal(sa.buildingsMain.twoPositionCheck, 1);
});

test('a session battle: fresh bases on both sides, nothing is lost, going home brings the own base back', async () => {
  const server = await startGameServer();
  const [a, b] = await twoPlayers(server.url);
  await buy(a, '0'); // the saved base of A now differs from the starting one
  const before = await Promise.all([a.state(), b.state()]);
  assert.equal(names(before[0].buildings).length, 3);
  // A name from an older store may carry a tag; over the base it shows plain.
  nameIn(server.db, { [before[0].net.netId]: 'Aldra', [before[1].net.netId]: '<color=red>Borin</color>' });
  assert.equal(await nameShown(a), null);
  let [sa, sb] = await startBoth(a, b, 'sessionBattleSearsh');
  assert.equal(sa.net.typeMatch, 1);
  assert.equal(sa.net.opponentName, '<color=red>Borin</color>');
  assert.equal(sb.net.opponentName, 'Aldra');
  assert.equal(await nameShown(a), 'Borin');
  assert.equal(await nameShown(b), 'Aldra');
  // Both fight from the starting base, without warriors.
  for (const s of [sa, sb]) {
    assert.deepEqual(
      Object.values(s.buildings)
        .map((x) => x.id)
        .sort(),
      ['2', '6']
    );
    assert.deepEqual(names(s.warriorsEnemy), []);
  }
  await demolishAll(a);
  await runUntil([a, b], (x, y) => x.net.endMatch && y.net.endMatch, { what: 'the battle ended on both' });
  assert.equal(await nameShown(a), null);
  assert.equal(await endShown(a), 'Lose');
  assert.equal(await endShown(b), 'Win');
  await a.press('backToHome');
  await b.press('backToHome');
  [sa, sb] = await runUntil(
    [a, b],
    (x, y) =>
      !x.net.inMatch &&
      !y.net.inMatch &&
      names(x.buildings).length === names(before[0].buildings).length &&
      names(y.buildings).length === names(before[1].buildings).length,
    { what: 'both bases back' }
  );
  assert.deepEqual(
    Object.values(sa.buildings).map((x) => x.id),
    Object.values(before[0].buildings).map((x) => x.id)
  );
  assert.deepEqual(
    Object.values(sb.buildings).map((x) => x.id),
    Object.values(before[1].buildings).map((x) => x.id)
  );
});

test('armies cross over: warriors, their positions and destroy notices; a cut link loses no record; the opponent leaving wins', async () => {
  const server = await startGameServer();
  const relay = await startRelay(server.port);
  // A plays through a relay that the test cuts; B straight to the server.
  const [a, b] = await twoPlayers(server.url, { args: ['--test'], urls: [relay.url, server.url] });
  await runUntil([a, b], (x, y) => names(x.warriors).length >= 2 && names(y.warriors).length >= 2, {
    what: 'warriors trained on both sides',
  });
  await startBoth(a, b, 'setReady');
  // The warriors at the start and those trained since reach the other side, in their owners' names.
  const armyCopied = (owner, viewer) => {
    const own = names(owner.warriors);
    return own.length > 0 && own.every((n) => viewer.warriorsEnemy && n in viewer.warriorsEnemy);
  };
  let [sa, sb] = await runUntil([a, b], (x, y) => armyCopied(x, y) && armyCopied(y, x), { what: 'both armies copied' });
  // The copies walk to where their owner reports its warriors.
  const follow = (owner, viewer) =>
    names(owner.warriors).every((n) => {
      const p = owner.warriors[n].pos,
        q = viewer.warriorsEnemy[n]?.pos;
      return q && Math.hypot(p[0] - q[0], p[2] - q[2]) < 1.5;
    });
  await runUntil([a, b], (x, y) => armyCopied(x, y) && armyCopied(y, x) && follow(x, y) && follow(y, x), {
    what: 'copies standing where their owners report them',
  });

  // Upgraded and moved during the match, the copy follows.
  const near = sa.buildingsMain.twoPositionCheck === 1 ? a : b;
  const other = near === a ? b : a;
  const sn = await near.state();
  const main = await tapFirst(near, names(sn.buildings));
  const warehouse = main;
  const hpBefore = sn.buildings[main].hpMax;
  await near.press('buildingUpgradeInfo');
  await near.press('buildingUpgradeOk');
  await move(near, warehouse, [4, 0, 6]);
  await runUntil(
    [near, other],
    (x, y) => x.buildings[main].hpMax > hpBefore && close(x.buildings[warehouse].pos, [4, 0, 6]) && mirrored(x, y),
    { what: 'the upgrade and the move copied' }
  );

  // The link of A goes down for a few seconds in the middle of the match.
  relay.setDown(true);
  await runUntil([a, b], (x) => !x.net.connected, { what: 'A sees its link down' });
  // Made while A is away, the notice must reach A after the drop.
  const gone = await tapFirst(b, names(sb.buildings));
  await b.press('buildDestroyMy');
  await a.run(3);
  relay.setDown(false);
  [sa, sb] = await runUntil(
    [a, b],
    (x, y) => x.net.connected && mirrored(x, y) && mirrored(y, x) && armyCopied(x, y) && armyCopied(y, x),
    { what: 'both sides whole again after the drop', timeoutMs: 150000 }
  );
  assert.ok(sa.net.inMatch && sb.net.inMatch);
  assert.ok(!(gone in sa.buildingsEnemy));

  // A fight: towers and warriors destroy enemy units; each side removes its own only on the
  // other's notice, so the registries agree once the notices are through.
  await a.press('toAttack');
  await b.press('toAttack');
  // The caserns train on through the fight and fill the ranks again: a loss is a unit or a
  // building of the start that is gone, not a smaller count.
  const units = (s) => [...names(s.warriors), ...names(s.buildings)];
  const lostOne = (start, now) => units(start).some((n) => !units(now).includes(n));
  await runUntil([a, b], (x, y) => lostOne(sa, x) || lostOne(sb, y), {
    what: 'a loss in the fight',
    timeoutMs: 180000,
  });
  await runUntil(
    [a, b],
    (x, y) =>
      x.net.endMatch ||
      y.net.endMatch ||
      (names(x.warriors).join() === names(y.warriorsEnemy).join() &&
        names(y.warriors).join() === names(x.warriorsEnemy).join()),
    { what: 'destroy notices through' }
  );

  // B leaves: A wins at once.
  await b.quit();
  const endedBefore = await endShown(a);
  await runUntil([a], (x) => !x.net.inMatch, { what: 'A told the opponent left' });
  assert.equal(await endShown(a), endedBefore || 'Win');
});
