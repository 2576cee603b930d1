/*
 * Hosts one plug-in library: it opens it with dlopen, fills and checks its load record, calls
 * Initialize, then runs requests, event deliveries and timer callbacks on three task runners that
 * call into the plug-in. The static KTX_HOST_CALL functions form the table the plug-in calls back
 * into, each finding its session through From. Two counters under callsMutex_ govern stopping:
 * Counted tracks queued and running work by kind for Busy, and Admission counts calls currently
 * let into the plug-in, which Stop waits on before calling the plug-in's shutdown. Memory handed
 * to the plug-in comes from malloc or strdup and is freed by release functions placed in the same
 * records.
 */
#include "session/plugin_session.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "encoding/json_support.h"
#include "rest/published_routes.h"
#include "rest/response_stream.h"
#include "session/host_value_json.h"

namespace Tesk::DevHost {
namespace {

// The handle passed to the plug-in in hostServices_.
constexpr uint32_t kPluginHandle = 1;

// Allocated with malloc so that the release functions can free it with std::free, as they do text
// made by strdup.
char* CopyText(std::string_view text) {
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) throw std::bad_alloc();
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

std::string TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

PluginReply StoppedReply() {
  PluginReply reply;
  reply.failed = true;
  reply.error = "The plug-in has stopped";
  reply.status = 503;
  return reply;
}

}  // namespace

// Decrements its kind's counter only if Count actually counted it. Held by shared pointer in
// queued tasks, so the count drops when the last copy of the task is destroyed, whether it ran or
// was cancelled.
class PluginSession::Counted {
 public:
  explicit Counted(PluginSession& session, size_t Activity::*kind)
      : session_(session), kind_(kind) {}
  ~Counted() {
    if (!counting_) return;
    std::lock_guard<std::mutex> guard(session_.callsMutex_);
    --(session_.activity_.*kind_);
  }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;

 private:
  friend class PluginSession;
  PluginSession& session_;
  size_t Activity::*kind_;
  bool counting_ = false;
};

// Admits a call only while the session is open. The last admission to end wakes Stop, which waits
// for the count to reach zero.
class PluginSession::Admission {
 public:
  explicit Admission(const PluginSession& session) : session_(session) {
    std::lock_guard<std::mutex> guard(session_.callsMutex_);
    admitted_ = session_.open_;
    if (admitted_) ++session_.admitted_;
  }
  ~Admission() {
    if (!admitted_) return;
    std::lock_guard<std::mutex> guard(session_.callsMutex_);
    if (--session_.admitted_ == 0) session_.callsLeft_.notify_all();
  }
  Admission(const Admission&) = delete;
  Admission& operator=(const Admission&) = delete;
  explicit operator bool() const { return admitted_; }

 private:
  const PluginSession& session_;
  bool admitted_ = false;
};

// Removes in reverse order of creation: each file before its folder, and each folder before the
// one holding it, since a folder can only be removed once empty.
LibraryCopies::~LibraryCopies() {
  for (auto made = made_.rbegin(); made != made_.rend(); ++made) std::remove(made->c_str());
}

// The first call makes a private folder under TMPDIR when that is an absolute path, else under
// /tmp, with mkdtemp filling in the XXXXXX.
std::string LibraryCopies::Copy(const std::string& libraryPath, std::string& error) {
  if (folder_.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/ktx-host-plugins-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      error = "Cannot make a folder for the library's copies: " + std::string(strerror(errno));
      return {};
    }
    folder_ = pattern;
    made_.push_back(folder_);
  }
  // One folder per copy, so that the copy keeps the library's file name.
  const std::string folder = folder_ + "/" + std::to_string(made_.size());
  if (mkdir(folder.c_str(), 0700) != 0) {
    error = "Cannot make " + folder + ": " + strerror(errno);
    return {};
  }
  made_.push_back(folder);
  const size_t slash = libraryPath.find_last_of('/');
  const std::string copy =
      folder + "/" + libraryPath.substr(slash == std::string::npos ? 0 : slash + 1);
  std::ifstream from(libraryPath, std::ios::binary);
  if (!from) {
    error = "Cannot read " + libraryPath + ": " + strerror(errno);
    return {};
  }
  {
    std::ofstream to(copy, std::ios::binary | std::ios::trunc);
    // Recorded before writing, so a partly written copy is still removed by the destructor.
    made_.push_back(copy);
    to << from.rdbuf();
    if (!to.flush()) {
      error = "Cannot write " + copy;
      return {};
    }
  }
  return copy;
}

PluginSession::PluginSession(PluginHostServices& services) : services_(services) {}

// Stop runs first so that no call is in the plug-in when the library is closed.
PluginSession::~PluginSession() {
  Stop();
  if (library_ != nullptr) dlclose(library_);
}

bool PluginSession::Start(const std::string& libraryPath, std::string& error) {
  return Open(libraryPath, error) && Begin(error);
}

bool PluginSession::Open(const std::string& libraryPath, std::string& error) {
  // Kept mapped after dlclose, until the process ends: the plug-in's
  // process-wide state (its page pool, its tracing registrations) is made to
  // outlive every plug-in object and is only released with the process.
  library_ = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library_ == nullptr) {
    error = TextOrEmpty(dlerror());
    return false;
  }
  // The export to look up depends on the library's path. A library without it is refused.
  const std::string exportName = LoadFunctionNameForLibrary(libraryPath);
  load_ = reinterpret_cast<PluginLoadFunction>(dlsym(library_, exportName.c_str()));
  if (load_ == nullptr) {
    error = "The library exports no " + exportName;
    return false;
  }
  return true;
}

bool PluginSession::Begin(std::string& error) {
  if (load_ == nullptr) {
    error = "No library was opened";
    return false;
  }
  // From finds this session through interface_, whose table is what the plug-in receives.
  interface_.session = this;
  interface_.table = {&ApiRequest, &HttpRequest, &SendEvent, &Subscribe, &Unsubscribe,
                      &Schedule,   &Yield,       &WaitStart, &WaitEnd,   &Log};
  hostServices_ = {&interface_.table, kPluginHandle};
  record_ = PluginLoadInfo{18, 0, 0, nullptr, nullptr, nullptr, nullptr};
  load_(&record_);
  if (record_.entryPoints == nullptr || record_.plugin == nullptr) {
    error = "The plug-in did not fill its load record";
    return false;
  }
  {
    // Copied: the plug-in's text goes with its object at Shutdown.
    std::lock_guard<std::mutex> guard(mutex_);
    shortName_ = TextOrEmpty(record_.shortName);
  }
  // loaded_ and open_ are set before Initialize, so calls it makes are admitted and a failed
  // Initialize still gets the plug-in's shutdown through Stop.
  loaded_ = true;
  {
    std::lock_guard<std::mutex> guard(callsMutex_);
    open_ = true;
  }
  running_ = true;
  // What Initialize schedules or subscribes to waits in the queues until it
  // has returned: nothing runs beside it.
  if (record_.entryPoints->initialize(record_.plugin, &hostServices_) == 0) {
    error = "The plug-in's Initialize answered false";
    Stop();
    return false;
  }
  requests_.Start();
  events_.Start();
  timers_.Start();
  return true;
}

// The exchange lets only the first call act. Closing open_ first makes Count and Admission refuse
// new work. Cancelling pending timers and deliveries destroys their tasks, which drops their
// counts.
void PluginSession::Stop() {
  if (stopped_.exchange(true)) return;
  {
    std::lock_guard<std::mutex> guard(callsMutex_);
    open_ = false;
  }
  running_ = false;
  timers_.Close();
  timers_.CancelPending();
  events_.Close();
  events_.CancelPending();
  // Requests already queued still run, to answer 503.
  requests_.Close();
  {
    // Shutdown begins only once no call is in the plug-in: one that the host
    // had begun but that had not yet reached the plug-in's own gate would
    // otherwise run into the object Shutdown destroys. Their requests to the
    // host are answered on their own threads meanwhile.
    std::unique_lock<std::mutex> lock(callsMutex_);
    callsLeft_.wait(lock, [this] { return admitted_ == 0; });
  }
  // The task runners are joined only after shutdown, so requests left in the queue still run then,
  // are refused admission, and answer 503.
  if (loaded_) record_.entryPoints->shutdown(record_.plugin);
  requests_.Join();
  events_.Join();
  timers_.Join();
  std::lock_guard<std::mutex> guard(mutex_);
  subscriptions_.clear();
}

std::string PluginSession::ShortName() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return shortName_;
}

bool PluginSession::Running() const { return running_; }

// The object is made before the lock is taken. If the session is closed it is returned unset and
// its destructor decrements nothing.
std::shared_ptr<PluginSession::Counted> PluginSession::Count(size_t Activity::*kind) {
  auto counted = std::make_shared<Counted>(*this, kind);
  std::lock_guard<std::mutex> guard(callsMutex_);
  if (!open_) return nullptr;
  ++(activity_.*kind);
  counted->counting_ = true;
  return counted;
}

PluginSession::Activity PluginSession::Busy() const {
  std::lock_guard<std::mutex> guard(callsMutex_);
  return activity_;
}

// done is called exactly once: with the plug-in's reply, or with a 503 StoppedReply when counting,
// posting or admission is refused. function is captured by reference and must outlive the queued
// task.
void PluginSession::Call(const FunctionTableRecord& function, PluginRequest request,
                         std::function<void(PluginReply)> done) {
  std::shared_ptr<Counted> counted = Count(&Activity::requests);
  if (counted != nullptr &&
      requests_.Post([this, &function, request = std::move(request), done, counted] {
        PluginReply reply;
        {
          const Admission call(*this);
          reply = call ? CallPlugin(function, request) : StoppedReply();
        }
        done(std::move(reply));
      })) {
    return;
  }
  done(StoppedReply());
}

PluginReply PluginSession::CallPlugin(const FunctionTableRecord& function,
                                      const PluginRequest& request) {
  // The record points into request's strings and into headers, so these must live until
  // requestCallback returns.
  std::vector<HostHeader> headers;
  headers.reserve(request.headers.size());
  for (const HttpField& field : request.headers) {
    headers.push_back({field.name.c_str(), field.value.c_str()});
  }
  const uint32_t method = MethodCode(request.method);
  IncomingRequestRecord record{};
  record.method = method;
  record.url = request.url.c_str();
  record.dispatchContext = function.function.dispatchContext;
  record.headers = headers.data();
  record.headerCount = static_cast<uint32_t>(headers.size());
  record.contentType = request.contentType.c_str();
  record.body = request.body ? request.body->data() : nullptr;
  record.bodyLength = request.body ? static_cast<uint32_t>(request.body->size()) : 0;
  record.requestId = nextRequestId_.fetch_add(1);
  record.customMethod = method == 8 ? request.method.c_str() : "";

  ResponseRecord response{};
  function.requestCallback(&response, &record);

  PluginReply reply;
  // An error text counts as a failure even when the failed flag is zero.
  reply.failed = response.failed != 0 || response.errorText != nullptr;
  reply.status = response.httpStatus;
  if (reply.failed) {
    reply.error = TextOrEmpty(response.errorText);
  } else if (response.streamRead != nullptr) {
    // The plug-in's own JSON text: only its strings can hold non-ASCII bytes.
    reply.valueJson = ValidUtf8(ReadStreamText(response));
  } else {
    reply.valueJson = HostValueToJson(response.result);
  }
  // Headers, stream text and the result are copied out before the plug-in's release functions run.
  for (uint32_t i = 0; response.headers != nullptr && i < response.headerCount; ++i) {
    reply.headers.push_back(
        {TextOrEmpty(response.headers[i].name), TextOrEmpty(response.headers[i].value)});
  }
  if (response.streamRelease != nullptr && response.stream != nullptr) {
    response.streamRelease(response.stream);
  }
  if (response.release != nullptr) response.release(&response);
  return reply;
}

// Returns the number of subscribers at queue time, or 0 when there are none, the session is
// stopping, or the post fails. The subscribers are looked up again when the event is delivered.
size_t PluginSession::Deliver(const std::string& name, std::string payloadJson) {
  size_t count = 0;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    count = subscriptions_.count(name);
  }
  if (count == 0) return 0;
  std::shared_ptr<Counted> counted = Count(&Activity::deliveries);
  if (counted == nullptr) return 0;
  const bool queued = events_.Post(
      [this, name, payload = std::move(payloadJson), counted] { DeliverNow(name, payload); });
  return queued ? count : 0;
}

void PluginSession::DeliverNow(const std::string& name, const std::string& payloadJson) {
  const Admission call(*this);
  if (!call) return;
  // A payload that is not valid JSON is dropped without telling anyone.
  rapidjson::Document document;
  std::string error;
  if (!ParseJson(payloadJson, document, error)) return;
  // Looked up now, not when queued: an unsubscription in between holds.
  std::vector<Subscription> targets;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto [first, last] = subscriptions_.equal_range(name);
    for (auto it = first; it != last; ++it) targets.push_back(it->second);
  }
  // The callbacks run outside mutex_, so a callback may subscribe or unsubscribe without deadlock.
  // Each subscriber gets its own fresh host value.
  for (const Subscription& subscription : targets) {
    const OwnedHostValue payload(document);
    HostEvent event{};
    event.name = name.c_str();
    event.payload = payload.Get();
    event.userData = subscription.userData;
    subscription.callback(&event);
  }
}

// Returns zeros once the session no longer admits calls or has stopped running.
MemoryStatistics PluginSession::ReadMemoryStatistics() const {
  MemoryStatistics statistics{};
  // The plug-in's counters are atomic: read from any thread while it runs,
  // counted as a call so that Shutdown waits for the reading.
  const Admission call(*this);
  if (call && running_) record_.entryPoints->getMemoryStatistics(record_.plugin, &statistics);
  return statistics;
}

// Equal names sit next to each other in subscriptions_, so comparing with the last name taken
// removes repeats: "a", "a", "b" gives "a" and "b".
std::vector<std::string> PluginSession::SubscribedEvents() const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<std::string> names;
  for (const auto& [name, subscription] : subscriptions_) {
    if (names.empty() || names.back() != name) names.push_back(name);
  }
  return names;
}

size_t PluginSession::PendingCallbacks() const { return timers_.Pending(); }

// Reads the core pointer the plug-in passes back as this session's Interface, whose session field
// Begin set.
PluginSession& PluginSession::From(CoreInterface* core) {
  return *reinterpret_cast<Interface*>(core)->session;
}

// release is set before anything can fail, so the plug-in can always call it. A JSON value becomes
// the result. A parse error becomes a 500 with that error's text. A service error keeps the
// service's status. An exception frees what was built and answers 500 with its text.
void KTX_HOST_CALL PluginSession::ApiRequest(CoreInterface* core, ResponseRecord* response,
                                             const ApiRequestRecord* request) {
  PluginSession& session = From(core);
  *response = ResponseRecord{};
  response->release = &ReleaseApiResponse;
  try {
    PluginHostServices::ApiArguments arguments;
    for (uint32_t i = 0; request->arguments != nullptr && i < request->argumentCount; ++i) {
      arguments.emplace_back(TextOrEmpty(request->arguments[i].name),
                             HostValueToJson(request->arguments[i].value));
    }
    const PluginHostServices::ApiAnswer answer =
        session.services_.AnswerApiRequest(request->method, TextOrEmpty(request->url), arguments);
    response->httpStatus = answer.status;
    if (answer.valueJson) {
      rapidjson::Document document;
      std::string error;
      if (ParseJson(*answer.valueJson, document, error)) {
        response->result = JsonToHostValue(document);
        return;
      }
      response->errorText = CopyText(error);
      response->httpStatus = 500;
    } else {
      response->errorText = CopyText(answer.error);
    }
    response->failed = 1;
  } catch (const std::exception& failure) {
    FreeHostValue(response->result);
    std::free(response->errorText);
    response->errorText = strdup(failure.what());
    response->failed = 1;
    response->httpStatus = 500;
  }
}

// errorText is nulled after freeing, so freeing it again in a later release does nothing.
void KTX_HOST_CALL PluginSession::ReleaseApiResponse(ResponseRecord* response) {
  FreeHostValue(response->result);
  std::free(response->errorText);
  response->errorText = nullptr;
}

// A method code with no name goes out as GET. The time-out is passed on as given. An exception
// leaves the default Failed result, with its text as the body.
void KTX_HOST_CALL PluginSession::HttpRequest(CoreInterface* core, HttpResponseRecord* response,
                                              const HttpRequestRecord* request) {
  PluginSession& session = From(core);
  *response = HttpResponseRecord{};
  response->release = &ReleaseHttpResponse;
  IncomingResponse answer;
  try {
    OutgoingRequest outgoing;
    const char* method = MethodName(request->method);
    outgoing.method = method[0] != '\0' ? method : "GET";
    outgoing.url = TextOrEmpty(request->url);
    for (uint32_t i = 0; request->headers != nullptr && i < request->headerCount; ++i) {
      outgoing.headers.push_back(
          {TextOrEmpty(request->headers[i].name), TextOrEmpty(request->headers[i].value)});
    }
    if (request->body != nullptr) outgoing.body.assign(request->body, request->bodyLength);
    outgoing.timeoutSeconds = request->timeout;
    answer = session.services_.SendHttpRequest(outgoing);
  } catch (const std::exception& failure) {
    answer = IncomingResponse{};
    answer.body = failure.what();
  }
  response->resultCode = static_cast<uint32_t>(answer.result);
  response->httpStatus = answer.status;
  if (!answer.headers.empty()) {
    // When calloc fails, no headers are given and the count stays 0.
    auto* pairs = static_cast<HostHeader*>(std::calloc(answer.headers.size(), sizeof(HostHeader)));
    for (size_t i = 0; pairs != nullptr && i < answer.headers.size(); ++i) {
      pairs[i].name = strdup(answer.headers[i].name.c_str());
      pairs[i].value = strdup(answer.headers[i].value.c_str());
    }
    response->headers = pairs;
    response->headerCount = pairs != nullptr ? static_cast<uint32_t>(answer.headers.size()) : 0;
  }
  // One extra byte for a terminating NUL, so the body can also be read as C text. When malloc
  // fails the body is null and its length stays 0.
  response->body = static_cast<char*>(std::malloc(answer.body.size() + 1));
  if (response->body != nullptr) {
    std::memcpy(response->body, answer.body.data(), answer.body.size());
    response->body[answer.body.size()] = '\0';
    response->bodyLength = static_cast<int32_t>(answer.body.size());
  }
}

// Everything is zeroed after freeing, so a second call frees nothing.
void KTX_HOST_CALL PluginSession::ReleaseHttpResponse(HttpResponseRecord* response) {
  for (uint32_t i = 0; response->headers != nullptr && i < response->headerCount; ++i) {
    std::free(const_cast<char*>(response->headers[i].name));
    std::free(const_cast<char*>(response->headers[i].value));
  }
  std::free(response->headers);
  std::free(response->body);
  response->headers = nullptr;
  response->headerCount = 0;
  response->body = nullptr;
  response->bodyLength = 0;
}

void KTX_HOST_CALL PluginSession::SendEvent(CoreInterface* core, const HostEvent* event) {
  // An event without a name is dropped. Its payload goes out as JSON text.
  if (event == nullptr || event->name == nullptr) return;
  From(core).services_.PublishEvent(event->name, HostValueToJson(event->payload));
}

void KTX_HOST_CALL PluginSession::Subscribe(CoreInterface* core, const char* name,
                                            uint32_t pluginHandle, HostEventCallback callback,
                                            void* userData, uint32_t flag) {
  if (name == nullptr || callback == nullptr) return;
  PluginSession& session = From(core);
  std::lock_guard<std::mutex> guard(session.mutex_);
  // One subscription per name and plug-in: subscribing again replaces it.
  const auto [first, last] = session.subscriptions_.equal_range(std::string_view(name));
  for (auto it = first; it != last; ++it) {
    if (it->second.pluginHandle == pluginHandle) {
      it->second = {pluginHandle, callback, userData, flag};
      return;
    }
  }
  session.subscriptions_.emplace(name, Subscription{pluginHandle, callback, userData, flag});
}

void KTX_HOST_CALL PluginSession::Unsubscribe(CoreInterface* core, const char* name,
                                              uint32_t pluginHandle) {
  if (name == nullptr) return;
  PluginSession& session = From(core);
  std::lock_guard<std::mutex> guard(session.mutex_);
  const auto [first, last] = session.subscriptions_.equal_range(std::string_view(name));
  for (auto it = first; it != last;) {
    // erase returns the following element, which keeps the loop valid while removing.
    it = it->second.pluginHandle == pluginHandle ? session.subscriptions_.erase(it) : std::next(it);
  }
}

// The name and the last argument are ignored. The delay is in seconds, for example 0.25 is due 250
// ms from now. The clamp at 1e9 seconds is about 31.7 years.
void KTX_HOST_CALL PluginSession::Schedule(CoreInterface* core, const char*, TimerCallback callback,
                                           void* context, double delay, uint32_t) {
  if (callback == nullptr) return;
  PluginSession& session = From(core);
  // Negative and NaN delays are due now; longer than ~30 years is clamped.
  const bool now = !(delay > 0);
  const auto due =
      TaskRunner::Clock::now() + std::chrono::duration_cast<TaskRunner::Clock::duration>(
                                     std::chrono::duration<double>(now ? 0 : std::min(delay, 1e9)));
  std::shared_ptr<Counted> counted;
  // A callback due now is counted at once, so Busy shows it before it runs. A delayed one is
  // counted only when it comes due, and is skipped if the session has closed by then.
  if (now) {
    counted = session.Count(&Activity::callbacks);
    if (counted == nullptr) return;  // the session stops
  }
  session.timers_.PostAt(due, [&session, callback, context, counted] {
    const std::shared_ptr<Counted> running =
        counted != nullptr ? counted : session.Count(&Activity::callbacks);
    const Admission call(session);
    // A callback runs only when it is counted and admitted, so Stop waits for it to finish before
    // the plug-in shuts down.
    if (running != nullptr && call) callback(context);
  });
}

// These three entries do nothing in this host.
void KTX_HOST_CALL PluginSession::Yield(CoreInterface*) {}
void KTX_HOST_CALL PluginSession::WaitStart(CoreInterface*, const char*, uint32_t) {}
void KTX_HOST_CALL PluginSession::WaitEnd(CoreInterface*) {}

void KTX_HOST_CALL PluginSession::Log(CoreInterface* core, int32_t level, const char* message) {
  // A null message is logged as empty text.
  From(core).services_.PrintLog(level, message != nullptr ? message : "");
}

}  // namespace Tesk::DevHost
