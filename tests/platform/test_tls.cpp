// wss and https against real TLS servers with certificates made in the test
// (tls_test_server.js): trusted through the extra CA file, refused for another host name,
// an unknown CA, or a server that does not speak TLS at all; never a fallback to plain.
#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/Http.h"
#include "platform/SocketIoClient.h"
#include "platform/SocketIoTestServer.h"
#include "platform/Tls.h"

namespace {

using namespace std::chrono_literals;

// tls_test_server.js: servers for each case, and the CA file that trusts them.
class TlsTestServer {
 public:
  // The ports and the CA path come from the first line the script prints. caFile is set only when
  // all four fields parse, so an empty caFile means the server did not come up, and SetUp fails on
  // it.
  TlsTestServer() : child_("tls_test_server.js", {}) {
    char ca[900] = {};
    // The width 899 leaves the last of the 900 bytes for the terminating zero. %s stops at white
    // space, so the CA path has to be free of it.
    if (sscanf(child_.firstLine.c_str(), "listening ca=%899s good=%d wrongName=%d plain=%d", ca, &good, &wrongName,
               &plain) == 4)
      caFile = ca;
  }
  std::string caFile;
  int good = 0, wrongName = 0, plain = 0;

 private:
  NodeTestChild child_;
};

// Pumps before it tests, so whatever a pump delivers counts in the same round. Gives false once
// the limit has passed without the condition holding.
bool pumpFor(const std::function<bool()>& done, const std::function<void()>& pump, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    pump();
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

class TlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One server process serves the whole suite. Without the node modules the pointer stays null,
    // and SetUp skips before anything reads it.
    if (serverModulesThere()) server_ = new TlsTestServer;
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!serverModulesThere()) GTEST_SKIP() << "services/node_modules is missing (cd services && npm ci)";
    ASSERT_FALSE(server_->caFile.empty()) << "the TLS test server did not start";
  }
  // The scheme carries its own "://". The host is a bare IP address, so the certificate is checked
  // against an IP and not a DNS name.
  static std::string at(const char* scheme, int port) {
    return std::string(scheme) + "127.0.0.1:" + std::to_string(port);
  }

  // Refusals: the address's kind of trouble and what the stderr line must say of it.
  struct Refusal {
    const char* what;
    int port;
    bool withCa;
    const char* told;
  };
  // A function and not a constant table, because the ports are known only once the server runs.
  // The first case leaves out the CA on the good server, so trust is the one thing missing; the
  // other two have the CA and fail for the name or the protocol.
  std::vector<Refusal> refusals() const {
    return {
        {"an unknown CA", server_->good, false, "unable to get local issuer certificate"},
        {"another host name", server_->wrongName, true, "IP address mismatch"},
        {"a server without TLS", server_->plain, true, "TLS handshake failed"},
    };
  }
  static inline TlsTestServer* server_ = nullptr;
};

TEST_F(TlsTest, WssWithTheExtraCaConnectsAndEventsFlowBothWays) {
  SocketIoClient::Settings s;
  s.caFile = server_->caFile;
  for (const char* scheme : {"wss://", "https://"}) {
    SCOPED_TRACE(scheme);
    SocketIoClient c(s);
    // Empty until the echo arrives, so an empty string sent back would still count as an answer.
    std::optional<std::string> echoed;
    c.on("echo", [&](const Json& v) { echoed = v.get<std::string>(); });
    ASSERT_TRUE(c.setUrl(at(scheme, server_->good)));
    c.connect();
    // Emitted without waiting for the handshake: the client holds it and sends it once the link is
    // up.
    c.emit("echo", "over tls");
    ASSERT_TRUE(pumpFor([&] { return echoed.has_value(); }, [&] { c.poll(); }, 20s));
    EXPECT_EQ(*echoed, "over tls");
    EXPECT_TRUE(c.connected());
  }
}

TEST_F(TlsTest, WssIsRefusedForAWrongHostAnUnknownCaOrPlainTextAndSaysSoOnStderr) {
  for (const Refusal& r : refusals()) {
    SCOPED_TRACE(r.what);
    SocketIoClient::Settings s;
    s.caFile = r.withCa ? server_->caFile : "";
    s.reconnectDelay = 0.2;  // several attempts in the wait below
    s.reconnectDelayMax = 0.2;
    // The capture starts before the client exists, and the inner block ends the client before the
    // text is read.
    testing::internal::CaptureStderr();
    {
      SocketIoClient c(s);
      ASSERT_TRUE(c.setUrl(at("wss://", r.port)));
      c.connect();
      c.emit("echo", "never");
      // A fixed wait, since success means that nothing happens and there is no condition to poll
      // for.
      std::this_thread::sleep_for(1500ms);
      c.poll();
      EXPECT_FALSE(c.connected());
      EXPECT_EQ(c.connectCount(), 0);
      EXPECT_EQ(c.queuedEmits(), 1u) << "the emit waits; it never left in the clear";
    }
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find(r.told), std::string::npos) << told;
    // Told once for the several refused attempts, not at every retry.
    EXPECT_EQ(told.find("refused"), told.rfind("refused")) << told;
  }
}

TEST_F(TlsTest, HttpsWithTheExtraCaAnswersAndIsRefusedOtherwise) {
  // Turns the callback answer into a return value. If nothing arrives within 20 s, the default
  // HttpAnswer comes back.
  auto post = [](const std::string& url, const std::string& caFile) {
    HttpClient::Settings s;
    s.caFile = caFile;
    HttpClient client(s);
    HttpAnswer answer;
    client.postForm(url, {{"start", "new"}}, [&](const HttpAnswer& a) { answer = a; });
    pumpFor([&] { return client.outstanding() == 0; }, [&] { client.poll(); }, 20s);
    // One more round after the count reached zero, so an answer still waiting for delivery gets to
    // the callback.
    client.poll();
    return answer;
  };
  const HttpAnswer ok = post(at("https://", server_->good) + "/kestrune/kestrune.php", server_->caFile);
  EXPECT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(ok.body, "ok");
  for (const Refusal& r : refusals()) {
    SCOPED_TRACE(r.what);
    testing::internal::CaptureStderr();
    const HttpAnswer refused = post(at("https://", r.port) + "/kestrune/kestrune.php", r.withCa ? server_->caFile : "");
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.body, "");
    EXPECT_NE(told.find("TLS handshake failed"), std::string::npos) << told;
  }
}

TEST_F(TlsTest, OnlyAFileWithACertificateServesAsTheCaFile) {
  // An empty result means the file is usable; other text is the complaint.
  EXPECT_EQ(tls::checkCaFile(server_->caFile), "");
  EXPECT_NE(tls::checkCaFile(server_->caFile + ".missing"), "");
  // This file exists and can be read, so a check for mere existence would pass it.
  const std::string notPem = testing::TempDir() + "kestrune-not-a-ca.pem";
  FILE* f = std::fopen(notPem.c_str(), "w");
  ASSERT_TRUE(f);
  std::fputs("not a certificate\n", f);
  // Closed before the check, so the buffered text is really in the file.
  std::fclose(f);
  EXPECT_NE(tls::checkCaFile(notPem), "");
  std::remove(notPem.c_str());
}

}  // namespace
