/*
 * Implements the mock offers service. Handle answers the operator paths itself. It sends service
 * paths through Route to Authenticate, ListOffers, View or Accept, after taking any scripted
 * answer for the endpoint and checking for an outage. The mutable state is guarded by the single
 * mutex_: players by id token, issued tokens, recorded calls, scripts, the outage and the shared
 * expiration date. Every caller of PlayerState, ScriptsJson and OffersJson already holds that
 * mutex. Each service call is recorded once its answer is settled. Accept passes its fulfilment
 * notifications to the sink only after the lock is released.
 */
#include "mock_service/mock_offers_service.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <set>

#include "encoding/json_support.h"
#include "server/access_guard.h"

namespace Tesk::DevHost {
namespace {

// Inventory types compared by Accept and emitted in offers and notifications; an offer's
// inventoryType must equal one of these exactly for the champion and skin rules to apply.
constexpr char kChampion[] = "CHAMPION";
constexpr char kSkin[] = "CHAMPION_SKIN";

void Key(JsonWriter& writer, const char* name) { writer.Key(name); }
void Text(JsonWriter& writer, const std::string& text) {
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// Keeps at most the first 32 characters of the random token, so a service token is "mock-" plus up
// to 32 characters; PlayerOf later compares the whole Authorization header against this value.
std::string ServiceToken() { return "mock-" + MakeRandomToken().substr(0, 32); }

// The service's endpoints, under the base path, with the names scripts use.
struct Endpoint {
  const char* path;
  const char* method;
  const char* name;
};
// Route dispatches by index into this array (0 authenticate, 1 offers, 2 view, 3 accept), so
// reordering entries changes which handler serves a path.
constexpr Endpoint kEndpoints[] = {{"v1/player/authenticate", "POST", "authenticate"},
                                   {"v1/player/offers", "GET", "offers"},
                                   {"v1/player/offers/view", "POST", "view"},
                                   {"v1/player/offers/accept", "POST", "accept"}};

// Matches the path left after the base path exactly and ignores the method, so a call with the
// wrong method still finds its endpoint here (and uses up a script in Handle) even though Route
// then answers 405.
const Endpoint* FindEndpoint(std::string_view relative) {
  for (const Endpoint& endpoint : kEndpoints) {
    if (relative == endpoint.path) return &endpoint;
  }
  return nullptr;
}

const Endpoint* FindEndpointNamed(std::string_view name) {
  for (const Endpoint& endpoint : kEndpoints) {
    if (name == endpoint.name) return &endpoint;
  }
  return nullptr;
}

// A member of a script that must be an unsigned number from `least` to
// `most`; false with a message when it is something else.
bool ScriptNumber(const rapidjson::Value& script, const char* name, uint32_t least, uint32_t most,
                  std::optional<uint32_t>& value, std::string& error) {
  const auto member = script.FindMember(name);
  // An absent member leaves `value` untouched and is not an error, so the caller's default
  // (value_or) applies.
  if (member == script.MemberEnd()) return true;
  // IsUint rejects negatives, fractions and non-numbers, so "status": 199 and "status": 500.5 both
  // produce "status must be a whole number from 200 to 599".
  if (!member->value.IsUint() || member->value.GetUint() < least ||
      member->value.GetUint() > most) {
    error = std::string(name) + " must be a whole number from " + std::to_string(least) + " to " +
            std::to_string(most);
    return false;
  }
  value = member->value.GetUint();
  return true;
}

bool ScriptFlag(const rapidjson::Value& script, const char* name, bool& value, std::string& error) {
  const auto member = script.FindMember(name);
  // As with ScriptNumber, an absent flag keeps the caller's default of false.
  if (member == script.MemberEnd()) return true;
  if (!member->value.IsBool()) {
    error = std::string(name) + " must be true or false";
    return false;
  }
  value = member->value.GetBool();
  return true;
}

}  // namespace

std::string IsoUtc(std::chrono::system_clock::time_point time) {
  // gmtime_r fills the broken-down UTC time; the 32-byte buffer holds the 20 characters of the
  // format plus its terminator.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

MockOffersService::MockOffersService(MockOffersOptions options, FulfilmentSink fulfilment)
    : options_(std::move(options)), fulfilment_(std::move(fulfilment)) {
  // Reset also sets expirationDate_, which OffersJson writes into every offer, so the constructor
  // needs it before any request is served.
  Reset();
}

void MockOffersService::Reset() {
  std::lock_guard<std::mutex> guard(mutex_);
  // One expiration date, a week from the last reset, is shared by every player's offers; clearing
  // players_ makes each player start again from NewPlayer on their next call, while tokens, calls
  // and scripts are kept.
  expirationDate_ = IsoUtc(std::chrono::system_clock::now() + std::chrono::hours(24 * 7));
  players_.clear();
}

// Offer fields follow the struct's order: id, type, itemId, original price, discount price, names,
// owned, revealed, spot, championId. Each skin's championId equals its spot's champion itemId,
// which Accept's skin check depends on.
MockOffersService::Player MockOffersService::NewPlayer() const {
  Player player;
  player.wallet = options_.wallet;
  // Four spots: an owned champion with a revealed skin ("Skin"), two
  // champions not owned (one skin revealed, one not), and an owned champion
  // whose skin is not revealed yet.
  player.offers = {
      {"po-champion-1",
       kChampion,
       31,
       975,
       585,
       {{"en_US", "Vessa"}, {"de_DE", "Vessa"}},
       true,
       true,
       1,
       31},
      {"po-skin-1",
       kSkin,
       31004,
       1350,
       810,
       {{"en_US", "Starforged Vessa"}, {"de_DE", "Sternengeschmiedete Vessa"}},
       false,
       true,
       1,
       31},
      {"po-champion-2",
       kChampion,
       48,
       975,
       390,
       {{"en_US", "Orin"}, {"de_DE", "Orin"}},
       false,
       true,
       2,
       48},
      {"po-skin-2",
       kSkin,
       48007,
       1350,
       675,
       {{"en_US", "Frostbound Orin"}, {"de_DE", "Frostgebundener Orin"}},
       false,
       true,
       2,
       48},
      {"po-champion-3",
       kChampion,
       57,
       790,
       474,
       {{"en_US", "Kael"}, {"de_DE", "Kael"}},
       false,
       false,
       3,
       57},
      {"po-skin-3",
       kSkin,
       57002,
       975,
       585,
       {{"en_US", "Tidecaller Kael"}, {"de_DE", "Gezeitenrufer Kael"}},
       false,
       false,
       3,
       57},
      {"po-champion-4",
       kChampion,
       64,
       975,
       585,
       {{"en_US", "Mira"}, {"de_DE", "Mira"}},
       true,
       false,
       4,
       64},
      {"po-skin-4",
       kSkin,
       64011,
       1820,
       1092,
       {{"en_US", "Emberlight Mira"}, {"de_DE", "Glutlicht-Mira"}},
       false,
       false,
       4,
       64},
  };
  return player;
}

MockOffersService::Player& MockOffersService::PlayerState(const std::string& player) {
  // lastSeen takes the sequence number the next recorded call will get, so players touched by
  // recent calls sort after older ones for eviction.
  auto held = players_.find(player);
  if (held == players_.end()) {
    // With 64 players held, the one with the smallest lastSeen is erased before the newcomer is
    // added; on a tie min_element picks the first in map order, the lexicographically smallest id
    // token.
    if (players_.size() >= kMaxPlayers) {
      players_.erase(std::min_element(
          players_.begin(), players_.end(),
          [](const auto& a, const auto& b) { return a.second.lastSeen < b.second.lastSeen; }));
    }
    held = players_.emplace(player, NewPlayer()).first;
  }
  held->second.lastSeen = nextSequence_;
  return held->second;
}

Admission MockOffersService::Admit(const LocalRequest& head) {
  // A service of its own, with its own tokens; only the Host check applies,
  // and every client that passes it may hold a request slot.
  return {AccessGuard(std::string()).Check(head, /*requireToken=*/false), true};
}

// Operator paths are answered first and never recorded; everything else goes through the script,
// outage and Route steps below, and is recorded only when it falls under the base path.
void MockOffersService::Handle(LocalRequest request, Responder respond) {
  const std::string_view path = request.Path();
  if (path == "/mock/v1/state" && request.method == "GET") return respond(State(request));
  if (path == "/mock/v1/requests" && request.method == "GET") {
    return respond(RecordedCalls(request));
  }
  if (path == "/mock/v1/reset" && request.method == "POST") {
    Reset();
    return respond(State(request));
  }
  if (path == "/mock/v1/outage") return respond(Outage(request));
  if (path == "/mock/v1/script") return respond(ScriptAnswers(request));
  if (path == "/mock/v1/revoke" && request.method == "POST") {
    std::lock_guard<std::mutex> guard(mutex_);
    tokens_.clear();
    return respond(LocalResponse::Json(200, "{\"revoked\":true}"));
  }
  // A path under the base path that names no endpoint is still a service call: it gets no script,
  // Route answers 404, and the call is recorded.
  const bool service = path.starts_with(options_.basePath);
  const Endpoint* endpoint =
      service ? FindEndpoint(path.substr(options_.basePath.size())) : nullptr;
  const std::optional<ScriptedAnswer> script =
      endpoint != nullptr ? TakeScript(endpoint->name) : std::nullopt;
  std::string player;
  LocalResponse response;
  // The service handles the call unless a script supplies its own status; an afterSale script
  // still runs Route so the purchase happens. During an outage Route is skipped, so an afterSale
  // purchase is not made and only the scripted status is sent.
  if (!script || !script->status || script->afterSale) {
    std::optional<LocalResponse> down = OutageAnswer();
    response = down ? std::move(*down) : Route(request, player);
  } else {
    player = PlayerOf(request);
  }
  if (script) {
    // Example: script {"endpoint":"accept","status":500,"afterSale":true}; Route runs Accept, the
    // wallet is debited and fulfilments go out, then this replaces the 200 with a 500 carrying the
    // script's body.
    if (script->status) {
      response = LocalResponse::Json(*script->status, script->body);
    }
    // Delay and truncation apply to whichever answer was settled, the service's, the outage's or
    // the scripted one.
    response.delay = script->delay;
    response.cutShort = script->truncate;
  }
  // The recorded status is the one actually sent, after any scripted override.
  if (service) Record(request, player, response.status);
  respond(std::move(response));
}

LocalResponse MockOffersService::ScriptAnswers(const LocalRequest& request) {
  // HEAD shares the GET answer; whether a body is sent for HEAD is up to the server.
  if (request.method == "GET" || request.method == "HEAD") {
    std::lock_guard<std::mutex> guard(mutex_);
    return LocalResponse::Json(200, ScriptsJson());
  }
  if (request.method == "DELETE") {
    std::lock_guard<std::mutex> guard(mutex_);
    scripts_.clear();
    return LocalResponse::Json(200, ScriptsJson());
  }
  if (request.method != "POST") {
    LocalResponse refusal = LocalResponse::Error(405, "Method not allowed");
    refusal.headers.push_back({"Allow", "GET, POST, DELETE"});
    return refusal;
  }
  rapidjson::Document body;
  std::string error;
  if (!ParseJson(request.body, body, error)) return LocalResponse::Error(400, error);
  if (!body.IsObject()) {
    return LocalResponse::Error(400,
                                "Expected {\"endpoint\": \"accept\", \"delayMs\": ..., "
                                "\"status\": ..., \"body\": ..., \"truncate\": ..., "
                                "\"afterSale\": ..., \"times\": ...}");
  }
  static constexpr std::string_view kMembers[] = {"endpoint", "delayMs",   "status", "body",
                                                  "truncate", "afterSale", "times"};
  // Unknown members are refused before any other check, so a misspelt "delayms" yields "Unknown
  // member: delayms" rather than "Nothing scripted".
  for (const auto& member : body.GetObject()) {
    const std::string_view name(member.name.GetString(), member.name.GetStringLength());
    if (std::find(std::begin(kMembers), std::end(kMembers), name) == std::end(kMembers)) {
      return LocalResponse::Error(400, "Unknown member: " + std::string(name));
    }
  }
  ScriptedAnswer script;
  script.endpoint = StringMember(body, "endpoint");
  // A missing endpoint member, or a name not among the four in kEndpoints, is refused here.
  if (FindEndpointNamed(script.endpoint) == nullptr) {
    return LocalResponse::Error(
        400, "endpoint must be one of \"authenticate\", \"offers\", \"view\", \"accept\"");
  }
  std::optional<uint32_t> delay;
  std::optional<uint32_t> times;
  if (!ScriptNumber(body, "delayMs", 0, kMaxScriptDelayMs, delay, error) ||
      !ScriptNumber(body, "status", 200, 599, script.status, error) ||
      !ScriptNumber(body, "times", 1, kMaxScriptTimes, times, error) ||
      !ScriptFlag(body, "truncate", script.truncate, error) ||
      !ScriptFlag(body, "afterSale", script.afterSale, error)) {
    return LocalResponse::Error(400, error);
  }
  script.delay = std::chrono::milliseconds(delay.value_or(0));
  script.times = times.value_or(1);
  // The body is kept verbatim and sent as JSON with the scripted status; it is rejected when it is
  // not a string or when no status was given, even if the status check came first.
  if (const auto text = body.FindMember("body"); text != body.MemberEnd()) {
    if (!text->value.IsString()) return LocalResponse::Error(400, "body must be a text");
    if (!script.status) return LocalResponse::Error(400, "A body needs a status");
    script.body.assign(text->value.GetString(), text->value.GetStringLength());
  }
  // afterSale only makes sense where Handle runs the service and then overrides its answer, which
  // needs both the accept endpoint and a status.
  if (script.afterSale && (script.endpoint != "accept" || !script.status)) {
    return LocalResponse::Error(400, "afterSale is for accept, with a status");
  }
  if (script.truncate && script.status && (*script.status == 204 || *script.status == 304)) {
    return LocalResponse::Error(400, "An answer of status 204 or 304 has no body to cut short");
  }
  // Example: {"endpoint":"offers","truncate":true} passes with delay 0 and no status, so the
  // service's own offers answer is sent cut short; {"endpoint":"offers","times":3} alone is
  // refused here.
  if (script.delay.count() == 0 && !script.status && !script.truncate) {
    return LocalResponse::Error(400, "Nothing scripted: give delayMs, status or truncate");
  }
  std::lock_guard<std::mutex> guard(mutex_);
  // The cap is checked under the same lock as the push, so concurrent posts cannot exceed 256 held
  // scripts.
  if (scripts_.size() >= kMaxScripts) {
    return LocalResponse::Error(
        409, "At most " + std::to_string(kMaxScripts) + " scripts are held; DELETE them first");
  }
  scripts_.push_back(std::move(script));
  return LocalResponse::Json(200, ScriptsJson());
}

std::optional<MockOffersService::ScriptedAnswer> MockOffersService::TakeScript(
    std::string_view endpoint) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Finds the first remaining script for this endpoint; scripts for other endpoints do not block
  // it, and deque erase keeps the rest in posting order.
  const auto first = std::find_if(scripts_.begin(), scripts_.end(),
                                  [&](const ScriptedAnswer& s) { return s.endpoint == endpoint; });
  if (first == scripts_.end()) return std::nullopt;
  // The copy is taken before the decrement, so the returned script still shows the uses it had
  // when taken; a script posted with times 2 serves two calls and is erased after the second.
  ScriptedAnswer taken = *first;
  if (--first->times == 0) scripts_.erase(first);
  return taken;
}

std::string MockOffersService::ScriptsJson() const {
  rapidjson::StringBuffer buffer;
  JsonWriter writer(buffer);
  writer.StartObject();
  Key(writer, "scripts");
  writer.StartArray();
  for (const ScriptedAnswer& script : scripts_) {
    writer.StartObject();
    Key(writer, "endpoint");
    Text(writer, script.endpoint);
    Key(writer, "delayMs");
    writer.Uint64(static_cast<uint64_t>(script.delay.count()));
    // Status and body are written only together, matching ScriptAnswers' rule that a body needs a
    // status; a script with a status but no body lists body as "".
    if (script.status) {
      Key(writer, "status");
      writer.Uint(*script.status);
      Key(writer, "body");
      Text(writer, script.body);
    }
    Key(writer, "truncate");
    writer.Bool(script.truncate);
    Key(writer, "afterSale");
    writer.Bool(script.afterSale);
    Key(writer, "times");
    writer.Uint(script.times);
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

LocalResponse MockOffersService::Outage(const LocalRequest& request) {
  if (request.method == "DELETE") {
    std::lock_guard<std::mutex> guard(mutex_);
    outage_.reset();
    return LocalResponse::Json(200, "{\"outage\":null}");
  }
  if (request.method != "POST") {
    LocalResponse refusal = LocalResponse::Error(405, "Method not allowed");
    refusal.headers.push_back({"Allow", "POST, DELETE"});
    return refusal;
  }
  rapidjson::Document body;
  std::string error;
  if (!ParseJson(request.body, body, error)) return LocalResponse::Error(400, error);
  // Only refusal statuses are accepted, 400 to 599; a missing message falls back to "The service
  // is unavailable".
  if (!body.IsObject() || !body.HasMember("status") || !body["status"].IsUint() ||
      body["status"].GetUint() < 400 || body["status"].GetUint() > 599) {
    return LocalResponse::Error(400, "Expected {\"status\": 400 to 599, \"message\": ...}");
  }
  const unsigned status = body["status"].GetUint();
  const std::string message = StringMember(body, "message", "The service is unavailable");
  std::lock_guard<std::mutex> guard(mutex_);
  // Replaces any earlier outage; the answer is built by hand with JsonQuote so the message is
  // escaped.
  outage_ = Refusal{status, message};
  return LocalResponse::Json(200, "{\"outage\":{\"status\":" + std::to_string(status) +
                                      ",\"message\":" + JsonQuote(message) + "}}");
}

std::optional<LocalResponse> MockOffersService::OutageAnswer() const {
  std::lock_guard<std::mutex> guard(mutex_);
  // Copies the refusal under the lock so the response is built from a consistent status and
  // message.
  if (!outage_) return std::nullopt;
  return LocalResponse::Error(outage_->status, outage_->message);
}

LocalResponse MockOffersService::Route(const LocalRequest& request, std::string& player) {
  const std::string_view path = request.Path();
  std::string locale;
  (void)FindQueryParameter(request.Query(), "lang", locale);
  if (!path.starts_with(options_.basePath)) {
    return LocalResponse::Error(404, "No such endpoint: " + std::string(path));
  }
  const std::string_view relative = path.substr(options_.basePath.size());
  for (size_t i = 0; i < std::size(kEndpoints); ++i) {
    if (relative != kEndpoints[i].path) continue;
    if (request.method != kEndpoints[i].method) {
      LocalResponse refusal = LocalResponse::Error(405, "Method not allowed");
      refusal.headers.push_back({"Allow", kEndpoints[i].method});
      return refusal;
    }
    // Authenticate needs no service token; the other three endpoints refuse with 401 before any
    // body is read when the Authorization header matches no live token.
    if (i == 0) return Authenticate(request, player);
    player = PlayerOf(request);
    if (player.empty()) return LocalResponse::Error(401, "Unknown or expired service token");
    if (i == 1) return ListOffers(player, locale);
    if (i == 2) return View(request, player, locale);
    return Accept(request, player, locale);
  }
  return LocalResponse::Error(404, "No such endpoint: " + std::string(path));
}

LocalResponse MockOffersService::Authenticate(const LocalRequest& request, std::string& player) {
  rapidjson::Document body;
  std::string error;
  // The id token in "token" becomes the player before the checks below, so even a refused call is
  // recorded under the id token it named.
  if (!ParseJson(request.body, body, error)) return LocalResponse::Error(400, error);
  player = StringMember(body, "token");
  // tokenType is checked before the token's presence, so a body missing both is answered with the
  // tokenType error.
  if (StringMember(body, "tokenType") != "jwt") {
    return LocalResponse::Error(400, "tokenType must be \"jwt\"");
  }
  if (player.empty()) return LocalResponse::Error(401, "An id token is needed to authenticate");
  const auto now = std::chrono::system_clock::now();
  Token token{ServiceToken(), now + options_.tokenLifetime, player};
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Expired tokens are purged only here, on authentication; between authentications they stay in
    // tokens_ (and in State's count) but PlayerOf ignores them.
    std::erase_if(tokens_, [&](const Token& held) { return held.expires <= now; });
    tokens_.push_back(token);
    (void)PlayerState(player);
    lastAuthenticated_ = player;
  }
  return LocalResponse::Json(200, "{\"token\":" + JsonQuote(token.value) +
                                      ",\"expiration\":" + JsonQuote(IsoUtc(token.expires)) + "}");
}

std::string MockOffersService::PlayerOf(const LocalRequest& request) const {
  // The whole header must equal the token value, so "Bearer mock-..." matches nothing and is
  // answered 401.
  const std::string* header = request.Header("authorization");
  if (header == nullptr) return {};
  const auto now = std::chrono::system_clock::now();
  std::lock_guard<std::mutex> guard(mutex_);
  // The first live token with the header's value gives the player; after a revoke the list is
  // empty, so every call gets an empty player.
  for (const Token& token : tokens_) {
    if (token.value == *header && token.expires > now) return token.player;
  }
  return {};
}

void MockOffersService::Record(const LocalRequest& request, const std::string& player,
                               unsigned status) {
  constexpr size_t kBodyLimit = 4096;
  const std::string* authorization = request.Header("authorization");
  std::lock_guard<std::mutex> guard(mutex_);
  // The oldest call is dropped once 1000 are held; sequence numbers keep rising, so a since filter
  // stays valid across drops.
  if (calls_.size() >= kMaxRecordedCalls) calls_.pop_front();
  // The body is cut to its first 4096 bytes for the log only; the call itself saw the whole body.
  calls_.push_back({nextSequence_++, request.method, request.target,
                    authorization != nullptr ? *authorization : std::string(), player, status,
                    request.body.substr(0, kBodyLimit)});
}

LocalResponse MockOffersService::RecordedCalls(const LocalRequest& request) const {
  std::string text;
  uint64_t since = 0;
  // A since value that is empty, signed, trailing text or out of range is refused; without since,
  // 0 keeps every recorded call, and since=5 lists sequence 6 onwards.
  if (FindQueryParameter(request.Query(), "since", text)) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), since);
    if (error != std::errc() || end != text.data() + text.size()) {
      return LocalResponse::Error(400, "since needs a sequence number");
    }
  }
  std::string json = "{\"requests\":[";
  std::lock_guard<std::mutex> guard(mutex_);
  for (const RecordedCall& call : calls_) {
    if (call.sequence <= since) continue;
    // A comma is added before every entry but the first, detected by the array's opening bracket
    // being last.
    if (json.back() != '[') json += ',';
    json += "{\"sequence\":" + std::to_string(call.sequence) +
            ",\"method\":" + JsonQuote(call.method) + ",\"target\":" + JsonQuote(call.target) +
            ",\"authorization\":" + JsonQuote(call.authorization) +
            ",\"player\":" + JsonQuote(call.player) + ",\"status\":" + std::to_string(call.status) +
            ",\"body\":" + JsonQuote(call.body) + "}";
  }
  return LocalResponse::Json(200, json + "]}");
}

std::string MockOffersService::OffersJson(const std::vector<const Offer*>& offers,
                                          const std::string& locale) const {
  rapidjson::StringBuffer buffer;
  JsonWriter writer(buffer);
  writer.StartObject();
  Key(writer, "offers");
  writer.StartArray();
  for (const Offer* offer : offers) {
    // Starts from the first name and lets a later locale match override it, so the default holds
    // when no locale matches.
    std::string name = offer->names.front().second;
    for (const auto& [nameLocale, text] : offer->names) {
      if (nameLocale == locale) name = text;
    }
    writer.StartObject();
    Key(writer, "offerId");
    Text(writer, offer->offerId);
    Key(writer, "inventoryType");
    Text(writer, offer->inventoryType);
    Key(writer, "itemId");
    writer.Int(offer->itemId);
    Key(writer, "originalPrice");
    writer.Int64(offer->originalPrice);
    Key(writer, "discountPrice");
    writer.Int64(offer->discountPrice);
    Key(writer, "name");
    Text(writer, name);
    Key(writer, "owned");
    writer.Bool(offer->owned);
    Key(writer, "revealed");
    writer.Bool(offer->revealed);
    Key(writer, "expirationDate");
    // Read under the lock every caller holds, since Reset may change it.
    Text(writer, expirationDate_);
    Key(writer, "spotIndex");
    writer.Uint(offer->spotIndex);
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

LocalResponse MockOffersService::ListOffers(const std::string& player, const std::string& locale) {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<const Offer*> all;
  // Going through PlayerState creates the player's catalogue at first sight and refreshes
  // lastSeen, as every service endpoint does.
  for (const Offer& offer : PlayerState(player).offers) all.push_back(&offer);
  return LocalResponse::Json(200, OffersJson(all, locale));
}

MockOffersService::Offer* MockOffersService::FindOffer(std::vector<Offer>& offers,
                                                       const std::string& offerId) {
  for (Offer& offer : offers) {
    if (offer.offerId == offerId) return &offer;
  }
  return nullptr;
}

LocalResponse MockOffersService::View(const LocalRequest& request, const std::string& player,
                                      const std::string& locale) {
  rapidjson::Document body;
  std::string error;
  if (!ParseJson(request.body, body, error)) return LocalResponse::Error(400, error);
  const auto list = body.IsObject() ? body.FindMember("offers") : body.MemberEnd();
  if (!body.IsObject() || list == body.MemberEnd() || !list->value.IsArray()) {
    return LocalResponse::Error(400, "Expected {\"offers\": [{\"offerId\": ...}]}");
  }
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<Offer>& offers = PlayerState(player).offers;
  // Ids the service does not know (an empty one included) are passed over.
  std::vector<const Offer*> viewed;
  for (const auto& item : list->value.GetArray()) {
    Offer* offer = FindOffer(offers, StringMember(item, "offerId"));
    if (offer == nullptr) continue;
    offer->revealed = true;
    if (std::find(viewed.begin(), viewed.end(), offer) == viewed.end()) viewed.push_back(offer);
  }
  return LocalResponse::Json(200, OffersJson(viewed, locale));
}

LocalResponse MockOffersService::Accept(const LocalRequest& request, const std::string& player,
                                        const std::string&) {
  rapidjson::Document body;
  std::string error;
  if (!ParseJson(request.body, body, error)) return LocalResponse::Error(400, error);
  const auto list = body.IsObject() ? body.FindMember("offers") : body.MemberEnd();
  if (!body.IsObject() || list == body.MemberEnd() || !list->value.IsArray()) {
    return LocalResponse::Error(400, "Expected {\"offers\": [{\"offerId\": ..., \"price\": ...}]}");
  }
  if (list->value.Empty()) return LocalResponse::Error(400, "No offers to accept");

  std::vector<std::pair<std::string, std::string>> notifications;  // LCDS body JSON
  std::string answer;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    Player& state = PlayerState(player);
    std::vector<Offer>& offers = state.offers;
    std::vector<Offer*> bought;
    std::set<int32_t> championsBought;
    int64_t total = 0;
    // Every item is checked before anything changes, so any refusal leaves the wallet and
    // ownership as they were. The client must quote originalPrice, while discountPrice is what is
    // charged.
    for (const auto& item : list->value.GetArray()) {
      const std::string offerId = StringMember(item, "offerId");
      Offer* offer = FindOffer(offers, offerId);
      if (offer == nullptr) return LocalResponse::Error(404, "Unknown offer: " + offerId);
      if (std::find(bought.begin(), bought.end(), offer) != bought.end()) {
        return LocalResponse::Error(400, "Offer " + offerId + " is requested twice");
      }
      if (offer->owned) return LocalResponse::Error(409, "Offer " + offerId + " is already owned");
      if (StringMember(item, "inventoryType") != offer->inventoryType ||
          !item.HasMember("itemId") || !item["itemId"].IsInt() ||
          item["itemId"].GetInt() != offer->itemId) {
        return LocalResponse::Error(400, "Offer " + offerId + " names another item");
      }
      if (!item.HasMember("price") || !item["price"].IsInt64() ||
          item["price"].GetInt64() != offer->originalPrice) {
        return LocalResponse::Error(
            400, "Offer " + offerId + " is priced " + std::to_string(offer->originalPrice));
      }
      bought.push_back(offer);
      total += offer->discountPrice;
      if (offer->inventoryType == kChampion) championsBought.insert(offer->itemId);
    }
    // A skin passes when its champion was already owned or is bought in the same call: po-skin-2
    // alone gives 409, but po-champion-2 with po-skin-2 is accepted.
    for (const Offer* offer : bought) {
      if (offer->inventoryType != kSkin) continue;
      const bool championOwned = std::any_of(offers.begin(), offers.end(), [&](const Offer& o) {
        return o.inventoryType == kChampion && o.itemId == offer->championId && o.owned;
      });
      if (!championOwned && championsBought.count(offer->championId) == 0) {
        return LocalResponse::Error(
            409, "The skin of offer " + offer->offerId + " needs its champion, which is not owned");
      }
    }
    // Example with the starting wallet of 5000: po-champion-2 (390) and po-skin-2 (675) total
    // 1065, leaving 3935; a total above the wallet answers 402 with both numbers.
    if (total > state.wallet) {
      return LocalResponse::Error(402, "Not enough in the wallet: " + std::to_string(total) +
                                           " needed, " + std::to_string(state.wallet) + " held");
    }
    state.wallet -= total;

    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writer.StartObject();
    Key(writer, "items");
    writer.StartArray();
    for (Offer* offer : bought) {
      offer->owned = true;
      writer.StartObject();
      Key(writer, "inventoryType");
      Text(writer, offer->inventoryType);
      Key(writer, "itemId");
      writer.Int(offer->itemId);
      Key(writer, "pricePaid");
      writer.Int64(offer->discountPrice);
      writer.EndObject();
      // A champion's notification carries its own id; a skin's carries its champion's id plus the
      // skin id as skinId.
      std::string data =
          offer->inventoryType == kChampion
              ? "{\"championId\":" + std::to_string(offer->itemId) + ",\"owned\":true}"
              : "{\"championId\":" + std::to_string(offer->championId) +
                    ",\"owned\":true,\"skinId\":" + std::to_string(offer->itemId) + "}";
      notifications.emplace_back(
          kFulfilmentTypeName,
          "{\"inventoryType\":" + JsonQuote(offer->inventoryType) + ",\"data\":" + data + "}");
    }
    writer.EndArray();
    Key(writer, "wallet");
    writer.StartObject();
    Key(writer, "qp");
    writer.Int64(state.wallet);
    writer.EndObject();
    writer.EndObject();
    answer.assign(buffer.GetString(), buffer.GetSize());
  }
  // The sink is called after the lock is released, since a sink calling back into this service
  // would otherwise block on mutex_; notifications follow the order the offers were bought.
  if (fulfilment_) {
    for (auto& [typeName, notification] : notifications) fulfilment_(typeName, notification);
  }
  return LocalResponse::Json(200, std::move(answer));
}

LocalResponse MockOffersService::State(const LocalRequest& request) const {
  std::string json;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    std::string player;
    // Without a player query the last authenticated id token is shown; an unseen player gets a
    // fresh NewPlayer copy that is not stored, so this endpoint neither creates players nor
    // changes lastSeen.
    if (!FindQueryParameter(request.Query(), "player", player)) player = lastAuthenticated_;
    // A player not seen yet has the starting state.
    const auto held = players_.find(player);
    const Player state = held != players_.end() ? held->second : NewPlayer();
    json = "{\"wallet\":{\"qp\":" + std::to_string(state.wallet) +
           "},\"tokens\":" + std::to_string(tokens_.size()) + ",\"offers\":";
    std::vector<const Offer*> all;
    for (const Offer& offer : state.offers) all.push_back(&offer);
    const std::string offers = OffersJson(all, "en_US");
    // {"offers":[...]} without its braces' member name: the list alone.
    json += offers.substr(10, offers.size() - 11) + ",\"player\":" + JsonQuote(player);
  }
  return LocalResponse::Json(200, json + "}");
}

}  // namespace Tesk::DevHost
