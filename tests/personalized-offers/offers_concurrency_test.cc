// The feature under a host that calls in from several threads at once: the
// shipped library, driven through the test host by request, event and timer
// threads. Built in every preset; run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "personalized-offers/offers_world.h"

namespace Tesk::Testing {
namespace {

constexpr char kStatus[] = "/tav-personalized-offers/v1/status";
constexpr char kOffers[] = "/tav-personalized-offers/v1/offers";
constexpr char kSession[] = "/tav-login/v1/session";
constexpr char kLocale[] = "/teskclient/region-locale";
constexpr char kNamespace[] = "/tav-platform-config/v1/namespaces/PersonalizedOffers";
constexpr char kHubEnabled[] = "/tav-platform-config/v1/namespaces/PersonalizedOffers/HubEnabled";
constexpr char kFulfilment[] = "com.teskgames.platform.messaging.StoreFulfillmentNotification";

template <class Done>
bool Eventually(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

bool IsAccept(const HttpCall& call) { return call.url.find("offers/accept") != std::string::npos; }
bool IsListFetch(const HttpCall& call) {
  return call.url.find("v1/player/offers?") != std::string::npos;
}

class OffersConcurrency : public ::testing::Test {
 protected:
  OffersConcurrency() { world_.Service().offers = StandardCatalogue(); }
  void StartPlayer() {
    world_.SetUpPlayer();
    world_.Load();
  }
  TestHost& Host() { return world_.Host(); }
  // A POST of one offer's route: reveal or purchase, without a body.
  RouteResponse PostOffer(const std::string& id, const char* action) {
    return Host().Request(
        {.method = "POST", .url = std::string(kOffers) + "/" + id + "/" + action});
  }

  OffersWorld world_;
};

// While a purchase waits at the service, the status and the cached list
// answer, a second purchase of the offer is refused without reaching the
// service, and the player changes. The purchase the service made is answered
// to its caller; the refresh it would make belongs to nobody and is dropped.
TEST_F(OffersConcurrency, APurchaseHeldAtTheServiceHoldsNothingElse) {
  StartPlayer();
  const RouteResponse listed = Host().Get(kOffers);
  ASSERT_EQ(listed.status, 200u) << listed.body;
  Host().ClearRecordings();

  const auto held = Host().HoldHttpRequests(IsAccept);
  RouteResponse purchase;
  std::thread buyer([&] { purchase = PostOffer("s1", "purchase"); });
  ASSERT_TRUE(held->WaitForArrivals(1));

  const RouteResponse status = Host().Get(kStatus);
  EXPECT_EQ(status.status, 200u);
  EXPECT_EQ(status.body, "true");
  const RouteResponse cached = Host().Get(kOffers);
  EXPECT_EQ(cached.status, 200u);
  EXPECT_EQ(cached.body, listed.body);
  const RouteResponse second = PostOffer("s1", "purchase");
  EXPECT_EQ(second.status, 409u);
  EXPECT_EQ(second.body, R"({"message":"A purchase of this offer is in progress."})");

  // Another player: their list is fetched on a scheduled callback, left
  // pending here.
  world_.SetResource(kSession, OffersWorld::Session(2, "id-token-2"));
  EXPECT_EQ(Host().PendingScheduledCount(), 1u);

  held->Release();
  buyer.join();
  EXPECT_EQ(purchase.status, 200u) << purchase.body;
  EXPECT_EQ(purchase.body,
            R"({"items":[{"inventoryType":"CHAMPION_SKIN","itemId":101,"pricePaid":487}],)"
            R"("wallet":{"qp":4513}})");
  EXPECT_EQ(world_.ServiceCalls("offers/accept").size(), 1u);
  EXPECT_TRUE(world_.ServiceCalls("v1/player/offers?").empty());
}

// Reads of a list that is not loaded share the one fetch that is out. The
// catalogue is empty, so a read that came after the fetch would fetch again.
TEST_F(OffersConcurrency, ReadsOfAnUnloadedListShareOneFetch) {
  world_.Service().offers.clear();
  StartPlayer();
  Host().ClearRecordings();
  const auto held = Host().HoldHttpRequests(IsListFetch);
  std::vector<RouteResponse> answers(3);
  std::vector<std::thread> readers;
  readers.emplace_back([&] { answers[0] = Host().Get(kOffers); });
  ASSERT_TRUE(held->WaitForArrivals(1));
  for (size_t i = 1; i < answers.size(); ++i) {
    readers.emplace_back([&, i] { answers[i] = Host().Get(kOffers); });
  }
  ASSERT_TRUE(Eventually([&] { return Host().CallsInFlight() == 3; }));
  // From the host's door to the wait for the fetch takes microseconds, a
  // millisecond under an emulator: ample room.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  held->Release();
  for (std::thread& reader : readers) reader.join();
  for (const RouteResponse& answer : answers) {
    EXPECT_EQ(answer.status, 200u);
    EXPECT_EQ(answer.body, "[]");
  }
  EXPECT_EQ(world_.ServiceCalls("v1/player/offers?").size(), 1u);
}

// The host's Shutdown while a purchase waits at the service: the held
// request fails as the host goes away, the purchase is answered, and nothing
// reaches the plug-in afterwards.
TEST_F(OffersConcurrency, ShutdownWhileAPurchaseIsHeldAnswersIt) {
  StartPlayer();
  ASSERT_EQ(Host().Get(kOffers).status, 200u);
  const auto held = Host().HoldHttpRequests(IsAccept);
  RouteResponse purchase;
  std::thread buyer([&] { purchase = PostOffer("s1", "purchase"); });
  ASSERT_TRUE(held->WaitForArrivals(1));
  Host().Shutdown();
  buyer.join();
  EXPECT_EQ(purchase.status, 500u) << purchase.body;
  EXPECT_FALSE(Host().IsRunning());
  EXPECT_EQ(Host().Get(kStatus).status, 503u);
  EXPECT_EQ(Host().DeliverLcdsMessage(kFulfilment, TestValue::Structure({})), 0u);
}

// Requests on two threads; the session, locale, configuration and enabled
// key changing on a third; store fulfilments and the callbacks they schedule
// on a fourth, for a few seconds. Every answer is one the routes give, and
// under ThreadSanitizer nothing races.
TEST_F(OffersConcurrency, ManyHostThreadsAtOnce) {
  StartPlayer();
  const std::set<uint32_t> answered = {200, 404, 409, 500, 502};
  std::atomic<bool> stop{false};
  std::atomic<int> requests{0};
  std::atomic<int> unexpected{0};
  const auto requester = [&](unsigned seed) {
    std::mt19937 random(seed);
    const std::string ids[] = {"s0", "c0", "s1", "c1", "x9"};
    while (!stop.load()) {
      const std::string& id = ids[random() % 5];
      RouteResponse response;
      switch (random() % 7) {
        case 0:
          response = Host().Get(kStatus);
          break;
        case 1:
          response = Host().Get("/tav-personalized-offers/v1/themed");
          break;
        case 2:
        case 3:
          response = Host().Get(kOffers);
          break;
        case 4:
          response = PostOffer(id, "reveal");
          break;
        case 5:
          response = PostOffer(id, "purchase");
          break;
        default:
          response = Host().Post(std::string(kOffers) + "/purchase",
                                 R"({"offers":[{"offerId":")" + id +
                                     R"(","inventoryType":"CHAMPION","itemId":10,"price":225}]})");
      }
      if (!answered.contains(response.status)) {
        ++unexpected;
        ADD_FAILURE() << response.status << " " << response.body;
      }
      ++requests;
    }
  };
  std::vector<std::thread> threads;
  threads.emplace_back(requester, 1u);
  threads.emplace_back(requester, 2u);
  threads.emplace_back([&] {
    for (int round = 0; !stop.load(); ++round) {
      switch (round % 5) {
        case 0:
          world_.SetResource(kSession,
                             OffersWorld::Session(1 + round % 3, "id-" + std::to_string(round)));
          break;
        case 1:
          world_.SetResource(
              kLocale, TestValue::Structure(
                           {{"locale", TestValue::String(round % 2 != 0 ? "de_DE" : "en_US")}}));
          break;
        case 2:
          world_.SetResource(kNamespace, world_.Namespace(round % 3 != 0, round % 2 != 0));
          break;
        case 3:
          world_.SetResource(kHubEnabled, TestValue::Bool(round % 3 != 0));
          break;
        default:
          world_.SetResource(kSession, OffersWorld::Session(1, "id-1", "LOGGING_OUT"));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  threads.emplace_back([&] {
    for (int round = 0; !stop.load(); ++round) {
      Host().DeliverLcdsMessage(
          kFulfilment,
          TestValue::Structure(
              {{"inventoryType", TestValue::String(round % 2 != 0 ? "CHAMPION" : "CHAMPION_SKIN")},
               {"data", TestValue::Structure({{"championId", TestValue::Signed(10)},
                                              {"skinId", TestValue::Signed(100)}})}}));
      Host().RunScheduledCallbacks();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(3));
  stop = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_GT(requests.load(), 0);
  EXPECT_EQ(unexpected.load(), 0);
  Host().Shutdown();
}

}  // namespace
}  // namespace Tesk::Testing
