'use strict';
// A token bucket: `capacity` tokens, refilled at `perSecond`.
class TokenBucket {
  constructor(capacity, perSecond, now = Date.now) {
    this.capacity = capacity;
    this.perSecond = perSecond;
    this.now = now;
    this.tokens = capacity;
    this.at = now();
  }

  take(amount = 1) {
    const at = this.now();
    this.tokens = Math.min(this.capacity, this.tokens + ((at - this.at) / 1000) * this.perSecond);
    this.at = at;
    if (this.tokens < amount) return false;
    this.tokens -= amount;
    return true;
  }
}

module.exports = { TokenBucket };
