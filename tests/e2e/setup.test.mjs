// scripts/setup.sh's package step against a stand-in apt-get on PATH (the real package
// manager is never touched): it waits while another install holds the lock, gives up
// after its bound with a clear message, and fails at once on any other error.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { cleanUp, root, tempDir } from './lib.mjs';

after(cleanUp);

// An apt-get that answers "locked" for its first `lockedCalls` calls, then succeeds or
// fails with `finalError`.
function fakeAptGet(dir, lockedCalls, finalError) {
  const calls = path.join(dir, 'calls');
  writeFileSync(
    path.join(dir, 'apt-get'),
    `#!/bin/bash
n=$(( $(cat "${calls}" 2>/dev/null || echo 0) + 1 )); echo $n > "${calls}"
if [ $n -le ${lockedCalls} ]; then
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
  echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
  exit 100
fi
${finalError ? `echo "E: ${finalError}" >&2; exit 100` : 'echo "installed $*"'}
`
  );
  // Without root the script asks sudo, which would find the real apt-get on its own PATH.
  writeFileSync(path.join(dir, 'sudo'), '#!/bin/bash\nexec "$@"\n');
  for (const f of ['apt-get', 'sudo']) chmodSync(path.join(dir, f), 0o755);
  return calls;
}

test('the package step waits for the lock, within its bound, and only for the lock', () => {
  const cases = [
    {
      what: 'the lock is freed after two tries',
      locked: 2,
      wait: 30,
      status: 0,
      calls: 3,
      told: /waiting for it, up to 30 s/,
    },
    {
      what: 'the lock stays held past the bound',
      locked: 1000,
      wait: 2,
      status: 100,
      calls: 3,
      told: /gave up after 2 s: another install still holds/,
    },
    {
      what: 'another error fails at once',
      locked: 0,
      error: 'Unable to locate package nosuch',
      status: 100,
      calls: 1,
      told: /Unable to locate package/,
    },
  ];
  for (const c of cases) {
    const dir = tempDir('kestrune-setup-');
    const calls = fakeAptGet(dir, c.locked, c.error);
    const run = spawnSync(
      'bash',
      ['-c', `source "${path.join(root, 'scripts/setup.sh')}" && apt_get install -y nosuch`],
      {
        env: {
          ...process.env,
          PATH: `${dir}:${process.env.PATH}`,
          KESTRUNE_APT_LOCK_WAIT: String(c.wait ?? 30),
          KESTRUNE_APT_LOCK_POLL: '1',
        },
        encoding: 'utf8',
        timeout: 60000,
      }
    );
    assert.equal(run.status, c.status, `${c.what}: ${run.stderr}`);
    assert.equal(Number(readFileSync(calls, 'utf8')), c.calls, c.what);
    assert.match(run.stderr, c.told, c.what);
    if (c.status === 0) assert.match(run.stdout, /installed install -y nosuch/);
  }
});
