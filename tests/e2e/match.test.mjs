// Two headless games and the real game server: matches played through to their ends.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { Client, cleanUp, runUntil, startGameServer, startRelay } from './lib.mjs';

after(cleanUp);

const names = (registry) => Object.keys(registry || {}).sort();
const identified = (s) => s.net.connected && s.net.netId !== 'new' && Object.keys(s.buildings).length >= 2;
const close = (p, q) => p.every((v, i) => Math.abs(v - q[i]) < 0.05);

async function endShown(client) {
  const { ui } = await client.do({ cmd: 'ui' });
  const shown = (word) => ui.some((e) => e.path === `Canvas/endMatchPanel/${word}`);
  return shown('Win') ? 'Win' : shown('Lose') ? 'Lose' : null;
}

// Buys a building of the build menu's entry `entry`; it stands where the game puts it.
async function buy(client, entry) {
  await client.press('getBuildingsInfo');
  await client.press('getBuildingInfo', entry);
  await client.press('buildBuilding');
  await client.press('buildBuildingOk');
}

// Taps each own building and demolishes it, as a player giving up the base would.
async function demolishAll(client) {
  for (const name of names((await client.state()).buildings)) {
    await client.do({ cmd: 'tap', object: name });
    await client.press('buildDestroyMy');
  }
}

// The copies on one side stand where their owner has them, in the owner's names.
function mirrored(owner, viewer) {
  const own = owner.buildings;
  const copies = viewer.buildingsEnemy || {};
  return names(own).length > 0 && names(own).join() === names(copies).join() &&
    names(own).every((n) => close(own[n].pos, copies[n].pos) && own[n].hpMax === copies[n].hpMax);
}

async function twoPlayers(serverUrl, { args = [], urls } = {}) {
  const a = new Client({ name: 'A', args: ['--game-server', urls ? urls[0] : serverUrl, ...args] });
  const b = new Client({ name: 'B', args: ['--game-server', urls ? urls[1] : serverUrl, ...args] });
  await runUntil([a, b], (sa, sb) => identified(sa) && identified(sb), { what: 'both identified' });
  return [a, b];
}

async function startBoth(a, b, action) {
  await a.press(action);
  await b.press(action);
  return runUntil([a, b], (sa, sb) => mirrored(sa, sb) && mirrored(sb, sa),
    { what: 'both bases mirrored on the other side' });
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
  await runUntil([near, other], (sn, so) => names(sn.buildings).length === 4 - (near === b ? 1 : 0) && mirrored(sn, so),
    { what: 'the new building copied' });

  await demolishAll(b);
  [sa, sb] = await runUntil([a, b], (x, y) => x.net.endMatch && y.net.endMatch, { what: 'the match ended on both' });
  assert.equal(await endShown(a), 'Win');
  assert.equal(await endShown(b), 'Lose');
  // The loser of a ready match starts again from a new base; the winner keeps its own.
  [sa, sb] = await runUntil([a, b], (x, y) => names(y.buildings).length === 2, { what: 'the new base of the loser' });
  assert.deepEqual(Object.values(sb.buildings).map((x) => x.id).sort(), ['2', '6']);
  assert.equal(names(sa.buildings).length, near === a ? 4 : 3);
  assert.deepEqual(names(sa.buildingsEnemy), []);
  await a.press('backToHome');
  await b.press('backToHome');
  [sa] = await runUntil([a, b], (x, y) => !x.net.inMatch && !y.net.inMatch, { what: 'both at home' });
  assert.equal(sa.buildingsMain.twoPositionCheck, 1);
});
