/*
 * Test fixture that loads the plugin library into a host and answers the host's resource calls and
 * outgoing HTTP calls itself. The HTTP side imitates the personalized-offers service in memory:
 * its offers, wallet, injected failures and one-shot reentry hook sit in `service_` behind
 * `serviceMutex_`, and view and accept calls change them. A test sets resources (session, locale,
 * namespace config), calls `Load`, drives the plugin through `Get` and `Post`, then inspects the
 * recorded HTTP calls and sent events.
 */
#include "personalized-offers/offers_world.h"

#include <gtest/gtest.h>

#include <ctime>

#include "binding/binding_property.h"
#include "codecs/json.h"
#include "plugin/event_names.h"
#include "support/plugin_library_path.h"

namespace Tesk::Testing {
namespace {

// Adds the quotes only; the text goes in as it is, with no escaping.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Writes the offer in the service's field order, with numbers printed by `std::to_string` and
// booleans as bare `true`/`false` literals.
std::string OfferJson(const ServiceOffer& offer) {
  return "{\"offerId\":" + Quoted(offer.offerId) +
         ",\"inventoryType\":" + Quoted(offer.inventoryType) +
         ",\"itemId\":" + std::to_string(offer.itemId) +
         ",\"originalPrice\":" + std::to_string(offer.originalPrice) +
         ",\"discountPrice\":" + std::to_string(offer.discountPrice) +
         ",\"name\":" + Quoted(offer.name) + ",\"owned\":" + (offer.owned ? "true" : "false") +
         ",\"revealed\":" + (offer.revealed ? "true" : "false") +
         ",\"expirationDate\":" + Quoted(offer.expirationDate) +
         ",\"spotIndex\":" + std::to_string(offer.spotIndex) + "}";
}

// Two offers give `{"offers":[{...},{...}]}`, and an empty vector gives `{"offers":[]}`.
std::string OffersJson(const std::vector<const ServiceOffer*>& offers) {
  std::string json = "{\"offers\":[";
  for (size_t i = 0; i < offers.size(); ++i) json += (i > 0 ? "," : "") + OfferJson(*offers[i]);
  return json + "]}";
}

// The UTC time `seconds` from now, as the service writes expirations.
std::string UtcTimestampIn(int seconds) {
  const std::time_t at = std::time(nullptr) + seconds;
  // Called under the service's lock: gmtime's one buffer is not shared.
  const std::tm utc = *std::gmtime(&at);
  char text[32];
  // The format gives 20 characters, so with the terminator it fits the 32-byte buffer.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The status defaults to 200. The leading field is 0 here and is 1 only in the unreachable answer
// inside `AnswerHttp`.
HttpAnswer Json(std::string body, uint32_t status = 200) {
  return HttpAnswer{0, status, {{"content-type", "application/json"}}, std::move(body)};
}

}  // namespace

// The library stays mapped: these tests drive the feature, not unloading, and
// the process-wide objects the feature's first calls create stay reachable.
OffersWorld::OffersWorld() : host_(PluginLibraryPath(), true) {
  // Both handlers capture `this`, so the world must outlive the host's use of them; the destructor
  // shuts the host down first.
  host_.SetApiHandler([this](const ApiCall& call) { return AnswerApi(call); });
  host_.SetHttpHandler([this](const HttpCall& call) { return AnswerHttp(call); });
}

OffersWorld::~OffersWorld() {
  // A world that was never started, or was already shut down, is left alone.
  if (host_.IsRunning()) host_.Shutdown();
}

// A failed `ASSERT_` returns only from this helper, so callers keep running unless they check for
// a fatal failure. With `start` false the plugin is loaded but `Initialize` is not called.
void OffersWorld::Load(bool start) {
  ASSERT_TRUE(host_.Library()->IsLoaded()) << host_.Library()->Error();
  ASSERT_TRUE(host_.Load());
  if (start) {
    ASSERT_TRUE(host_.Initialize());
  }
}

// The resources the host holds are answered before this is asked.
ApiAnswer OffersWorld::AnswerApi(const ApiCall& call) {
  // Method code 2 gets a 404 for every URL, so any resource the host does not hold reads as
  // missing.
  if (call.method == 2) return ApiAnswer::Failure("Resource not found", 404);
  if (call.method == 6 && call.url.starts_with("/telemetry/v1/events/")) {
    return ApiAnswer::Value(TestValue());
  }
  return ApiAnswer::Failure("Not found", 404);
}

// The offers service of the catalogue: authentication issues a token per id
// token, view reveals, accept buys and charges the wallet.
HttpAnswer OffersWorld::AnswerHttp(const HttpCall& call) {
  // The reentry hook is taken out under the lock but run after it is released, because it may call
  // back into this world and `std::mutex` is not recursive. Clearing it makes it fire on only the
  // first matching URL.
  std::function<void()> reentry;
  {
    std::lock_guard<std::mutex> guard(serviceMutex_);
    if (service_.reentry && call.url.find(service_.reentryOn) != std::string::npos) {
      reentry = std::move(service_.reentry);
      service_.reentry = nullptr;
    }
  }
  if (reentry) reentry();
  std::lock_guard<std::mutex> guard(serviceMutex_);
  // Injected failures come before routing, and the first entry whose part appears in the URL wins.
  for (const auto& [part, answer] : service_.failures) {
    if (call.url.find(part) != std::string::npos) return answer;
  }
  std::string path;
  // Both the current and the former base URL are served. Any other URL gets the unreachable
  // answer.
  if (call.url.starts_with(service_.baseUrl)) {
    path = call.url.substr(service_.baseUrl.size());
  } else if (!service_.formerBaseUrl.empty() && call.url.starts_with(service_.formerBaseUrl)) {
    path = call.url.substr(service_.formerBaseUrl.size());
  } else {
    return HttpAnswer{1, 0, {}, "unreachable"};
  }
  // The body is parsed for every call, including ones that carry none.
  const BindingResult body = ParseJson(call.body);
  if (path == "v1/player/authenticate" && call.method == 6) {
    // The token is the issued prefix followed by the id token from the request. The expiration is
    // computed from the lifetime when one is set, and otherwise the fixed `service_.expiration`
    // string is used.
    ++service_.authentications;
    const std::string token =
        service_.issuedTokenPrefix + std::string(body.value.Member("token").GetString());
    const std::string expiration = service_.tokenLifetimeSeconds
                                       ? UtcTimestampIn(*service_.tokenLifetimeSeconds)
                                       : service_.expiration;
    return Json("{\"token\":" + Quoted(token) + ",\"expiration\":" + Quoted(expiration) + "}");
  }
  std::vector<const ServiceOffer*> listed;
  if (path.starts_with("v1/player/offers?lang=") && call.method == 2) {
    for (const ServiceOffer& offer : service_.offers) listed.push_back(&offer);
    return Json(OffersJson(listed));
  }
  if (path.starts_with("v1/player/offers/view?lang=") && call.method == 6) {
    // Each requested id that matches is marked revealed and returned. Unknown ids are skipped, and
    // a repeated id is listed twice.
    for (const BindingProperty& id : body.value.Member("offers").Elements()) {
      for (ServiceOffer& offer : service_.offers) {
        if (offer.offerId == id.Member("offerId").GetString()) {
          offer.revealed = true;
          listed.push_back(&offer);
        }
      }
    }
    return Json(OffersJson(listed));
  }
  if (path.starts_with("v1/player/offers/accept?lang=") && call.method == 6) {
    std::string items;
    for (const BindingProperty& request : body.value.Member("offers").Elements()) {
      for (ServiceOffer& offer : service_.offers) {
        if (offer.offerId != request.Member("offerId").GetString()) continue;
        offer.owned = true;
        // The price is charged with no balance check. With a wallet of 1000, accepting `s0` and
        // `c0` from the standard catalogue leaves 1000 - 675 - 225 = 100.
        service_.wallet -= offer.discountPrice;
        items += std::string(items.empty() ? "" : ",") +
                 "{\"inventoryType\":" + Quoted(offer.inventoryType) +
                 ",\"itemId\":" + std::to_string(offer.itemId) +
                 ",\"pricePaid\":" + std::to_string(offer.discountPrice) + "}";
      }
    }
    // The override is returned after ownership and the wallet have already changed, so the sale
    // stands whatever the client is told.
    if (service_.acceptAfterSale) return *service_.acceptAfterSale;
    return Json("{\"items\":[" + items + "],\"wallet\":{\"qp\":" + std::to_string(service_.wallet) +
                "}}");
  }
  return Json("{\"message\":\"no such endpoint\"}", 404);
}

// Five offers: three skins and two champions. In each, the fifth value is half the fourth, rounded
// down (975 gives 487).
std::vector<ServiceOffer> StandardCatalogue() {
  return {
      {"s0", "CHAMPION_SKIN", 100, 1350, 675, "Skin Zero", false, false, 0},
      {"c0", "CHAMPION", 10, 450, 225, "Champion Zero", false, false, 0},
      {"s1", "CHAMPION_SKIN", 101, 975, 487, "Skin One", false, true, 1},
      {"c1", "CHAMPION", 11, 790, 395, "Champion One", true, false, 1},
      {"s2", "CHAMPION_SKIN", 102, 750, 375, "Skin Two", false, false, 2},
  };
}

// The account id is derived as `player + 1000`, and the gas token is an empty structure.
TestValue OffersWorld::Session(uint64_t player, const std::string& idToken, const char* state) {
  return TestValue::Structure({{"state", TestValue::String(state)},
                               {"summonerId", TestValue::Unsigned(player)},
                               {"accountId", TestValue::Unsigned(player + 1000)},
                               {"idToken", TestValue::String(idToken)},
                               {"gasToken", TestValue::Structure({})}});
}

TestValue OffersWorld::Namespace(bool hubEnabled, bool themed) const {
  // The base URL is put together as protocol + address + ":" + port + "/" + path.
  return TestValue::Structure({{"HubEnabled", TestValue::Bool(hubEnabled)},
                               {"Protocol", TestValue::String("https://")},
                               {"BaseServiceURL", TestValue::String("po.test")},
                               {"Port", TestValue::Signed(443)},
                               {"ServicePath", TestValue::String("po/")},
                               {"ThemedBackground", TestValue::Bool(themed)}});
}

// Holds every resource the feature reads at startup: the session, an `en_US` locale, the namespace
// config and its `HubEnabled` flag.
void OffersWorld::SetUpPlayer(uint64_t player, const std::string& idToken) {
  SetResource("/tav-login/v1/session", Session(player, idToken));
  SetResource("/teskclient/region-locale",
              TestValue::Structure({{"locale", TestValue::String("en_US")}}));
  SetResource("/tav-platform-config/v1/namespaces/PersonalizedOffers", Namespace());
  SetResource("/tav-platform-config/v1/namespaces/PersonalizedOffers/HubEnabled",
              TestValue::Bool(true));
}

void OffersWorld::LoadListedPlayer() {
  SetUpPlayer();
  Load();
  // Listing once brings the plugin to a loaded-offers state. Clearing the recordings afterwards
  // leaves only the test's own calls and events.
  ASSERT_FALSE(Get("/tav-personalized-offers/v1/offers").failed);
  host_.ClearRecordings();
}

FunctionReply OffersWorld::Get(const std::string& url) { return host_.Get(url).reply; }

FunctionReply OffersWorld::Post(const std::string& url, std::optional<std::string> body) {
  return host_.Request({.method = "POST", .url = url, .body = std::move(body)}).reply;
}

// Running the scheduled callbacks right after delivery makes whatever the plugin queued in
// reaction to the message finish before this returns.
void OffersWorld::Fulfil(const char* inventoryType, const TestValue& data) {
  const std::string type = "com.teskgames.platform.messaging.StoreFulfillmentNotification";
  host_.DeliverLcdsMessage(
      type,
      TestValue::Structure({{"inventoryType", TestValue::String(inventoryType)}, {"data", data}}),
      "client", "store");
  host_.RunScheduledCallbacks();
}

std::vector<SentEvent> OffersWorld::EventsFor(const std::string& uri) const {
  std::vector<SentEvent> events;
  for (const SentEvent& event : host_.SentEvents()) {
    // The event name is derived from the URI and compared again for each recorded event.
    if (event.name == EventNameForResource(uri)) events.push_back(event);
  }
  return events;
}

// Matches by substring anywhere in the URL and keeps the recorded order.
std::vector<HttpCall> OffersWorld::ServiceCalls(const std::string& pathPart) const {
  std::vector<HttpCall> calls;
  for (const HttpCall& call : host_.HttpCalls()) {
    if (call.url.find(pathPart) != std::string::npos) calls.push_back(call);
  }
  return calls;
}

}  // namespace Tesk::Testing
