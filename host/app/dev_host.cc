/*
 * Start brings up the mock offers service, the held resources, the first plug-in session, the
 * local API server and the run file in that order, and Stop takes them down roughly in reverse.
 * Resource changes, mock fulfilments and the plug-in's own events all pass through DispatchEvent
 * to the event hub and the newest session. Sessions are kept in sessions_ under sessionsMutex_ and
 * only the last one serves; under --watch a thread polls the library file and Reload appends a new
 * session.
 */
#include "app/dev_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "encoding/json_support.h"
#include "rest/published_routes.h"
#include "server/event_names.h"
#include "session/openapi_document.h"

namespace Tesk::DevHost {
namespace {

constexpr const char* kLevelNames[] = {"  OKAY", "  WARN", " ERROR", "ALWAYS"};
// AnswerApiRequest takes the rest of the path after this prefix as the telemetry event's name.
constexpr std::string_view kTelemetryPrefix = "/telemetry/v1/events/";

}  // namespace

namespace {

// The running program's folder, ending in "/".
std::string ProgramFolder() {
  char self[4096];
  // readlink does not terminate the text, so only `length` bytes are taken; on failure the path
  // falls back to "./", which the resize below keeps whole.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path = length > 0 ? std::string(self, static_cast<size_t>(length)) : "./";
  // Cuts just after the last slash; a path with no slash would become empty.
  path.resize(path.find_last_of('/') + 1);
  return path;
}

// The version that ktx_add_plugin wrote into the library's packaging note
// ({"type":"ktx-plugin","name":...,"version":"1.2.3"}); "" when it has none.
std::string LibraryVersion(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole library; a file that cannot be opened gives no bytes and so "".
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t note = bytes.find(R"({"type":"ktx-plugin",)");
  if (note == std::string::npos) return {};
  constexpr std::string_view kVersion = R"("version":")";
  // The version counts only when it lies inside the note, before its first closing brace; the note
  // shown above yields 1.2.3.
  const size_t end = bytes.find('}', note);
  const size_t at = bytes.find(kVersion, note);
  if (at == std::string::npos || at > end) return {};
  const size_t first = at + kVersion.size();
  const size_t last = bytes.find('"', first);
  return last == std::string::npos || last > end ? std::string()
                                                 : bytes.substr(first, last - first);
}

// `built` when it exists, else `installed`.
std::string BuiltOrInstalled(std::string built, std::string installed) {
  // Only existence is checked, not whether the file can be read.
  return access(built.c_str(), F_OK) == 0 ? built : installed;
}

}  // namespace

std::string DefaultPluginPath() {
  constexpr const char* kPlugin = "ktx-be-tav-personalized-offers.so";
  return BuiltOrInstalled(ProgramFolder() + kPlugin, ProgramFolder() + "../lib/" + kPlugin);
}

std::string DefaultWebFolder() {
  return BuiltOrInstalled(ProgramFolder() + "web", ProgramFolder() + "../share/ktx-host/web");
}

std::string DefaultDocsFolder() {
  return BuiltOrInstalled(ProgramFolder() + "../share/ktx-host/swagger-ui",
                          "/var/cache/ktx/swagger-ui/node_modules/swagger-ui-dist");
}

DevHost::DevHost(HostOptions options)
    : options_(std::move(options)),
      guard_(options_.token.empty() ? MakeRandomToken() : options_.token),
      resources_([this](const ResourceEvent& event) {
        // Each resource event goes out twice with one payload: under the name tied to its uri,
        // then under the general resource event name.
        const std::string payload = event.PayloadJson();
        DispatchEvent(EventNameForResource(event.uri), payload);
        DispatchEvent(kResourceEventName, payload);
      }) {}

DevHost::~DevHost() { Stop(); }

PluginSession& DevHost::Current() const {
  std::lock_guard<std::mutex> guard(sessionsMutex_);
  // Precondition: a session exists, which LoadFirst ensures by adding one before starting it. The
  // reference survives later pushes, since the vector moves only the pointers.
  return *sessions_.back();
}

bool DevHost::FileStamp::operator==(const FileStamp& other) const {
  // Device and inode catch a file replaced by a new one, size and nanosecond mtime one rewritten
  // in place; two missing files compare equal, since a failed stat leaves every field at its
  // default.
  return exists == other.exists && device == other.device && inode == other.inode &&
         size == other.size && modified.tv_sec == other.modified.tv_sec &&
         modified.tv_nsec == other.modified.tv_nsec;
}

DevHost::FileStamp DevHost::Stamp(const std::string& path) {
  FileStamp stamp;
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return stamp;
  stamp.exists = true;
  stamp.device = status.st_dev;
  stamp.inode = status.st_ino;
  stamp.size = status.st_size;
  stamp.modified = status.st_mtim;
  return stamp;
}

bool DevHost::LoadFirst(std::string& error) {
  // Added before Start so that Current works even when starting fails.
  sessions_.push_back(std::make_unique<PluginSession>(static_cast<PluginHostServices&>(*this)));
  std::string path = pluginPath_;
  if (options_.watch) {
    // Stamped before copying: a write that lands during the copy looks like a new change to Watch
    // and is loaded again.
    loadedStamp_ = Stamp(pluginPath_);
    // The session runs from a copy so a build can overwrite the watched file meanwhile; an empty
    // path means the copy failed with `error` set.
    path = copies_.Copy(pluginPath_, error);
    if (path.empty()) return false;
  }
  return sessions_.back()->Start(path, error);
}

void DevHost::Watch() {
  constexpr auto kPoll = std::chrono::milliseconds(200);
  // Held while sleeping; Stop sets watchStop_ under it and notifies, which ends a wait early.
  std::unique_lock<std::mutex> lock(watchMutex_);
  FileStamp seen = loadedStamp_;
  while (!watchStop_) {
    watchWake_.wait_for(lock, kPoll);
    if (watchStop_) break;
    FileStamp now = Stamp(pluginPath_);
    if (!now.exists || now == seen) continue;
    // A build writes the file in steps: it has settled once it stayed the
    // same for three polls in a row.
    int same = 0;
    // Three further polls, at least 600 ms, must see the same stamp; any difference starts the
    // count over.
    while (!watchStop_ && same < 3) {
      watchWake_.wait_for(lock, kPoll);
      const FileStamp later = Stamp(pluginPath_);
      same = later == now ? same + 1 : 0;
      now = later;
    }
    // A file that vanished while settling is not marked as seen, so it is tried again when it
    // comes back.
    if (watchStop_ || !now.exists) continue;
    // Tried once per version of the file: a failure waits for the next change.
    seen = now;
    // Unlocked so Stop can set watchStop_ while the reload runs; the loop checks it after
    // relocking.
    lock.unlock();
    Reload();
    lock.lock();
  }
}

void DevHost::ReportReloadFailure(const std::string& error) {
  Print("ktx-host: loading " + pluginPath_ + " again failed: " + error +
        " (the host goes on; the next change of the file is tried)");
  hub_.Publish(kPluginReloadFailedEventName,
               "{\"path\":" + JsonQuote(pluginPath_) + ",\"error\":" + JsonQuote(error) + "}");
}

void DevHost::Reload() {
  std::string error;
  const std::string copy = copies_.Copy(pluginPath_, error);
  auto next = std::make_unique<PluginSession>(static_cast<PluginHostServices&>(*this));
  // Nothing is stopped yet: a copy that fails or a library that does not open leaves the current
  // session serving.
  if (copy.empty() || !next->Open(copy, error)) return ReportReloadFailure(error);
  // The old session stops before the new one begins, so two plug-ins never run at once; if Begin
  // then fails, the failed session still becomes the current one.
  Current().Stop();
  const bool started = next->Begin(error);
  // Taken before the move; the session itself does not move when its pointer goes into sessions_.
  PluginSession& now = *next;
  {
    std::lock_guard<std::mutex> guard(sessionsMutex_);
    // Pushed under the mutex that DispatchEvent and Current hold, so they see either the old or
    // the new session.
    sessions_.push_back(std::move(next));
  }
  // A plug-in that failed to start has no functions: its routes are gone too.
  api_->SetPlugin(now, MakeOpenApiDocument(now.Functions(), now.ShortName()));
  if (!started) return ReportReloadFailure(error);
  size_t functions = 0;
  if (const FunctionTable* table = now.Functions()) functions = table->functionCount;
  // Read from the loaded copy, not the watched file, which may already have changed again.
  const std::string version = LibraryVersion(copy);
  Print("ktx-host: loaded " + now.ShortName() + (version.empty() ? "" : " " + version) +
        " again from " + pluginPath_ + " (" + std::to_string(functions) + " functions)");
  hub_.Publish(kPluginReloadedEventName, "{\"path\":" + JsonQuote(pluginPath_) +
                                             ",\"plugin\":" + JsonQuote(now.ShortName()) +
                                             ",\"version\":" + JsonQuote(version) +
                                             ",\"functions\":" + std::to_string(functions) + "}");
}

void DevHost::Print(const std::string& line) {
  // Serialised so lines from the server, session and watcher threads do not interleave; flushed
  // per line so output shows at once.
  std::lock_guard<std::mutex> guard(printMutex_);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

bool DevHost::HoldStartingResources(std::string& error) {
  std::vector<std::pair<std::string, std::string>> held;
  // The demo's resources go first and those from the options after them, parsed and put in that
  // order.
  if (options_.demo) {
    held.emplace_back("/tav-login/v1/session",
                      R"({"state":"SUCCEEDED","summonerId":2814749767106561,)"
                      R"("accountId":2814749767106562,"idToken":"demo-id-token",)"
                      R"("gasToken":{"demo":true}})");
    held.emplace_back("/teskclient/region-locale",
                      R"({"locale":"en_US","region":"NA","webLanguage":"en","webRegion":"na"})");
    // Start runs the mock server before this, so the demo config points the plug-in at its bound
    // port; without a mock the port is 0.
    const std::string port = mockServer_ ? std::to_string(mockServer_->Port()) : "0";
    held.emplace_back("/tav-platform-config/v1/namespaces/PersonalizedOffers",
                      R"({"HubEnabled":true,"ThemedBackground":true,"Protocol":"http://",)"
                      R"("BaseServiceURL":"127.0.0.1","Port":)" +
                          port + R"(,"ServicePath":"personalized-offers/"})");
  }
  held.insert(held.end(), options_.resources.begin(), options_.resources.end());
  for (const auto& [uri, json] : held) {
    rapidjson::Document value;
    // The first bad resource ends the start with its uri in front of the message; resources put
    // before it stay.
    if (!ParseJson(json, value, error) || !resources_.Put(uri, value, error)) {
      error = "Resource " + uri + ": " + error;
      return false;
    }
  }
  return true;
}

bool DevHost::Start(std::string& error) {
  pluginPath_ = options_.pluginPath.empty() ? DefaultPluginPath() : options_.pluginPath;
  runFilePath_ = options_.runFile.empty() ? DefaultRunFilePath() : options_.runFile;
  // The mock starts first because the held demo config needs its port.
  if (options_.mock) {
    MockOffersOptions mockOptions;
    mockOptions.wallet = options_.mockWallet;
    mockOptions.tokenLifetime = std::chrono::seconds(options_.mockTokenLifetimeSeconds);
    // Fulfilment notifications come back as the host's LCDS messages.
    mock_ = std::make_unique<MockOffersService>(
        mockOptions, [this](const std::string& typeName, std::string body) {
          // The body is inserted as raw JSON; each message is dispatched under its type's event
          // name and then the general LCDS name.
          const std::string payload = R"({"clientId":"ktx-host","subtopic":"",)"
                                      R"("typeName":)" +
                                      JsonQuote(typeName) + ",\"body\":" + body + "}";
          DispatchEvent(EventNameForLcdsType(typeName), payload);
          DispatchEvent(kLcdsEventName, payload);
        });
    HttpServerOptions serverOptions;
    serverOptions.port = options_.mockPort;
    mockServer_ = std::make_unique<HttpServer>(serverOptions, *mock_);
    if (!mockServer_->Start(error)) {
      error = "Mock offers service: " + error;
      return false;
    }
  }
  // Resources are held before the plug-in loads, so it can read them while it starts.
  if (!HoldStartingResources(error)) return false;
  if (!LoadFirst(error)) {
    error = pluginPath_ + ": " + error;
    return false;
  }

  // The local API is built on this first session; Reload later hands it each new one through
  // SetPlugin.
  PluginSession& session = Current();
  const std::string title = session.ShortName();
  api_ = std::make_unique<LocalApi>(LocalApiParts{
      guard_, resources_, session, hub_, telemetry_,
      [this](const std::string& name, const std::string& payload) {
        return DispatchEvent(name, payload);
      },
      mock_ ? std::function<LocalResponse(const LocalRequest&)>(
                  [this](const LocalRequest& request) { return mock_->ScriptAnswers(request); })
            : nullptr,
      MakeOpenApiDocument(session.Functions(), title),
      options_.docsDir.empty() ? DefaultDocsFolder() : options_.docsDir,
      options_.webDir.empty() ? DefaultWebFolder() : options_.webDir});
  HttpServerOptions serverOptions;
  serverOptions.port = options_.port;
  serverOptions.bodyLimit = options_.bodyLimit;
  serverOptions.readTimeout = std::chrono::seconds(options_.readTimeoutSeconds);
  serverOptions.events = &hub_;
  serverOptions.log = [this](const std::string& line) { Print("  HOST| " + line); };
  server_ = std::make_unique<HttpServer>(serverOptions, *api_);
  if (!server_->Start(error)) return false;

  // Written only once the local server has started, so the port is the bound one; mockPort is 0
  // without the mock.
  const std::string runFile =
      "{\"pid\":" + std::to_string(getpid()) + ",\"port\":" + std::to_string(server_->Port()) +
      ",\"token\":" + JsonQuote(guard_.Token()) +
      ",\"url\":" + JsonQuote("http://127.0.0.1:" + std::to_string(server_->Port()) + "/") +
      ",\"mockPort\":" + std::to_string(mockServer_ ? mockServer_->Port() : 0) +
      ",\"plugin\":" + JsonQuote(pluginPath_) + "}\n";
  if (!runFile_.Write(runFilePath_, runFile, error)) return false;
  // The watcher starts last, since Reload uses api_ and the current session.
  if (options_.watch) watcher_ = std::thread([this] { Watch(); });
  return true;
}

std::string DevHost::Banner() const {
  // Precondition: Start succeeded, since server_ supplies the port.
  const std::string base = "http://127.0.0.1:" + std::to_string(server_->Port());
  // A function worth calling: the offers list when published, else the first
  // GET without placeholders, else the host's own status.
  std::string tryPath = "/host/v1/status";
  const FunctionTable* table = Current().Functions();
  const auto* record =
      table != nullptr ? static_cast<const FunctionTableRecord*>(table->functions) : nullptr;
  bool found = false;
  // Walks the linked records, bounded by functionCount. The first GET with a non-empty template
  // and no placeholder is taken, and each later one ending in "/offers" replaces it: /a,
  // /x/offers, /y/offers give /y/offers.
  for (uint32_t i = 0; record != nullptr && i < table->functionCount; ++i) {
    const std::string urlTemplate = record->urlTemplate != nullptr ? record->urlTemplate : "";
    if (record->method == 2 && urlTemplate.find('{') == std::string::npos && !urlTemplate.empty() &&
        (!found || urlTemplate.ends_with("/offers"))) {
      tryPath = urlTemplate;
      found = true;
    }
    record = reinterpret_cast<const FunctionTableRecord*>(record->function.next);
  }
  std::string text = "ktx-host: " + Current().ShortName() + " loaded from " + pluginPath_ +
                     (options_.watch ? " (watched: a change loads it again)" : "") + "\n";
  text += "  Demo page:    " + base + "/?token=" + guard_.Token() + "\n";
  text += "  Local API:    " + base + "/\n";
  text += "  Swagger UI:   " + base + "/docs?token=" + guard_.Token() + "\n";
  text += "  Events:       " + base +
          "/events (Server-Sent Events), ws://127.0.0.1:" + std::to_string(server_->Port()) +
          "/ws (WebSocket)\n";
  if (mockServer_) {
    text += "  Mock service: http://127.0.0.1:" + std::to_string(mockServer_->Port()) +
            "/personalized-offers/\n";
  }
  text += "  Run file:     " + runFilePath_ +
          (runFile_.ReplacedStale() ? " (replaced the file of a run that had ended)" : "") + "\n";
  text += "  Try:          curl -s -H 'Authorization: Bearer " + guard_.Token() + "' " + base +
          tryPath + "\n";
  return text;
}

void DevHost::Stop() {
  // Repeat calls, such as the destructor's after an explicit Stop, do nothing.
  if (stopped_) return;
  stopped_ = true;
  // The watcher ends first so no reload can start while the rest shuts down.
  if (watcher_.joinable()) {
    {
      std::lock_guard<std::mutex> guard(watchMutex_);
      watchStop_ = true;
    }
    watchWake_.notify_all();
    watcher_.join();
  }
  // No new requests; the plug-in's transfers in progress end at once.
  if (server_) server_->Stop();
  http_.Abort();
  // Only the current session is stopped here; each replaced one was stopped during its reload.
  if (!sessions_.empty()) Current().Stop();
  if (mockServer_) mockServer_->Stop();
  runFile_.Remove();
}

size_t DevHost::DispatchEvent(const std::string& name, const std::string& payloadJson) {
  // Local clients get the event even when no session exists yet.
  hub_.Publish(name, payloadJson);
  // Before the first session exists (the mock's start) nothing is delivered.
  std::lock_guard<std::mutex> guard(sessionsMutex_);
  // The mutex is held through Deliver, so a reload cannot switch sessions in the middle of a
  // delivery.
  return sessions_.empty() ? 0 : sessions_.back()->Deliver(name, payloadJson);
}

PluginHostServices::ApiAnswer DevHost::AnswerApiRequest(uint32_t method, const std::string& url,
                                                        const ApiArguments& arguments) {
  ApiAnswer answer;
  // The query is dropped, both for the telemetry prefix and for the resource lookup.
  const std::string path = url.substr(0, url.find('?'));
  if (method == 6 && path.starts_with(kTelemetryPrefix)) {
    // A single unnamed argument is the whole parameter text; otherwise the named ones are joined
    // into an object with their values inserted as they are, so (a, 1) and (b, "x") give
    // {"a":1,"b":"x"} and no arguments give {}.
    std::string parameters =
        arguments.size() == 1 && arguments[0].first.empty() ? arguments[0].second : "{";
    if (parameters == "{") {
      for (const auto& [name, value] : arguments) {
        if (parameters.size() > 1) parameters += ',';
        parameters += JsonQuote(name) + ":" + value;
      }
      parameters += "}";
    }
    // A path of /telemetry/v1/events/click records the event click.
    const std::string event = path.substr(kTelemetryPrefix.size());
    telemetry_.Record(event, parameters);
    if (options_.logLevel == 0) Print(" TELEM| " + event + " " + parameters);
    answer.valueJson = "null";
    return answer;
  }
  // Any other method than GET is answered 405; a GET is looked up among the held resources and
  // answered 404 when absent.
  if (method != 2) {
    answer.status = 405;
    answer.error = "The host answers GET for resources and POST for telemetry, not " +
                   std::string(MethodName(method)) + " " + url;
    return answer;
  }
  if (auto held = resources_.Get(path)) {
    answer.valueJson = std::move(*held);
    return answer;
  }
  answer.status = 404;
  answer.error = "No such resource: " + path;
  return answer;
}

IncomingResponse DevHost::SendHttpRequest(const OutgoingRequest& request) {
  // The steady clock keeps wall-clock changes out of the logged milliseconds.
  const auto start = std::chrono::steady_clock::now();
  IncomingResponse response = http_.Send(request);
  if (options_.logLevel == 0) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    Print("  HTTP| " + request.method + " " + request.url + " -> " +
          (response.result == HttpResultCode::Success ? std::to_string(response.status)
                                                      : "failed: " + response.body) +
          " (" + std::to_string(elapsed.count()) + " ms)");
  }
  return response;
}

void DevHost::PublishEvent(const std::string& name, std::string payloadJson) {
  // The count of subscriptions reached is not passed back.
  DispatchEvent(name, payloadJson);
}

void DevHost::PrintLog(int32_t level, const char* text) {
  // Levels below the configured one are dropped: with log level 1, level 0 lines never print.
  if (level < options_.logLevel) return;
  const char* levelName = level >= 0 && level <= 3 ? kLevelNames[level] : "   ???";
  Print(std::string(levelName) + "| " + text);
}

}  // namespace Tesk::DevHost
