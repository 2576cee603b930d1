// Calls into one plug-in object from several host threads: one runs at a
// time, a wait on the host lets the others in, calls that need the same
// answer share one request, and Shutdown waits for the calls in flight and
// refuses the rest.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "plugin/event_names.h"
#include "plugin/plugin_loader.h"
#include "plugin/shared_call.h"
#include "rest/http_request.h"
#include "rest/route_declaration.h"
#include "testing/test_host.h"

namespace Tesk {
namespace {

using Testing::HttpAnswer;
using Testing::HttpCall;
using Testing::TestHost;
using Testing::TestValue;

template <class Done>
bool Eventually(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Routes that wait on the service, alone or shared, and one that does not.
// `inside` and `overlaps` are plain: only the gate keeps them right.
class GatedPlugin final : public PluginBase {
 public:
  void RegisterApi() override {
    BindingRegistry& registry = Registry();
    DeclareRoute(registry, HttpMethod::Get, "/gate/v1/slow", [this] {
      Visit();
      return Fetch();
    });
    DeclareRoute(registry, HttpMethod::Get, "/gate/v1/shared", [this] {
      Visit();
      return shared.Join(1, [this] { return Fetch(); });
    });
    DeclareRoute(registry, HttpMethod::Get, "/gate/v1/fast", [this] {
      Visit();
      return ++fastCalls;
    });
  }

  std::string Fetch() {
    Tesk::HttpRequest request;
    request.url = "https://service.test/answer";
    const std::string answer = SendHttpRequest(RequestTarget(), request).body;
    Visit();
    return answer;
  }
  void Visit() {
    if (++inside != 1) ++overlaps;
    --inside;
  }

  SharedCall<int, std::string> shared{*this};
  int inside = 0;
  int overlaps = 0;
  int32_t fastCalls = 0;
};

void KTX_HOST_CALL LoadGatedPlugin(PluginLoadInfo* info) { LoadPlugin<GatedPlugin>(info, "gated"); }

class PluginGate : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.SetHttpHandler([this](const HttpCall&) {
      return HttpAnswer{0, 200, {}, "answer " + std::to_string(++answers_)};
    });
    ASSERT_TRUE(host_.LoadWith(&LoadGatedPlugin));
    ASSERT_TRUE(host_.Initialize());
    plugin_ = static_cast<GatedPlugin*>(host_.LoadRecord().plugin);
  }

  TestHost host_{TestHost::NoLibrary{}};
  GatedPlugin* plugin_ = nullptr;
  std::atomic<int> answers_{0};
};

TEST_F(PluginGate, AWaitOnTheServiceHoldsOneRouteNotTheOthers) {
  const auto held = host_.HoldHttpRequests([](const HttpCall&) { return true; });
  std::thread slow([&] {
    const auto response = host_.Get("/gate/v1/slow");
    EXPECT_EQ(response.status, 200u);
    EXPECT_EQ(response.body, "\"answer 1\"");
  });
  ASSERT_TRUE(held->WaitForArrivals(1));
  std::vector<std::thread> fast;
  for (int t = 0; t < 3; ++t) {
    fast.emplace_back([&] {
      for (int i = 0; i < 50; ++i) EXPECT_EQ(host_.Get("/gate/v1/fast").status, 200u);
    });
  }
  for (std::thread& thread : fast) thread.join();
  held->Release();
  slow.join();
  EXPECT_EQ(plugin_->fastCalls, 150);
  EXPECT_EQ(plugin_->overlaps, 0);
}

TEST_F(PluginGate, CallsThatNeedTheSameAnswerShareOneRequest) {
  const auto held = host_.HoldHttpRequests([](const HttpCall&) { return true; });
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      const auto response = host_.Get("/gate/v1/shared");
      EXPECT_EQ(response.status, 200u);
      EXPECT_EQ(response.body, "\"answer 1\"");
    });
  }
  ASSERT_TRUE(held->WaitForArrivals(1));
  // The test waits inside the object's gate, as a call would.
  plugin_->WaitUntil([&] { return plugin_->shared.Joined() == 2; });
  held->Release();
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(host_.HttpCalls().size(), 1u);
  // Nothing out: the next call asks again.
  EXPECT_EQ(host_.Get("/gate/v1/shared").body, "\"answer 2\"");
}

// Subscribe and Unsubscribe of one resource on two threads: the host hears
// of them in the order the counts changed, so it ends subscribed exactly when
// a subscription is left.
TEST_F(PluginGate, SubscriptionsFromSeveralThreadsReachTheHostInOrder) {
  const std::string uri = "/gate/v1/watched";
  const std::string name = EventNameForResource(uri);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        plugin_->Subscribe(uri);
        plugin_->Unsubscribe(uri);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(plugin_->SubscriptionCount(uri), 0);
  EXPECT_FALSE(host_.IsSubscribed(name));
  plugin_->Subscribe(uri);
  EXPECT_TRUE(host_.IsSubscribed(name));
}

// A host that calls Shutdown on one thread while a request waits for its
// answer on another: Shutdown returns only after that request has its
// answer; a request that comes meanwhile is refused, and callbacks that come
// after are dropped without touching the object.
TEST(PluginGateShutdown, WaitsForTheCallInFlightAndRefusesTheRest) {
  TestHost host{TestHost::NoLibrary{}};
  std::atomic<bool> release{false};
  std::atomic<bool> arrived{false};
  host.SetHttpHandler([&](const HttpCall&) {
    arrived = true;
    while (!release.load()) std::this_thread::yield();
    return HttpAnswer{0, 200, {}, "late"};
  });
  ASSERT_TRUE(host.LoadWith(&LoadGatedPlugin));
  ASSERT_TRUE(host.Initialize());
  auto* plugin = static_cast<GatedPlugin*>(host.LoadRecord().plugin);
  const std::vector<Testing::Subscription> subscriptions = host.Subscriptions();
  ASSERT_FALSE(subscriptions.empty());
  (void)plugin->ScheduleTimer(
      "later", [] {}, std::chrono::steady_clock::now());
  const std::vector<Testing::ScheduledCall> pending = host.PendingScheduled();
  ASSERT_EQ(pending.size(), 1u);

  std::string slowBody;
  std::thread slow([&] { slowBody = host.Get("/gate/v1/slow").body; });
  ASSERT_TRUE(Eventually([&] { return arrived.load(); }));

  std::atomic<bool> shutDown{false};
  std::thread stopping([&] {
    host.ShutdownWhileCallsRun();
    shutDown = true;
  });
  // A request during Shutdown is answered 503 by the closing gate.
  ASSERT_TRUE(Eventually([&] {
    const auto refused = host.Get("/gate/v1/fast");
    return refused.status == 503 &&
           refused.body == R"({"message":"The plug-in is shutting down."})";
  }));
  EXPECT_FALSE(shutDown.load());
  release = true;
  stopping.join();
  slow.join();
  EXPECT_EQ(slowBody, "\"late\"");

  // Callbacks the host still had: nothing runs, nothing crashes.
  for (const Testing::Subscription& subscription : subscriptions) {
    HostEvent event{};
    event.name = subscription.name.c_str();
    event.userData = subscription.userData;
    subscription.callback(&event);
  }
  pending.front().callback(pending.front().context);
}

}  // namespace
}  // namespace Tesk
