'use strict';
// The players' store in PostgreSQL, for services that run as many processes
// on many machines. Same calls and answers as the SQLite store, each a
// promise. Every statement is parameterised; the schema is brought up to date
// at start, one process at a time.

const { execFile } = require('node:child_process');
const pg = require('pg');
const { isWellFormedId, newId, TOP_ROWS, ANSWERS_SHOWN, NO_BOUNDS } = require('./store-common');

// Counts and millisecond times are BIGINT; they fit a JavaScript number.
const INT8 = 20;
const TYPES = {
  getTypeParser: (oid, format) => (oid === INT8 ? Number : pg.types.getTypeParser(oid, format)),
};
// Any constant shared by all the services' processes: the lock that lets one
// of them at a time bring the schema up to date.
const MIGRATION_LOCK = 4711_2026;
const QUERY_TIMEOUT_MS = 5000;
const CONNECT_TIMEOUT_MS = 5000;

const MIGRATIONS = [
  `
CREATE TABLE players (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL DEFAULT '',
  created_at BIGINT NOT NULL,
  seen_at BIGINT NOT NULL,
  restarts INTEGER NOT NULL DEFAULT 0,
  waves_run INTEGER NOT NULL DEFAULT 0,
  waves_at BIGINT NOT NULL DEFAULT 0
);
CREATE TABLE scores (
  player_id TEXT NOT NULL REFERENCES players(id),
  board TEXT NOT NULL,
  value BIGINT NOT NULL DEFAULT 0,
  updated_at BIGINT NOT NULL,
  PRIMARY KEY (player_id, board)
);
CREATE INDEX scores_by_board ON scores(board, value DESC, updated_at);
CREATE TABLE matches (
  seq BIGSERIAL UNIQUE,
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  player_a TEXT NOT NULL REFERENCES players(id),
  player_b TEXT NOT NULL REFERENCES players(id),
  started_at BIGINT NOT NULL,
  ended_at BIGINT,
  winner TEXT REFERENCES players(id)
);
CREATE INDEX matches_by_a ON matches(player_a, started_at);
CREATE INDEX matches_by_b ON matches(player_b, started_at);
CREATE TABLE feedback (
  id BIGSERIAL PRIMARY KEY,
  player_id TEXT NOT NULL REFERENCES players(id),
  name TEXT NOT NULL,
  message TEXT NOT NULL,
  answer TEXT,
  created_at BIGINT NOT NULL,
  answered_at BIGINT
);
CREATE INDEX feedback_by_player ON feedback(player_id, id);
CREATE TABLE restarts (
  id BIGSERIAL PRIMARY KEY,
  player_id TEXT NOT NULL REFERENCES players(id),
  source TEXT NOT NULL,
  at BIGINT NOT NULL
);
`,
  `
ALTER TABLE matches ADD COLUMN end_reason TEXT;
CREATE INDEX matches_by_winner ON matches(winner, ended_at);
`,
];

const SQL = {
  player: 'SELECT id, name FROM players WHERE id = $1',
  insertPlayer: 'INSERT INTO players (id, created_at, seen_at) VALUES ($1, $2, $2)',
  touch: 'UPDATE players SET seen_at = $1 WHERE id = $2 RETURNING id, name',
  setName: 'UPDATE players SET name = $1 WHERE id = $2',
  addScore: `INSERT INTO scores (player_id, board, value, updated_at) VALUES ($1, $2, $3, $4)
    ON CONFLICT (player_id, board) DO UPDATE SET value = scores.value + excluded.value, updated_at = excluded.updated_at`,
  raiseScore: `INSERT INTO scores (player_id, board, value, updated_at) VALUES ($1, $2, $3, $4)
    ON CONFLICT (player_id, board) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at
    WHERE excluded.value > scores.value`,
  score: 'SELECT value FROM scores WHERE player_id = $1 AND board = $2',
  top: `SELECT p.name AS name, s.value AS pos FROM scores s JOIN players p ON p.id = s.player_id
    WHERE s.board = $1 AND s.value > 0 ORDER BY s.value DESC, s.updated_at ASC LIMIT $2`,
  rank: `SELECT COUNT(*) AS ahead FROM scores s2 WHERE s2.board = $1 AND s2.value > 0
    AND (s2.value > $2 OR (s2.value = $2 AND s2.updated_at < $3))`,
  scoreRow: 'SELECT value, updated_at FROM scores WHERE player_id = $1 AND board = $2',
  insertMatch: 'INSERT INTO matches (id, kind, player_a, player_b, started_at) VALUES ($1, $2, $3, $4, $5)',
  endMatch: 'UPDATE matches SET ended_at = $1, end_reason = $2 WHERE id = $3 AND ended_at IS NULL',
  lastMatch: `SELECT id, kind, winner FROM matches WHERE player_a = $1 OR player_b = $1
    ORDER BY started_at DESC, seq DESC LIMIT 1 FOR UPDATE`,
  claimWin: 'UPDATE matches SET winner = $1 WHERE id = $2 AND winner IS NULL',
  latestMatch: `SELECT id, kind, winner, ended_at, end_reason FROM matches WHERE player_a = $1 OR player_b = $1
    ORDER BY started_at DESC, seq DESC LIMIT 1`,
  matchRow: 'SELECT kind, player_a, player_b, ended_at FROM matches WHERE id = $1 FOR UPDATE',
  winsOf: 'SELECT COUNT(*) AS n FROM matches WHERE winner = $1 AND COALESCE(ended_at, started_at) >= $2',
  pairWins: `SELECT COUNT(*) AS n FROM matches WHERE winner IS NOT NULL AND COALESCE(ended_at, started_at) >= $1
    AND ((player_a = $2 AND player_b = $3) OR (player_a = $3 AND player_b = $2))`,
  credit: 'UPDATE matches SET winner = $1 WHERE id = $2 AND winner IS NULL',
  endOpen: 'UPDATE matches SET ended_at = $1, end_reason = $2 WHERE ended_at IS NULL',
  insertFeedback: 'INSERT INTO feedback (player_id, name, message, created_at) VALUES ($1, $2, $3, $4) RETURNING id',
  answers: `SELECT message AS f, COALESCE(answer, '') AS a FROM
    (SELECT id, message, answer FROM feedback WHERE player_id = $1 ORDER BY id DESC LIMIT $2) recent ORDER BY id ASC`,
  unanswered: 'SELECT id, name, message, created_at FROM feedback WHERE answer IS NULL ORDER BY id',
  answerFeedback: 'UPDATE feedback SET answer = $1, answered_at = $2 WHERE id = $3',
  insertRestart: 'INSERT INTO restarts (player_id, source, at) VALUES ($1, $2, $3)',
  countRestart: 'UPDATE players SET restarts = restarts + 1, waves_run = 0 WHERE id = $1',
  wavesRun: 'SELECT waves_run, waves_at FROM players WHERE id = $1 FOR UPDATE',
  setWavesRun: 'UPDATE players SET waves_run = $1, waves_at = $2 WHERE id = $3',
};

// The connection string with `password` in it when it has none of its own
// (pg takes the connection string's password over a separate one).
function withPassword(url, password) {
  if (password === undefined || password === '') return url;
  const parsed = new URL(url);
  if (parsed.password !== '') return url;
  parsed.password = encodeURIComponent(password);
  return parsed.toString();
}

// The connection string without its password, for tools that take the
// password from the environment only.
function withoutPassword(url) {
  const parsed = new URL(url);
  const password = decodeURIComponent(parsed.password);
  parsed.password = '';
  return { url: parsed.toString(), password };
}

class PgStore {
  // Opens the pool and brings the schema up to date. `password`, when
  // given, stands in for one missing from the URL.
  static async open(url, { password, now = () => Date.now(), poolSize = 10, queryTimeoutMs, connectTimeoutMs } = {}) {
    const store = new PgStore(url, { password, now, poolSize, queryTimeoutMs, connectTimeoutMs });
    try {
      await store.migrate();
    } catch (err) {
      await store.close();
      throw err;
    }
    return store;
  }

  constructor(
    url,
    { password, now, poolSize, queryTimeoutMs = QUERY_TIMEOUT_MS, connectTimeoutMs = CONNECT_TIMEOUT_MS }
  ) {
    this.now = now;
    this.url = url;
    this.password = password;
    // A server that stops answering fails the calls in seconds: connecting
    // (or waiting for a free connection), each query on the client's side,
    // and each statement on the server's.
    this.pool = new pg.Pool({
      connectionString: withPassword(url, password),
      max: poolSize,
      types: TYPES,
      connectionTimeoutMillis: connectTimeoutMs ?? CONNECT_TIMEOUT_MS,
      query_timeout: queryTimeoutMs ?? QUERY_TIMEOUT_MS,
      statement_timeout: queryTimeoutMs ?? QUERY_TIMEOUT_MS,
    });
    // An idle connection that breaks is replaced on the next query.
    this.pool.on('error', () => {});
  }

  async migrate() {
    await this.transaction(async (client) => {
      await client.query('SELECT pg_advisory_xact_lock($1)', [MIGRATION_LOCK]);
      await client.query(
        'CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL, applied_at BIGINT NOT NULL)'
      );
      const { rows } = await client.query('SELECT COALESCE(MAX(version), 0) AS version FROM schema_version');
      const from = rows[0].version;
      if (from > MIGRATIONS.length) throw new Error(`the store at version ${from} is newer than this service`);
      for (let version = from; version < MIGRATIONS.length; version++) {
        await client.query(MIGRATIONS[version]);
        await client.query('INSERT INTO schema_version (version, applied_at) VALUES ($1, $2)', [
          version + 1,
          this.now(),
        ]);
      }
    });
  }

  async transaction(work) {
    const client = await this.pool.connect();
    let failed = null;
    try {
      await client.query('BEGIN');
      const result = await work(client);
      await client.query('COMMIT');
      return result;
    } catch (err) {
      failed = err;
      await client.query('ROLLBACK').catch(() => {});
      throw err;
    } finally {
      // A connection whose transaction failed may be out of step (a query
      // that timed out) or cut (the server ended it): closed, not reused.
      client.release(failed || undefined);
    }
  }

  async rows(sql, params) {
    return (await this.pool.query(sql, params)).rows;
  }

  async changed(sql, params) {
    return (await this.pool.query(sql, params)).rowCount;
  }

  async close() {
    if (this.closed) return;
    this.closed = true;
    await this.pool.end();
  }

  async identify(sentId) {
    const at = this.now();
    if (isWellFormedId(sentId)) {
      const [known] = await this.rows(SQL.touch, [at, sentId]);
      if (known) return { id: known.id, name: known.name, kept: true };
    }
    const id = newId();
    await this.changed(SQL.insertPlayer, [id, at]);
    return { id, name: '', kept: false };
  }

  // A player under an id given already (once), and a known player seen again.
  async addPlayer(id) {
    await this.changed(`${SQL.insertPlayer} ON CONFLICT (id) DO NOTHING`, [id, this.now()]);
  }

  async touchPlayer(id) {
    await this.changed(SQL.touch, [this.now(), id]);
  }

  async knows(id) {
    return (await this.player(id)) !== null;
  }

  async player(id) {
    if (!isWellFormedId(id)) return null;
    const [row] = await this.rows(SQL.player, [id]);
    return row || null;
  }

  async setName(id, name) {
    return (await this.changed(SQL.setName, [name, id])) === 1;
  }

  async addScore(id, board, amount) {
    await this.changed(SQL.addScore, [id, board, amount, this.now()]);
  }

  async score(id, board) {
    const [row] = await this.rows(SQL.score, [id, board]);
    return row ? row.value : 0;
  }

  async top(board, askingId) {
    const rows = await this.rows(SQL.top, [board, TOP_ROWS]);
    const own = {};
    const player = await this.player(askingId);
    if (player) {
      own.name = player.name;
      const [mine] = await this.rows(SQL.scoreRow, [player.id, board]);
      own.pos = mine ? mine.value : 0;
      if (mine && mine.value > 0) {
        own.place = (await this.rows(SQL.rank, [board, mine.value, mine.updated_at]))[0].ahead + 1;
      }
    }
    return [rows, own];
  }

  async recordMatch(id, kind, playerA, playerB) {
    await this.changed(SQL.insertMatch, [id, kind, playerA, playerB, this.now()]);
  }

  async endMatch(id, reason = null) {
    await this.changed(SQL.endMatch, [this.now(), reason, id]);
  }

  async latestMatch(playerId) {
    const [row] = await this.rows(SQL.latestMatch, [playerId]);
    return row || null;
  }

  async creditWin(id, winner, bounds = NO_BOUNDS) {
    return this.transaction(async (client) => {
      const {
        rows: [match],
      } = await client.query(SQL.matchRow, [id]);
      if (!match || match.ended_at !== null || (winner !== match.player_a && winner !== match.player_b))
        return { credited: false, bounded: false };
      const at = this.now();
      const other = winner === match.player_a ? match.player_b : match.player_a;
      const since = at - bounds.windowMs;
      const {
        rows: [byId],
      } = await client.query(SQL.winsOf, [winner, since]);
      const {
        rows: [byPair],
      } = await client.query(SQL.pairWins, [since, winner, other]);
      if (byId.n >= bounds.perId || byPair.n >= bounds.perPair) return { credited: false, bounded: true };
      if ((await client.query(SQL.credit, [winner, id])).rowCount !== 1) return { credited: false, bounded: false };
      await client.query(SQL.addScore, [winner, match.kind, 1, at]);
      return { credited: true, bounded: false };
    });
  }

  async endOpenMatches(reason) {
    return this.changed(SQL.endOpen, [this.now(), reason]);
  }

  async claimWin(playerId, kind) {
    return this.transaction(async (client) => {
      const {
        rows: [match],
      } = await client.query(SQL.lastMatch, [playerId]);
      if (!match || match.kind !== kind || match.winner !== null) return false;
      if ((await client.query(SQL.claimWin, [playerId, match.id])).rowCount !== 1) return false;
      await client.query(SQL.addScore, [playerId, kind, 1, this.now()]);
      return true;
    });
  }

  async clearWave(playerId, minGapMs) {
    return this.transaction(async (client) => {
      const {
        rows: [row],
      } = await client.query(SQL.wavesRun, [playerId]);
      if (!row) return false;
      const at = this.now();
      if (at - row.waves_at < minGapMs) return false;
      const run = row.waves_run + 1;
      await client.query(SQL.setWavesRun, [run, at, playerId]);
      await client.query(SQL.raiseScore, [playerId, 'waves', run, at]);
      return true;
    });
  }

  async recordRestart(playerId, source) {
    await this.transaction(async (client) => {
      await client.query(SQL.insertRestart, [playerId, source, this.now()]);
      await client.query(SQL.countRestart, [playerId]);
    });
  }

  async addFeedback(playerId, name, message) {
    return (await this.rows(SQL.insertFeedback, [playerId, name, message, this.now()]))[0].id;
  }

  async answers(playerId) {
    return this.rows(SQL.answers, [playerId, ANSWERS_SHOWN]);
  }

  async unansweredFeedback() {
    return this.rows(SQL.unanswered, []);
  }

  async answerFeedback(feedbackId, answer) {
    return (await this.changed(SQL.answerFeedback, [answer, this.now(), feedbackId])) === 1;
  }

  // A consistent copy of the whole store while the services keep running:
  // pg_dump's custom format, for pg_restore. The password reaches pg_dump
  // through its environment, never its command line.
  backup(destination) {
    const { url, password } = withoutPassword(this.url);
    const env = { ...process.env };
    const secret = password || this.password;
    if (secret) env.PGPASSWORD = secret;
    return new Promise((resolve, reject) => {
      execFile(
        'pg_dump',
        ['--format=custom', '--file', destination, '--dbname', url],
        { env },
        (err, stdout, stderr) => {
          if (err) reject(new Error(`pg_dump failed: ${String(stderr).trim() || err.message}`));
          else resolve();
        }
      );
    });
  }
}

module.exports = { PgStore, withPassword, withoutPassword };
