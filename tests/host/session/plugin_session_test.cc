// The plug-in session in process, with the host's test plug-in and host
// services that the test controls: the threads each kind of call arrives on,
// a request that waits on the host while others are answered, and a stop with
// calls in the plug-in, queued and scheduled. Also the task runner those
// threads are made of.
#include "session/plugin_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "encoding/json_support.h"
#include "host/support/host_process.h"
#include "rest/published_routes.h"
#include "session/task_runner.h"

namespace Tesk::DevHost {
namespace {

using namespace std::chrono_literals;
using Testing::BuiltFile;

constexpr auto kWait = 30s;

// Host services whose HTTP answers to URLs containing "hold" wait until the
// test releases them; every event the plug-in sends is counted, and so is
// every one sent after the test marked the session stopped.
class TestServices final : public PluginHostServices {
 public:
  ApiAnswer AnswerApiRequest(uint32_t, const std::string&, const ApiArguments&) override {
    ApiAnswer answer;
    answer.valueJson = "{}";
    return answer;
  }

  IncomingResponse SendHttpRequest(const OutgoingRequest& request) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++httpStarted_;
    changed_.notify_all();
    if (request.url.find("hold") != std::string::npos) {
      changed_.wait(lock, [this] { return released_; });
    }
    IncomingResponse response;
    response.result = HttpResultCode::Success;
    response.status = 200;
    response.body = "answered " + request.url;
    return response;
  }

  void PublishEvent(const std::string& name, std::string) override {
    std::lock_guard<std::mutex> guard(mutex_);
    ++events_[name];
    if (stopped_) ++afterStop_;
  }

  void PrintLog(int32_t, const char*) override {}

  // True once `count` HTTP requests have reached the host.
  bool AwaitHttpStarted(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return httpStarted_ >= count; });
  }
  void Release() {
    std::lock_guard<std::mutex> guard(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  void MarkStopped() {
    std::lock_guard<std::mutex> guard(mutex_);
    stopped_ = true;
  }
  size_t Events(const std::string& name) {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_[name];
  }
  size_t EventsAfterStop() {
    std::lock_guard<std::mutex> guard(mutex_);
    return afterStop_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t httpStarted_ = 0;
  bool released_ = false;
  bool stopped_ = false;
  std::map<std::string, size_t> events_;
  size_t afterStop_ = 0;
};

class PluginSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(session_.Start(BuiltFile("ktx-be-host-test-routes.so"), error)) << error;
    routes_ = std::make_unique<FunctionRoutes>(session_.Functions());
  }
  // Nothing the test held back stays held: the session can stop.
  void TearDown() override {
    services_.Release();
    session_.Stop();
  }

  // Calls the published function of that route; the reply comes later.
  std::future<PluginReply> CallAsync(const std::string& method, const std::string& url,
                                     const std::string& body = {}) {
    auto reply = std::make_shared<std::promise<PluginReply>>();
    std::future<PluginReply> future = reply->get_future();
    const RouteLookup lookup = routes_->Find(method, url);
    EXPECT_NE(lookup.function, nullptr) << method << " " << url;
    if (lookup.function == nullptr) return future;
    PluginRequest request{method, url, {}, "application/json", {}};
    if (!body.empty()) request.body = body;
    session_.Call(*lookup.function, std::move(request),
                  [reply](PluginReply answer) { reply->set_value(std::move(answer)); });
    return future;
  }
  PluginReply CallNow(const std::string& method, const std::string& url,
                      const std::string& body = {}) {
    std::future<PluginReply> reply = CallAsync(method, url, body);
    if (reply.wait_for(kWait) != std::future_status::ready) {
      ADD_FAILURE() << method << " " << url << " was never answered";
      return {};
    }
    return reply.get();
  }

  bool AwaitSettled() {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    for (;;) {
      const PluginSession::Activity busy = session_.Busy();
      if (busy.deliveries == 0 && busy.callbacks == 0) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
  }

  // The threads the plug-in saw each kind of call on.
  std::map<std::string, std::set<std::string>> ThreadsByKind() {
    std::map<std::string, std::set<std::string>> threads;
    const PluginReply reply = CallNow("GET", "/host-test/v1/threads");
    rapidjson::Document seen;
    std::string error;
    EXPECT_TRUE(ParseJson(reply.valueJson, seen, error)) << reply.valueJson;
    if (!seen.IsArray()) return threads;
    for (const auto& entry : seen.GetArray()) {
      const std::string text = entry.GetString();
      const size_t space = text.find(' ');
      threads[text.substr(0, space)].insert(text.substr(space + 1));
    }
    return threads;
  }

  TestServices services_;
  PluginSession session_{services_};
  std::unique_ptr<FunctionRoutes> routes_;
};

constexpr char kFetchHeld[] = R"({"method":"GET","url":"http://hold.test/"})";

TEST_F(PluginSessionTest, EachKindOfCallArrivesOnThreadsOfItsOwn) {
  // A request waiting on the host holds one request thread; the others are
  // answered meanwhile on the rest of the pool.
  std::future<PluginReply> held = CallAsync("POST", "/host-test/v1/fetch", kFetchHeld);
  ASSERT_TRUE(services_.AwaitHttpStarted(1));
  for (int i = 0; i < 8; ++i) {
    const PluginReply item = CallNow("GET", "/host-test/v1/items/" + std::to_string(i));
    EXPECT_FALSE(item.failed) << item.error;
  }
  EXPECT_EQ(held.wait_for(0s), std::future_status::timeout);

  const std::string session =
      R"({"uri":"/tav-login/v1/session","eventType":"Update","data":{"state":"SUCCEEDED"}})";
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(session_.Deliver("OnJsonApiEvent_tav-login_v1_session", session), 1u);
    EXPECT_EQ(session_.Deliver("OnLcdsEvent_test_Message", R"({"typeName":"test.Message"})"), 1u);
  }
  EXPECT_EQ(CallNow("POST", "/host-test/v1/timers", R"({"count":3,"delayMs":0})").valueJson, "3");
  ASSERT_TRUE(AwaitSettled()) << "the deliveries and callbacks never ended";
  EXPECT_EQ(services_.Events("host-test-timer"), 3u);

  services_.Release();
  ASSERT_EQ(held.wait_for(kWait), std::future_status::ready);
  EXPECT_NE(held.get().valueJson.find("answered http://hold.test/"), std::string::npos);

  std::map<std::string, std::set<std::string>> threads = ThreadsByKind();
  // Resource events and LCDS messages share the one event thread.
  std::set<std::string> events = threads["event"];
  events.insert(threads["lcds"].begin(), threads["lcds"].end());
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(threads["timer"].size(), 1u);
  EXPECT_GE(threads["request"].size(), 2u);
  EXPECT_LE(threads["request"].size(), PluginSession::kRequestThreads);
  // Initialize ran on the thread that started the session.
  EXPECT_EQ(threads["initialize"], std::set<std::string>{std::to_string(gettid())});
  const std::set<std::string>* kinds[] = {&threads["initialize"], &threads["request"], &events,
                                          &threads["timer"]};
  for (size_t a = 0; a < std::size(kinds); ++a) {
    for (size_t b = a + 1; b < std::size(kinds); ++b) {
      for (const std::string& thread : *kinds[a]) {
        EXPECT_EQ(kinds[b]->count(thread), 0u) << "thread " << thread << " serves two kinds";
      }
    }
  }
}

TEST_F(PluginSessionTest, StopLetsTheCallsInThePluginFinishAndAnswersTheRest503) {
  // Every request thread holds a request waiting on the host; one more waits
  // in the queue.
  std::vector<std::future<PluginReply>> held;
  for (size_t i = 0; i < PluginSession::kRequestThreads; ++i) {
    held.push_back(CallAsync("POST", "/host-test/v1/fetch", kFetchHeld));
  }
  ASSERT_TRUE(services_.AwaitHttpStarted(PluginSession::kRequestThreads));
  std::future<PluginReply> queued = CallAsync("GET", "/host-test/v1/items/queued");

  std::thread stopper([&] {
    session_.Stop();
    services_.MarkStopped();
  });
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (session_.Running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_FALSE(session_.Running()) << "Stop never began";
  // Stop waits for the calls in the plug-in; their requests to the host are
  // still answered.
  services_.Release();
  stopper.join();

  for (std::future<PluginReply>& reply : held) {
    ASSERT_EQ(reply.wait_for(kWait), std::future_status::ready);
    const PluginReply answer = reply.get();
    EXPECT_FALSE(answer.failed) << answer.error;
    EXPECT_NE(answer.valueJson.find("answered http://hold.test/"), std::string::npos);
  }
  ASSERT_EQ(queued.wait_for(kWait), std::future_status::ready);
  EXPECT_EQ(queued.get().status, 503u);

  // Stopped: a request is answered at once, an event reaches nothing.
  const FunctionTableRecord* items = routes_->Find("GET", "/host-test/v1/items/x").function;
  ASSERT_NE(items, nullptr);
  PluginReply late;
  session_.Call(*items, PluginRequest{"GET", "/host-test/v1/items/x", {}, "application/json", {}},
                [&](PluginReply reply) { late = std::move(reply); });
  EXPECT_EQ(late.status, 503u);
  EXPECT_EQ(session_.Deliver("OnLcdsEvent_test_Message", "{}"), 0u);
  EXPECT_EQ(session_.Functions(), nullptr);
}

TEST_F(PluginSessionTest, NoScheduledCallbackRunsOnceStopHasReturned) {
  // Callbacks due at once (some run while Stop begins), soon and in an hour.
  for (const char* timers : {R"({"count":200,"delayMs":0})", R"({"count":50,"delayMs":5})",
                             R"({"count":5,"delayMs":3600000})"}) {
    EXPECT_FALSE(CallNow("POST", "/host-test/v1/timers", timers).failed);
  }
  session_.Stop();
  services_.MarkStopped();
  EXPECT_EQ(session_.PendingCallbacks(), 0u);
  EXPECT_EQ(session_.Busy().callbacks, 0u);
  // Its threads are gone: nothing can run from here on.
  EXPECT_EQ(services_.EventsAfterStop(), 0u);
  EXPECT_LT(services_.Events("host-test-timer"), 255u);
}

TEST(TaskRunner, RunsTasksInDueOrderAndDropsWhatIsCancelled) {
  using Clock = TaskRunner::Clock;
  std::mutex mutex;
  std::vector<std::string> ran;
  const auto note = [&](const char* name) {
    return [&, name] {
      std::lock_guard<std::mutex> guard(mutex);
      ran.emplace_back(name);
    };
  };
  {
    TaskRunner runner("test-order", 1);
    const Clock::time_point now = Clock::now();
    // Posted before the thread starts, out of order; two due at once.
    ASSERT_TRUE(runner.PostAt(now + 30ms, note("late")));
    ASSERT_TRUE(runner.PostAt(now + 10ms, note("soon")));
    ASSERT_TRUE(runner.PostAt(now + 20ms, note("tie first")));
    ASSERT_TRUE(runner.PostAt(now + 20ms, note("tie second")));
    ASSERT_TRUE(runner.Post(note("now")));
    runner.Start();
    runner.Join();  // runs what is queued first
    EXPECT_FALSE(runner.Post(note("after join")));
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"now", "soon", "tie first", "tie second", "late"}));

  ran.clear();
  TaskRunner runner("test-cancel", 2);
  std::promise<void> first;
  ASSERT_TRUE(runner.PostAt(Clock::now() + 1h, note("in an hour")));
  ASSERT_TRUE(runner.Post([&] { first.set_value(); }));
  runner.Start();
  ASSERT_EQ(first.get_future().wait_for(kWait), std::future_status::ready);
  EXPECT_EQ(runner.Pending(), 1u);
  EXPECT_EQ(runner.CancelPending(), 1u);
  runner.Join();  // nothing left to wait for
  EXPECT_TRUE(ran.empty());
}

}  // namespace
}  // namespace Tesk::DevHost
