// Request dispatch beside a direct call of the same handler: a request with no
// argument, and one whose body is a JSON document of 50 offers. Each request
// goes through the published function table's request callback, as a host
// sends it, with the route compiled once when the table is built ("cached")
// or anew for every request ("compiled"). Then the offers feature's seven
// routes with the feature's own body and answer types, handlers that answer a
// canned answer of the real shape, and beside each route reading its body
// alone and writing its answer alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "binding/binding_registry.h"
#include "binding/builtin_types.h"
#include "codecs/json.h"
#include "personalized-offers/offer_types.h"
#include "rest/function_names.h"
#include "rest/function_table.h"
#include "rest/route_declaration.h"
#include "support/offer_documents.h"

namespace {

using namespace Tesk;

struct BenchOffer {
  std::string offerId;
  std::string type;
  int32_t skinId = 0;
  int32_t championId = 0;
  int64_t originalPrice = 0;
  int64_t discountedPrice = 0;
  std::string expirationDate;
  bool revealed = false;
  bool owned = false;
};

struct BenchOffers {
  std::vector<BenchOffer> offers;
};

// What the handlers do with their input: little, so that dispatch shows.
bool Status() { return true; }
uint32_t CountRevealed(const BenchOffers& offers) {
  uint32_t revealed = 0;
  for (const BenchOffer& offer : offers.offers) revealed += offer.revealed ? 1 : 0;
  return revealed;
}

std::string FiftyOffersJson() {
  std::string json = R"({"offers":[)";
  for (int i = 0; i < 50; ++i) {
    if (i > 0) json += ',';
    json += R"({"offerId":"offer-)" + std::to_string(i) + R"(-7f3a9c","type":"Skin","skinId":)" +
            std::to_string(1000 + i) + R"(,"championId":)" + std::to_string(i % 12) +
            R"(,"originalPrice":)" + std::to_string(1350 + i) + R"(,"discountedPrice":)" +
            std::to_string(675 + i) + R"(,"expirationDate":"2026-12-24T10:00:00Z","revealed":)" +
            (i % 3 == 0 ? "true" : "false") + R"(,"owned":false})";
  }
  return json + "]}";
}

namespace Feature = Client::PersonalizedOffers::Api;
using UiOffers = std::vector<Feature::UIOffer>;

// The canned answers: the user interface's list of 50 offers (skins with the
// champion of their spot), and the purchase of a skin with its champion.
UiOffers FiftyUiOffers() {
  UiOffers offers;
  for (int i = 0; i < 50; ++i) {
    const bool skin = i % 2 == 0;
    const int32_t champion = 1 + i / 2 * 7 % 160;
    offers.push_back({Bench::OfferIdOf(i), skin ? 1350 : 790, skin ? 675 + 15 * (i % 7) : 395,
                      skin ? Feature::kUiTypeSkinWithChampion : Feature::kUiTypeSkin,
                      "Championship Skin Edition " + std::to_string(champion), champion,
                      champion * 1000 + 1 + i % 9, i % 5 == 1, i % 3 == 0,
                      "2026-12-24T10:00:00.000Z"});
  }
  return offers;
}

Feature::PurchaseResponse PurchaseOfTwo() {
  return {{{Feature::kInventoryChampionSkin, 103001, 675}, {Feature::kInventoryChampion, 103, 395}},
          {4130}};
}

bool True() { return true; }

// A plug-in's table enters its object's gate with every request; `gated`
// false leaves the gate out, to show what it costs.
struct Api {
  explicit Api(bool compileRoutesPerRequest, bool gated = true) {
    registry.Initialize(&RegisterBindingBuiltins);
    auto offer = registry.BeginType<BenchOffer>("BenchOffer");
    offer.Field("offerId", &BenchOffer::offerId);
    offer.Field("type", &BenchOffer::type);
    offer.Field("skinId", &BenchOffer::skinId);
    offer.Field("championId", &BenchOffer::championId);
    offer.Field("originalPrice", &BenchOffer::originalPrice);
    offer.Field("discountedPrice", &BenchOffer::discountedPrice);
    offer.Field("expirationDate", &BenchOffer::expirationDate);
    offer.Field("revealed", &BenchOffer::revealed);
    offer.Field("owned", &BenchOffer::owned);
    auto offers = registry.BeginType<BenchOffers>("BenchOffers");
    offers.Field("offers", &BenchOffers::offers);
    DeclareRoute(registry, HttpMethod::Get, "/bench/v1/status", &Status);
    DeclareRoute(registry, HttpMethod::Post, "/bench/v1/offers/reveal",
                 [](const BenchOffers& body) { return CountRevealed(body); })
        .BodyArgument<BenchOffers>("offers");
    DeclareOfferRoutes();
    table.emplace(registry, compileRoutesPerRequest,
                  gated ? std::make_shared<Platform::CallGate>() : nullptr);
  }

  // The feature's routes and types as the plug-in declares them.
  void DeclareOfferRoutes() {
    Feature::RegisterApiTypes(registry, "TavPersonalizedOffers", {});
    DeclareRoute(registry, HttpMethod::Get, "/tav-personalized-offers/v1/status", &True);
    DeclareRoute(registry, HttpMethod::Get, "/tav-personalized-offers/v1/themed", &True);
    DeclareRoute(registry, HttpMethod::Get, "/tav-personalized-offers/v1/offers",
                 [this] { return uiOffers; });
    DeclareRoute(registry, HttpMethod::Post, "/tav-personalized-offers/v1/offers/{id}/reveal",
                 [this](const std::string& id) { return id.empty() ? UiOffers{} : uiOffers; })
        .PathArgument<std::string>("id");
    DeclareRoute(
        registry, HttpMethod::Post, "/tav-personalized-offers/v1/offers/reveal",
        [this](const Feature::OfferIds& ids) { return ids.offers.empty() ? UiOffers{} : uiOffers; })
        .BodyArgument<Feature::OfferIds>("offerIds");
    DeclareRoute(registry, HttpMethod::Post, "/tav-personalized-offers/v1/offers/{id}/purchase",
                 [this](const std::string& id) {
                   return id.empty() ? Feature::PurchaseResponse{} : purchase;
                 })
        .PathArgument<std::string>("id");
    DeclareRoute(registry, HttpMethod::Post, "/tav-personalized-offers/v1/offers/purchase",
                 [this](const Feature::OfferRequests& requests) {
                   return requests.offers.empty() ? Feature::PurchaseResponse{} : purchase;
                 })
        .BodyArgument<Feature::OfferRequests>("offerRequests");
  }

  const FunctionTableRecord& Find(const char* name) const {
    const auto* record = static_cast<const FunctionTableRecord*>(table->Header()->functions);
    while (std::string_view(record->function.name) != name) {
      record = reinterpret_cast<const FunctionTableRecord*>(record->function.next);
    }
    return *record;
  }

  const UiOffers uiOffers = FiftyUiOffers();
  const Feature::PurchaseResponse purchase = PurchaseOfTwo();
  BindingRegistry registry;
  std::optional<HostFunctionTable> table;
};

void Send(benchmark::State& state, bool compileRoutesPerRequest, const char* function,
          uint32_t method, const char* url, const std::string* body, bool gated = true) {
  const Api api(compileRoutesPerRequest, gated);
  const FunctionTableRecord& record = api.Find(function);
  IncomingRequestRecord request{};
  request.method = method;
  request.url = url;
  request.dispatchContext = record.function.dispatchContext;
  request.contentType = "application/json";
  request.body = body != nullptr ? body->data() : nullptr;
  request.bodyLength = body != nullptr ? static_cast<uint32_t>(body->size()) : 0;
  for (auto _ : state) {
    ResponseRecord response{};
    record.requestCallback(&response, &request);
    if (response.failed != 0) state.SkipWithError(response.errorText);
    response.release(&response);
  }
}

void NoArgumentsDirect(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Status());
}
void NoArgumentsCached(benchmark::State& state) {
  Send(state, false, "GetBenchV1Status", 2, "/bench/v1/status", nullptr);
}
void NoArgumentsUngated(benchmark::State& state) {
  Send(state, false, "GetBenchV1Status", 2, "/bench/v1/status", nullptr, false);
}
void NoArgumentsCompiled(benchmark::State& state) {
  Send(state, true, "GetBenchV1Status", 2, "/bench/v1/status", nullptr);
}

// The direct call gets the native argument ready-made, as a caller in the
// same program would have it.
void FiftyOffersDirect(benchmark::State& state) {
  BenchOffers offers;
  for (int i = 0; i < 50; ++i) {
    offers.offers.push_back({"offer", "Skin", i, i, 1, 1, "", i % 3 == 0, false});
  }
  for (auto _ : state) benchmark::DoNotOptimize(CountRevealed(offers));
}
// What any caller holding only the JSON text must do: read it, convert it to
// the native argument and call the handler. Dispatch adds the rest.
void FiftyOffersDecoded(benchmark::State& state) {
  const Api api(false);
  const std::string body = FiftyOffersJson();
  for (auto _ : state) {
    BenchOffers offers;
    if (!ParseJsonAs(body, &api.registry, offers)) state.SkipWithError("not read");
    benchmark::DoNotOptimize(CountRevealed(offers));
  }
}
void FiftyOffersCached(benchmark::State& state) {
  static const std::string body = FiftyOffersJson();
  Send(state, false, "PostBenchV1OffersReveal", 6, "/bench/v1/offers/reveal", &body);
}
void FiftyOffersCompiled(benchmark::State& state) {
  static const std::string body = FiftyOffersJson();
  Send(state, true, "PostBenchV1OffersReveal", 6, "/bench/v1/offers/reveal", &body);
}

// What compiling a route costs: the template's regular expression built by the
// standard library, and the matcher the SDK builds instead.
void CompileRegex(benchmark::State& state) {
  const CompiledRoute route = CompileRoute("/bench/v1/offers/{id}/reveal", HttpMethod::Post, "");
  for (auto _ : state) {
    std::regex matcher(route.pattern, std::regex::ECMAScript | std::regex::optimize);
    benchmark::DoNotOptimize(matcher);
  }
}
void CompilePattern(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        CompileRoute("/bench/v1/offers/{id}/reveal", HttpMethod::Post, "").matcher);
  }
}

// ---------------------------------------------------------------------------
// The offers feature's routes: each sent with its real body, beside reading
// that body alone and writing the handler's answer alone.

struct OfferRoute {
  const char* name;
  HttpMethod method;
  const char* templateText;
  std::string url;
  std::string body;  // empty when the route takes none
  void (*read)(benchmark::State&, const std::string&);
  void (*write)(benchmark::State&);
};

template <class Body>
void ReadBody(benchmark::State& state, const std::string& text) {
  const Api api(false);
  for (auto _ : state) {
    Body body;
    if (!ParseJsonAs(text, &api.registry, body)) state.SkipWithError("body not read");
    benchmark::DoNotOptimize(body);
  }
}

template <class Answer, Answer (*kMake)()>
void WriteAnswer(benchmark::State& state) {
  const Api api(false);
  const Answer answer = kMake();
  for (auto _ : state) {
    JsonWriteResult written = WriteJsonFrom(answer, &api.registry);
    if (!written.ok) state.SkipWithError(written.text.c_str());
    benchmark::DoNotOptimize(written);
  }
}

void SendOffersRequest(benchmark::State& state, const OfferRoute* route) {
  const std::string function =
      DeriveFunctionName(HttpMethodName(route->method), route->templateText);
  Send(state, false, function.c_str(), static_cast<uint32_t>(route->method), route->url.c_str(),
       route->body.empty() ? nullptr : &route->body);
}

void RegisterOfferRoutes() {
  constexpr auto kNoBody = nullptr;
  const std::string id = Bench::OfferIdOf(0);
  static const OfferRoute routes[] = {
      {"status", HttpMethod::Get, "/tav-personalized-offers/v1/status",
       "/tav-personalized-offers/v1/status", "", kNoBody, WriteAnswer<bool, True>},
      {"themed", HttpMethod::Get, "/tav-personalized-offers/v1/themed",
       "/tav-personalized-offers/v1/themed", "", kNoBody, WriteAnswer<bool, True>},
      {"offers", HttpMethod::Get, "/tav-personalized-offers/v1/offers",
       "/tav-personalized-offers/v1/offers", "", kNoBody, WriteAnswer<UiOffers, FiftyUiOffers>},
      {"reveal-id", HttpMethod::Post, "/tav-personalized-offers/v1/offers/{id}/reveal",
       "/tav-personalized-offers/v1/offers/" + id + "/reveal", "", kNoBody,
       WriteAnswer<UiOffers, FiftyUiOffers>},
      {"reveal-list", HttpMethod::Post, "/tav-personalized-offers/v1/offers/reveal",
       "/tav-personalized-offers/v1/offers/reveal", Bench::OfferIdsJson(2),
       ReadBody<Feature::OfferIds>, WriteAnswer<UiOffers, FiftyUiOffers>},
      {"purchase-id", HttpMethod::Post, "/tav-personalized-offers/v1/offers/{id}/purchase",
       "/tav-personalized-offers/v1/offers/" + id + "/purchase", "", kNoBody,
       WriteAnswer<Feature::PurchaseResponse, PurchaseOfTwo>},
      {"purchase-list", HttpMethod::Post, "/tav-personalized-offers/v1/offers/purchase",
       "/tav-personalized-offers/v1/offers/purchase", Bench::OfferRequestsJson(2),
       ReadBody<Feature::OfferRequests>, WriteAnswer<Feature::PurchaseResponse, PurchaseOfTwo>},
  };
  for (const OfferRoute& route : routes) {
    const std::string base = std::string("offers/") + route.name + "/";
    benchmark::RegisterBenchmark((base + "dispatch").c_str(), SendOffersRequest, &route);
    if (route.read != nullptr) {
      benchmark::RegisterBenchmark((base + "read").c_str(), route.read, route.body);
    }
    benchmark::RegisterBenchmark((base + "write").c_str(), route.write);
  }
}

}  // namespace

BENCHMARK(CompileRegex)->Name("route/compile/regex");
BENCHMARK(CompilePattern)->Name("route/compile/pattern");
BENCHMARK(NoArgumentsDirect)->Name("dispatch/none/direct");
BENCHMARK(NoArgumentsCached)->Name("dispatch/none/cached");
BENCHMARK(NoArgumentsUngated)->Name("dispatch/none/ungated");
BENCHMARK(NoArgumentsCompiled)->Name("dispatch/none/compiled");
BENCHMARK(FiftyOffersDirect)->Name("dispatch/fifty-offers/direct");
BENCHMARK(FiftyOffersDecoded)->Name("dispatch/fifty-offers/decoded");
BENCHMARK(FiftyOffersCached)->Name("dispatch/fifty-offers/cached");
BENCHMARK(FiftyOffersCompiled)->Name("dispatch/fifty-offers/compiled");

int main(int argc, char** argv) {
  RegisterOfferRoutes();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
