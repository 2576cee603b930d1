// The feature against every answer the offers service can give: purchases
// whose outcome is unknown, refusals from a stale list, lists with repeated,
// malformed or expired offers, sessions and configuration values that do not
// read, and tokens that expire between two calls.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "personalized-offers/offers_world.h"

namespace Tesk::Testing {
namespace {

constexpr char kOffers[] = "/tav-personalized-offers/v1/offers";
constexpr char kSession[] = "/tav-login/v1/session";
constexpr char kNamespace[] = "/tav-platform-config/v1/namespaces/PersonalizedOffers";

std::vector<std::string> LinesAt(const TestHost& host, int32_t level) {
  std::vector<std::string> lines;
  for (const HostLogLine& line : host.LogLines()) {
    if (line.level == level) lines.push_back(line.text);
  }
  return lines;
}

class OffersAnswers : public ::testing::Test {
 protected:
  OffersAnswers() { world_.Service().offers = StandardCatalogue(); }
  void StartListedPlayer() { world_.LoadListedPlayer(); }
  FunctionReply Purchase(const std::string& id) {
    return world_.Post(std::string(kOffers) + "/" + id + "/purchase");
  }

  OffersWorld world_;
};

// The service sold and charged, then answered with something that is no
// purchase answer. The list is fetched again before the caller hears, so the
// UI shows the item owned, and a retry is refused without reaching the
// service: the player is never charged twice.
TEST_F(OffersAnswers, APurchaseWhoseOutcomeIsUnknownRefreshesTheListFirst) {
  const std::string accept = "https://po.test:443/po/v1/player/offers/accept?lang=en_US";
  struct Case {
    const char* what;
    HttpAnswer answer;
    const char* error;
  };
  const Case cases[] = {
      {"transport failure",
       {1, 0, {}, "timed out"},
       "Could not accept offer from %s with error: timed out"},
      {"service error", {0, 503, {}, "busy"}, "Could not accept offer from %s with error: busy"},
      {"an empty answer", {0, 200, {}, "{}"}, "Couldn't deserialize purchase response: {}"},
      {"an answer cut short",
       {0, 200, {}, R"({"items":[{"inventoryType":"CHAMP)"},
       R"(Couldn't deserialize purchase response: {"items":[{"inventoryType":"CHAMP)"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    OffersWorld world;
    world.Service().offers = StandardCatalogue();
    world.LoadListedPlayer();
    world.Service().acceptAfterSale = test.answer;

    const FunctionReply purchase = world.Post(std::string(kOffers) + "/s1/purchase");
    EXPECT_EQ(purchase.status, 500u);
    std::string error = test.error;
    if (const size_t at = error.find("%s"); at != std::string::npos) error.replace(at, 2, accept);
    EXPECT_EQ(purchase.error, error);
    EXPECT_EQ(world.Service().wallet, 5000 - 487);
    // Fetched after the accept, and announced with the skin owned.
    const std::vector<HttpCall> calls = world.Host().HttpCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[1].url.find("v1/player/offers?"), std::string::npos);
    const std::vector<SentEvent> events = world.EventsFor(kOffers);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].payload.find(R"("id":"s1","originalPrice":975,"owned":true)"),
              std::string::npos)
        << events[0].payload;

    world.Host().ClearRecordings();
    const FunctionReply retry = world.Post(std::string(kOffers) + "/s1/purchase");
    EXPECT_EQ(retry.status, 409u);
    EXPECT_EQ(retry.error, "Offer s1 is already owned.");
    EXPECT_TRUE(world.Host().HttpCalls().empty());
    EXPECT_EQ(world.Service().wallet, 5000 - 487);
  }
}

// A list that wrongly shows the champion as not owned (its refresh failed)
// makes every purchase of the skin send the champion too, and the service
// refuses. A refusal fetches the list again, so the next purchase is right.
TEST_F(OffersAnswers, ARefusedPurchaseRefreshesAStaleList) {
  StartListedPlayer();
  // The player buys champion 10 elsewhere; the list here still offers it.
  world_.Service().offers[1].owned = true;
  world_.Service().failures["accept"] = {0, 409, {}, R"({"message":"Champion 10 is owned"})"};
  const FunctionReply refused = Purchase("s0");
  EXPECT_EQ(refused.status, 409u);
  EXPECT_EQ(refused.error, "Champion 10 is owned");
  ASSERT_EQ(world_.ServiceCalls("v1/player/offers?").size(), 1u);
  ASSERT_EQ(world_.EventsFor(kOffers).size(), 1u);

  world_.Service().failures.clear();
  world_.Host().ClearRecordings();
  ASSERT_FALSE(Purchase("s0").failed);
  const std::vector<HttpCall> accepts = world_.ServiceCalls("accept");
  ASSERT_EQ(accepts.size(), 1u);
  EXPECT_EQ(accepts[0].body.find("c0"), std::string::npos) << accepts[0].body;
}

// A purchase refused for the plug-in's own token: the token goes before the
// list is fetched again, so that fetch authenticates anew and succeeds.
TEST_F(OffersAnswers, ARefusedTokenOnAPurchaseIsRenewedForItsRefresh) {
  StartListedPlayer();
  world_.Service().failures["accept"] = {0, 401, {}, R"({"message":"token refused"})"};
  const FunctionReply refused = Purchase("s1");
  EXPECT_EQ(refused.status, 502u);
  EXPECT_EQ(refused.error, "token refused");
  const std::vector<HttpCall> calls = world_.Host().HttpCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_NE(calls[1].url.find("authenticate"), std::string::npos);
  EXPECT_NE(calls[2].url.find("v1/player/offers?"), std::string::npos);
  EXPECT_EQ(world_.EventsFor(kOffers).size(), 1u);
}

// A list emptied for a fetch that has not run yet is still on screen: a
// sign-out before that fetch announces the empty list.
TEST_F(OffersAnswers, ASignOutBeforeThePendingFetchEmptiesTheScreen) {
  StartListedPlayer();
  world_.SetResource("/teskclient/region-locale",
                     TestValue::Structure({{"locale", TestValue::String("de_DE")}}));
  EXPECT_TRUE(world_.EventsFor(kOffers).empty());
  world_.DeleteResource(kSession);
  world_.Host().RunScheduledCallbacks();
  const std::vector<SentEvent> events = world_.EventsFor(kOffers);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].payload.find(R"("data":[])"), std::string::npos) << events[0].payload;
  EXPECT_TRUE(world_.ServiceCalls("v1/player/offers?").empty());
}

// Two offers with one id: the first is kept, the other dropped and logged
// once, so that a card names the offer that is bought.
TEST_F(OffersAnswers, RepeatedOfferIdsKeepTheFirstOffer) {
  world_.Service().offers.push_back(
      {"s0", "CHAMPION_SKIN", 999, 5, 1, "Impostor", false, false, 7});
  world_.Service().offers.push_back(
      {"s0", "CHAMPION_SKIN", 998, 5, 1, "Impostor Two", false, false, 8});
  world_.SetUpPlayer();
  world_.Load();
  const FunctionReply listed = world_.Get(kOffers);
  ASSERT_FALSE(listed.failed);
  EXPECT_EQ(listed.value.find("Impostor"), std::string::npos) << listed.value;
  int logged = 0;
  for (const std::string& line : LinesAt(world_.Host(), 2)) {
    logged += line.find("sent offer s0 more than once") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(logged, 1);
  ASSERT_FALSE(Purchase("s0").failed);
  const std::string accepted = world_.ServiceCalls("accept").at(0).body;
  EXPECT_NE(accepted.find("100"), std::string::npos) << accepted;
  EXPECT_EQ(accepted.find("999"), std::string::npos) << accepted;
}

// An offer that does not read is skipped and logged with its index; the rest
// are served. Only an answer that is no list of offers fails.
TEST_F(OffersAnswers, AMalformedOfferIsSkippedAndTheRestServed) {
  const std::string good =
      R"({"offerId":"s0","inventoryType":"CHAMPION_SKIN","itemId":100,"originalPrice":1,)"
      R"("discountPrice":1,"name":"Zero","owned":false,"revealed":false,)"
      R"("expirationDate":"2099-01-01T00:00:00Z","spotIndex":0})";
  struct Case {
    const char* what;
    std::string bad;
  };
  const Case cases[] = {
      {"item id beyond 32 bits", R"({"offerId":"x","itemId":8589934592})"},
      {"negative spot", R"({"offerId":"x","spotIndex":-1})"},
      {"wrong type", R"({"offerId":"x","owned":"yes"})"},
      {"not an object", "17"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    OffersWorld world;
    world.Service().failures["v1/player/offers?"] = {
        0, 200, {}, R"({"offers":[)" + test.bad + "," + good + "]}"};
    world.SetUpPlayer();
    world.Load();
    const FunctionReply listed = world.Get(kOffers);
    ASSERT_FALSE(listed.failed) << listed.error;
    EXPECT_NE(listed.value.find(R"("id":"s0")"), std::string::npos);
    const std::vector<std::string> errors = LinesAt(world.Host(), 2);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Offer 0 of the service's list skipped"), std::string::npos)
        << errors[0];
  }
  OffersWorld notAList;
  notAList.Service().failures["v1/player/offers?"] = {0, 200, {}, R"({"offers":{}})"};
  notAList.SetUpPlayer();
  notAList.Load();
  const FunctionReply failed = notAList.Get(kOffers);
  EXPECT_EQ(failed.status, 500u);
  EXPECT_EQ(failed.error, R"(Couldn't deserialize offer response: {"offers":{}})");
}

// The UTC time `seconds` from now, as the service writes expirations.
std::string UtcIn(int seconds) {
  const std::time_t at = std::time(nullptr) + seconds;
  const std::tm utc = *std::gmtime(&at);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Once the first offer of the list has expired, the next read fetches again;
// an offer that arrived expired does not make every read fetch.
TEST_F(OffersAnswers, AListWhoseFirstOfferExpiresIsFetchedAgainOnRead) {
  ServiceOffer expired{"s4", "CHAMPION_SKIN", 104, 900, 450, "Skin Four", false, false, 4};
  expired.expirationDate = "2020-01-01T00:00:00Z";
  ServiceOffer soon{"s5", "CHAMPION_SKIN", 105, 900, 450, "Skin Five", false, false, 5};
  soon.expirationDate = UtcIn(3);  // whole seconds, and room for an emulated start
  world_.Service().offers.push_back(expired);
  world_.Service().offers.push_back(soon);
  world_.SetUpPlayer();
  world_.Load();
  ASSERT_FALSE(world_.Get(kOffers).failed);
  ASSERT_FALSE(world_.Get(kOffers).failed);
  EXPECT_EQ(world_.ServiceCalls("v1/player/offers?").size(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(4100));
  ASSERT_FALSE(world_.Get(kOffers).failed);
  EXPECT_EQ(world_.ServiceCalls("v1/player/offers?").size(), 2u);
}

// A session update that does not read is a sign-out, with a warning that
// says what did not read: the previous player's tokens are not sent on.
TEST_F(OffersAnswers, ASessionThatDoesNotReadSignsOut) {
  const char* cases[] = {
      R"({"state":"logging_out","summonerId":1,"accountId":1001,"idToken":"t"})",
      R"({"state":"LOGGED_OUT","summonerId":1,"accountId":1001,"idToken":"t"})",
      R"({"state":"SUCCEEDED","summonerId":-1,"accountId":1001,"idToken":"t"})",
      R"({"state":"SUCCEEDED","summonerId":18446744073709551616,"accountId":1001,"idToken":"t"})",
      R"([1,2])",
  };
  for (const char* session : cases) {
    SCOPED_TRACE(session);
    OffersWorld world;
    world.Service().offers = StandardCatalogue();
    world.LoadListedPlayer();
    world.Host().SetResourceJson(kSession, session);
    const std::vector<std::string> warnings = LinesAt(world.Host(), 1);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("The login session did not read ("), std::string::npos)
        << warnings[0];
    const FunctionReply read = world.Get(kOffers);
    EXPECT_EQ(read.status, 409u);
    EXPECT_EQ(read.error, "No player is signed in.");
    EXPECT_TRUE(world.Host().HttpCalls().empty());
  }
}

// A port sent as an integral double is its integer; one that is no integer
// is logged as missing and left out.
TEST_F(OffersAnswers, APortOfAnotherTypeIsReadOrLoggedAsMissing) {
  struct Case {
    TestValue port;
    const char* url;
    bool logged;
  };
  const Case cases[] = {
      {TestValue::Float(443.0), "https://po.test:443/po/v1/player/authenticate", false},
      {TestValue::String("443"), "https://po.test:443/po/v1/player/authenticate", false},
      {TestValue::Float(443.5), "https://po.test:/po/v1/player/authenticate", true},
      {TestValue::Bool(true), "https://po.test:/po/v1/player/authenticate", true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.url);
    OffersWorld world;
    world.SetResource(kSession, OffersWorld::Session(1, "id"));
    world.SetResource(kNamespace,
                      TestValue::Structure({{"HubEnabled", TestValue::Bool(true)},
                                            {"Protocol", TestValue::String("https://")},
                                            {"BaseServiceURL", TestValue::String("po.test")},
                                            {"Port", test.port},
                                            {"ServicePath", TestValue::String("po/")},
                                            {"ThemedBackground", TestValue::Bool(false)}}));
    world.Load();
    const std::vector<HttpCall> auth = world.ServiceCalls("authenticate");
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0].url, test.url);
    bool missing = false;
    for (const std::string& line : LinesAt(world.Host(), 2)) {
      missing = missing || line.find("JMX missing Port config!") != std::string::npos;
    }
    EXPECT_EQ(missing, test.logged);
  }
}

// A token that expires between two calls is renewed before the second.
TEST_F(OffersAnswers, ATokenThatExpiresBetweenTwoCallsIsRenewed) {
  // Whole seconds, and room for a slow (emulated) start before the first read.
  world_.Service().tokenLifetimeSeconds = 3;
  world_.SetUpPlayer();
  world_.Load();
  ASSERT_FALSE(world_.Get(kOffers).failed);
  EXPECT_EQ(world_.Service().authentications, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(4100));
  ASSERT_FALSE(world_.Post(std::string(kOffers) + "/s0/reveal").failed);
  EXPECT_EQ(world_.Service().authentications, 2);
}

}  // namespace
}  // namespace Tesk::Testing
