// A plug-in that exists only for the host's tests: a few routes that reach
// every service of the host contract (API and HTTP requests, events both
// ways, scheduled callbacks), built as its own shared library with the one
// export load_host_test_routes, as every plug-in is (ktx_add_plugin). It
// records the thread each call arrives on. What it records takes a lock of
// its own, so that what the tests read does not depend on how the host or
// the SDK serialize its calls.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "plugin/plugin_export.h"
#include "plugin/plugin_loader.h"
#include "rest/api_request.h"
#include "rest/http_request.h"
#include "rest/route_declaration.h"

namespace {

using Tesk::BindingProperty;
using Tesk::HandlerResponse;
using Tesk::HttpMethod;

struct HostTestItem {
  std::string id;
  std::string note;
  int32_t amount = 0;
};

struct HostTestFetch {
  std::string method;
  std::string url;
  std::string body;
};

struct HostTestFetched {
  uint32_t resultCode = 0;
  uint32_t status = 0;
  std::string body;
};

struct HostTestEvent {
  std::string name;
  std::string text;
};

struct HostTestTimers {
  int32_t count = 0;
  int32_t delayMs = 0;
};

// The text of member `name` of a structure value; "" when absent.
std::string MemberText(const Tesk::HostValue& value, const char* name) {
  if (value.tag != static_cast<uint32_t>(Tesk::HostValueTag::Structure)) return {};
  for (uint32_t i = 0; i < value.structure.count; ++i) {
    const Tesk::HostValueMember& member = value.structure.members[i];
    const uint32_t tag = member.value.tag;
    if (std::strcmp(member.name, name) == 0 &&
        (tag == static_cast<uint32_t>(Tesk::HostValueTag::String) ||
         tag == static_cast<uint32_t>(Tesk::HostValueTag::OwnedString))) {
      return member.value.string.text;
    }
  }
  return {};
}

class HostTestPlugin : public Tesk::PluginBase {
 public:
  void RegisterApi() override {
    Tesk::BindingRegistry& registry = Registry();
    auto item = registry.BeginType<HostTestItem>("HostTestItem");
    item.Field("id", &HostTestItem::id);
    item.Field("note", &HostTestItem::note);
    item.Field("amount", &HostTestItem::amount);
    auto fetch = registry.BeginType<HostTestFetch>("HostTestFetch");
    fetch.Field("method", &HostTestFetch::method);
    fetch.Field("url", &HostTestFetch::url);
    fetch.Field("body", &HostTestFetch::body);
    auto fetched = registry.BeginType<HostTestFetched>("HostTestFetched");
    fetched.Field("resultCode", &HostTestFetched::resultCode);
    fetched.Field("status", &HostTestFetched::status);
    fetched.Field("body", &HostTestFetched::body);
    auto event = registry.BeginType<HostTestEvent>("HostTestEvent");
    event.Field("name", &HostTestEvent::name);
    event.Field("text", &HostTestEvent::text);
    auto timers = registry.BeginType<HostTestTimers>("HostTestTimers");
    timers.Field("count", &HostTestTimers::count);
    timers.Field("delayMs", &HostTestTimers::delayMs);

    DeclareRoute(registry, HttpMethod::Get, "/host-test/v1/items/{id}",
                 [this](const std::string& id) {
                   Record("request");
                   if (id == "missing") {
                     return HandlerResponse<HostTestItem>::Error(404, "No item missing");
                   }
                   return HandlerResponse<HostTestItem>::Ok({id, "found", 1});
                 })
        .PathArgument<std::string>("id");
    DeclareRoute(registry, HttpMethod::Post, "/host-test/v1/items",
                 [this](const HostTestItem& item) {
                   Record("request");
                   auto response = HandlerResponse<HostTestItem>::Ok(item);
                   response.status.httpStatus = 201;
                   response.headers["location"] = "/host-test/v1/items/" + item.id;
                   return response;
                 })
        .BodyArgument<HostTestItem>("item");
    DeclareRoute(registry, HttpMethod::Get, "/host-test/v1/session", [this] {
      Record("request");
      auto answer = Tesk::RestInternal::SendApiRequestForValue(RequestTarget(), HttpMethod::Get,
                                                               "/tav-login/v1/session");
      if (answer.failure) {
        return HandlerResponse<BindingProperty>::Error(502, answer.failure->message);
      }
      return HandlerResponse<BindingProperty>::Ok(std::move(answer.value));
    });
    DeclareRoute(
        registry, HttpMethod::Post, "/host-test/v1/fetch",
        [this](const HostTestFetch& fetch) {
          Record("request");
          Tesk::HttpRequest request;
          request.method = fetch.method == "GET" ? HttpMethod::Get : HttpMethod::Post;
          request.url = fetch.url;
          request.headers["Content-Type"] = "application/json";
          request.body = fetch.body;
          request.timeout = 5;
          const Tesk::HttpResponse response = Tesk::SendHttpRequest(RequestTarget(), request);
          return HostTestFetched{response.resultCode, response.status,
                                 response.resultCode == 0 ? response.body : response.message};
        })
        .BodyArgument<HostTestFetch>("fetch");
    DeclareRoute(registry, HttpMethod::Post, "/host-test/v1/events",
                 [this](const HostTestEvent& sent) {
                   Record("request");
                   Tesk::HostEvent event{};
                   event.name = sent.name.c_str();
                   event.payload.tag = static_cast<uint32_t>(Tesk::HostValueTag::String);
                   event.payload.string.text = sent.text.c_str();
                   event.payload.string.length = static_cast<uint32_t>(sent.text.size());
                   SendEvent(&event);
                   return true;
                 })
        .BodyArgument<HostTestEvent>("event");
    DeclareRoute(registry, HttpMethod::Get, "/host-test/v1/received", [this] {
      std::lock_guard<std::mutex> guard(mutex_);
      return received_;
    });
    // "<kind> <thread id>" for each kind of call and thread seen so far, in
    // the order first seen: initialize, request, event, lcds, timer.
    DeclareRoute(registry, HttpMethod::Get, "/host-test/v1/threads", [this] {
      std::vector<std::string> seen;
      std::lock_guard<std::mutex> guard(mutex_);
      for (size_t i = 0; i < threadCount_; ++i) {
        seen.push_back(std::string(threads_[i].kind) + " " + std::to_string(threads_[i].thread));
      }
      return seen;
    });
    // Schedules `count` callbacks due in `delayMs`, each sending the event
    // "host-test-timer" when it runs.
    DeclareRoute(registry, HttpMethod::Post, "/host-test/v1/timers",
                 [this](const HostTestTimers& timers) {
                   Record("request");
                   const auto due =
                       std::chrono::steady_clock::now() + std::chrono::milliseconds(timers.delayMs);
                   for (int32_t i = 0; i < timers.count; ++i) {
                     ScheduleTimer(
                         "host test: scripted",
                         [this] {
                           Record("timer");
                           static constexpr char kName[] = "host-test-timer";
                           Tesk::HostEvent event{};
                           event.name = kName;
                           SendEvent(&event);
                         },
                         due);
                   }
                   return timers.count;
                 })
        .BodyArgument<HostTestTimers>("timers");
#if defined(KTX_HOST_TEST_VARIANT)
    // The rebuilt library that --watch loads in place of the first.
    DeclareRoute(registry, HttpMethod::Get, "/host-test/v1/variant", [] {
      return std::string("rebuilt");
    }).SetDescription("Only in the rebuilt variant");
#endif
  }

  bool Start() override {
    Record("initialize");
    // Resource events and LCDS messages, recorded as "<eventType> <uri>" and
    // "lcds <typeName>"; one callback now, one that stays pending.
    RegisterEventHandler(
        "OnJsonApiEvent_tav-login_v1_session",
        [this](const Tesk::HostEvent& event) {
          Record("event");
          Receive(MemberText(event.payload, "eventType") + " " + MemberText(event.payload, "uri"));
        },
        0);
    RegisterEventHandler(
        "OnLcdsEvent_test_Message",
        [this](const Tesk::HostEvent& event) {
          Record("lcds");
          Receive("lcds " + MemberText(event.payload, "typeName"));
        },
        1);
    const auto now = std::chrono::steady_clock::now();
    ScheduleTimer(
        "host test: now",
        [this] {
          Record("timer");
          Receive("timer");
        },
        now);
    ScheduleTimer(
        "host test: later", [this] { Receive("late timer"); }, now + std::chrono::hours(1));
    return true;
  }

 private:
  // Held in place, without allocating: tests compare the plug-in's memory
  // before and after bursts of requests.
  void Record(const char* kind) {
    const uint32_t thread = Tesk::Platform::CurrentThreadId();
    std::lock_guard<std::mutex> guard(mutex_);
    for (size_t i = 0; i < threadCount_; ++i) {
      if (threads_[i].thread == thread && std::strcmp(threads_[i].kind, kind) == 0) return;
    }
    if (threadCount_ < std::size(threads_)) threads_[threadCount_++] = {kind, thread};
  }
  void Receive(std::string what) {
    std::lock_guard<std::mutex> guard(mutex_);
    received_.push_back(std::move(what));
  }

  std::mutex mutex_;
  std::vector<std::string> received_;
  struct Seen {
    const char* kind;
    uint32_t thread;
  };
  Seen threads_[64] = {};
  size_t threadCount_ = 0;
};

}  // namespace

KTX_PLUGIN_EXPORT void KTX_HOST_CALL load_host_test_routes(Tesk::PluginLoadInfo* info) {
  Tesk::LoadPlugin<HostTestPlugin>(info, "host-test-routes");
}
