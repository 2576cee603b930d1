// The feature's pure rules: pairing offers into UI offers, offer requests and
// paired champions, and reading the token's expiry.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "binding/binding_registry.h"
#include "codecs/json.h"
#include "personalized-offers/offer_pairing.h"
#include "personalized-offers/token_expiry.h"

namespace Tesk::Client::PersonalizedOffers {
namespace {

// A CHAMPION_SKIN offer whose discount is price / 2 with truncation. So 100 gives 50, -1 gives 0,
// and kMaxPrice gives 4611686018427387903, which is the value the pairing cases expect.
Api::Offer Skin(const char* id, uint32_t spot, int32_t item, int64_t price) {
  return Api::Offer{id, "CHAMPION_SKIN", item, price, price / 2, id, false, false, "", spot};
}
// Like Skin, but a CHAMPION offer whose owned flag is set by the caller, so a case can choose
// whether the pairing adds the champion's prices.
Api::Offer Champion(const char* id, uint32_t spot, int32_t item, int64_t price, bool owned) {
  return Api::Offer{id, "CHAMPION", item, price, price / 2, id, owned, false, "", spot};
}

// These extremes drive the saturation cases. Summing two kMaxPrice originals clamps to kMaxPrice,
// while the two halved discounts sum to 9223372036854775806 without clamping.
constexpr int64_t kMaxPrice = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinPrice = std::numeric_limits<int64_t>::min();

// Each UI offer becomes "id:type:championId:original/discount" followed by a space, so an empty
// list compares equal to "".
std::string Describe(const std::vector<Api::UIOffer>& offers) {
  std::string text;
  for (const Api::UIOffer& o : offers) {
    text += o.id + ":" + o.type + ":" + std::to_string(o.championId) + ":" +
            std::to_string(o.originalPrice) + "/" + std::to_string(o.discountPrice) + " ";
  }
  return text;
}

// The champion offer's itemId becomes the skin's championId. It is 0 when no champion shares the
// spot. An unowned champion adds its prices to the skin's, giving 100+40=140 and 50+20=70.
TEST(OfferPairing, SkinsPairWithTheChampionOfTheirSpot) {
  struct Case {
    const char* label;
    std::vector<Api::Offer> offers;
    const char* expected;
  };
  const Case cases[] = {
      {"champions alone show nothing", {Champion("c", 0, 1, 100, false)}, ""},
      {"no champion in the spot: the skin alone", {Skin("s", 0, 5, 100)}, "s:Skin:0:100/50 "},
      {"owned champion", {Skin("s", 0, 5, 100), Champion("c", 0, 7, 40, true)}, "s:Skin:7:100/50 "},
      {"champion not owned: summed prices",
       {Champion("c", 0, 7, 40, false), Skin("s", 0, 5, 100)},
       "s:SkinWithChampion:7:140/70 "},
      {"the later skin of a spot wins; sorted by spot",
       {Skin("b", 3, 5, 10),
        Skin("a", 1, 5, 20),
        Skin("b2", 3, 6, 30),
        {"x", "BUNDLE", 1, 1, 1, "x", false, false, "", 0}},
       "a:Skin:0:20/10 b2:Skin:0:30/15 "},
      // Hostile prices: the sums saturate instead of overflowing.
      {"summed prices beyond the largest",
       {Champion("c", 0, 7, kMaxPrice, false), Skin("s", 0, 5, kMaxPrice)},
       "s:SkinWithChampion:7:9223372036854775807/9223372036854775806 "},
      {"summed prices beyond the smallest",
       {Champion("c", 0, 7, kMinPrice, false), Skin("s", 0, 5, -1)},
       "s:SkinWithChampion:7:-9223372036854775808/-4611686018427387904 "},
  };
  // The label names the failing case, since every case shares one EXPECT.
  for (const Case& test : cases) {
    EXPECT_EQ(Describe(BuildUiOffers(test.offers)), test.expected) << test.label;
  }
}

// The rules that keep a list honest: one offer per id (the first), the
// types the UI shows, and expiry at a given time.
TEST(OfferRules, RepeatedIdsShownTypesAndExpiry) {
  // "s" appears three times and "c" twice. Only the first of each survives, which leaves itemIds 5
  // and 7.
  std::vector<Api::Offer> offers = {Skin("s", 0, 5, 100), Skin("s", 1, 6, 80),
                                    Champion("c", 0, 7, 40, false), Skin("s", 2, 8, 1),
                                    Champion("c", 3, 9, 40, false)};
  // Each repeated id is reported once, in the order of its first occurrence, even though "s"
  // repeats twice.
  EXPECT_EQ(DropRepeatedOfferIds(offers), (std::vector<std::string>{"s", "c"}));
  ASSERT_EQ(offers.size(), 2u);
  EXPECT_EQ(offers[0].itemId, 5);
  EXPECT_EQ(FindOffer(offers, "c")->itemId, 7);
  EXPECT_EQ(FindOffer(offers, "x"), nullptr);
  // After dropping repeats, offers[1] is the champion "c". Only the skin counts as shown.
  EXPECT_TRUE(IsShownInUi(offers[0]));
  EXPECT_FALSE(IsShownInUi(offers[1]));

  Api::Offer early = Skin("e", 0, 1, 1);
  early.expirationDate = "20300101T000000Z";  // the basic form reads too
  Api::Offer late = Skin("l", 1, 1, 1);
  late.expirationDate = "2031-01-01T00:00:00Z";
  Api::Offer unread = Skin("u", 2, 1, 1);
  unread.expirationDate = "soon";
  const std::vector<Api::Offer> dated = {late, unread, early};
  constexpr int64_t k2030 = 1893456000;
  // The "soon" date does not read and is ignored, so the 2030 offer is the earliest after time 0.
  EXPECT_EQ(EarliestExpiry(dated, 0), k2030);
  // Only what expires later than now counts: the first offer has passed.
  EXPECT_EQ(EarliestExpiry(dated, k2030), 1924992000);  // 2031
  // A list with no readable date has no expiry at all, not an error value.
  EXPECT_EQ(EarliestExpiry(std::vector<Api::Offer>{unread}, 0), std::nullopt);
  // Expiry is inclusive: the offer has expired at its exact second but not one second before.
  EXPECT_FALSE(HasExpired(early, k2030 - 1));
  EXPECT_TRUE(HasExpired(early, k2030));
  // An unreadable date never expires, however late the clock.
  EXPECT_FALSE(HasExpired(unread, k2030 * 2));
}

TEST(OfferPairing, RequestsAndPairedChampions) {
  const std::vector<Api::Offer> cache = {Skin("s", 0, 5, 100), Champion("c", 0, 7, 40, false),
                                         Skin("t", 1, 6, 80)};
  const Api::OfferRequest request = OfferRequestFor(cache, "s");
  EXPECT_EQ(request.offerId, "s");
  EXPECT_EQ(request.inventoryType, "CHAMPION_SKIN");
  EXPECT_EQ(request.itemId, 5);
  // Only the discount price is halved by Skin, so 100 here tells the two prices apart.
  EXPECT_EQ(request.price, 100);  // the original price, not the discounted one
  // An unknown id still yields a request, marked with the id "invalid" rather than failing.
  EXPECT_EQ(OfferRequestFor(cache, "nope").offerId, "invalid");
  // Skin "s" shares spot 0 with champion "c". Asking for the champion itself returns it, while
  // skin "t" in spot 1 and an unknown id both give an empty offer.
  EXPECT_EQ(PairedChampionOffer(cache, "s").offerId, "c");
  EXPECT_EQ(PairedChampionOffer(cache, "c").offerId, "c");
  EXPECT_EQ(PairedChampionOffer(cache, "t").offerId, "");
  EXPECT_EQ(PairedChampionOffer(cache, "nope").offerId, "");
}

TEST(OfferTypes, JsonFormsAndDefaults) {
  BindingRegistry registry;
  const std::vector<std::string> tags = {"Plugins"};
  Api::RegisterApiTypes(registry, "TavPersonalizedOffers", tags);
  // Registered type names carry the given prefix, as in "TavPersonalizedOffersOffer".
  ASSERT_NE(registry.FindTypeByName("TavPersonalizedOffersOffer"), nullptr);
  Api::Offer offer;
  ASSERT_TRUE(ParseJsonAs(R"({"offerId":"o","spotIndex":2})", &registry, offer));
  EXPECT_FALSE(offer.owned);  // absent members read as their default
  EXPECT_EQ(offer.spotIndex, 2u);
  const JsonWriteResult ids = WriteJsonFrom(Api::OfferIds{{{"a"}}}, &registry);
  EXPECT_EQ(ids.text, R"({"offers":[{"offerId":"a"}]})");
  Api::LoginSession session;
  ASSERT_TRUE(ParseJsonAs(R"({"state":"ERROR"})", &registry, session));
  // The enum is checked through its underlying integer, so the mapping of "ERROR" stays fixed.
  EXPECT_EQ(static_cast<int>(session.state), 3);
}

TEST(TokenExpiry, TimeStampForms) {
  constexpr int64_t k2030 = 1893456000;  // 2030-01-01T00:00:00Z
  // -1 marks text that does not read. Fractions are dropped, the basic and lowercase forms read,
  // and only a zero offset is accepted: +01:00 and a spaced Z are refused.
  const std::pair<const char*, int64_t> cases[] = {
      {"2030-01-01T00:00:00.123Z", k2030},
      {"20300101T000000Z", k2030},
      {"2030-01-01t00:00:00", k2030},
      {"2030-01-01 00:00:00,5+00:00", k2030},
      {"2030-01-01T00:00:00-0000", k2030},
      {"20300101T000000.999+00", k2030},
      {"2030-01-01T00:00:00+01:00", -1},
      {"2030-01-01T00:00:00 Z", -1},
      {"2030-01-01X00:00:00Z", -1},
      {"2030-13-01T00:00:00Z", -1},
      {"2030-01-01T00:00", -1},
      {"2030", -1},
      {"", -1},
      {"2040-02-30T12:00:00Z", 2214216000},  // carried into March, as the UTC conversion does
      // The UTC conversion's range ends with the year 3000: later is no time.
      {"3000-12-31T23:59:59Z", 32535215999},
      {"3000-12-31T23:59:60Z", -1},
      {"3001-01-01T00:00:00Z", -1},
      {"9999-12-31T23:59:59Z", -1},
  };
  // Both halves of each pair come from the case table, and the streamed text names the failing
  // case.
  for (const auto& [text, seconds] : cases) EXPECT_EQ(ReadUtcTimestamp(text), seconds) << text;
  // An empty expiry counts as expired, so a token without a date is renewed.
  EXPECT_TRUE(IsTokenExpired("", 0));
  // Like offer expiry, a token is expired at its exact second, and one second later it is still
  // valid.
  EXPECT_TRUE(IsTokenExpired("2030-01-01T00:00:00Z", k2030));
  EXPECT_FALSE(IsTokenExpired("2030-01-01T00:00:01Z", k2030));
  // A date past the conversion's range reads as -1 and is treated as already expired rather than
  // as far off.
  EXPECT_TRUE(IsTokenExpired("9999-12-31T23:59:59Z", k2030));
}

}  // namespace
}  // namespace Tesk::Client::PersonalizedOffers
