'use strict';
// Results the server can stand behind. The server follows each side's
// buildings from the records it relays (a side's building records add to its
// side, destroy notices take away) and a match is decided when a side loses
// its last known building: the win counts for the side that took it, or,
// before that, for the side whose opponent left or timed out. A player's own claim of a win
// ("setTop") is checked against that and never credits anything itself.

const NAME_MAX = 64;
// Names read from one event: a side never holds more (lobby.js's MAX_BUILDINGS).
const { MAX_BUILDINGS } = require('./lobby');

// A building's object name as the receiver reads it: the text of the value.
function nameOf(record) {
  if (record === null || typeof record !== 'object' || Array.isArray(record)) return null;
  const { name } = record;
  if (typeof name !== 'string' && typeof name !== 'number') return null;
  const text = String(name);
  return text.length > 0 && text.length <= NAME_MAX ? text : null;
}

// What one relayed event tells of the buildings: names added to the
// sender's side, and notices in the order the receiver applies them, each
// for the sender's own side (a demolition, "enemy" present) or for the
// opponent's (a building the sender's forces destroyed). Null when nothing.
function buildingChanges(event, value) {
  let spawns = [];
  let notices = [];
  if (event === 'sendAllData') {
    if (Array.isArray(value.buildingSpawn)) spawns = value.buildingSpawn;
    if (Array.isArray(value.buildingDestroy)) notices = value.buildingDestroy;
  } else if (event === 'sendBuilding') {
    spawns = [value];
  } else if (event === 'buildDestoroy') {
    notices = [value];
  }
  const adds = [];
  for (const record of spawns.slice(0, MAX_BUILDINGS)) {
    const name = nameOf(record);
    if (name !== null) adds.push(name);
  }
  const removals = [];
  for (const record of notices.slice(0, MAX_BUILDINGS)) {
    const name = nameOf(record);
    if (name !== null) removals.push({ name, own: 'enemy' in record });
  }
  return adds.length + removals.length > 0 ? { adds, removals } : null;
}

// A claim of a win is good when the claimant's latest match is of that kind
// and the server credited it to the claimant.
function claimRefusal(latest, userId, kind) {
  if (!latest) return 'no match';
  if (latest.kind !== kind) return `latest match is of the kind "${latest.kind}"`;
  if (latest.winner === null)
    return latest.ended_at === null ? 'match not decided' : 'match ended without a credited win';
  if (latest.winner !== userId) return 'not the winner';
  return null;
}

// What "matchEnded" says to a player who is not seated in a running match.
function endReason(latest) {
  if (!latest || latest.ended_at === null) return 'none';
  return latest.end_reason === 'restart' ? 'restart' : 'away';
}

// Refusals are logged, at most `perSecond` lines a second: a flood of bad
// claims must not become a flood of log lines.
class RefusalLog {
  constructor(perSecond = 20, write = (line) => process.stderr.write(line)) {
    this.perSecond = perSecond;
    this.write = write;
    this.second = 0;
    this.lines = 0;
    this.skipped = 0;
  }

  refuse(what, userId, why) {
    const second = Math.floor(Date.now() / 1000);
    if (second !== this.second) {
      if (this.skipped > 0) this.write(`game-server: ${this.skipped} more refusals not shown\n`);
      this.second = second;
      this.lines = 0;
      this.skipped = 0;
    }
    if (this.lines >= this.perSecond) {
      this.skipped++;
      return;
    }
    this.lines++;
    this.write(`game-server: refused ${what} of ${userId}: ${why}\n`);
  }
}

module.exports = { buildingChanges, claimRefusal, endReason, RefusalLog, NAME_MAX };
