'use strict';
// Certificates for the tests over TLS, made by the openssl tool in a folder of the
// test's: a CA of the test's own, and server certificates it signs. All last two days.
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

const openssl = (...args) => execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });
const newEcKey = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];

// The CA: dir/ca.pem and its key dir/ca.key.
function makeTestCa(dir, commonName) {
  const ca = { dir, cert: path.join(dir, 'ca.pem'), key: path.join(dir, 'ca.key') };
  openssl('req', '-x509', ...newEcKey, '-days', '2', '-subj', `/CN=${commonName}`, '-keyout', ca.key, '-out', ca.cert);
  return ca;
}

// A server's certificate for altName ("IP:127.0.0.1", "DNS:host.example"), signed by the
// CA: the files NAME.crt and NAME.key in the CA's folder.
function signServerCertificate(ca, name, { altName, subject = `/CN=${name}` }) {
  const file = (ext) => path.join(ca.dir, `${name}.${ext}`);
  fs.writeFileSync(file('ext'), `subjectAltName=${altName}\nbasicConstraints=CA:FALSE\n`);
  openssl('req', '-new', ...newEcKey, '-subj', subject, '-keyout', file('key'), '-out', file('csr'));
  openssl(
    'x509',
    '-req',
    '-in',
    file('csr'),
    '-CA',
    ca.cert,
    '-CAkey',
    ca.key,
    '-CAcreateserial',
    '-days',
    '2',
    '-extfile',
    file('ext'),
    '-out',
    file('crt')
  );
  return { cert: file('crt'), key: file('key') };
}

module.exports = { makeTestCa, signServerCertificate };
