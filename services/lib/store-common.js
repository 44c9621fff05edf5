'use strict';
// What both stores share (SQLite, store.js; PostgreSQL, pg-store.js), and the
// store that holds writes back (hold-store.js): how ids look and are made,
// and the sizes of what they answer.

const crypto = require('node:crypto');

const ID_PATTERN = /^[0-9a-f]{32}$/;
const ANSWERS_SHOWN = 50;
const TOP_ROWS = 20;
const NO_BOUNDS = { windowMs: 0, perId: Infinity, perPair: Infinity };

function isWellFormedId(id) {
  return typeof id === 'string' && ID_PATTERN.test(id);
}

function newId() {
  return crypto.randomBytes(16).toString('hex');
}

module.exports = { isWellFormedId, newId, TOP_ROWS, ANSWERS_SHOWN, NO_BOUNDS };
