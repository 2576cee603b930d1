/*
 * Stands in for the platform's host in tests: it loads a plug-in library, gives the plug-in a
 * table of host callbacks, and drives it by calling published functions, routing requests,
 * delivering events and running scheduled callbacks on a manual clock. Every callback is a static
 * function that finds its TestHost through From and records what the plug-in asked. API and HTTP
 * requests are answered from stored resources, from test handlers, or after a hold. Each call into
 * the plug-in is counted between BeginCall and EndCall, and a callback that blocks in the host
 * also counts as waiting through WaitOnHost, so Shutdown can wait for exactly the calls still
 * running inside the plug-in. The order of use is Load (or LoadWith), then Initialize, then any
 * driving, then Shutdown, which the destructor also runs.
 */
#include "testing/test_host.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "host-abi/load_function_name.h"
#include "plugin/event_names.h"
#include "plugin/plugin_manager_types.h"
#include "rest/published_routes.h"
#include "rest/response_stream.h"

namespace Tesk::Testing {
namespace {

// Allocated with malloc, because the release functions below free with std::free.
char* CopyText(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

std::string TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

HostHeader* CopyHeaders(const TextPairs& headers) {
  // One spare zeroed entry beyond the count, so an empty header list still gets an array.
  auto* copy = static_cast<HostHeader*>(std::calloc(headers.size() + 1, sizeof(HostHeader)));
  for (size_t i = 0; i < headers.size(); ++i) {
    copy[i].name = CopyText(headers[i].first);
    copy[i].value = CopyText(headers[i].second);
  }
  return copy;
}

void FreeHeaders(HostHeader* headers, uint32_t count) {
  if (headers == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) {
    std::free(const_cast<char*>(headers[i].name));
    std::free(const_cast<char*>(headers[i].value));
  }
  std::free(headers);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // The four-iterator form of std::equal answers false when the lengths differ. The unsigned char
  // cast keeps tolower defined for bytes above 127.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::string JsonQuoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      quoted += "\\u00";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 15];
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

constexpr char kNotRunning[] = "The plug-in is not running";
constexpr char kHostStopping[] = "The host is shutting down";

// Fills both the HTTP side (JSON body, status, Content-Type) and the function reply, so a test
// that reads either one sees the same failure.
RouteResponse ErrorResponse(uint32_t status, std::string_view message) {
  RouteResponse response;
  response.status = status;
  response.body = "{\"message\":" + JsonQuoted(message) + "}";
  response.headers.emplace_back("Content-Type", "application/json");
  response.reply.failed = true;
  response.reply.error = message;
  response.reply.status = status;
  return response;
}

TestValue ResourceEventValue(const std::string& uri, const char* type, const TestValue& data) {
  return TestValue::Structure(
      {{"uri", TestValue::String(uri)}, {"eventType", TestValue::String(type)}, {"data", data}});
}

}  // namespace

// Case-insensitive, and the first match wins. An absent header and an empty one both give an empty
// string.
std::string RouteResponse::Header(std::string_view name) const {
  for (const auto& [field, value] : headers) {
    if (EqualsIgnoringCase(field, name)) return value;
  }
  return {};
}

// library_ is created even when loading fails, and Start reads the reason from it.
TestHost::TestHost(const std::string& libraryPath, bool keepLibraryMapped)
    : libraryPath_(libraryPath),
      library_(std::make_unique<LoadedLibrary>(libraryPath, keepLibraryMapped)) {
  SetUpInterface();
}

// Without a library, Load and Start fail, so the plug-in has to come through LoadWith.
TestHost::TestHost(NoLibrary) { SetUpInterface(); }

void TestHost::SetUpInterface() {
  // From casts the table's address back to the Interface. The table must therefore stay where the
  // Interface begins, and host must point here before the plug-in receives the table.
  interface_.host = this;
  CoreInterface& table = interface_.table;
  table.apiRequest = &TestHost::OnApiRequest;
  table.httpRequest = &TestHost::OnHttpRequest;
  table.sendEvent = &TestHost::OnSendEvent;
  table.subscribe = &TestHost::OnSubscribe;
  table.unsubscribe = &TestHost::OnUnsubscribe;
  table.schedule = &TestHost::OnSchedule;
  table.yield = &TestHost::OnYield;
  table.waitStart = &TestHost::OnWaitStart;
  table.waitEnd = &TestHost::OnWaitEnd;
  table.log = &TestHost::OnLog;
}

// Walks the published records as a list through each function's next pointer, bounded by the
// table's count, and compares names exactly. Answers null when no table was published.
const FunctionTableRecord* TestHost::FindPublishedFunction(std::string_view name) const {
  const FunctionTable* table = loadRecord_.functionTable;
  if (table == nullptr) return nullptr;
  const auto* record = static_cast<const FunctionTableRecord*>(table->functions);
  for (uint32_t i = 0; record != nullptr && i < table->functionCount; ++i) {
    const char* recordName = record->function.name;
    if (recordName != nullptr && name == recordName) return record;
    record = reinterpret_cast<const FunctionTableRecord*>(record->function.next);
  }
  return nullptr;
}

bool TestHost::BeginCall() {
  std::lock_guard<std::mutex> guard(mutex_);
  // Refused when no plug-in is loaded, and also while stopping unless ShutdownWhileCallsRun is
  // admitting calls during the plug-in's shutdown.
  if (loadRecord_.plugin == nullptr || (stopping_ && !admitWhileStopping_)) return false;
  ++callsInFlight_;
  return true;
}

void TestHost::EndCall() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    --callsInFlight_;
  }
  // Notified after the unlock; Shutdown and ForgetPlugin wait on this for the count to fall.
  callsEnded_.notify_all();
}

namespace {

// One call into the plug-in, begun when the host lets it.
class CallInFlight {
 public:
  CallInFlight(bool begun, std::function<void()> end) : begun_(begun), end_(std::move(end)) {}
  // Only a begun call is ended, so a refused call never lowers a count it did not raise.
  ~CallInFlight() {
    if (begun_) end_();
  }
  CallInFlight(const CallInFlight&) = delete;
  CallInFlight& operator=(const CallInFlight&) = delete;
  [[nodiscard]] bool Begun() const { return begun_; }

 private:
  bool begun_;
  std::function<void()> end_;
};

}  // namespace

FunctionReply TestHost::CallFunction(std::string_view functionName, const FunctionRequest& sent) {
  FunctionReply reply;
  const CallInFlight call(BeginCall(), [this] { EndCall(); });
  // A refused call never reaches the plug-in and answers 503.
  if (!call.Begun()) {
    reply.failed = true;
    reply.error = kNotRunning;
    reply.status = 503;
    return reply;
  }
  return CallPublished(functionName, sent);
}

// Calls a published function's request callback without counting the call itself, so callers must
// already have begun one, as CallFunction and Request do. The request's URL, headers and body
// point into `sent`, which outlives the callback. The reply is copied out before the response's
// stream and record are released.
FunctionReply TestHost::CallPublished(std::string_view functionName, const FunctionRequest& sent) {
  FunctionReply reply;
  const FunctionTableRecord* record = FindPublishedFunction(functionName);
  if (record == nullptr || record->requestCallback == nullptr) {
    reply.failed = true;
    reply.error = "No published function " + std::string(functionName);
    reply.status = 404;
    return reply;
  }
  std::vector<HostHeader> headers;
  for (const auto& [name, value] : sent.headers) headers.push_back({name.c_str(), value.c_str()});
  std::vector<HostArgument> arguments;
  for (const auto& [name, value] : sent.arguments) {
    // An empty name is passed as null. The value is converted here and released after the
    // callback.
    arguments.push_back({name.empty() ? nullptr : name.c_str(), value.ToHostValue()});
  }
  IncomingRequestRecord request{};
  request.method = sent.method;
  request.url = sent.url.c_str();
  request.arguments = arguments.data();
  request.argumentCount = static_cast<uint32_t>(arguments.size());
  request.dispatchContext = record->function.dispatchContext;
  request.headers = headers.data();
  request.headerCount = static_cast<uint32_t>(headers.size());
  request.contentType = sent.contentType.c_str();
  request.body = sent.body ? sent.body->data() : nullptr;
  request.bodyLength = sent.body ? static_cast<uint32_t>(sent.body->size()) : 0;
  request.requestId = sent.requestId;
  request.customMethod = sent.customMethod.c_str();
  // Zeroed, so any field the plug-in leaves unset reads as null or zero below.
  ResponseRecord response{};
  record->requestCallback(&response, &request);
  for (HostArgument& argument : arguments) Testing::ReleaseHostValue(argument.value);

  reply.failed = response.failed != 0;
  if (response.errorText != nullptr) reply.error = response.errorText;
  reply.value = HostValueText(response.result);
  // A body stream takes precedence over the result. A failed call without a stream leaves the JSON
  // empty.
  if (response.streamRead != nullptr) {
    reply.json = ReadStreamText(response);
  } else if (!reply.failed) {
    reply.json = HostValueJson(response.result);
  }
  reply.status = response.httpStatus;
  reply.responseFormatFlag = response.responseFormatFlag;
  reply.responseFormat = response.responseFormat;
  if (response.text != nullptr) reply.text = response.text;
  for (uint32_t i = 0; response.headers != nullptr && i < response.headerCount; ++i) {
    reply.headers.emplace_back(response.headers[i].name, response.headers[i].value);
  }
  // Records whether the plug-in installed a release function; the release is still called below
  // only when it is set.
  reply.releaseSet = response.release != nullptr;
  // The stream is released separately from the record, and only when both its release function and
  // its object are present.
  if (response.streamRelease != nullptr && response.stream != nullptr) {
    response.streamRelease(response.stream);
  }
  if (response.release != nullptr) response.release(&response);
  return reply;
}

// The path, with the query cut off, selects a published function by method. A path known only
// under other methods answers 405 with an Allow header, and an unknown path answers 404. The
// function's reply is then turned into an HTTP status, a JSON body and headers.
RouteResponse TestHost::Request(const RouteRequest& sent) {
  // Held across the whole request: the routes are read from the plug-in's table.
  const CallInFlight call(BeginCall(), [this] { EndCall(); });
  if (!call.Begun()) return ErrorResponse(503, kNotRunning);
  const std::string path = sent.url.substr(0, sent.url.find('?'));
  const RouteLookup lookup = FunctionRoutes(loadRecord_.functionTable).Find(sent.method, path);
  if (lookup.function == nullptr && !lookup.allowedMethods.empty()) {
    std::string allowed;
    for (const std::string& name : lookup.allowedMethods) {
      allowed += (allowed.empty() ? "" : ", ") + name;
    }
    RouteResponse refusal = ErrorResponse(405, "Method not allowed; use " + allowed);
    refusal.headers.emplace_back("Allow", allowed);
    return refusal;
  }
  if (lookup.function == nullptr || lookup.function->function.name == nullptr) {
    return ErrorResponse(404, "No route for " + sent.method + " " + path);
  }
  FunctionRequest request;
  request.method = MethodCode(sent.method);
  // Only for method code 8 is the request method's text passed on as the custom method.
  request.customMethod = request.method == 8 ? sent.method : "";
  request.url = sent.url;
  // Header names as a host hands them over: in lower case.
  for (const auto& [name, value] : sent.headers) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    request.headers.emplace_back(std::move(lower), value);
  }
  request.contentType = sent.contentType;
  request.body = sent.body;
  // Each routed request gets the next id from the host's counter.
  request.requestId = nextRequestId_++;

  RouteResponse response;
  response.reply = CallPublished(lookup.function->function.name, request);
  const FunctionReply& reply = response.reply;
  uint32_t status = reply.status;
  // A missing status follows the outcome, and one out of range becomes 500. Status 0 gives 400 on
  // failure and 200 otherwise; 42 or 600 gives 500.
  if (status == 0) status = reply.failed ? 400 : 200;
  if (status < 100 || status > 599) status = 500;
  response.status = status;
  // A failure's body is its message as JSON, and an empty success body becomes the JSON null.
  response.body = reply.failed ? "{\"message\":" + JsonQuoted(reply.error) + "}"
                               : (reply.json.empty() ? "null" : reply.json);
  bool typed = false;
  for (const auto& [name, value] : reply.headers) {
    typed = typed || EqualsIgnoringCase(name, "content-type");
    response.headers.emplace_back(name, value);
  }
  // The default JSON type is added only when the plug-in named no Content-Type, in any letter
  // case.
  if (!typed) response.headers.emplace_back("Content-Type", "application/json");
  return response;
}

TestHost::~TestHost() {
  // Shutdown runs only while a plug-in is loaded, so a host that never loaded one, or has already
  // shut it down, does nothing here.
  if (loadRecord_.plugin != nullptr) Shutdown();
}

bool TestHost::Load(uint32_t major, uint32_t minor, uint32_t patch) {
  if (library_ == nullptr) return false;
  // A missing symbol gives a null load function, which LoadWith answers with false.
  auto load = reinterpret_cast<PluginLoadFunction>(
      library_->Symbol(LoadFunctionNameForLibrary(libraryPath_).c_str()));
  return LoadWith(load, major, minor, patch);
}

// Runs the load steps in order and stops at the first one that fails, whose reason stays in
// startError_. Answers true only when every step passed.
bool TestHost::Start() {
  startError_.clear();
  if (library_ == nullptr || !library_->IsLoaded()) {
    startError_ = library_ != nullptr ? "The library did not load: " + library_->Error()
                                      : "The host has no library";
  } else if (library_->Symbol(LoadFunctionNameForLibrary(libraryPath_).c_str()) == nullptr) {
    startError_ = "The library exports no " + LoadFunctionNameForLibrary(libraryPath_);
  } else if (!Load()) {
    startError_ = "The plug-in did not fill its load record";
  } else if (!Initialize()) {
    startError_ = "The plug-in's Initialize answered false";
  }
  return startError_.empty();
}

bool TestHost::LoadWith(PluginLoadFunction load, uint32_t major, uint32_t minor, uint32_t patch) {
  if (load == nullptr) return false;
  // The record is reset so nothing from an earlier load survives. A load counts as done only when
  // the plug-in filled in both its entry points and its object.
  loadRecord_ = PluginLoadInfo{};
  loadRecord_.apiMajor = major;
  loadRecord_.apiMinor = minor;
  loadRecord_.apiPatch = patch;
  load(&loadRecord_);
  return loadRecord_.entryPoints != nullptr && loadRecord_.plugin != nullptr;
}

bool TestHost::Initialize(uint32_t pluginHandle) {
  services_.core = &interface_.table;
  services_.pluginHandle = pluginHandle;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Set before the plug-in's initialize runs, so IsRunning is already true if the plug-in calls
    // back or resources change during it. The flag stays set even when initialize answers false.
    initialized_ = true;
  }
  return loadRecord_.entryPoints->initialize(loadRecord_.plugin, &services_) != 0;
}

size_t TestHost::CallsInFlight() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return callsInFlight_;
}

bool TestHost::IsRunning() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return initialized_ && loadRecord_.plugin != nullptr && !stopping_;
}

// As the platform's host: Shutdown may run while calls wait on the host, and
// the plug-in waits for those. Only a call that is not yet inside the plug-in
// must not meet Shutdown: every call begun runs on until it ends or waits on
// the host, and none begins from then on.
void TestHost::Shutdown() {
  void* plugin = nullptr;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (loadRecord_.plugin == nullptr || stopping_) return;
    stopping_ = true;
    for (auto& [match, hold] : httpHolds_) hold->Fail();
    for (auto& [match, hold] : apiHolds_) hold->Fail();
    // The wait ends once every counted call is blocked in a host callback (callsInFlight_ <=
    // callsWaitingOnHost_), so no call is running inside the plug-in outside the host. Failing the
    // holds first lets held requests return instead of keeping the count up.
    callsEnded_.wait(lock, [&] { return callsInFlight_ <= callsWaitingOnHost_; });
    plugin = loadRecord_.plugin;
  }
  // The plug-in's shutdown runs without the mutex, because its calls back into the host lock it.
  loadRecord_.entryPoints->shutdown(plugin);
  ForgetPlugin();
}

// Unlike Shutdown, this neither waits for running calls nor refuses new ones while the plug-in
// shuts down. Holds fail only after the plug-in's shutdown returns, so held requests stay held
// throughout it.
void TestHost::ShutdownWhileCallsRun() {
  void* plugin = nullptr;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (loadRecord_.plugin == nullptr || stopping_) return;
    stopping_ = true;
    admitWhileStopping_ = true;
    plugin = loadRecord_.plugin;
  }
  loadRecord_.entryPoints->shutdown(plugin);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    admitWhileStopping_ = false;
    for (auto& [match, hold] : httpHolds_) hold->Fail();
    for (auto& [match, hold] : apiHolds_) hold->Fail();
  }
  ForgetPlugin();
}

// Waits for every counted call to end, including the waiting ones, then drops the plug-in and
// everything registered for it.
void TestHost::ForgetPlugin() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The calls the plug-in waited for leave the host's side too.
  callsEnded_.wait(lock, [&] { return callsInFlight_ == 0; });
  // Nothing may reach the plug-in object after Shutdown: its table is gone
  // with it, and so are the callbacks it left.
  loadRecord_.plugin = nullptr;
  loadRecord_.functionTable = nullptr;
  initialized_ = false;
  stopping_ = false;
  scheduled_.clear();
  subscriptions_.clear();
  httpHolds_.clear();
  apiHolds_.clear();
}

// Holds are tried in the order they were added: the first one not yet released whose match accepts
// the call takes it.
std::shared_ptr<HeldRequests> TestHost::HoldHttpRequests(
    std::function<bool(const HttpCall&)> match) {
  auto hold = std::make_shared<HeldRequests>();
  std::lock_guard<std::mutex> guard(mutex_);
  // A hold made while stopping fails from the start, so any request it matches fails at once.
  if (stopping_) hold->Fail();
  httpHolds_.emplace_back(std::move(match), hold);
  return hold;
}

std::shared_ptr<HeldRequests> TestHost::HoldApiRequests(std::function<bool(const ApiCall&)> match) {
  auto hold = std::make_shared<HeldRequests>();
  std::lock_guard<std::mutex> guard(mutex_);
  if (stopping_) hold->Fail();
  apiHolds_.emplace_back(std::move(match), hold);
  return hold;
}

template <class Call>
std::shared_ptr<HeldRequests> TestHost::HoldFor(const Call& call) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Picks the HTTP list or the API list at compile time from the call type.
  auto& holds = [&]() -> auto& {
    if constexpr (std::is_same_v<Call, HttpCall>) {
      return httpHolds_;
    } else {
      return apiHolds_;
    }
  }
  ();
  // A failed hold fails the requests it takes from then on; a released one
  // takes none.
  for (auto& [match, hold] : holds) {
    if (!hold->Released() && match(call)) return hold;
  }
  return nullptr;
}

MemoryStatistics TestHost::ReadMemoryStatistics() {
  MemoryStatistics statistics{};
  // Prefilled with a byte pattern, so any field the plug-in leaves unwritten keeps that pattern
  // instead of reading as zero.
  std::memset(&statistics, 0xCD, sizeof statistics);
  loadRecord_.entryPoints->getMemoryStatistics(loadRecord_.plugin, &statistics);
  return statistics;
}

// Replaced under the mutex; a request already being answered keeps the copy of the handler it
// took.
void TestHost::SetApiHandler(std::function<ApiAnswer(const ApiCall&)> handler) {
  std::lock_guard<std::mutex> guard(mutex_);
  apiHandler_ = std::move(handler);
}

void TestHost::SetHttpHandler(std::function<HttpAnswer(const HttpCall&)> handler) {
  std::lock_guard<std::mutex> guard(mutex_);
  httpHandler_ = std::move(handler);
}

std::vector<Subscription> TestHost::Subscriptions() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return subscriptions_;
}

bool TestHost::IsSubscribed(const std::string& eventName) const {
  std::lock_guard<std::mutex> guard(mutex_);
  for (const Subscription& s : subscriptions_) {
    if (s.name == eventName) return true;
  }
  return false;
}

// Counts as one call into the plug-in and answers 0 when the host refuses it. The targets are
// copied under the mutex and called without it, so a callback may subscribe or unsubscribe. The
// payload is converted anew for each target and released after that target's callback. Answers the
// number of subscriptions called.
size_t TestHost::DeliverEvent(const std::string& eventName, const TestValue& payload) {
  const CallInFlight call(BeginCall(), [this] { EndCall(); });
  if (!call.Begun()) return 0;
  std::vector<Subscription> targets;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const Subscription& s : subscriptions_) {
      if (s.name == eventName) targets.push_back(s);
    }
  }
  for (const Subscription& s : targets) {
    HostEvent event{};
    event.name = s.name.c_str();
    event.payload = payload.ToHostValue();
    event.userData = s.userData;
    s.callback(&event);
    Testing::ReleaseHostValue(event.payload);
  }
  return targets.size();
}

size_t TestHost::DeliverLcdsMessage(const std::string& typeName, const TestValue& body,
                                    const std::string& clientId, const std::string& subtopic) {
  const TestValue message = TestValue::Structure({{"clientId", TestValue::String(clientId)},
                                                  {"subtopic", TestValue::String(subtopic)},
                                                  {"typeName", TestValue::String(typeName)},
                                                  {"body", body}});
  // The message goes out twice, under the type's own event name and under the general one, and the
  // two counts are added.
  return DeliverEvent(EventNameForLcdsType(typeName), message) +
         DeliverEvent(kLcdsEventName, message);
}

// A change and its event are one step: changes made on several threads reach
// the plug-in in the order the host made them.
void TestHost::SetResource(const std::string& uri, const TestValue& value) {
  const std::lock_guard<std::mutex> order(resourceChanges_);
  bool existed = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // insert_or_assign reports a new key as added, which picks Create over Update.
    auto [held, added] = resources_.insert_or_assign(uri, value);
    existed = !added;
  }
  DeliverResourceEvent(uri, existed ? "Update" : "Create", value);
}

bool TestHost::DeleteResource(const std::string& uri) {
  const std::lock_guard<std::mutex> order(resourceChanges_);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Nothing was stored, so no event goes out and the answer is false.
    if (resources_.erase(uri) == 0) return false;
  }
  DeliverResourceEvent(uri, "Delete", TestValue());
  return true;
}

std::optional<TestValue> TestHost::Resource(const std::string& uri) const {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto held = resources_.find(uri);
  if (held == resources_.end()) return std::nullopt;
  return held->second;
}

void TestHost::DeliverResourceEvent(const std::string& uri, const char* eventType,
                                    const TestValue& data) {
  // When the plug-in is not running, the change is kept but no event goes out.
  if (!IsRunning()) return;
  const TestValue payload = ResourceEventValue(uri, eventType, data);
  DeliverEvent(EventNameForResource(uri), payload);
  // Two deliveries: one under the resource's own event name and one under the general JSON API
  // name.
  DeliverEvent(kJsonApiEventName, payload);
}

size_t TestHost::PendingScheduledCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return scheduled_.size();
}

std::vector<ScheduledCall> TestHost::PendingScheduled() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return scheduled_;
}

// Runs callbacks whether due or not, in the order they were scheduled, each as its own counted
// call. Stops at `limit`, at an empty queue or at a refused call. A callback runs without the
// mutex, and anything it schedules joins the queue and may run in the same loop.
size_t TestHost::RunScheduledCallbacks(size_t limit) {
  size_t ran = 0;
  while (ran < limit) {
    const CallInFlight call(BeginCall(), [this] { EndCall(); });
    if (!call.Begun()) break;
    ScheduledCall next;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (scheduled_.empty()) break;
      next = scheduled_.front();
      scheduled_.erase(scheduled_.begin());
    }
    next.callback(next.context);
    ++ran;
  }
  return ran;
}

double TestHost::ClockSeconds() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return clock_;
}

size_t TestHost::AdvanceClock(double seconds) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Zero, negative or NaN seconds leave the clock as it is, but callbacks already due still run.
    if (seconds > 0) clock_ += seconds;
  }
  size_t ran = 0;
  for (;;) {
    const CallInFlight call(BeginCall(), [this] { EndCall(); });
    if (!call.Begun()) break;
    ScheduledCall next;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      // The earliest due; the first scheduled among equals.
      auto due = scheduled_.end();
      // For example, at clock 5 with entries due at 3, 1 and 1, the loop runs the first 1, then
      // the second 1, then the 3; an entry due at 6 stays queued.
      for (auto it = scheduled_.begin(); it != scheduled_.end(); ++it) {
        if (it->dueSeconds <= clock_ &&
            (due == scheduled_.end() || it->dueSeconds < due->dueSeconds)) {
          due = it;
        }
      }
      if (due == scheduled_.end()) break;
      next = *due;
      scheduled_.erase(due);
    }
    // A callback that schedules with no delay makes a new entry due at once, and it runs in this
    // same loop.
    next.callback(next.context);
    ++ran;
  }
  return ran;
}

// Each recording is returned as a copy made under the mutex.
std::vector<CoreCall> TestHost::Calls() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return calls_;
}

std::vector<ApiCall> TestHost::ApiCalls() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return apiCalls_;
}

std::vector<HttpCall> TestHost::HttpCalls() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return httpCalls_;
}

std::vector<SentEvent> TestHost::SentEvents() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return sentEvents_;
}

std::vector<SentEvent> TestHost::SentEvents(std::string_view name) const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<SentEvent> named;
  for (const SentEvent& event : sentEvents_) {
    if (event.name == name) named.push_back(event);
  }
  return named;
}

std::vector<HostLogLine> TestHost::LogLines() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return logLines_;
}

size_t TestHost::CountCalls(CoreFunction function) const {
  std::lock_guard<std::mutex> guard(mutex_);
  size_t count = 0;
  for (const CoreCall& call : calls_) count += call.function == function ? 1 : 0;
  return count;
}

// Only the recordings are cleared; subscriptions, scheduled callbacks, resources and handlers
// stay.
void TestHost::ClearRecordings() {
  std::lock_guard<std::mutex> guard(mutex_);
  calls_.clear();
  apiCalls_.clear();
  httpCalls_.clear();
  sentEvents_.clear();
  logLines_.clear();
}

TestHost& TestHost::From(CoreInterface* core) { return *reinterpret_cast<Interface*>(core)->host; }

TestHost::WaitOnHost::WaitOnHost(TestHost& host) : host_(host) {
  std::lock_guard<std::mutex> guard(host_.mutex_);
  // Counts a call blocked in a host callback, which lets Shutdown's wait end while that call stays
  // blocked.
  ++host_.callsWaitingOnHost_;
}

TestHost::WaitOnHost::~WaitOnHost() {
  {
    std::lock_guard<std::mutex> guard(host_.mutex_);
    --host_.callsWaitingOnHost_;
  }
  // Notifies after the unlock so a waiting Shutdown rechecks its condition.
  host_.callsEnded_.notify_all();
}

void TestHost::Record(CoreFunction function, std::string subject) {
  std::lock_guard<std::mutex> guard(mutex_);
  calls_.push_back({function, std::move(subject)});
}

void KTX_HOST_CALL TestHost::OnApiRequest(CoreInterface* core, ResponseRecord* response,
                                          const ApiRequestRecord* request) {
  TestHost& host = From(core);
  ApiCall call;
  call.method = request->method;
  call.url = TextOrEmpty(request->url);
  call.pluginHandle = request->pluginHandle;
  for (uint32_t i = 0; i < request->argumentCount; ++i) {
    const HostArgument& argument = request->arguments[i];
    // An argument without a name is recorded as "#" followed by its position, for example "#2".
    call.arguments.emplace_back(argument.name != nullptr ? argument.name : "#" + std::to_string(i),
                                HostValueText(argument.value));
  }
  host.Record(CoreFunction::ApiRequest, call.url);
  std::function<ApiAnswer(const ApiCall&)> handler;
  std::optional<ApiAnswer> held;
  {
    std::lock_guard<std::mutex> guard(host.mutex_);
    host.apiCalls_.push_back(call);
    handler = host.apiHandler_;
    // Only for method code 2 does a stored resource at the exact URL answer, and it does so ahead
    // of the handler.
    const auto resource = call.method == 2 ? host.resources_.find(call.url) : host.resources_.end();
    if (resource != host.resources_.end()) held = ApiAnswer::Value(resource->second);
  }
  // Counted as waiting before the hold, so Shutdown can go on while this request is held and then
  // fail it with 503.
  const WaitOnHost waiting(host);
  ApiAnswer answer;
  const std::shared_ptr<HeldRequests> hold = host.HoldFor(call);
  if (hold != nullptr && hold->Hold() == HeldRequests::Outcome::Failed) {
    answer = ApiAnswer::Failure(kHostStopping, 503);
  } else {
    // The answer comes from the stored resource first, then the handler, and otherwise a failure.
    answer = held ? *held : handler ? handler(call) : ApiAnswer::Failure("No such resource");
  }
  response->httpStatus = answer.httpStatus;
  if (answer.error) {
    // Allocated with malloc and freed by ReleaseApiResponse, which the last line installs.
    response->errorText = CopyText(*answer.error);
    response->failed = 1;
  } else {
    response->result = answer.value.ToHostValue();
  }
  response->release = &TestHost::ReleaseApiResponse;
}

void KTX_HOST_CALL TestHost::ReleaseApiResponse(ResponseRecord* response) {
  Testing::ReleaseHostValue(response->result);
  // Each pointer is reset after freeing, so the record keeps no freed address.
  std::free(response->errorText);
  response->errorText = nullptr;
  FreeHeaders(response->headers, response->headerCount);
  response->headers = nullptr;
  response->headerCount = 0;
}

void KTX_HOST_CALL TestHost::OnHttpRequest(CoreInterface* core, HttpResponseRecord* response,
                                           const HttpRequestRecord* request) {
  TestHost& host = From(core);
  HttpCall call;
  call.method = request->method;
  call.url = TextOrEmpty(request->url);
  for (uint32_t i = 0; i < request->headerCount; ++i) {
    call.headers.emplace_back(TextOrEmpty(request->headers[i].name),
                              TextOrEmpty(request->headers[i].value));
  }
  // The body is copied by its length, so it may contain null bytes.
  if (request->body != nullptr) call.body.assign(request->body, request->bodyLength);
  call.timeout = request->timeout;
  call.flag = request->flag;
  host.Record(CoreFunction::HttpRequest, call.url);
  std::function<HttpAnswer(const HttpCall&)> handler;
  {
    std::lock_guard<std::mutex> guard(host.mutex_);
    host.httpCalls_.push_back(call);
    handler = host.httpHandler_;
  }
  const WaitOnHost waiting(host);
  HttpAnswer answer;
  const std::shared_ptr<HeldRequests> hold = host.HoldFor(call);
  // A failed hold and a missing handler both answer result code 1 with status 0.
  if (hold != nullptr && hold->Hold() == HeldRequests::Outcome::Failed) {
    answer.resultCode = 1;
    answer.httpStatus = 0;
  } else if (handler) {
    answer = handler(call);
  } else {
    answer.resultCode = 1;
    answer.httpStatus = 0;
  }
  response->resultCode = answer.resultCode;
  response->httpStatus = answer.httpStatus;
  response->headers = CopyHeaders(answer.headers);
  response->headerCount = static_cast<uint32_t>(answer.headers.size());
  // One byte more for a terminating null, which bodyLength leaves out.
  response->body = static_cast<char*>(std::malloc(answer.body.size() + 1));
  std::memcpy(response->body, answer.body.data(), answer.body.size());
  response->body[answer.body.size()] = '\0';
  response->bodyLength = static_cast<int32_t>(answer.body.size());
  response->release = &TestHost::ReleaseHttpResponse;
}

void KTX_HOST_CALL TestHost::ReleaseHttpResponse(HttpResponseRecord* response) {
  FreeHeaders(response->headers, response->headerCount);
  response->headers = nullptr;
  response->headerCount = 0;
  std::free(response->body);
  response->body = nullptr;
  response->bodyLength = 0;
}

void KTX_HOST_CALL TestHost::OnSendEvent(CoreInterface* core, const HostEvent* event) {
  TestHost& host = From(core);
  const std::string name = TextOrEmpty(event->name);
  host.Record(CoreFunction::SendEvent, name);
  std::lock_guard<std::mutex> guard(host.mutex_);
  host.sentEvents_.push_back({name, HostValueText(event->payload), event->flags});
}

void KTX_HOST_CALL TestHost::OnSubscribe(CoreInterface* core, const char* name, uint32_t handle,
                                         HostEventCallback callback, void* userData,
                                         uint32_t flag) {
  TestHost& host = From(core);
  host.Record(CoreFunction::Subscribe, TextOrEmpty(name));
  std::lock_guard<std::mutex> guard(host.mutex_);
  // Duplicates are kept, so a name subscribed twice is delivered twice.
  host.subscriptions_.push_back({TextOrEmpty(name), handle, callback, userData, flag});
}

void KTX_HOST_CALL TestHost::OnUnsubscribe(CoreInterface* core, const char* name, uint32_t handle) {
  TestHost& host = From(core);
  const std::string eventName = TextOrEmpty(name);
  host.Record(CoreFunction::Unsubscribe, eventName);
  std::lock_guard<std::mutex> guard(host.mutex_);
  // Removes every subscription with this name and handle, duplicates included.
  std::erase_if(host.subscriptions_, [&](const Subscription& s) {
    return s.name == eventName && s.pluginHandle == handle;
  });
}

void KTX_HOST_CALL TestHost::OnSchedule(CoreInterface* core, const char* label,
                                        TimerCallback callback, void* context, double delay,
                                        uint32_t flag) {
  TestHost& host = From(core);
  host.Record(CoreFunction::Schedule, TextOrEmpty(label));
  std::lock_guard<std::mutex> guard(host.mutex_);
  // Negative and NaN delays are due at once.
  const double wait = delay > 0 ? delay : 0;
  // Due at the current clock plus the wait, while the delay is recorded as given; at clock 10, a
  // delay of 2.5 is due at 12.5.
  host.scheduled_.push_back(
      {TextOrEmpty(label), callback, context, delay, flag, host.clock_ + wait});
}

// Yield, wait start and wait end are only recorded.
void KTX_HOST_CALL TestHost::OnYield(CoreInterface* core) {
  From(core).Record(CoreFunction::Yield, {});
}

void KTX_HOST_CALL TestHost::OnWaitStart(CoreInterface* core, const char* label, uint32_t) {
  From(core).Record(CoreFunction::WaitStart, TextOrEmpty(label));
}

void KTX_HOST_CALL TestHost::OnWaitEnd(CoreInterface* core) {
  From(core).Record(CoreFunction::WaitEnd, {});
}

void KTX_HOST_CALL TestHost::OnLog(CoreInterface* core, int32_t level, const char* message) {
  TestHost& host = From(core);
  const std::string text = TextOrEmpty(message);
  host.Record(CoreFunction::Log, text);
  std::lock_guard<std::mutex> guard(host.mutex_);
  // Each line is recorded twice: once as a call with its text, and once as a log line with its
  // level.
  host.logLines_.push_back({level, text});
}

}  // namespace Tesk::Testing
