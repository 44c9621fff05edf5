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
const { execFileSync } = require('child_process');
const { Server } = require(path.join(__dirname, '../../services/node_modules/socket.io'));

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrune-tls-'));
const file = (name) => path.join(dir, name);
const openssl = (...args) => execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });

openssl(
  'req',
  '-x509',
  '-newkey',
  'ec',
  '-pkeyopt',
  'ec_paramgen_curve:prime256v1',
  '-nodes',
  '-days',
  '2',
  '-subj',
  '/CN=Kestrune test CA',
  '-keyout',
  file('ca.key'),
  '-out',
  file('ca.pem')
);
function serverCertificate(name, altName) {
  fs.writeFileSync(file(`${name}.ext`), `subjectAltName=${altName}\nbasicConstraints=CA:FALSE\n`);
  openssl(
    'req',
    '-new',
    '-newkey',
    'ec',
    '-pkeyopt',
    'ec_paramgen_curve:prime256v1',
    '-nodes',
    '-subj',
    `/CN=${name}`,
    '-keyout',
    file(`${name}.key`),
    '-out',
    file(`${name}.csr`)
  );
  openssl(
    'x509',
    '-req',
    '-in',
    file(`${name}.csr`),
    '-CA',
    file('ca.pem'),
    '-CAkey',
    file('ca.key'),
    '-CAcreateserial',
    '-days',
    '2',
    '-extfile',
    file(`${name}.ext`),
    '-out',
    file(`${name}.pem`)
  );
  return { key: fs.readFileSync(file(`${name}.key`)), cert: fs.readFileSync(file(`${name}.pem`)) };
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
  process.stdout.write(`listening ca=${file('ca.pem')} good=${good} wrongName=${wrongName} plain=${plain}\n`);
})();

const end = () => {
  fs.rmSync(dir, { recursive: true, force: true });
  process.exit(0);
};
process.stdin.resume();
process.stdin.on('end', end);
process.on('SIGTERM', end);
