// The HTTP client against a real loopback server: forms as browsers encode them,
// answers and failures delivered once each, in the network phase, never blocking.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Http.h"
#include "platform/World.h"
#include "support/TestHttpServer.h"

namespace {

// Fields keep their order, a space becomes a plus sign, and other text is escaped byte by byte in
// UTF-8: the letter Ё is the two bytes D0 81 and gives %D0%81. An empty value keeps its equals
// sign, while no fields at all give an empty body.
TEST(FormEncoding, EncodesAsBrowsersDo) {
  struct Case {
    FormFields fields;
    std::string encoded;
  };
  const Case cases[] = {
      {{{"start", "new"}}, "start=new"},
      {{{"setLogin", "17"}, {"login", "Ada Lovelace"}}, "setLogin=17&login=Ada+Lovelace"},
      {{{"b", "2"}, {"a", "1"}}, "b=2&a=1"},  // the order given
      {{{"login", "a&b=c+d%"}}, "login=a%26b%3Dc%2Bd%25"},
      {{{"login", "[x]<b>"}}, "login=%5Bx%5D%3Cb%3E"},
      {{{"login", "Ёж"}}, "login=%D0%81%D0%B6"},
      {{{"k", "*-._~"}}, "k=*-._%7E"},
      {{{"k", ""}}, "k="},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(encodeForm(c.fields), c.encoded);
}

class HttpTest : public ::testing::Test {
 protected:
  // Polls until every request has ended.
  void settle(HttpClient& client) {
    // A timeout here leaves settle but not the calling test, whose own checks then run on whatever
    // has arrived.
    ASSERT_TRUE(pumpUntil([&] { return client.outstanding() == 0; }, [&] { client.poll(); }));
    client.poll();  // failures refused at once end on a poll of their own
  }
  TestHttpServer server_;
};

TEST_F(HttpTest, PostsTheFormAndDeliversTheAnswerOnlyWhenPolled) {
  HttpClient client;
  std::optional<HttpAnswer> got;
  client.postForm(server_.url() + "/echo", {{"setLogin", "17"}, {"login", "Ada L"}},
                  [&](const HttpAnswer& a) { got = a; });
  EXPECT_FALSE(got) << "nothing is delivered inside the call";
  settle(client);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->ok) << got->error;
  EXPECT_EQ(got->status, 200);
  // The echo route describes the request it received, so these checks cover what went over the
  // wire and not what the client meant to send.
  nlohmann::json seen = nlohmann::json::parse(got->body);
  EXPECT_EQ(seen["method"], "POST");
  EXPECT_EQ(seen["contentType"], "application/x-www-form-urlencoded");
  EXPECT_EQ(seen["body"], "setLogin=17&login=Ada+L");
}

TEST_F(HttpTest, SeveralRequestsAreOutstandingAndEndInAnyOrder) {
  HttpClient client;
  std::vector<std::string> ended;
  auto note = [&](const HttpAnswer& a) { ended.push_back(a.body); };
  client.postForm(server_.url() + "/delay/1500", {}, note);
  client.postForm(server_.url() + "/delay/1", {}, note);
  client.postForm(server_.url() + "/delay/300", {}, note);
  EXPECT_EQ(client.outstanding(), 3u);
  settle(client);
  // Posted as 1500, 1, 300 but ended as 1, 300, 1500. Requests run one after another would have
  // ended in the order posted.
  EXPECT_EQ(ended, (std::vector<std::string>{"done 1", "done 300", "done 1500"}));
}

TEST_F(HttpTest, FailuresEndTheRequestOnceAndCarryNoAnswer) {
  // Both limits are small so that the cases trip them: /hang runs into the half second, and the
  // 5000 bytes of /big/5000 exceed 1000.
  HttpClient::Settings quick;
  quick.timeoutSeconds = 0.5;
  quick.maxAnswerBytes = 1000;
  struct Case {
    std::string what;
    std::string url;
    // The HTTP status if the server replied, else 0. The overlong answer keeps its 200 although
    // the request counts as failed.
    long status;
  };
  const Case cases[] = {
      {"a server error", server_.url() + "/status/500", 500},
      {"a missing page", server_.url() + "/status/404", 404},
      {"an answer that never comes", server_.url() + "/hang", 0},
      {"an answer longer than allowed", server_.url() + "/big/5000", 200},
      {"a closed port", "http://127.0.0.1:1/kestrune/kestrune.php", 0},
      {"another scheme", "ftp://127.0.0.1:1/x", 0},
      {"an unreadable address", "http//nowhere", 0},
      {"no address", "", 0},
  };
  for (const Case& c : cases) {
    HttpClient client(quick);
    int calls = 0;
    HttpAnswer got;
    client.postForm(c.url, {{"start", "new"}}, [&](const HttpAnswer& a) {
      ++calls;
      got = a;
    });
    EXPECT_EQ(calls, 0) << c.what << ": nothing is delivered inside the call";
    settle(client);
    // Further polls give a second delivery of the same failure the chance to show up in calls.
    for (int i = 0; i < 5; ++i) client.poll();
    EXPECT_EQ(calls, 1) << c.what;
    EXPECT_FALSE(got.ok) << c.what;
    EXPECT_FALSE(got.error.empty()) << c.what;
    EXPECT_EQ(got.status, c.status) << c.what;
    // The body must be empty when there was no reply or the reply was too long. For 404 and 500 it
    // is left unchecked.
    if (c.status == 0 || c.status == 200) {
      EXPECT_TRUE(got.body.empty()) << c.what;
    }
  }
}

TEST_F(HttpTest, AnAnswerUpToTheLimitArrivesWhole) {
  HttpClient::Settings s;
  // 3 << 20 is 3 * 1048576 = 3145728, the very size asked for below, so the limit itself is still
  // allowed.
  s.maxAnswerBytes = 3 << 20;
  HttpClient client(s);
  std::optional<HttpAnswer> got;
  client.postForm(server_.url() + "/big/3145728", {}, [&](const HttpAnswer& a) { got = a; });
  settle(client);
  ASSERT_TRUE(got && got->ok) << (got ? got->error : "no answer");
  EXPECT_EQ(got->body.size(), 3145728u);
}

TEST_F(HttpTest, AnAnswerForADestroyedOwnerIsDropped) {
  HttpClient client;
  auto owner = std::make_unique<GameObject>("asker");
  int calls = 0;
  client.postForm(
      server_.url() + "/delay/200", {}, [&](const HttpAnswer&) { ++calls; }, owner.get());
  // The same request without an owner. Its one call shows that answers did arrive, so the missing
  // call belongs to the destroyed owner.
  client.postForm(server_.url() + "/delay/200", {}, [&](const HttpAnswer&) { ++calls; });
  owner.reset();
  settle(client);
  EXPECT_EQ(calls, 1);
}

TEST_F(HttpTest, ACallbackMayPostAgain) {
  HttpClient client;
  std::vector<std::string> bodies;
  client.postForm(server_.url() + "/delay/1", {}, [&](const HttpAnswer& a) {
    bodies.push_back(a.body);
    client.postForm(server_.url() + "/delay/2", {}, [&](const HttpAnswer& b) { bodies.push_back(b.body); });
  });
  // Counts bodies, since the second request exists only once the first answer has been delivered.
  ASSERT_TRUE(pumpUntil([&] { return bodies.size() == 2; }, [&] { client.poll(); }));
  EXPECT_EQ(bodies, (std::vector<std::string>{"done 1", "done 2"}));
}

TEST_F(HttpTest, TheClientEndingWithRequestsOutstandingCallsNothing) {
  // Declared outside the block so that it outlives the client and can be read after the client's
  // destructor has run.
  int calls = 0;
  {
    HttpClient client;
    client.postForm(server_.url() + "/hang", {}, [&](const HttpAnswer&) { ++calls; });
    client.postForm(server_.url() + "/delay/1", {}, [&](const HttpAnswer&) { ++calls; });
    client.poll();
  }
  EXPECT_EQ(calls, 0);
}

// Answers are handed out in the network phase, before any update of that frame.
class UpdateLog : public Component {
 public:
  KESTRUNE_COMPONENT(UpdateLog)
  std::vector<std::string>* log = nullptr;
  // Writes through log without a check, so log must be set before the first frame that updates
  // this component.
  void update(float) override { log->push_back("update"); }
};

TEST_F(HttpTest, AnswersArriveInTheNetworkPhaseOfAFrame) {
  World world;
  HttpClient& client = HttpClient::install(world);
  EXPECT_EQ(&HttpClient::install(world), &client) << "installed once";
  EXPECT_EQ(HttpClient::current(), &client);
  std::vector<std::string> log;
  world.createObject("probe")->addComponent<UpdateLog>()->log = &log;
  client.postForm(server_.url() + "/delay/1", {}, [&](const HttpAnswer&) { log.push_back("answer"); });
  ASSERT_TRUE(pumpUntil([&] { return client.outstanding() == 0; },
                        [&] {
                          // Clearing before each step leaves the entries of the last frame alone,
                          // the one that brought the answer: "answer" first, then "update". No
                          // test code polls here; the world's step does it.
                          log.clear();
                          world.step(0.016f);
                        }));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "answer");
  EXPECT_EQ(log.back(), "update");
}

}  // namespace
