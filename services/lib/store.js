'use strict';
// The players' store shared by the game server and the account service: one
// SQLite file in WAL mode that both processes open, so an id given by either
// service is known to the other. Every statement is prepared with parameters.
// PostgreSQL stands in for it when the services run on many machines
// (pg-store.js). The services reach this store through worker threads
// (sqlite-worker.js) and await every call, as they do PostgreSQL's.

const fs = require('node:fs');
const path = require('node:path');
const Database = require('better-sqlite3');
const { isWellFormedId, newId, TOP_ROWS, ANSWERS_SHOWN, NO_BOUNDS } = require('./store-common');

const NAME_MAX = 24;
const FEEDBACK_MAX = 2000;
// Leaderboards: wins per kind of match, building score, and waves cleared in
// the best run since a restart.
const BOARDS = ['session', 'match', 'score', 'waves'];

// Schema versions, applied in order at start; PRAGMA user_version tells how
// far a file has come. The first one is written so that it also fits files
// made before versions were counted.
const MIGRATIONS = [
  `
CREATE TABLE IF NOT EXISTS players (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  seen_at INTEGER NOT NULL,
  restarts INTEGER NOT NULL DEFAULT 0,
  waves_run INTEGER NOT NULL DEFAULT 0,
  waves_at INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS scores (
  player_id TEXT NOT NULL REFERENCES players(id),
  board TEXT NOT NULL,
  value INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (player_id, board)
);
CREATE INDEX IF NOT EXISTS scores_by_board ON scores(board, value DESC, updated_at);
CREATE TABLE IF NOT EXISTS matches (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  player_a TEXT NOT NULL REFERENCES players(id),
  player_b TEXT NOT NULL REFERENCES players(id),
  started_at INTEGER NOT NULL,
  ended_at INTEGER,
  winner TEXT REFERENCES players(id)
);
CREATE INDEX IF NOT EXISTS matches_by_a ON matches(player_a, started_at);
CREATE INDEX IF NOT EXISTS matches_by_b ON matches(player_b, started_at);
CREATE TABLE IF NOT EXISTS feedback (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  player_id TEXT NOT NULL REFERENCES players(id),
  name TEXT NOT NULL,
  message TEXT NOT NULL,
  answer TEXT,
  created_at INTEGER NOT NULL,
  answered_at INTEGER
);
CREATE INDEX IF NOT EXISTS feedback_by_player ON feedback(player_id, id);
CREATE TABLE IF NOT EXISTS restarts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  player_id TEXT NOT NULL REFERENCES players(id),
  source TEXT NOT NULL,
  at INTEGER NOT NULL
);
`,
  `
ALTER TABLE matches ADD COLUMN end_reason TEXT;
CREATE INDEX matches_by_winner ON matches(winner, ended_at);
`,
];

function defaultDbPath(env = process.env) {
  const home = env.HOME || require('node:os').homedir();
  const base = env.XDG_DATA_HOME || path.join(home, '.local', 'share');
  return path.join(base, 'kestrune-services', 'players.sqlite');
}

// A player's name: trimmed, 1 to NAME_MAX characters, no control characters
// and no angle brackets (the game shows names in rich text, where tags would
// take effect). Returns the clean name, or an error text.
function checkName(value) {
  if (typeof value !== 'string') return { error: 'name must be text' };
  const name = value.trim();
  if (name.length === 0) return { error: 'name is empty' };
  if ([...name].length > NAME_MAX) return { error: `name longer than ${NAME_MAX} characters` };
  if (/[<>]/.test(name)) return { error: 'name may not contain < or >' };
  if (/[\p{Cc}\u2028\u2029]/u.test(name)) return { error: 'name may not contain control characters' };
  if (BIDI_CONTROLS.test(name)) return { error: 'name may not contain text direction controls' };
  if (name.replace(INVISIBLE, '') === '') return { error: 'name shows nothing' };
  return { name };
}

// Marks that reorder the text around them (embeddings, overrides, isolates
// and the direction marks), and what draws nothing: spaces, format
// characters (zero widths, joiners), the Hangul fillers, the blank Braille
// pattern and combining marks, which alone show no letter.
const BIDI_CONTROLS = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/u;
const INVISIBLE = /[\p{White_Space}\p{Cf}\p{M}\u115f\u1160\u3164\uffa0\u2800]/gu;

function retryWhileBusy(work, attempts = 100) {
  for (let i = 1; ; i++) {
    try {
      return work();
    } catch (err) {
      if (err.code !== 'SQLITE_BUSY' || i >= attempts) throw err;
      Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 50);
    }
  }
}

class Store {
  constructor(dbPath, { now = () => Date.now(), busyTimeoutMs = 5000 } = {}) {
    if (dbPath !== ':memory:') fs.mkdirSync(path.dirname(dbPath), { recursive: true });
    this.now = now;
    this.db = new Database(dbPath, { timeout: busyTimeoutMs });
    this.db.pragma('synchronous = FULL');
    this.db.pragma('foreign_keys = ON');
    // Both services may open a new file at the same moment; switching it to
    // WAL can then report "busy" without waiting, so the set-up is retried.
    retryWhileBusy(() => {
      if (this.db.pragma('journal_mode', { simple: true }) !== 'wal') this.db.pragma('journal_mode = WAL');
      this.migrate();
    });
    this.prepare();
  }

  // One version at a time, each in a write transaction that reads the
  // version again, so two processes starting at once apply each step once.
  migrate() {
    const step = this.db.transaction(() => {
      const version = this.db.pragma('user_version', { simple: true });
      if (version > MIGRATIONS.length) throw new Error(`the store at version ${version} is newer than this service`);
      if (version === MIGRATIONS.length) return false;
      this.db.exec(MIGRATIONS[version]);
      this.db.pragma(`user_version = ${version + 1}`);
      return true;
    });
    while (step.immediate()) {
      /* next version */
    }
  }

  prepare() {
    const db = this.db;
    this.q = {
      player: db.prepare('SELECT id, name FROM players WHERE id = ?'),
      insertPlayer: db.prepare('INSERT INTO players (id, created_at, seen_at) VALUES (?, ?, ?)'),
      touch: db.prepare('UPDATE players SET seen_at = ? WHERE id = ?'),
      setName: db.prepare('UPDATE players SET name = ? WHERE id = ?'),
      addScore: db.prepare(`INSERT INTO scores (player_id, board, value, updated_at) VALUES (?, ?, ?, ?)
        ON CONFLICT (player_id, board) DO UPDATE SET value = value + excluded.value, updated_at = excluded.updated_at`),
      raiseScore: db.prepare(`INSERT INTO scores (player_id, board, value, updated_at) VALUES (?, ?, ?, ?)
        ON CONFLICT (player_id, board) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at
        WHERE excluded.value > value`),
      score: db.prepare('SELECT value FROM scores WHERE player_id = ? AND board = ?'),
      top: db.prepare(`SELECT p.name AS name, s.value AS pos FROM scores s JOIN players p ON p.id = s.player_id
        WHERE s.board = ? AND s.value > 0 ORDER BY s.value DESC, s.updated_at ASC LIMIT ?`),
      rank: db.prepare(`SELECT COUNT(*) AS ahead FROM scores s2 WHERE s2.board = ? AND s2.value > 0
        AND (s2.value > ? OR (s2.value = ? AND s2.updated_at < ?))`),
      scoreRow: db.prepare('SELECT value, updated_at FROM scores WHERE player_id = ? AND board = ?'),
      insertMatch: db.prepare('INSERT INTO matches (id, kind, player_a, player_b, started_at) VALUES (?, ?, ?, ?, ?)'),
      endMatch: db.prepare('UPDATE matches SET ended_at = ?, end_reason = ? WHERE id = ? AND ended_at IS NULL'),
      lastMatch: db.prepare(`SELECT id, kind, winner FROM matches WHERE player_a = ? OR player_b = ?
        ORDER BY started_at DESC, rowid DESC LIMIT 1`),
      claimWin: db.prepare('UPDATE matches SET winner = ? WHERE id = ? AND winner IS NULL'),
      latestMatch:
        db.prepare(`SELECT id, kind, winner, ended_at, end_reason FROM matches WHERE player_a = ? OR player_b = ?
        ORDER BY started_at DESC, rowid DESC LIMIT 1`),
      matchRow: db.prepare('SELECT kind, player_a, player_b, ended_at FROM matches WHERE id = ?'),
      winsOf: db.prepare('SELECT COUNT(*) AS n FROM matches WHERE winner = ? AND COALESCE(ended_at, started_at) >= ?'),
      pairWins:
        db.prepare(`SELECT COUNT(*) AS n FROM matches WHERE winner IS NOT NULL AND COALESCE(ended_at, started_at) >= ?
        AND ((player_a = ? AND player_b = ?) OR (player_a = ? AND player_b = ?))`),
      credit: db.prepare('UPDATE matches SET winner = ? WHERE id = ? AND winner IS NULL'),
      endOpen: db.prepare('UPDATE matches SET ended_at = ?, end_reason = ? WHERE ended_at IS NULL'),
      insertFeedback: db.prepare('INSERT INTO feedback (player_id, name, message, created_at) VALUES (?, ?, ?, ?)'),
      answers: db.prepare(`SELECT message AS f, COALESCE(answer, '') AS a FROM
        (SELECT id, message, answer FROM feedback WHERE player_id = ? ORDER BY id DESC LIMIT ?) ORDER BY id ASC`),
      unanswered: db.prepare(`SELECT f.id, f.name, f.message, f.created_at FROM feedback f
        WHERE f.answer IS NULL ORDER BY f.id`),
      answerFeedback: db.prepare('UPDATE feedback SET answer = ?, answered_at = ? WHERE id = ?'),
      insertRestart: db.prepare('INSERT INTO restarts (player_id, source, at) VALUES (?, ?, ?)'),
      countRestart: db.prepare('UPDATE players SET restarts = restarts + 1, waves_run = 0 WHERE id = ?'),
      wavesRun: db.prepare('SELECT waves_run, waves_at FROM players WHERE id = ?'),
      setWavesRun: db.prepare('UPDATE players SET waves_run = ?, waves_at = ? WHERE id = ?'),
    };
    this.claimWinTx = db.transaction((playerId, kind) => {
      const match = this.q.lastMatch.get(playerId, playerId);
      if (!match || match.kind !== kind || match.winner !== null) return false;
      if (this.q.claimWin.run(playerId, match.id).changes !== 1) return false;
      this.q.addScore.run(playerId, kind, 1, this.now());
      return true;
    });
    this.creditTx = db.transaction((id, winner, bounds) => {
      const match = this.q.matchRow.get(id);
      if (!match || match.ended_at !== null || (winner !== match.player_a && winner !== match.player_b))
        return { credited: false, bounded: false };
      const at = this.now();
      const other = winner === match.player_a ? match.player_b : match.player_a;
      const since = at - bounds.windowMs;
      if (
        this.q.winsOf.get(winner, since).n >= bounds.perId ||
        this.q.pairWins.get(since, winner, other, other, winner).n >= bounds.perPair
      )
        return { credited: false, bounded: true };
      if (this.q.credit.run(winner, id).changes !== 1) return { credited: false, bounded: false };
      this.q.addScore.run(winner, match.kind, 1, at);
      return { credited: true, bounded: false };
    });
    this.waveTx = db.transaction((playerId, minGapMs) => {
      const row = this.q.wavesRun.get(playerId);
      if (!row) return false;
      const at = this.now();
      if (at - row.waves_at < minGapMs) return false;
      const run = row.waves_run + 1;
      this.q.setWavesRun.run(run, at, playerId);
      this.q.raiseScore.run(playerId, 'waves', run, at);
      return true;
    });
    this.restartTx = db.transaction((playerId, source) => {
      this.q.insertRestart.run(playerId, source, this.now());
      this.q.countRestart.run(playerId);
    });
  }

  close() {
    if (this.db.open) this.db.close();
  }

  // The player behind an id the client sent: the same player when the id is
  // known, otherwise a new one. `kept` tells which.
  identify(sentId) {
    const at = this.now();
    if (isWellFormedId(sentId)) {
      const known = this.q.player.get(sentId);
      if (known) {
        this.q.touch.run(at, sentId);
        return { id: known.id, name: known.name, kept: true };
      }
    }
    const id = newId();
    this.q.insertPlayer.run(id, at, at);
    return { id, name: '', kept: false };
  }

  knows(id) {
    return isWellFormedId(id) && this.q.player.get(id) !== undefined;
  }

  // A player under an id given already (once), and a known player seen again.
  addPlayer(id) {
    const at = this.now();
    if (!this.q.player.get(id)) this.q.insertPlayer.run(id, at, at);
  }

  touchPlayer(id) {
    this.q.touch.run(this.now(), id);
  }

  player(id) {
    return isWellFormedId(id) ? this.q.player.get(id) || null : null;
  }

  setName(id, name) {
    return this.q.setName.run(name, id).changes === 1;
  }

  addScore(id, board, amount) {
    this.q.addScore.run(id, board, amount, this.now());
  }

  score(id, board) {
    const row = this.q.score.get(id, board);
    return row ? row.value : 0;
  }

  // The leaderboard answer: [rows, the asking player's own entry]. Rows carry
  // names only, never ids.
  top(board, askingId) {
    const rows = this.q.top.all(board, TOP_ROWS);
    const own = {};
    const player = this.player(askingId);
    if (player) {
      own.name = player.name;
      const mine = this.q.scoreRow.get(player.id, board);
      own.pos = mine ? mine.value : 0;
      if (mine && mine.value > 0) {
        own.place = this.q.rank.get(board, mine.value, mine.value, mine.updated_at).ahead + 1;
      }
    }
    return [rows, own];
  }

  recordMatch(id, kind, playerA, playerB) {
    this.q.insertMatch.run(id, kind, playerA, playerB, this.now());
  }

  endMatch(id, reason = null) {
    this.q.endMatch.run(this.now(), reason, id);
  }

  // The player's latest paired match: {id, kind, winner, ended_at, end_reason}, or null.
  latestMatch(playerId) {
    return this.q.latestMatch.get(playerId, playerId) || null;
  }

  // Credits `winner`, a player of the running match `id`, with its win, once,
  // unless that player already won `bounds.perId` matches, or the pair
  // `bounds.perPair`, in the last `bounds.windowMs` (the time a match ended
  // counts, or for a running one the time of its start). Answers {credited, bounded}.
  creditWin(id, winner, bounds = NO_BOUNDS) {
    return this.creditTx(id, winner, bounds);
  }

  // Matches no process runs any more (the lone game server restarted) end
  // without a winner. Answers how many.
  endOpenMatches(reason) {
    return this.q.endOpen.run(this.now(), reason).changes;
  }

  // A win counts for the player's latest paired match when it is of the
  // claimed kind and nobody has been credited for it yet.
  claimWin(playerId, kind) {
    return this.claimWinTx(playerId, kind);
  }

  // One more wave cleared in the current run; the board keeps the best run.
  clearWave(playerId, minGapMs) {
    return this.waveTx(playerId, minGapMs);
  }

  recordRestart(playerId, source) {
    this.restartTx(playerId, source);
  }

  addFeedback(playerId, name, message) {
    return Number(this.q.insertFeedback.run(playerId, name, message, this.now()).lastInsertRowid);
  }

  answers(playerId) {
    return this.q.answers.all(playerId, ANSWERS_SHOWN);
  }

  unansweredFeedback() {
    return this.q.unanswered.all();
  }

  answerFeedback(feedbackId, answer) {
    return this.q.answerFeedback.run(answer, this.now(), feedbackId).changes === 1;
  }

  // A consistent copy of the whole store while the services keep running.
  backup(destination) {
    return this.db.backup(destination);
  }
}

// The store a service's settings name: PostgreSQL at settings.pg, otherwise
// the SQLite file at settings.db; the writes no player may wait for are held
// back when it refuses them (hold-store.js).
async function openStore(settings) {
  const { HoldingStore } = require('./hold-store');
  return new HoldingStore(await openEngine(settings), { retryMs: settings.storeRetryMs });
}

async function openEngine(settings) {
  if (settings.pg) {
    const { PgStore } = require('./pg-store');
    return PgStore.open(settings.pg, {
      password: settings.pgPassword,
      queryTimeoutMs: settings.storeTimeoutMs,
      connectTimeoutMs: settings.storeConnectTimeoutMs,
    });
  }
  // Off the event loop: a call that waits for a lock freezes no match.
  const { SqliteWorkerStore } = require('./sqlite-worker');
  return SqliteWorkerStore.open(settings.db, {
    busyTimeoutMs: settings.storeBusyTimeoutMs,
    callTimeoutMs: settings.storeTimeoutMs,
  });
}

module.exports = {
  Store,
  openStore,
  BOARDS,
  NAME_MAX,
  FEEDBACK_MAX,
  defaultDbPath,
  checkName,
};
