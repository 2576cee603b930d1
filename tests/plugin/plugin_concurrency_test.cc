// Timers scheduled and run from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "plugin/plugin_loader.h"
#include "testing/test_host.h"

namespace Tesk {
namespace {

// A plug-in with no behaviour of its own, so these tests exercise only what PluginBase provides:
// its timers, its service proxy and its registrations.
class IdlePlugin final : public PluginBase {};

// Stands in for a library's entry point: LoadWith hands it to the host, and it creates an
// IdlePlugin under the name "idle-test".
void KTX_HOST_CALL LoadIdlePlugin(PluginLoadInfo* info) {
  LoadPlugin<IdlePlugin>(info, "idle-test");
}

TEST(PluginTimersConcurrency, ScheduleAndRunFromSeveralThreads) {
  constexpr int kThreads = 4;
  constexpr int kTimersPerThread = 500;
  // The host is built with no library, so the loader function passed to LoadWith is the only way a
  // plug-in enters it.
  Testing::TestHost host{Testing::TestHost::NoLibrary{}};
  ASSERT_TRUE(host.LoadWith(&LoadIdlePlugin));
  ASSERT_TRUE(host.Initialize());
  // The object is reached through the host's load record; the cast holds because LoadIdlePlugin
  // created an IdlePlugin.
  auto& plugin = *static_cast<IdlePlugin*>(host.LoadRecord().plugin);

  std::atomic<int> ran{0};
  // Each thread appends only to its own vector, so the vectors need no lock; they are read only
  // after every thread has joined.
  std::vector<std::vector<uint64_t>> numbers(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kTimersPerThread; ++i) {
        // Each timer is due at once, so any RunScheduledCallbacks call, on this thread or another,
        // may run it while scheduling goes on elsewhere; the returned number is kept to check
        // uniqueness later.
        numbers[t].push_back(plugin.ScheduleTimer(
            "tick", [&ran] { ran.fetch_add(1); }, std::chrono::steady_clock::now()));
        // Run some while others are still being scheduled.
        if (i % 50 == 0) host.RunScheduledCallbacks(10);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Two runners drain what is left at the same time; the counts below then show every timer ran
  // once, neither skipped nor run by both runners.
  std::thread runnerA([&] { host.RunScheduledCallbacks(); });
  std::thread runnerB([&] { host.RunScheduledCallbacks(); });
  runnerA.join();
  runnerB.join();

  std::set<uint64_t> distinct;
  for (const auto& list : numbers) distinct.insert(list.begin(), list.end());
  // With 4 threads of 500 timers, 2000 distinct numbers mean no number was handed out twice, even
  // when threads scheduled at the same moment.
  EXPECT_EQ(distinct.size(), size_t{kThreads * kTimersPerThread});
  EXPECT_EQ(*distinct.begin(), 1u);
  EXPECT_EQ(ran.load(), kThreads * kTimersPerThread);
  // Nothing stays pending once both runners have finished.
  EXPECT_EQ(plugin.PendingTimerCount(), 0u);
  host.Shutdown();
}

// The three service-proxy events delivered on several host threads at once:
// every answer is stored or handed to its pending handler exactly once.
TEST(PluginServiceProxyConcurrency, EventsFromSeveralHostThreads) {
  constexpr int kThreads = 4;
  constexpr int kAnswersPerThread = 200;
  Testing::TestHost host{Testing::TestHost::NoLibrary{}};
  ASSERT_TRUE(host.LoadWith(&LoadIdlePlugin));
  ASSERT_TRUE(host.Initialize());
  auto& plugin = *static_cast<IdlePlugin*>(host.LoadRecord().plugin);
  std::atomic<int> fulfilled{0};
  // Registers 200 handlers keyed "svc.m0" to "svc.m199". These are the service and method names
  // that thread 1 sends, so each of its answers meets exactly one handler.
  for (int i = 0; i < kAnswersPerThread; ++i) {
    plugin.ServiceProxy().AddPendingHandler(
        "svc.m" + std::to_string(i),
        [&fulfilled](const PluginServiceProxyResponse&) { fulfilled.fetch_add(1); });
  }
  // Gives thread 2's async answers a registered handler.
  plugin.ServiceProxy().AddAsyncHandler("svc.async", [](const PluginServiceProxyResponse&) {});

  // Builds the payload every proxy event carries; the handler key is made of serviceName and
  // methodName joined by a dot, as "svc.m5".
  const auto answer = [](const std::string& uuid, const std::string& method) {
    return Testing::TestValue::Structure({{"uuid", Testing::TestValue::String(uuid)},
                                          {"serviceName", Testing::TestValue::String("svc")},
                                          {"methodName", Testing::TestValue::String(method)}});
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kAnswersPerThread; ++i) {
        // The uuid "t-i" is unique per thread and round. Stored answers therefore never replace
        // one another, since a second answer under the same uuid would replace the first.
        const std::string uuid = std::to_string(t) + "-" + std::to_string(i);
        // Threads 0 and 3 send uuid events, thread 1 method events and thread 2 async events.
        switch (t % 3) {
          case 0:
            host.DeliverEvent("OnServiceProxyUuidEvent", answer(uuid, "x"));
            break;
          case 1:
            host.DeliverEvent("OnServiceProxyMethodEvent", answer(uuid, "m" + std::to_string(i)));
            break;
          default:
            host.DeliverEvent("OnServiceProxyAsyncEvent", answer(uuid, "async"));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Thread 0 and 3 store one uuid answer each per round; thread 1's method
  // answers all met their pending handler.
  EXPECT_EQ(fulfilled.load(), kAnswersPerThread);
  // Answers consumed by a pending handler are not kept: only the 400 uuid answers remain stored.
  EXPECT_EQ(plugin.ServiceProxy().StoredResponseCount(), 2u * kAnswersPerThread);
  host.Shutdown();
}

// Registers handlers of every kind in Start: plain events, resource
// observers and LCDS classes.
class BusyPlugin final : public PluginBase {
 public:
  // Each handler kind gets eight names; the delivering threads cycle through them by i % kNames.
  static constexpr int kNames = 8;
  // Registers 8 event handlers, 8 resource observers and 8 LCDS subscriptions; each one only
  // increments handled.
  bool Start() override {
    for (int i = 0; i < kNames; ++i) {
      const std::string n = std::to_string(i);
      RegisterEventHandler(
          "OnBusy" + n, [this](const HostEvent&) { handled.fetch_add(1); }, 0);
      ObserveResource("/busy/" + n + "/*", [this](const std::string&, const PluginResourceEvent&) {
        handled.fetch_add(1);
      });
      SubscribeLcds("com.busy.T" + n, [this](const PluginLcdsEvent&) { handled.fetch_add(1); });
    }
    return true;
  }
  // Atomic because handlers run both on delivering threads and inside callbacks that
  // RunScheduledCallbacks runs.
  std::atomic<int> handled{0};
};

void KTX_HOST_CALL LoadBusyPlugin(PluginLoadInfo* info) { LoadPlugin<BusyPlugin>(info, "busy"); }

// Host threads deliver events (and run the LCDS callbacks they schedule) while
// Start registers the handlers and while Stop removes them.
TEST(PluginEventsConcurrency, DeliveriesDuringStartAndStop) {
  constexpr int kThreads = 3;
  Testing::TestHost host{Testing::TestHost::NoLibrary{}};
  ASSERT_TRUE(host.LoadWith(&LoadBusyPlugin));
  // Loaded but not yet initialised: Start has not run, so the threads begin delivering before any
  // handler exists.
  auto& plugin = *static_cast<BusyPlugin*>(host.LoadRecord().plugin);

  const auto proxyAnswer =
      Testing::TestValue::Structure({{"uuid", Testing::TestValue::String("u")},
                                     {"serviceName", Testing::TestValue::String("s")},
                                     {"methodName", Testing::TestValue::String("m")}});
  std::atomic<bool> done{false};
  std::atomic<int> rounds{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Starting at t spreads the threads over different names. Each loop ends only after finish
      // sets done.
      for (int i = t; !done.load(); ++i) {
        const std::string n = std::to_string(i % BusyPlugin::kNames);
        host.DeliverEvent("OnServiceProxyUuidEvent", proxyAnswer);
        host.DeliverEvent("OnBusy" + n, Testing::TestValue::Signed(i));
        host.DeliverEvent(
            "OnJsonApiEvent_busy_" + n + "_*",
            Testing::TestValue::Structure({{"uri", Testing::TestValue::String("/busy/" + n + "/x")},
                                           {"eventType", Testing::TestValue::String("Update")},
                                           {"data", Testing::TestValue::Signed(i)}}));
        // The LCDS event name is the type name with its dots turned into underscores.
        host.DeliverEvent("OnLcdsEvent_com_busy_T" + n,
                          Testing::TestValue::Structure(
                              {{"typeName", Testing::TestValue::String("com.busy.T" + n)},
                               {"body", Testing::TestValue::Signed(i)}}));
        // LCDS messages reach handlers only through scheduled callbacks, so each round also runs
        // up to four of them.
        host.RunScheduledCallbacks(4);
        rounds.fetch_add(1);
      }
    });
  }
  // Bounded: a fault fails the test instead of hanging it.
  const auto eventually = [](const auto& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  };
  // Waits until the rounds counter has grown by `more` past its value at the time of the call.
  // With three threads this means roughly one more round each.
  const auto waitRounds = [&](int more) {
    const int until = rounds.load() + more;
    return eventually([&] { return rounds.load() >= until; });
  };
  // Sets done so every loop stops after its current round, then joins each thread.
  const auto finish = [&] {
    done.store(true);
    for (std::thread& thread : threads) {
      if (thread.joinable()) thread.join();
    }
  };
  // Rounds completing before Initialize show that deliveries to an unstarted plug-in neither block
  // nor fail.
  if (!waitRounds(kThreads)) {
    finish();
    FAIL() << "the delivering threads made no progress";
  }
  // Start now registers its handlers while the deliveries go on.
  ASSERT_TRUE(host.Initialize());
  const bool handled = eventually([&] { return plugin.handled.load() > 0; });
  // Stop removes the handlers mid-delivery; further rounds afterwards show that the delivering
  // threads were not stalled by it.
  plugin.Stop();
  const bool afterStop = waitRounds(kThreads);
  finish();
  ASSERT_TRUE(handled) << "no event reached a handler";
  ASSERT_TRUE(afterStop) << "the delivering threads stopped after Stop";

  // Nothing that Start registered survives Stop, even though events kept arriving while it was
  // being removed.
  EXPECT_FALSE(plugin.HasEventHandler("OnBusy0"));
  EXPECT_FALSE(plugin.HasLcdsSubscription("com.busy.T0"));
  EXPECT_EQ(plugin.SubscriptionCount("/busy/0/*"), 0);
  // Stop also ended the host subscriptions, the service-proxy ones included.
  EXPECT_TRUE(host.Subscriptions().empty());
  host.Shutdown();
}

}  // namespace
}  // namespace Tesk
