// A loopback HTTP server for the client's tests. Prints "listening on http://HOST:PORT"
// when ready, then one JSON line per request it receives: {"request": {method, path,
// contentType, body}}.
//
// Fixed routes: /echo answers the request as JSON; /delay/MS answers after MS
// milliseconds; /status/CODE answers with that status; /big/N answers N bytes; /hang
// never answers. Every other path gets the canned answer, which a JSON line on stdin
// sets: {"status": 200, "body": "...", "delayMs": 0}; each such line is acknowledged
// with {"set": true}.
import http from 'node:http';
import readline from 'node:readline';

let canned = { status: 200, body: '', delayMs: 0 };
const hanging = [];

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks).toString('utf8');
    const path = req.url;
    process.stdout.write(
      JSON.stringify({ request: { method: req.method, path, contentType: req.headers['content-type'] || '', body } }) +
        '\n'
    );
    const answer = (status, text, delayMs = 0) =>
      setTimeout(() => {
        res.writeHead(status, { 'content-type': 'text/plain; charset=utf-8' });
        res.end(text);
      }, delayMs);
    let m;
    if (path === '/echo')
      answer(200, JSON.stringify({ method: req.method, path, contentType: req.headers['content-type'] || '', body }));
    else if ((m = path.match(/^\/delay\/(\d+)$/))) answer(200, `done ${m[1]}`, Number(m[1]));
    else if ((m = path.match(/^\/status\/(\d+)$/))) answer(Number(m[1]), `status ${m[1]}`);
    else if ((m = path.match(/^\/big\/(\d+)$/))) answer(200, 'x'.repeat(Number(m[1])));
    else if (path === '/hang') hanging.push(res);
    else answer(canned.status, canned.body, canned.delayMs);
  });
});

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  if (!line.trim()) return;
  canned = { status: 200, body: '', delayMs: 0, ...JSON.parse(line) };
  process.stdout.write(JSON.stringify({ set: true }) + '\n');
});
process.stdin.on('end', () => process.exit(0));

server.listen(0, '127.0.0.1', () => {
  const { address, port } = server.address();
  process.stdout.write(`listening on http://${address}:${port}\n`);
});
