/*
 * Answers requests to the host's local HTTP API. Admit decides from the path whether a request
 * needs the token. Handle serves the host's fixed endpoints and passes every other path to the
 * plug-in function that the current routes match. The plug-in, its routes and its OpenAPI text sit
 * together in an immutable PluginView held by shared_ptr. SetPlugin replaces it under viewMutex_,
 * and each reader takes its own copy through View(), so a request keeps the view it started with.
 * Host endpoints answer through the Responder before Handle returns, while plug-in calls answer
 * from the plug-in's reply callback.
 */
#include "app/local_api.h"

#include <algorithm>
#include <cctype>

#include "encoding/json_support.h"
#include "server/event_hub.h"
#include "server/event_names.h"
#include "server/regular_file.h"

namespace Tesk::DevHost {
namespace {

// Both the bare path and any path under it followed by '/' go to Resources, which receives the
// remainder as the URI.
constexpr std::string_view kResourcesPath = "/host/v1/resources";

struct DocsAsset {
  const char* name;
  const char* contentType;
};
// Only these names are served from docsFolder, each with its own content type. Any other file in
// that folder cannot be reached through /docs/.
constexpr DocsAsset kDocsAssets[] = {
    {"swagger-ui.css", "text/css"},
    {"swagger-ui-bundle.js", "application/javascript"},
    {"swagger-ui-standalone-preset.js", "application/javascript"},
    {"favicon-32x32.png", "image/png"},
    {"favicon-16x16.png", "image/png"},
};

// Matches "/docs/<name>" exactly, so "/docs/swagger-ui.css" gives the text/css entry. Both "/docs"
// and "/docs/" give nullptr, which Docs treats as a request for the page.
const DocsAsset* FindDocsAsset(std::string_view path) {
  if (!path.starts_with("/docs/")) return nullptr;
  path.remove_prefix(6);
  for (const DocsAsset& asset : kDocsAssets) {
    if (path == asset.name) return &asset;
  }
  return nullptr;
}

// The same list appears in the message and in the Allow header of the 405 answer.
LocalResponse MethodNotAllowed(std::string allowed) {
  LocalResponse refusal = LocalResponse::Error(405, "Method not allowed; use " + allowed);
  refusal.headers.push_back({"Allow", std::move(allowed)});
  return refusal;
}

std::string Lowercase(std::string text) {
  // Each char is cast to unsigned char before std::tolower, because passing it a negative char is
  // undefined.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The plug-in's answer as an HTTP answer.
LocalResponse FromReply(PluginReply reply) {
  LocalResponse response;
  unsigned status = reply.status;
  // A status of 0 means the plug-in chose none, so the code picks 400 for a failure and 200
  // otherwise. Codes outside 100 to 599, such as 42 or 700, become 500.
  if (status == 0) status = reply.failed ? 400 : 200;
  if (status < 100 || status > 599) status = 500;
  response.status = status;
  // An empty value on success is sent as the JSON literal null, so the body is always JSON.
  response.body = reply.failed ? ErrorJson(reply.error)
                               : (reply.valueJson.empty() ? "null" : std::move(reply.valueJson));
  // Content-Type from the plug-in replaces the response's content type. Content-Length,
  // Transfer-Encoding and Connection are not passed on, which leaves the response's framing to the
  // HTTP layer. Other headers are kept in order.
  for (HttpField& field : reply.headers) {
    if (EqualsIgnoringCase(field.name, "content-type")) {
      response.contentType = std::move(field.value);
    } else if (!EqualsIgnoringCase(field.name, "content-length") &&
               !EqualsIgnoringCase(field.name, "transfer-encoding") &&
               !EqualsIgnoringCase(field.name, "connection")) {
      response.headers.push_back(std::move(field));
    }
  }
  return response;
}

}  // namespace

// view_ reads parts_ after parts_ has been moved in. This relies on parts_ being declared before
// view_, because members are initialized in declaration order.
LocalApi::LocalApi(LocalApiParts parts)
    : parts_(std::move(parts)),
      view_(std::make_shared<const PluginView>(PluginView{
          parts_.plugin, FunctionRoutes(parts_.plugin.Functions()), parts_.openApiJson})),
      page_(parts_.webFolder) {}

void LocalApi::SetPlugin(PluginSession& plugin, std::string openApiJson) {
  // The new view is built outside the lock, so only the pointer swap holds viewMutex_. The old
  // view is released when its last holder drops it.
  auto view = std::make_shared<const PluginView>(
      PluginView{plugin, FunctionRoutes(plugin.Functions()), std::move(openApiJson)});
  std::lock_guard<std::mutex> guard(viewMutex_);
  view_ = std::move(view);
}

std::shared_ptr<const LocalApi::PluginView> LocalApi::View() const {
  std::lock_guard<std::mutex> guard(viewMutex_);
  return view_;
}

bool LocalApi::IsDocsAsset(std::string_view path) const { return FindDocsAsset(path) != nullptr; }

Admission LocalApi::Admit(const LocalRequest& head) {
  // Swagger UI's and the demo page's own files are public; everything else
  // needs the token.
  const std::string_view path = head.Path();
  // A request for a public file is never marked authenticated, even if it carries a valid token.
  const bool needsToken = !IsDocsAsset(path) && !PageFiles::IsAssetPath(path);
  Admission admission;
  admission.refusal = parts_.guard.Check(head, needsToken);
  admission.authenticated = needsToken && !admission.refusal;
  return admission;
}

void LocalApi::Handle(LocalRequest request, Responder respond) {
  // Credentials are stripped before any branch runs, so every handler below, including the plug-in
  // call, sees the request without them.
  parts_.guard.StripCredentials(request);
  const std::string path(request.Path());
  const std::string& method = request.method;
  // HEAD is treated like GET here, and each read endpoint builds the same response for both.
  const bool read = method == "GET" || method == "HEAD";
  if (path == "/" || path == "/openapi.json" || path == "/host/v1/status" ||
      path == "/host/v1/telemetry") {
    if (!read) return respond(MethodNotAllowed("GET"));
    // WantsHtml picks the demo page for a browser, while other clients get the JSON index.
    if (path == "/") return respond(WantsHtml(request) ? page_.Page() : Index());
    if (path == "/openapi.json") return respond(LocalResponse::Json(200, View()->openApiJson));
    if (path == "/host/v1/status") return respond(Status());
    return respond(LocalResponse::Json(200, parts_.telemetry.Json()));
  }
  if (path == "/docs" || path.starts_with("/docs/")) {
    if (!read) return respond(MethodNotAllowed("GET"));
    return respond(Docs(path));
  }
  if (path.starts_with("/web/")) {
    if (!read) return respond(MethodNotAllowed("GET"));
    return respond(page_.Asset(path));
  }
  // A path such as "/host/v1/resourcesX" does not match here and goes on to the plug-in routes.
  // "/host/v1/resources/a%2Fb" passes "/a%2Fb" on to Resources.
  if (path == kResourcesPath || path.starts_with(std::string(kResourcesPath) + "/")) {
    return respond(Resources(request, std::string_view(path).substr(kResourcesPath.size())));
  }
  if (path == "/host/v1/mock/script") {
    // An empty mockScript means no mock service is running, so the endpoint answers 404.
    if (!parts_.mockScript) {
      return respond(LocalResponse::Error(404, "No mock service runs (--no-mock)"));
    }
    return respond(parts_.mockScript(request));
  }
  if (path == "/host/v1/lcds") {
    if (method != "POST") return respond(MethodNotAllowed("POST"));
    return respond(InjectLcds(request));
  }
  // One view is used for both the route lookup and the call, so the function record and the
  // session come from the same plug-in even if SetPlugin runs in between.
  const std::shared_ptr<const PluginView> view = View();
  const RouteLookup lookup = view->routes.Find(method, path);
  if (lookup.function != nullptr) {
    return CallPlugin(view->session, std::move(request), *lookup.function, respond);
  }
  // The path matched but the method did not. The methods that do match are listed, for example
  // "GET, POST".
  if (!lookup.allowedMethods.empty()) {
    std::string allowed;
    for (const std::string& name : lookup.allowedMethods) {
      allowed += (allowed.empty() ? "" : ", ") + name;
    }
    return respond(MethodNotAllowed(allowed));
  }
  respond(LocalResponse::Error(404, "No route for " + method + " " + path));
}

void LocalApi::CallPlugin(PluginSession& plugin, LocalRequest request,
                          const FunctionTableRecord& function, Responder respond) {
  PluginRequest call;
  call.method = request.method;
  // The whole target, including any query string, is passed as the URL.
  call.url = request.target;
  const std::string* contentType = request.Header("content-type");
  // A body without a content type is taken for JSON, the plug-in's usual form.
  call.contentType = contentType != nullptr ? *contentType : "application/json";
  for (HttpField& field : request.headers) {
    // Names in lower case, as the plug-in compares them with its parameters.
    call.headers.push_back({Lowercase(std::move(field.name)), std::move(field.value)});
  }
  // An empty body leaves call.body as PluginRequest initializes it.
  if (!request.body.empty()) call.body = std::move(request.body);
  // respond is moved into the callback, so the HTTP answer goes out whenever the plug-in replies.
  // That may happen after Handle has returned.
  plugin.Call(function, std::move(call), [respond = std::move(respond)](PluginReply reply) {
    respond(FromReply(std::move(reply)));
  });
}

LocalResponse LocalApi::Index() const {
  const std::shared_ptr<const PluginView> view = View();
  std::string functions = "[";
  const FunctionTable* table = view->session.Functions();
  const auto* record =
      table != nullptr ? static_cast<const FunctionTableRecord*>(table->functions) : nullptr;
  // The table is a chain linked through function.next. The walk stops after functionCount records
  // or at a null link, whichever comes first. Null names and templates are written as "".
  for (uint32_t i = 0; record != nullptr && i < table->functionCount; ++i) {
    if (functions.size() > 1) functions += ',';
    functions += "{\"name\":" + JsonQuote(record->function.name ? record->function.name : "") +
                 ",\"method\":" + JsonQuote(MethodName(record->method)) +
                 ",\"path\":" + JsonQuote(record->urlTemplate ? record->urlTemplate : "") + "}";
    record = reinterpret_cast<const FunctionTableRecord*>(record->function.next);
  }
  functions += "]";
  return LocalResponse::Json(
      200, "{\"host\":\"ktx-host\",\"plugin\":" + JsonQuote(view->session.ShortName()) +
               ",\"functions\":" + functions +
               ",\"endpoints\":{\"openapi\":\"/openapi.json\",\"docs\":\"/docs\","
               "\"events\":\"/events\",\"webSocket\":\"/ws\",\"status\":\"/host/v1/status\","
               "\"resources\":\"/host/v1/resources\",\"lcds\":\"/host/v1/lcds\","
               "\"telemetry\":\"/host/v1/telemetry\",\"mockScript\":\"/host/v1/mock/script\"}}");
}

LocalResponse LocalApi::Docs(std::string_view path) const {
  const DocsAsset* asset = FindDocsAsset(path);
  // Unknown names under /docs answer 404. Only "/docs", "/docs/" and the listed assets read from
  // disk.
  if (asset == nullptr && path != "/docs" && path != "/docs/") {
    return LocalResponse::Error(404, "No such file: " + std::string(path));
  }
  // The page needs the bundle too: its absence says Swagger UI is missing.
  std::optional<std::string> content =
      ReadRegularFile(parts_.docsFolder, asset != nullptr ? asset->name : "swagger-ui-bundle.js");
  if (!content) {
    return LocalResponse::Error(
        503, "Swagger UI is not installed in " + parts_.docsFolder + ": run scripts/bootstrap.sh");
  }
  LocalResponse response;
  if (asset != nullptr) {
    response.contentType = asset->contentType;
    response.body = std::move(*content);
    return response;
  }
  // The page itself, with the token it was opened with for Swagger UI's calls.
  response.contentType = "text/html; charset=utf-8";
  // The page's URL may carry ?token=, and no-referrer keeps that URL out of the Referer header of
  // the page's own requests.
  response.headers.push_back({"Referrer-Policy", "no-referrer"});
  response.body =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"UTF-8\"><title>ktx-host: " +
      View()->session.ShortName() +
      "</title><link rel=\"stylesheet\" href=\"/docs/swagger-ui.css\">"
      "<link rel=\"icon\" type=\"image/png\" href=\"/docs/favicon-32x32.png\"></head>\n<body>"
      "<div id=\"swagger-ui\"></div>\n<script src=\"/docs/swagger-ui-bundle.js\"></script>\n"
      "<script src=\"/docs/swagger-ui-standalone-preset.js\"></script>\n<script>\n"
      "window.onload = function() {\n  var token = " +
      JsonQuote(parts_.guard.Token()) +
      ";\n  window.ui = SwaggerUIBundle({\n    url: \"/openapi.json\",\n"
      "    dom_id: \"#swagger-ui\",\n    deepLinking: true,\n"
      "    presets: [SwaggerUIBundle.presets.apis, SwaggerUIStandalonePreset],\n"
      "    layout: \"StandaloneLayout\",\n"
      "    requestInterceptor: function(request) {\n"
      "      request.headers[\"Authorization\"] = \"Bearer \" + token;\n      return request;\n"
      "    }\n  });\n};\n</script></body></html>\n";
  return response;
}

LocalResponse LocalApi::Status() const {
  const std::shared_ptr<const PluginView> view = View();
  PluginSession& plugin = view->session;
  const MemoryStatistics memory = plugin.ReadMemoryStatistics();
  const PluginSession::Activity busy = plugin.Busy();
  std::string subscriptions = "[";
  for (const std::string& name : plugin.SubscribedEvents()) {
    if (subscriptions.size() > 1) subscriptions += ',';
    subscriptions += JsonQuote(name);
  }
  subscriptions += "]";
  const auto number = [](uint64_t value) { return std::to_string(value); };
  return LocalResponse::Json(
      200, "{\"plugin\":" + JsonQuote(plugin.ShortName()) + ",\"running\":" +
               (plugin.Running() ? "true" : "false") + ",\"subscriptions\":" + subscriptions +
               ",\"pendingCallbacks\":" + number(plugin.PendingCallbacks()) +
               ",\"busy\":{\"requests\":" + number(busy.requests) + ",\"deliveries\":" +
               number(busy.deliveries) + ",\"callbacks\":" + number(busy.callbacks) + "}" +
               ",\"eventClients\":" + number(parts_.events.ListenerCount()) +
               ",\"memory\":{\"liveBytes\":" + number(memory.bytesAllocated - memory.bytesFreed) +
               ",\"liveBlocks\":" + number(memory.allocations - memory.frees) +
               ",\"peakLiveBytes\":" + number(memory.peakLiveBytes) +
               ",\"liveBlocksAtPeak\":" + number(memory.liveBlocksAtPeak) + ",\"bytesAllocated\":" +
               number(memory.bytesAllocated) + ",\"allocations\":" + number(memory.allocations) +
               ",\"bytesFreed\":" + number(memory.bytesFreed) +
               ",\"frees\":" + number(memory.frees) + "}}");
}

LocalResponse LocalApi::Resources(const LocalRequest& request, std::string_view uri) {
  const std::string& method = request.method;
  if (uri.empty() || uri == "/") {
    if (method != "GET" && method != "HEAD") return MethodNotAllowed("GET");
    std::string list = "[";
    for (const std::string& held : parts_.resources.List()) {
      if (list.size() > 1) list += ',';
      list += JsonQuote(held);
    }
    return LocalResponse::Json(200, list + "]");
  }
  // The URI is percent-decoded, then normalized, and that normalized form is what the store uses
  // for Get, Put and Delete and what messages show.
  const std::string normalized = ResourceStore::NormalizeUri(PercentDecode(uri));
  if (method == "GET" || method == "HEAD") {
    const auto held = parts_.resources.Get(normalized);
    if (!held) return LocalResponse::Error(404, "No such resource: " + normalized);
    return LocalResponse::Json(200, *held);
  }
  if (method == "PUT") {
    rapidjson::Document value;
    std::string error;
    if (!ParseJson(request.body, value, error)) return LocalResponse::Error(400, error);
    const bool existed = parts_.resources.Get(normalized).has_value();
    if (!parts_.resources.Put(normalized, value, error)) return LocalResponse::Error(400, error);
    // The answer is 201 when the URI was new and 200 when it replaced a value. The body is the
    // value read back from the store after Put.
    return LocalResponse::Json(existed ? 200 : 201, *parts_.resources.Get(normalized));
  }
  if (method == "DELETE") {
    if (!parts_.resources.Delete(normalized)) {
      return LocalResponse::Error(404, "No such resource: " + normalized);
    }
    LocalResponse done;
    done.status = 204;
    return done;
  }
  return MethodNotAllowed("GET, PUT, DELETE");
}

LocalResponse LocalApi::InjectLcds(const LocalRequest& request) {
  rapidjson::Document message;
  std::string error;
  if (!ParseJson(request.body, message, error)) return LocalResponse::Error(400, error);
  const std::string typeName = StringMember(message, "typeName");
  if (!message.IsObject() || typeName.empty()) {
    return LocalResponse::Error(400,
                                "Expected {\"typeName\": \"<Java class name>\", \"body\": {...}} "
                                "(\"clientId\" and \"subtopic\" optional)");
  }
  const auto body = message.FindMember("body");
  // A missing body is sent as null. clientId and subtopic are whatever StringMember returns for
  // them.
  const std::string payload = "{\"clientId\":" + JsonQuote(StringMember(message, "clientId")) +
                              ",\"subtopic\":" + JsonQuote(StringMember(message, "subtopic")) +
                              ",\"typeName\":" + JsonQuote(typeName) + ",\"body\":" +
                              (body != message.MemberEnd() ? WriteJson(body->value) : "null") + "}";
  const std::string name = EventNameForLcdsType(typeName);
  // The message is dispatched twice: under the event name derived from its type, and under the
  // general LCDS event name. The count reported adds the results of both dispatches.
  const size_t reached =
      parts_.dispatchEvent(name, payload) + parts_.dispatchEvent(kLcdsEventName, payload);
  return LocalResponse::Json(
      202, "{\"event\":" + JsonQuote(name) + ",\"subscriptions\":" + std::to_string(reached) + "}");
}

}  // namespace Tesk::DevHost
