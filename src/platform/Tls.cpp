/*
 * Holds the process-wide path of the extra CA file and tests a candidate by reading one PEM
 * certificate from it.
 */
#include "platform/Tls.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>

namespace {
std::string& extraCa() {
  static std::string path;
  return path;
}
}  // namespace

namespace tls {

void setExtraCaFile(std::string path) { extraCa() = std::move(path); }
const std::string& extraCaFile() { return extraCa(); }

std::string checkCaFile(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return "cannot be opened";
  X509* cert = PEM_read_X509(f.get(), nullptr, nullptr, nullptr);
  // A failed read leaves entries in OpenSSL's per-thread error queue, where a later TLS error
  // check could mistake them for its own.
  ERR_clear_error();
  if (!cert) return "holds no PEM certificate";
  X509_free(cert);
  return {};
}

}  // namespace tls
