'use strict';
// The lobby of one game-server process: the players waiting for a match, the
// running matches and their seats, and the grace period of a player whose
// connection dropped. redis-lobby.js keeps the same in Redis for many
// processes; both answer every call with a promise of the same shapes:
//   Paired {id, kind, first: {userId, sid}, second: {userId, sid}}  (first waited longer)
//   Ended  {id, notify: [sid], winner}  (the seats to tell "disconnect"; the player who
//          stayed when the other left or timed out, null once the match was decided)
//   Decided {id, winner}  (the side that took the other's last building)

const crypto = require('node:crypto');

// Buildings followed per side of a match; a real base holds far fewer.
const MAX_BUILDINGS = 2000;

function newMatchId() {
  return crypto.randomBytes(16).toString('hex');
}

// How far apart two building limits may be for a player who has waited
// since `since`: equal at first, one more for every step of waiting.
function tolerance(since, now, widenStepMs) {
  return Math.floor((now - since) / widenStepMs);
}

// Whether `a` is a better partner for `entry` than `b`, both within reach:
// the closer building limit; then whoever asked first; then the lower limit;
// then the lower id. The Redis lobby's `better` (lua/lobby/common.lua) is the
// same rule, and both queues are walked in the order asked, ties by id.
function better(entry, a, b) {
  const gapA = Math.abs(a.limit - entry.limit);
  const gapB = Math.abs(b.limit - entry.limit);
  if (gapA !== gapB) return gapA < gapB;
  if (a.since !== b.since) return a.since < b.since;
  if (a.limit !== b.limit) return a.limit < b.limit;
  return a.userId < b.userId;
}

// The order of the queue: by the time asked, then by id.
function asksBefore(a, b) {
  return a.since < b.since || (a.since === b.since && a.userId < b.userId);
}

class MemoryLobby {
  constructor({ widenStepMs, waitTimeoutMs, graceMs }) {
    this.options = { widenStepMs, waitTimeoutMs, graceMs };
    this.queue = []; // waiting players in the order they asked: {userId, sid, kind, limit, since, away}
    this.seats = new Map(); // socket id -> {match, seat}
    this.matchOfUser = new Map(); // user id -> match
    this.graced = new Set(); // matches with a seat in its grace period
    this.matches = new Map(); // match id -> match
  }

  // A search never touches a running match: from a seated player (a second
  // tap, a stale request, another device of the id) it is dropped, never kept
  // for later. A decided match is over for the player who asks again: its
  // seat goes. The latest request replaces any earlier one.
  async search({ userId, sid, kind, limit }) {
    const current = this.matchOfUser.get(userId);
    const seat = current?.seats.find((s) => s.userId === userId);
    if (current && !current.decided && !(seat.reclaimed && seat.sid === sid))
      return { ended: null, paired: null, seated: true };
    const ended = current ? this.end(current, seat) : null;
    this.queue = this.queue.filter((w) => w.userId !== userId);
    const entry = { userId, sid, kind, limit, since: Date.now(), away: false };
    const partner = this.bestPartner(entry, this.queue, entry.since);
    let paired = null;
    if (partner) {
      this.queue.splice(this.queue.indexOf(partner), 1);
      paired = this.start(partner, entry);
    } else {
      this.enqueue(entry);
    }
    return { ended, paired };
  }

  bestPartner(entry, candidates, now) {
    const step = this.options.widenStepMs;
    let best = null;
    for (const other of candidates) {
      if (other === entry || other.away || other.kind !== entry.kind || other.userId === entry.userId) continue;
      const gap = Math.abs(other.limit - entry.limit);
      if (gap > Math.max(tolerance(entry.since, now, step), tolerance(other.since, now, step))) continue;
      if (best === null || better(entry, other, best)) best = other;
    }
    return best;
  }

  enqueue(entry) {
    let at = this.queue.length;
    while (at > 0 && asksBefore(entry, this.queue[at - 1])) at -= 1;
    this.queue.splice(at, 0, entry);
  }

  // Pairs the waiting players whose accepted gap has grown, drops those who
  // waited too long and ends the matches whose grace period ran out.
  async sweep() {
    const now = Date.now();
    const paired = [];
    const ended = [];
    this.queue = this.queue.filter((w) => now - w.since < this.options.waitTimeoutMs);
    for (let i = 0; i < this.queue.length; i++) {
      const entry = this.queue[i];
      if (entry.away) continue;
      const partner = this.bestPartner(entry, this.queue, now);
      if (!partner) continue;
      this.queue = this.queue.filter((w) => w !== entry && w !== partner);
      paired.push(this.start(entry, partner));
      i = -1;
    }
    for (const match of [...this.graced]) {
      const expired = match.seats.find((s) => !s.connected && s.deadline <= now);
      if (expired) ended.push(this.end(match, expired));
    }
    return { paired, ended };
  }

  start(first, second) {
    const match = {
      id: newMatchId(),
      kind: first.kind,
      seats: [first, second].map(({ userId, sid }) => ({
        userId,
        sid,
        connected: true,
        deadline: 0,
        buildings: new Set(),
      })),
      entries: [first, second],
      ended: false,
    };
    this.matches.set(match.id, match);
    for (const seat of match.seats) {
      this.seats.set(seat.sid, { match, seat });
      this.matchOfUser.set(seat.userId, match);
    }
    const [a, b] = match.seats;
    return {
      id: match.id,
      kind: match.kind,
      first: { userId: a.userId, sid: a.sid },
      second: { userId: b.userId, sid: b.sid },
    };
  }

  end(match, leaver) {
    if (match.ended) return null;
    match.ended = true;
    this.matches.delete(match.id);
    this.graced.delete(match);
    for (const seat of match.seats) {
      if (this.seats.get(seat.sid)?.match === match) this.seats.delete(seat.sid);
      if (this.matchOfUser.get(seat.userId) === match) this.matchOfUser.delete(seat.userId);
    }
    const stays = leaver && !match.decided ? match.seats.find((s) => s !== leaver) : null;
    return {
      id: match.id,
      notify: match.seats.filter((s) => s !== leaver).map((s) => s.sid),
      winner: stays ? stays.userId : null,
    };
  }

  // Follows the buildings of the side of `userId` and of its opponent from
  // what that side relayed: new buildings join its side, a notice takes one
  // from its own side (a demolition) or from the opponent's. The side whose
  // last known building goes loses: the match is decided, once; it runs on
  // until a player leaves or asks again.
  async track(matchId, userId, { adds, removals }) {
    const match = this.matches.get(matchId);
    const own = match?.seats.find((s) => s.userId === userId);
    if (!own || match.decided) return null;
    const other = match.seats.find((s) => s !== own);
    for (const name of adds) if (own.buildings.size < MAX_BUILDINGS) own.buildings.add(name);
    for (const { name, own: ofOwn } of removals) {
      const side = ofOwn ? own : other;
      if (side.buildings.delete(name) && side.buildings.size === 0) {
        match.decided = true;
        return { id: match.id, winner: (side === own ? other : own).userId };
      }
    }
    return null;
  }

  // A socket's connection ended. A waiting player whose link dropped keeps
  // its place, set aside until the connection recovers; one who left is
  // removed. A seated player who left ends the match; one whose link dropped
  // keeps the seat for the grace period.
  async dropped(sid, { onPurpose }) {
    if (onPurpose) this.queue = this.queue.filter((w) => w.sid !== sid);
    else for (const w of this.queue) if (w.sid === sid) w.away = true;
    const held = this.seats.get(sid);
    if (!held) return null;
    if (onPurpose) return this.end(held.match, held.seat);
    held.seat.connected = false;
    held.seat.deadline = Date.now() + this.options.graceMs;
    this.graced.add(held.match);
    return null;
  }

  // A dropped socket came back with its session: the id of the match it
  // holds a seat in, or null.
  async recovered(sid) {
    for (const w of this.queue) if (w.sid === sid) w.away = false;
    const held = this.seats.get(sid);
    if (!held) return null;
    this.rejoin(held.match, held.seat, sid);
    return held.match.id;
  }

  // A player who dropped out of a match and came back on a new connection
  // gets the seat back while it is held: the match id, or null.
  async claimSeat(userId, sid) {
    const match = this.matchOfUser.get(userId);
    const seat = match?.seats.find((s) => s.userId === userId);
    if (!seat || seat.connected) return null;
    this.rejoin(match, seat, sid);
    // A client still in the match never searches: a search from this socket
    // means the app came back at home (relaunched), and it leaves the match.
    seat.reclaimed = true;
    return match.id;
  }

  rejoin(match, seat, sid) {
    seat.connected = true;
    seat.deadline = 0;
    if (match.seats.every((s) => s.connected)) this.graced.delete(match);
    if (seat.sid !== sid) {
      this.seats.delete(seat.sid);
      seat.sid = sid;
      this.seats.set(sid, { match, seat });
    }
  }

  // A match that could not be recorded is undone before anyone hears of it:
  // both players wait again as they were.
  async abandon(id) {
    const match = this.matches.get(id);
    if (!match || !this.end(match, null)) return;
    for (const entry of match.entries) this.enqueue(entry);
  }

  async close() {}
}

module.exports = { MemoryLobby, newMatchId, tolerance, MAX_BUILDINGS };
