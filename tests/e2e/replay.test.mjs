// Replays of a match, one recorded on each side, each played back headless.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { Client, bin, cleanUp, runUntil, startGameServer } from './lib.mjs';

after(cleanUp);

const names = (registry) => Object.keys(registry || {}).sort();
const identified = (s) => s.net.connected && s.net.netId !== 'new' && Object.keys(s.buildings).length >= 2;

// Plays a replay headless: its hash lines and the summary line.
function playBack(file) {
  const run = spawnSync(bin, ['--headless', '--replay', file], { encoding: 'utf8', timeout: 240000 });
  const lines = run.stdout
    .trim()
    .split('\n')
    .map((l) => JSON.parse(l));
  return { code: run.status, stderr: run.stderr, hashes: lines.filter((l) => 'hash' in l), summary: lines.at(-1) };
}

test('a match fought with armies replays on both of its sides, hash for hash', async () => {
  const server = await startGameServer();
  const a = new Client({ name: 'A', args: ['--game-server', server.url, '--test'] });
  const b = new Client({ name: 'B', args: ['--game-server', server.url, '--test'] });
  await runUntil(
    [a, b],
    (x, y) => identified(x) && identified(y) && names(x.warriors).length >= 2 && names(y.warriors).length >= 2,
    { what: 'both identified with warriors trained' }
  );
  await a.press('setReady');
  await b.press('setReady');
  let [sa, sb] = await runUntil(
    [a, b],
    (x, y) =>
      names(y.warriors).every((n) => n in (x.warriorsEnemy || {})) &&
      names(x.warriors).every((n) => n in (y.warriorsEnemy || {})),
    { what: 'both armies copied' }
  );
  assert.ok(sa.replay.recording && sb.replay.recording);
  await a.press('toAttack');
  await b.press('toAttack');
  // The armies march on each other for a while; records cross both ways all along.
  const start = sa.time;
  [, sb] = await runUntil([a, b], (x) => x.time > start + 15, { what: 'fifteen seconds of the fight' });
  // B leaves: A is told and its match ends; B's replay ends with its session.
  await b.quit();
  [sa] = await runUntil([a], (x) => !x.net.inMatch, { what: 'A told the opponent left' });
  await a.quit();

  for (const [side, s] of [
    ['A', sa],
    ['B', sb],
  ]) {
    assert.match(s.replay.last, /match\.replay$/, side);
    const { code, stderr, hashes, summary } = playBack(s.replay.last);
    assert.equal(code, 0, `${side}: ${stderr} ${JSON.stringify(summary)}`);
    assert.ok(summary.same && summary.whole, `${side}: ${JSON.stringify(summary)}`);
    assert.ok(hashes.length >= 10, `${side}: ${hashes.length} hashes`);
    assert.ok(
      hashes.every((h) => h.same),
      side
    );
  }
});

test('a game killed during a wave leaves a replay that plays to where it stops and says so', async () => {
  const game = new Client({ name: 'W', args: ['--offline', '--test', '--seed', '3'] });
  await game.do({ cmd: 'run', seconds: 1.2 });
  await game.do({ cmd: 'press', path: 'Canvas/AllPanel/WaveButton' });
  await game.press('waveStart');
  await game.do({ cmd: 'run', seconds: 5 });
  const { replay } = await game.state();
  assert.ok(replay.recording);
  await game.kill(); // no end of session: what was flushed is all there is

  const { code, stderr, hashes, summary } = playBack(replay.last);
  assert.equal(code, 3, stderr);
  assert.match(summary.stop, /without its end mark/);
  assert.match(stderr, /without its end mark/);
  assert.ok(summary.same && !summary.whole, JSON.stringify(summary));
  assert.ok(hashes.length >= 5 && hashes.every((h) => h.same), JSON.stringify(hashes));
});
