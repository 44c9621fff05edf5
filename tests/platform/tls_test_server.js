// TLS servers for the clients' tests, with certificates made here by the openssl tool:
// a CA of the test's own, and two servers whose certificates it signed, one for
// 127.0.0.1 and one for another host name, each with the real socket.io of services/
// (an "echo" event) and a form answer "ok" to any other POST; and the same on plain HTTP.
//
//   node tls_test_server.js
// prints "listening ca=FILE good=PORT wrongName=PORT plain=PORT" once ready; ends with stdin.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const http = require('http');
const https = require('https');
const { Server } = require(path.join(__dirname, '../../services/node_modules/socket.io'));
const { makeTestCa, signServerCertificate } = require('../support/test_certificates.js');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-tls-'));
const ca = makeTestCa(dir, 'Kestrune test CA');
function serverCertificate(name, altName) {
  const files = signServerCertificate(ca, name, { altName });
  return { key: fs.readFileSync(files.key), cert: fs.readFileSync(files.cert) };
}

function answerForms(req, res) {
  req.resume();
  req.on('end', () => {
    res.writeHead(200, { 'content-type': 'text/plain' });
    res.end('ok');
  });
}

function serve(server) {
  const io = new Server(server, { transports: ['websocket'] });
  io.on('connection', (socket) => socket.on('echo', (value) => socket.emit('echo', value)));
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

(async () => {
  const good = await serve(https.createServer(serverCertificate('good', 'IP:127.0.0.1'), answerForms));
  const wrongName = await serve(
    https.createServer(serverCertificate('elsewhere', 'DNS:elsewhere.example'), answerForms)
  );
  const plain = await serve(http.createServer(answerForms));
  process.stdout.write(`listening ca=${ca.cert} good=${good} wrongName=${wrongName} plain=${plain}\n`);
})();

const end = () => {
  fs.rmSync(dir, { recursive: true, force: true });
  process.exit(0);
};
process.stdin.resume();
process.stdin.on('end', end);
process.on('SIGTERM', end);
