'use strict';
// A token bucket: `capacity` tokens, refilled at `perSecond`. Its level lives
// in `state`, a plain object that may travel with a socket's session to
// another process.
class TokenBucket {
  constructor(capacity, perSecond, now = Date.now, state = undefined) {
    this.capacity = capacity;
    this.perSecond = perSecond;
    this.now = now;
    this.state = state || {};
    if (typeof this.state.tokens !== 'number' || typeof this.state.at !== 'number') {
      this.state.tokens = capacity;
      this.state.at = now();
    }
  }

  get tokens() {
    return this.state.tokens;
  }

  take(amount = 1) {
    const state = this.state;
    const at = this.now();
    state.tokens = Math.min(this.capacity, state.tokens + (Math.max(0, at - state.at) / 1000) * this.perSecond);
    state.at = at;
    if (state.tokens < amount) return false;
    state.tokens -= amount;
    return true;
  }
}

module.exports = { TokenBucket };
