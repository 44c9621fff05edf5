// What a player does and sees in a match, for the tests that play one through to its end:
// identified by the services, both bases mirrored, a base given up, the end panel.
export const names = (registry) => Object.keys(registry || {}).sort();
export const identified = (s) => s.net.connected && s.net.netId !== 'new' && Object.keys(s.buildings).length >= 2;
const close = (p, q) => p.every((v, i) => Math.abs(v - q[i]) < 0.05);

// "Win", "Lose" or null: the word the end panel shows.
export async function endShown(client) {
  const { ui } = await client.do({ cmd: 'ui' });
  const shown = (word) => ui.some((e) => e.path === `Canvas/endMatchPanel/${word}`);
  return shown('Win') ? 'Win' : shown('Lose') ? 'Lose' : null;
}

// The copies on one side stand where their owner has them, in the owner's names.
export function mirrored(owner, viewer) {
  const own = owner.buildings;
  const copies = viewer.buildingsEnemy || {};
  return names(own).length > 0 && names(own).join() === names(copies).join() &&
    names(own).every((n) => close(own[n].pos, copies[n].pos) && own[n].hpMax === copies[n].hpMax);
}

// Touches the first of the named own objects that the camera shows uncovered and
// outside the interface (a touch there goes to the interface).
async function tapFirst(client, candidates) {
  await client.send({ cmd: 'press', path: 'Canvas/AllPanel/BuildingPanel/Close' });  // refused when not open
  for (const object of candidates) {
    const reply = await client.send({ cmd: 'tap', object });
    if (reply.ok && !reply.overUI) return object;
  }
  return null;
}

// Taps each own building and demolishes it, as a player giving up the base would.
// The last one ends the match.
export async function demolishAll(client) {
  for (let s = await client.state(), left = names(s.buildings); !s.net.endMatch && left.length;
    s = await client.state(), left = names(s.buildings)) {
    if (!(await tapFirst(client, left))) throw new Error(`${client.name}: none of ${left} can be touched`);
    await client.press('buildDestroyMy');
  }
}
