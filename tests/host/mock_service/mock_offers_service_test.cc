// The mock offers service through HTTP: its server started in process on a
// free port, called with libcurl as the plug-in's requests are.
#include "mock_service/mock_offers_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "encoding/json_support.h"
#include "host/support/host_process.h"
#include "session/http_client.h"

namespace Tesk::DevHost {
namespace {

// Each test gets a fresh MockOffersService served by an HttpServer, started in SetUp and stopped
// in TearDown. Store notifications the mock raises are kept as "type body" strings, in the order
// they are raised.
class MockOffersServiceTest : public ::testing::Test {
 protected:
  // Builds the mock from options, then a server over it, and starts that server. A test that needs
  // other options stops the running server and calls this again, which replaces both and so starts
  // with new players, catalogues and wallets.
  void StartMock(MockOffersOptions options = {}) {
    mock_ = std::make_unique<MockOffersService>(
        options, [this](const std::string& typeName, std::string body) {
          // The lock serializes the appends made through the callback.
          std::lock_guard<std::mutex> guard(mutex_);
          notifications_.push_back(typeName + " " + body);
        });
    server_ = std::make_unique<HttpServer>(HttpServerOptions{}, *mock_);
    std::string error;
    // An ASSERT here returns only from StartMock. gtest skips the test body after a fatal failure
    // in SetUp, but a test that calls StartMock itself goes on.
    ASSERT_TRUE(server_->Start(error)) << error;
  }
  void SetUp() override { StartMock(); }
  void TearDown() override { server_->Stop(); }

  IncomingResponse Call(const std::string& method, const std::string& path,
                        const std::string& body = {}, const std::string& token = {}) {
    OutgoingRequest request;
    request.method = method;
    // The port is read at each call, so the URL follows a restart onto whatever port the new
    // server reports.
    request.url = "http://127.0.0.1:" + std::to_string(server_->Port()) + path;
    request.headers.push_back({"Content-Type", "application/json"});
    // The token is sent as the bare header value, with no scheme. An empty token sends no
    // authorization header, which is how the tests make unauthenticated calls.
    if (!token.empty()) request.headers.push_back({"authorization", token});
    request.body = body;
    return client_.Send(request);
  }

  // Exchanges an id token for a session token and returns the "token" member of the answer. The id
  // token names the player: different ids give separate players, and the same id again gives the
  // same player back, as the per-player tests show.
  std::string Authenticate(const std::string& idToken = "id") {
    const IncomingResponse response = Call("POST", "/personalized-offers/v1/player/authenticate",
                                           R"({"tokenType":"jwt","token":")" + idToken + "\"}");
    rapidjson::Document answer;
    std::string error;
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void.
    EXPECT_TRUE(ParseJson(response.body, answer, error)) << response.body;
    return StringMember(answer, "token");
  }

  // The number of recorded calls whose target contains `part`.
  size_t RecordedCalls(const std::string& part) {
    rapidjson::Document calls;
    std::string error;
    // An answer that does not parse counts as zero calls, so a polling caller keeps waiting
    // instead of failing at once.
    if (!ParseJson(Call("GET", "/mock/v1/requests").body, calls, error)) return 0;
    size_t count = 0;
    for (const auto& call : calls["requests"].GetArray()) {
      // Matches a substring of the whole target, query included: "/offers/view" matches
      // ".../offers/view?lang=en_US" but not ".../offers?lang=en_US".
      count += std::string(call["target"].GetString()).find(part) != std::string::npos ? 1 : 0;
    }
    return count;
  }

  // Declared before server_, so it is destroyed after the server that was built over it.
  std::unique_ptr<MockOffersService> mock_;
  std::unique_ptr<HttpServer> server_;
  HttpClient client_;
  std::mutex mutex_;
  // Filled by the mock's callback. Tests read it once the calls that raise notifications have been
  // answered.
  std::vector<std::string> notifications_;
};

TEST_F(MockOffersServiceTest, AuthenticatesAndListsOffersInTheLanguageAsked) {
  struct Case {
    const char* body;
    unsigned status;
  };
  // An unsupported tokenType and a body that is not JSON are bad requests (400). A well-formed
  // request with an empty token is unauthenticated (401).
  for (const Case& test : {Case{R"({"tokenType":"oauth","token":"id"})", 400},
                           Case{R"({"tokenType":"jwt","token":""})", 401}, Case{"{", 400}}) {
    SCOPED_TRACE(test.body);
    EXPECT_EQ(Call("POST", "/personalized-offers/v1/player/authenticate", test.body).status,
              test.status);
  }
  // The listing needs a session token: a call with none and a call with one the mock never issued
  // both get 401.
  EXPECT_EQ(Call("GET", "/personalized-offers/v1/player/offers?lang=en_US").status, 401u);
  EXPECT_EQ(Call("GET", "/personalized-offers/v1/player/offers?lang=en_US", "", "forged").status,
            401u);
  const std::string token = Authenticate();
  ASSERT_FALSE(token.empty());
  const IncomingResponse german =
      Call("GET", "/personalized-offers/v1/player/offers?lang=de_DE", "", token);
  ASSERT_EQ(german.status, 200u);
  rapidjson::Document offers;
  std::string error;
  ASSERT_TRUE(ParseJson(german.body, offers, error));
  // The catalogue holds eight offers, and the de_DE listing carries the German name of the second.
  ASSERT_EQ(offers["offers"].Size(), 8u);
  EXPECT_STREQ(offers["offers"][1]["name"].GetString(), "Sternengeschmiedete Vessa");
  // The listing accepts only GET, so a POST gets 405 even with a valid token.
  EXPECT_EQ(Call("POST", "/personalized-offers/v1/player/offers", "", token).status, 405u);
}

TEST_F(MockOffersServiceTest, ViewingRevealsKnownOffersOnly) {
  const std::string token = Authenticate();
  // The body holds po-skin-3 twice and one empty offerId. The answer has a single entry, so the
  // duplicate collapses and the empty id yields nothing.
  const IncomingResponse viewed =
      Call("POST", "/personalized-offers/v1/player/offers/view?lang=en_US",
           R"({"offers":[{"offerId":"po-skin-3"},{"offerId":""},{"offerId":"po-skin-3"}]})", token);
  ASSERT_EQ(viewed.status, 200u);
  rapidjson::Document answer;
  std::string error;
  ASSERT_TRUE(ParseJson(viewed.body, answer, error));
  ASSERT_EQ(answer["offers"].Size(), 1u);
  EXPECT_TRUE(answer["offers"][0]["revealed"].GetBool());
}

TEST_F(MockOffersServiceTest, EachPlayerHasCataloguesOfTheirOwnAndEveryCallIsRecorded) {
  const std::string first = Authenticate("player-1");
  const std::string second = Authenticate("player-2");
  // Only the first player views po-skin-3, so only their listing shows it revealed.
  ASSERT_EQ(Call("POST", "/personalized-offers/v1/player/offers/view?lang=en_US",
                 R"({"offers":[{"offerId":"po-skin-3"}]})", first)
                .status,
            200u);
  const auto revealed = [&](const std::string& token) {
    rapidjson::Document offers;
    std::string error;
    EXPECT_TRUE(
        ParseJson(Call("GET", "/personalized-offers/v1/player/offers?lang=en_US", "", token).body,
                  offers, error));
    // Index 5 is po-skin-3 in the order of the en_US listing.
    return offers["offers"][5]["revealed"].GetBool();  // po-skin-3
  };
  EXPECT_TRUE(revealed(first));
  EXPECT_FALSE(revealed(second));
  // A forged token is still recorded, with an empty player and its 401 status.
  EXPECT_EQ(Call("GET", "/personalized-offers/v1/player/offers?lang=", "", "forged").status, 401u);

  // The calls so far are numbered: 1 and 2 are the authentications, 3 the view, 4 and 5 the two
  // listings, 6 the forged call. since=2 keeps only those after 2, which gives four entries, 3
  // through 6, in order.
  const IncomingResponse recorded = Call("GET", "/mock/v1/requests?since=2");
  ASSERT_EQ(recorded.status, 200u);
  rapidjson::Document calls;
  std::string error;
  ASSERT_TRUE(ParseJson(recorded.body, calls, error)) << recorded.body;
  ASSERT_EQ(calls["requests"].Size(), 4u);  // the two authentications before it left out
  const rapidjson::Value& view = calls["requests"][0];
  EXPECT_EQ(view["sequence"].GetUint64(), 3u);
  EXPECT_STREQ(view["method"].GetString(), "POST");
  EXPECT_STREQ(view["target"].GetString(), "/personalized-offers/v1/player/offers/view?lang=en_US");
  // The recorded authorization is the raw session token sent, and player is the id token that
  // obtained it.
  EXPECT_EQ(view["authorization"].GetString(), first);
  EXPECT_STREQ(view["player"].GetString(), "player-1");
  EXPECT_EQ(view["status"].GetUint(), 200u);
  EXPECT_STREQ(view["body"].GetString(), R"({"offers":[{"offerId":"po-skin-3"}]})");
  // Entry 2 is sequence 5, the listing made with the second player's token.
  EXPECT_STREQ(calls["requests"][2]["player"].GetString(), "player-2");
  const rapidjson::Value& forged = calls["requests"][3];
  EXPECT_STREQ(forged["player"].GetString(), "");
  EXPECT_STREQ(forged["authorization"].GetString(), "forged");
  EXPECT_EQ(forged["status"].GetUint(), 401u);
  // A since value that is not a number is refused with 400.
  EXPECT_EQ(Call("GET", "/mock/v1/requests?since=x").status, 400u);
  // The operator's view of one player, by default the one who authenticated last.
  EXPECT_NE(Call("GET", "/mock/v1/state").body.find(R"("player":"player-2")"), std::string::npos);
}

TEST_F(MockOffersServiceTest, AcceptChecksEveryRequestLikeAStrictService) {
  const std::string token = Authenticate();
  const auto accept = [&](const std::string& offers) {
    return Call("POST", "/personalized-offers/v1/player/offers/accept?lang=en_US",
                R"({"offers":[)" + offers + "]}", token);
  };
  // Both strings carry list prices: 1350 for the skin and 975 for the champion.
  const std::string skin2 =
      R"({"offerId":"po-skin-2","inventoryType":"CHAMPION_SKIN","itemId":48007,"price":1350})";
  const std::string champion2 =
      R"({"offerId":"po-champion-2","inventoryType":"CHAMPION","itemId":48,"price":975})";
  struct Case {
    const char* what;
    std::string offers;
    unsigned status;
  };
  // None of these refusals charges the player: the purchase below still ends at 5000 minus its own
  // prices.
  const Case refused[] = {
      {"nothing", "", 400},
      {"unknown offer", R"({"offerId":"invalid","inventoryType":"","itemId":0,"price":0})", 404},
      {"offer twice", champion2 + "," + champion2, 400},
      {"discount price",
       R"({"offerId":"po-champion-2","inventoryType":"CHAMPION","itemId":48,"price":390})", 400},
      {"other item",
       R"({"offerId":"po-champion-2","inventoryType":"CHAMPION","itemId":49,"price":975})", 400},
      {"skin without its champion", skin2, 409},
      {"owned champion",
       R"({"offerId":"po-champion-1","inventoryType":"CHAMPION","itemId":31,"price":975})", 409},
  };
  for (const Case& test : refused) {
    SCOPED_TRACE(test.what);
    EXPECT_EQ(accept(test.offers).status, test.status);
  }
  // The skin is listed before its champion and is still accepted, so the check sees the whole
  // request. Charged 675 and 390, a wallet of 5000 keeps 5000 - 675 - 390 = 3935.
  const IncomingResponse bought = accept(skin2 + "," + champion2);
  ASSERT_EQ(bought.status, 200u) << bought.body;
  EXPECT_EQ(bought.body,
            R"({"items":[{"inventoryType":"CHAMPION_SKIN","itemId":48007,"pricePaid":675},)"
            R"({"inventoryType":"CHAMPION","itemId":48,"pricePaid":390}],"wallet":{"qp":3935}})");
  // One notification is raised per item, in the order the items were sent.
  EXPECT_EQ(
      notifications_,
      (std::vector<std::string>{
          "com.teskgames.platform.messaging.StoreFulfillmentNotification "
          R"({"inventoryType":"CHAMPION_SKIN","data":{"championId":48,"owned":true,"skinId":48007}})",
          "com.teskgames.platform.messaging.StoreFulfillmentNotification "
          R"({"inventoryType":"CHAMPION","data":{"championId":48,"owned":true}})"}));
  EXPECT_EQ(accept(skin2).status, 409u);  // owned now
}

TEST_F(MockOffersServiceTest, RefusesWhatTheWalletCannotPayAndExpiredTokens) {
  // StartMock replaces the server, so the running one is stopped first. The new mock has none of
  // the old players.
  server_->Stop();
  MockOffersOptions options;
  options.wallet = 100;
  // A token lifetime of zero makes each token expire as it is issued, so the listing is refused
  // with 401 even though the mock issued the token.
  options.tokenLifetime = std::chrono::seconds(0);
  StartMock(options);
  const std::string expired = Authenticate();
  EXPECT_EQ(Call("GET", "/personalized-offers/v1/player/offers?lang=", "", expired).status, 401u);

  server_->Stop();
  options.tokenLifetime = std::chrono::seconds(3600);
  // The mock is restarted with a wallet of 100 and tokens that last an hour, so only the wallet
  // can refuse the sale.
  StartMock(options);
  const IncomingResponse poor = Call(
      "POST", "/personalized-offers/v1/player/offers/accept?lang=",
      R"({"offers":[{"offerId":"po-skin-1","inventoryType":"CHAMPION_SKIN","itemId":31004,"price":1350}]})",
      Authenticate());
  EXPECT_EQ(poor.status, 402u) << poor.body;
  // The state answer begins with the wallet, still 100: the refused sale charged nothing.
  EXPECT_EQ(Call("GET", "/mock/v1/state").body.find(R"({"wallet":{"qp":100})"), 0u);
}

TEST_F(MockOffersServiceTest, EachPlayerHasACatalogueAndAWalletOfItsOwn) {
  const std::string first = Authenticate("first");
  const std::string champion2 =
      R"({"offers":[{"offerId":"po-champion-2","inventoryType":"CHAMPION","itemId":48,"price":975}]})";
  // The first player buys po-champion-2 at the charged price of 390, leaving 5000 - 390 = 4610,
  // the figure checked below.
  ASSERT_EQ(
      Call("POST", "/personalized-offers/v1/player/offers/accept?lang=", champion2, first).status,
      200u);
  ASSERT_EQ(Call("POST", "/personalized-offers/v1/player/offers/view?lang=",
                 R"({"offers":[{"offerId":"po-skin-3"}]})", first)
                .status,
            200u);
  const std::string second = Authenticate("second");
  const auto offer = [&](const std::string& token, size_t index) {
    const IncomingResponse listed =
        Call("GET", "/personalized-offers/v1/player/offers?lang=en_US", "", token);
    rapidjson::Document offers;
    std::string error;
    EXPECT_TRUE(ParseJson(listed.body, offers, error)) << listed.body;
    const rapidjson::Value& chosen = offers["offers"][static_cast<rapidjson::SizeType>(index)];
    return std::make_pair(chosen["owned"].GetBool(), chosen["revealed"].GetBool());
  };
  EXPECT_EQ(offer(first, 2), std::make_pair(true, true));    // po-champion-2 bought
  EXPECT_EQ(offer(first, 5), std::make_pair(false, true));   // po-skin-3 viewed
  // A new player already sees po-champion-2 as revealed but not owned, so the first player's
  // purchase does not carry over.
  EXPECT_EQ(offer(second, 2), std::make_pair(false, true));  // as the demo has it
  // po-skin-3 stays hidden for the second player, since only the first viewed it.
  EXPECT_EQ(offer(second, 5), std::make_pair(false, false));
  // The state of the player named, or of the one who authenticated last.
  EXPECT_EQ(Call("GET", "/mock/v1/state?player=first").body.find(R"({"wallet":{"qp":4610})"), 0u);
  const std::string lastState = Call("GET", "/mock/v1/state").body;
  // The second player has bought nothing, so their wallet holds the default 5000.
  EXPECT_EQ(lastState.find(R"({"wallet":{"qp":5000})"), 0u) << lastState;
  EXPECT_NE(lastState.find(R"("player":"second")"), std::string::npos) << lastState;
  // The same id token is the same player again.
  EXPECT_EQ(offer(Authenticate("first"), 2), std::make_pair(true, true));
}

constexpr char kOffers[] = "/personalized-offers/v1/player/offers?lang=en_US";
constexpr char kView[] = "/personalized-offers/v1/player/offers/view?lang=en_US";
constexpr char kAccept[] = "/personalized-offers/v1/player/offers/accept?lang=en_US";
// A valid purchase of po-champion-2 at its list price.
constexpr char kChampion2[] =
    R"({"offers":[{"offerId":"po-champion-2","inventoryType":"CHAMPION","itemId":48,"price":975}]})";

TEST_F(MockOffersServiceTest, ScriptedAnswersStandInForTheServicesOwn) {
  const std::string token = Authenticate();
  struct Case {
    const char* script;
    const char* method;
    const char* path;
    const char* body;
    std::vector<unsigned> statuses;  // of the endpoint's next calls
    std::string answer;              // of the first
  };
  // A script with no times applies to one call: the 503 case is followed by a 200. With times 2,
  // view answers 500 twice and then 200. A status without a body sends an empty body.
  const Case cases[] = {
      {R"({"endpoint":"offers","status":503,"body":"{\"message\":\"busy\"}"})",
       "GET",
       kOffers,
       "",
       {503, 200},
       R"({"message":"busy"})"},
      {R"({"endpoint":"view","status":500,"times":2})",
       "POST",
       kView,
       R"({"offers":[]})",
       {500, 500, 200},
       ""},
      // Refused before the sale: nothing is sold.
      {R"({"endpoint":"accept","status":500,"body":"{}"})",
       "POST",
       kAccept,
       kChampion2,
       {500},
       "{}"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.script);
    // Each script is posted only after the one before it has been used up.
    ASSERT_EQ(Call("POST", "/mock/v1/script", test.script).status, 200u);
    for (size_t i = 0; i < test.statuses.size(); ++i) {
      // Each call uses one application of the script and carries the session token.
      const IncomingResponse answer = Call(test.method, test.path, test.body, token);
      EXPECT_EQ(answer.status, test.statuses[i]) << answer.body;
      if (i == 0) {
        EXPECT_EQ(answer.body, test.answer);
      }
    }
  }
  // The accept refused by the script before the sale sold nothing: the wallet is still 5000 and no
  // notification was raised.
  EXPECT_EQ(Call("GET", "/mock/v1/state").body.find(R"({"wallet":{"qp":5000})"), 0u);
  EXPECT_TRUE(notifications_.empty());

  // After the sale: sold, paid, announced, and answered as scripted.
  ASSERT_EQ(Call("POST", "/mock/v1/script",
                 R"({"endpoint":"accept","status":502,"body":"{\"message\":\"lost\"}",)"
                 R"("afterSale":true})")
                .status,
            200u);
  // With afterSale the sale happens first: 390 is charged, leaving 4610, and one notification is
  // raised. The client still receives the scripted 502 and its body.
  const IncomingResponse sold = Call("POST", kAccept, kChampion2, token);
  EXPECT_EQ(sold.status, 502u);
  EXPECT_EQ(sold.body, R"({"message":"lost"})");
  EXPECT_EQ(Call("GET", "/mock/v1/state").body.find(R"({"wallet":{"qp":4610})"), 0u);
  EXPECT_EQ(notifications_.size(), 1u);
  EXPECT_EQ(Call("POST", kAccept, kChampion2, token).status, 409u);  // owned now

  // Every script has been used up, so the list is empty.
  EXPECT_EQ(Call("GET", "/mock/v1/script").body, R"({"scripts":[]})");
  // The recorded calls carry the statuses answered.
  EXPECT_NE(Call("GET", "/mock/v1/requests")
                .body.find(R"("target":"/personalized-offers/v1/player/offers/accept?lang=en_US",)"
                           R"("authorization":")" +
                           token + R"(","player":"id","status":502)"),
            std::string::npos);
}

TEST_F(MockOffersServiceTest, ACutAnswerDeclaresMoreThanItSends) {
  const std::string token = Authenticate();
  // times 2: one cut answer goes to libcurl, the other to the raw connection below.
  ASSERT_EQ(
      Call("POST", "/mock/v1/script", R"({"endpoint":"offers","truncate":true,"times":2})").status,
      200u);
  // As the plug-in's client sees it: a failed transfer.
  const IncomingResponse failed = Call("GET", kOffers, "", token);
  // libcurl reports a body shorter than its Content-Length as a failed transfer.
  EXPECT_EQ(failed.result, HttpResultCode::Failed) << failed.body;

  Testing::RawConnection raw(server_->Port());
  ASSERT_TRUE(raw.SendText(std::string("GET ") + kOffers +
                           " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + token + "\r\n\r\n"));
  // The server closes the connection after the cut body. Without that close, the reader could not
  // tell a cut answer from a slow one.
  ASSERT_TRUE(raw.WaitForClose(std::chrono::seconds(30))) << raw.Received();
  const std::string& received = raw.Received();
  const size_t headEnd = received.find("\r\n\r\n");
  ASSERT_NE(headEnd, std::string::npos) << received;
  // The status line still says 200; only the body is cut.
  EXPECT_TRUE(received.starts_with("HTTP/1.1 200 ")) << received;
  const size_t length = received.find("Content-Length: ");
  ASSERT_LT(length, headEnd) << received;
  // 16 is the length of "Content-Length: ", so stoul reads the number after it and stops at the
  // CR.
  const size_t declared = std::stoul(received.substr(length + 16));
  EXPECT_GT(declared, 100u);
  // The body is whatever follows the blank line, hence headEnd + 4. A declared length of 3000
  // would arrive with 1500 bytes.
  EXPECT_EQ(received.size() - headEnd - 4, declared / 2);
  // The next call is the service's own again.
  EXPECT_EQ(Call("GET", kOffers, "", token).status, 200u);
}

TEST_F(MockOffersServiceTest, ADelayedAnswerHoldsOnlyItsOwnCall) {
  const std::string token = Authenticate();
  // A short delay: the service's own answer, once the time is up.
  ASSERT_EQ(Call("POST", "/mock/v1/script", R"({"endpoint":"offers","delayMs":50})").status, 200u);
  // With a 50 ms delay, the answer is the service's full listing, only later.
  const IncomingResponse late = Call("GET", kOffers, "", token);
  EXPECT_EQ(late.status, 200u);
  EXPECT_NE(late.body.find(R"("offerId":"po-skin-4")"), std::string::npos) << late.body;

  // Held ten minutes: everything else is served meanwhile.
  ASSERT_EQ(Call("POST", "/mock/v1/script", R"({"endpoint":"view","delayMs":600000})").status,
            200u);
  // 600000 ms is the largest delay accepted, since 600001 is refused below. The held call runs on
  // its own thread so the test can go on.
  auto held = std::async(std::launch::async, [&] {
    return Call("POST", kView, R"({"offers":[{"offerId":"po-skin-3"}]})", token);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls every 10 ms, for at most 30 seconds, until the view is recorded. A call is recorded on
  // arrival, before its delayed answer.
  while (RecordedCalls("/offers/view") == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(RecordedCalls("/offers/view"), 1u) << "the held call never arrived";
  // The held call has already taken its script, so the list is empty while it waits.
  EXPECT_EQ(Call("GET", "/mock/v1/script").body, R"({"scripts":[]})");
  EXPECT_EQ(Call("GET", kOffers, "", token).status, 200u);
  EXPECT_FALSE(Authenticate("another").empty());
  // Handled on arrival: the view is made, only its answer waits.
  const std::string listed = Call("GET", kOffers, "", token).body;
  // The view took effect on arrival: the first "revealed" field after po-skin-3's id is the true
  // one, since both searches find the same position.
  const size_t skin3 = listed.find(R"("offerId":"po-skin-3")");
  ASSERT_NE(skin3, std::string::npos) << listed;
  EXPECT_EQ(listed.find(R"("revealed":true)", skin3), listed.find(R"("revealed":)", skin3))
      << listed;
  // A zero wait shows that the held call still has no answer.
  EXPECT_EQ(held.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  // A server that stops answers it 503 after its grace period.
  server_->Stop();
  // get() waits for the answer that stopping the server gives the held call.
  const IncomingResponse stopped = held.get();
  EXPECT_EQ(stopped.status, 503u) << stopped.body;
}

TEST_F(MockOffersServiceTest, RefusesScriptsItCannotServe) {
  struct Case {
    const char* script;
    const char* message;  // part of the refusal
  };
  // Each case is refused with 400 and a message containing the given part. Scripts with only a
  // status, only a delayMs or only truncate are accepted elsewhere in these tests, but one that
  // sets none of them is refused.
  const Case cases[] = {
      {"[]", "Expected"},
      {R"({"endpoint":"offers","delay":5})", "Unknown member: delay"},
      {R"({"endpoint":"catalogue","status":500})", "endpoint must be one of"},
      {R"({"status":500})", "endpoint must be one of"},
      {R"({"endpoint":"offers"})", "Nothing scripted"},
      {R"({"endpoint":"offers","delayMs":600001})", "delayMs must be"},
      {R"({"endpoint":"offers","delayMs":-1})", "delayMs must be"},
      {R"({"endpoint":"offers","status":99})", "status must be"},
      {R"({"endpoint":"offers","status":500,"times":0})", "times must be"},
      {R"({"endpoint":"offers","body":"{}","truncate":true})", "A body needs a status"},
      {R"({"endpoint":"offers","status":500,"body":{}})", "body must be a text"},
      {R"({"endpoint":"offers","status":500,"afterSale":true})", "afterSale is for accept"},
      {R"({"endpoint":"accept","afterSale":true,"delayMs":5})", "afterSale is for accept"},
      {R"({"endpoint":"accept","status":204,"truncate":true})", "no body to cut short"},
      {R"({"endpoint":"accept","truncate":"yes"})", "truncate must be"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.script);
    const IncomingResponse refused = Call("POST", "/mock/v1/script", test.script);
    EXPECT_EQ(refused.status, 400u);
    EXPECT_NE(refused.body.find(test.message), std::string::npos) << refused.body;
  }
  // Refused scripts are not stored.
  EXPECT_EQ(Call("GET", "/mock/v1/script").body, R"({"scripts":[]})");
  // The script endpoint answers GET, POST and DELETE; PUT gets 405.
  EXPECT_EQ(Call("PUT", "/mock/v1/script", "{}").status, 405u);

  const IncomingResponse held =
      Call("POST", "/mock/v1/script",
           R"({"endpoint":"accept","delayMs":5000,"status":500,"body":"x","afterSale":true})");
  // A stored script is echoed in the whole list, with its defaults filled in: truncate false and
  // times 1.
  EXPECT_EQ(held.body, R"({"scripts":[{"endpoint":"accept","delayMs":5000,"status":500,)"
                       R"("body":"x","truncate":false,"afterSale":true,"times":1}]})");
  // DELETE clears the list and answers with it, now empty.
  EXPECT_EQ(Call("DELETE", "/mock/v1/script").body, R"({"scripts":[]})");
}

}  // namespace
}  // namespace Tesk::DevHost
