'use strict';
// At start a service asks its engines once, with a time-out, before it
// relies on them: one that cannot be reached ends the start with a message
// that names it, instead of a client that retries for ever.

const { createClient } = require('redis');

// The engine's address for a message: host and port, never the password.
function where(url) {
  const { host } = new URL(url);
  return host;
}

async function reachRedis(url, password, timeoutMs) {
  const options = { url, socket: { connectTimeout: timeoutMs, reconnectStrategy: false } };
  if (password) options.password = password;
  const client = createClient(options);
  client.on('error', () => {}); // the failure comes from connect() below
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`no answer in ${timeoutMs} ms`)), timeoutMs);
  });
  try {
    await Promise.race([client.connect().then(() => client.ping()), late]);
  } catch (err) {
    throw new Error(`cannot reach Redis at ${where(url)}: ${err.message || err.code || err}`, { cause: err });
  } finally {
    clearTimeout(timer);
    if (client.isOpen) client.destroy();
  }
}

module.exports = { reachRedis };
