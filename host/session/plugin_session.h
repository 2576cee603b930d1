// PluginSession: one plug-in shared object loaded by path and driven through
// the host contract: its load export, its entry points, its published
// functions, and a CoreInterface whose services this session provides.
//
// Threads: the session calls the plug-in as the platform's host does, from
// several threads at once. The load export and Initialize run on the thread
// that calls Begin, before anything else reaches the plug-in; then requests
// run on a pool of kRequestThreads threads, event deliveries (resource events
// and LCDS messages) on one event thread in the order queued, and scheduled
// callbacks on one timer thread in the order they fall due. Stop runs
// Shutdown on its caller's thread. The plug-in serializes its own state; the
// session takes no lock around it, and never makes one call into the plug-in
// wait for another: what answers the plug-in's requests to the host
// (PluginHostServices, called on the calling thread) only queues work for the
// plug-in. The public functions may be called from any thread, but not from
// within a call into the plug-in.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host-abi/load_function_name.h"
#include "host-abi/plugin_records.h"
#include "server/http_message.h"
#include "session/http_client.h"
#include "session/task_runner.h"

namespace Tesk::DevHost {

// What the plug-in's requests and events reach outside the session. Called on
// the thread of the plug-in's call, several at once; none may wait for a call
// into the plug-in.
class PluginHostServices {
 public:
  struct ApiAnswer {
    std::optional<std::string> valueJson;  // set on success
    std::string error;                     // the failure's text otherwise
    uint32_t status = 200;
  };
  // One argument of an API request: its name ("" for a positional one) and
  // its value as JSON.
  using ApiArguments = std::vector<std::pair<std::string, std::string>>;

  virtual ApiAnswer AnswerApiRequest(uint32_t method, const std::string& url,
                                     const ApiArguments& arguments) = 0;
  virtual IncomingResponse SendHttpRequest(const OutgoingRequest& request) = 0;
  // An event the plug-in sent; the payload is JSON.
  virtual void PublishEvent(const std::string& name, std::string payloadJson) = 0;
  virtual void PrintLog(int32_t level, const char* text) = 0;

 protected:
  ~PluginHostServices() = default;
};

// A request for one published function, as the local client sent it.
struct PluginRequest {
  std::string method;
  std::string url;  // path and query
  std::vector<HttpField> headers;
  std::string contentType;
  std::optional<std::string> body;  // nothing when the request has no body
};

// The plug-in's response record, copied out before its release.
struct PluginReply {
  bool failed = false;
  std::string error;      // the error text of a failed call
  uint32_t status = 0;    // as the plug-in set it; 0 when it set none
  std::string valueJson;  // the result as JSON, also when it came as a stream
  std::vector<HttpField> headers;
};

// Private copies of plug-in libraries, one per load, in a folder of their own
// (mode 0700) under $TMPDIR or /tmp: a build may then replace the library
// while a copy is loaded. Each copy keeps the library's file name, which names
// its export, and stays on disk until this object goes: a copy removed while
// loaded could free its inode for the next copy, which the dynamic loader
// would then take for the library it has already loaded.
class LibraryCopies {
 public:
  LibraryCopies() = default;
  ~LibraryCopies();
  LibraryCopies(const LibraryCopies&) = delete;
  LibraryCopies& operator=(const LibraryCopies&) = delete;

  // The path of a new copy of `libraryPath`; empty with a reason on failure.
  [[nodiscard]] std::string Copy(const std::string& libraryPath, std::string& error);

 private:
  std::string folder_;
  std::vector<std::string> made_;  // files and folders, in the order made
};

class PluginSession {
 public:
  static constexpr size_t kRequestThreads = 4;

  // Calls queued for the plug-in or running in it, by kind.
  struct Activity {
    size_t requests = 0;
    size_t deliveries = 0;  // events to the plug-in's subscriptions
    // Scheduled callbacks running, and those scheduled without a delay that
    // have not run yet; one scheduled for later counts once it runs.
    size_t callbacks = 0;
  };

  explicit PluginSession(PluginHostServices& services);
  ~PluginSession();
  PluginSession(const PluginSession&) = delete;
  PluginSession& operator=(const PluginSession&) = delete;

  // Open and Begin: returns false with a reason when any step fails.
  bool Start(const std::string& libraryPath, std::string& error);
  // Loads the library and finds its load export; nothing of the plug-in runs
  // yet (its static initialisation aside).
  bool Open(const std::string& libraryPath, std::string& error);
  // Calls the load export with API 18.0.0 and Initialize on this thread, then
  // starts the session's threads. A plug-in whose Initialize answers false is
  // shut down.
  bool Begin(std::string& error);
  // Ends the session: no new call starts (requests are answered 503), pending
  // scheduled callbacks and queued deliveries are dropped, the calls already
  // in the plug-in finish (the host keeps answering their requests), then
  // Shutdown runs on this thread and the session's threads end. Nothing
  // reaches the plug-in once it returns; its library stays mapped until the
  // process ends.
  void Stop();

  // The function table the plug-in published while it runs; null before
  // Begin and once Stop has begun, as the table goes with the plug-in object.
  [[nodiscard]] const FunctionTable* Functions() const {
    return running_ ? record_.functionTable : nullptr;
  }
  // The short name the plug-in published, kept after Stop.
  [[nodiscard]] std::string ShortName() const;

  // Calls the function's request callback on a request thread; `done` gets
  // the reply there, or at once with status 503 once the session stops.
  void Call(const FunctionTableRecord& function, PluginRequest request,
            std::function<void(PluginReply)> done);
  // Delivers an event to the plug-in's subscriptions of that name, on the
  // event thread. Returns the number of subscriptions when queued.
  size_t Deliver(const std::string& name, std::string payloadJson);

  [[nodiscard]] MemoryStatistics ReadMemoryStatistics() const;
  [[nodiscard]] std::vector<std::string> SubscribedEvents() const;
  [[nodiscard]] size_t PendingCallbacks() const;
  [[nodiscard]] Activity Busy() const;
  // False from the moment Stop begins.
  [[nodiscard]] bool Running() const;

 private:
  struct Interface {
    CoreInterface table;
    PluginSession* session;
  };
  struct Subscription {
    uint32_t pluginHandle;
    HostEventCallback callback;
    void* userData;
    uint32_t flag;
  };
  // One call counted in Busy() for as long as this lives; shared by the
  // copies of the task that carries it, so that a task dropped unrun is no
  // longer counted either.
  class Counted;
  // One call into the plug-in, admitted while the session is open; Stop waits
  // for every admitted call to leave before Shutdown.
  class Admission;

  static PluginSession& From(CoreInterface* core);
  static void KTX_HOST_CALL ApiRequest(CoreInterface*, ResponseRecord*, const ApiRequestRecord*);
  static void KTX_HOST_CALL HttpRequest(CoreInterface*, HttpResponseRecord*,
                                        const HttpRequestRecord*);
  static void KTX_HOST_CALL SendEvent(CoreInterface*, const HostEvent*);
  static void KTX_HOST_CALL Subscribe(CoreInterface*, const char*, uint32_t, HostEventCallback,
                                      void*, uint32_t);
  static void KTX_HOST_CALL Unsubscribe(CoreInterface*, const char*, uint32_t);
  static void KTX_HOST_CALL Schedule(CoreInterface*, const char*, TimerCallback, void*, double,
                                     uint32_t);
  static void KTX_HOST_CALL Yield(CoreInterface*);
  static void KTX_HOST_CALL WaitStart(CoreInterface*, const char*, uint32_t);
  static void KTX_HOST_CALL WaitEnd(CoreInterface*);
  static void KTX_HOST_CALL Log(CoreInterface*, int32_t, const char*);
  static void KTX_HOST_CALL ReleaseApiResponse(ResponseRecord*);
  static void KTX_HOST_CALL ReleaseHttpResponse(HttpResponseRecord*);

  // Null once the session is closed.
  std::shared_ptr<Counted> Count(size_t Activity::*kind);
  PluginReply CallPlugin(const FunctionTableRecord& function, const PluginRequest& request);
  void DeliverNow(const std::string& name, const std::string& payloadJson);

  PluginHostServices& services_;

  void* library_ = nullptr;
  PluginLoadFunction load_ = nullptr;
  PluginLoadInfo record_{};
  Interface interface_{};
  HostServices hostServices_{};
  bool loaded_ = false;  // the plug-in object exists: Shutdown is due
  std::atomic<bool> running_{false};
  std::atomic<uint32_t> nextRequestId_{1};

  mutable std::mutex mutex_;
  std::string shortName_;
  std::multimap<std::string, Subscription, std::less<>> subscriptions_;

  // Admission and activity.
  mutable std::mutex callsMutex_;
  mutable std::condition_variable callsLeft_;
  bool open_ = false;  // calls are admitted
  mutable size_t admitted_ = 0;
  Activity activity_;
  std::atomic<bool> stopped_{false};

  // Declared last: destroyed (joined) first, while everything their tasks
  // use is still there.
  TaskRunner timers_{"ktx-timers", 1};
  TaskRunner events_{"ktx-events", 1};
  TaskRunner requests_{"ktx-request", kRequestThreads};
};

}  // namespace Tesk::DevHost
