'use strict';
// What a player reports and asks for outside a match: its name, restarts,
// the leaderboards, feedback and its answers. Wins are not reported here:
// the server credits them itself from the matches it relays (server.js).

const { checkName, FEEDBACK_MAX } = require('../lib/store');
const { claimRefusal } = require('./results');
const { answer: reply } = require('./outbound');

const SCORE_BOARDS = new Set(['session', 'match', 'score']);
const MAX_BUILDING_SCORE = 100;

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

class Reports {
  // `budgets` (lib/rate.js) bound what one id and one address may send;
  // `refusals` (results.js) logs what is dropped.
  constructor(store, budgets, refusals) {
    this.store = store;
    this.budgets = budgets;
    this.refusals = refusals;
  }

  // Reports (names, restarts, leaderboard reports) within the budgets of
  // their sender's id and address.
  async reportAllowed(socket, what) {
    const over = await this.budgets.spend([
      ['reportPerId', socket.data.userId],
      ['reportPerAddress', socket.data.address],
    ]);
    if (over) this.refusals.refuse(`"${what}"`, socket.data.userId, over);
    return !over;
  }

  async onSetLogin(socket, payload) {
    if (!(await this.reportAllowed(socket, 'setLogin')) || !isPlainObject(payload)) return;
    const checked = checkName(payload.name);
    if (checked.name) await this.store.setName(socket.data.userId, checked.name);
  }

  async onRestart(socket) {
    if (await this.reportAllowed(socket, 'restart')) await this.store.recordRestart(socket.data.userId, 'game-server');
  }

  async onSetTop(socket, payload) {
    if (!(await this.reportAllowed(socket, 'setTop')) || !isPlainObject(payload) || typeof payload.type !== 'string')
      return;
    const userId = socket.data.userId;
    if (payload.type === 'score') {
      const score =
        typeof payload.score === 'string' || typeof payload.score === 'number'
          ? Number(String(payload.score).replace(',', '.'))
          : NaN;
      if (Number.isFinite(score) && score > 0 && score <= MAX_BUILDING_SCORE) {
        const points = Math.round(score);
        if (await this.budgets.spend([['scorePerId', userId]], points))
          this.refusals.refuse('a score', userId, 'over the bound of points');
        else await this.store.addScore(userId, 'score', points);
      }
    } else if (payload.type === 'session' || payload.type === 'match') {
      // A win is credited, or not, by the server when the match is decided or the opponent goes.
      const why = claimRefusal(await this.store.latestMatch(userId), userId, payload.type);
      if (why) this.refusals.refuse(`a "${payload.type}" win`, userId, why);
    }
  }

  async onGetTop(socket, payload) {
    const type = isPlainObject(payload) ? payload.type : undefined;
    const board = SCORE_BOARDS.has(type) ? type : 'score';
    reply(socket, 'topList', await this.store.top(board, socket.data.userId));
  }

  async onFeedBack(socket, payload) {
    if (!isPlainObject(payload) || typeof payload.msg !== 'string') return;
    const msg = payload.msg.trim();
    if (msg.length === 0 || payload.msg.length > FEEDBACK_MAX) return;
    const userId = socket.data.userId;
    const over = await this.budgets.spend([
      ['feedbackPerId', userId],
      ['feedbackPerAddress', socket.data.address],
    ]);
    if (over) {
      this.refusals.refuse('feedback', userId, over);
      return;
    }
    const checked = checkName(payload.name);
    const name = checked.name || (await this.store.player(userId))?.name || '';
    await this.store.addFeedback(userId, name, payload.msg);
  }

  async onGetAnswer(socket) {
    reply(socket, 'answer', { answer: await this.store.answers(socket.data.userId) });
  }
}

module.exports = { Reports, isPlainObject };
