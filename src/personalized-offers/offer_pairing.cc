/*
 * Turns the offer list the service sends into the list the UI shows, and answers lookups on the
 * cached offers. BuildUiOffers files offers of each type by spot index, then walks the skin spots
 * and pairs each with the champion offer of the same spot. The other functions take the cache as a
 * span and keep no state: they drop repeated ids, find an offer or its request by id, and compare
 * expiration dates read by ReadUtcTimestamp against a caller-supplied time.
 */
#include "personalized-offers/offer_pairing.h"

#include <limits>
#include <map>
#include <set>

#include "personalized-offers/token_expiry.h"

namespace Tesk::Client::PersonalizedOffers {
namespace {

using SpotMap = std::map<uint32_t, Api::Offer>;

// Prices come from the service unchecked: a bundle price beyond the 64-bit
// range saturates at the nearest bound instead of overflowing.
int64_t SaturatingSum(int64_t a, int64_t b) {
  using Limits = std::numeric_limits<int64_t>;
  // Each bound is tested before adding, so no signed overflow happens: a = max - 1 and b = 5 give
  // a > max - 5, and the result is max.
  if (b > 0 && a > Limits::max() - b) return Limits::max();
  if (b < 0 && a < Limits::min() - b) return Limits::min();
  return a + b;
}

SpotMap OffersOfType(std::span<const Api::Offer> offers, std::string_view inventoryType) {
  SpotMap spots;
  for (const Api::Offer& offer : offers) {
    // insert_or_assign lets a later offer of one spot replace an earlier one. Because std::map is
    // ordered, iteration runs in ascending spot order.
    if (offer.inventoryType == inventoryType) spots.insert_or_assign(offer.spotIndex, offer);
  }
  return spots;
}

}  // namespace

std::vector<Api::UIOffer> BuildUiOffers(std::span<const Api::Offer> offers) {
  const SpotMap champions = OffersOfType(offers, Api::kInventoryChampion);
  const SpotMap skins = OffersOfType(offers, Api::kInventoryChampionSkin);
  std::vector<Api::UIOffer> result;
  result.reserve(skins.size());
  for (const auto& [spot, skin] : skins) {
    // A spot without a champion offer pairs with the empty offer, and the
    // skin is sold alone.
    const auto paired = champions.find(spot);
    const bool hasChampion = paired != champions.end();
    const Api::Offer& champion = hasChampion ? paired->second : Api::Offer{};
    Api::UIOffer ui;
    ui.id = skin.offerId;
    ui.skinName = skin.name;
    ui.skinId = skin.itemId;
    ui.championId = champion.itemId;
    ui.owned = skin.owned;
    ui.revealed = skin.revealed;
    ui.expirationDate = skin.expirationDate;
    // A missing champion is checked directly instead of relying on the empty offer's owned flag.
    // An owned champion also leaves the skin's own prices.
    if (champion.owned || !hasChampion) {
      ui.type = Api::kUiTypeSkin;
      ui.originalPrice = skin.originalPrice;
      ui.discountPrice = skin.discountPrice;
    } else {
      ui.type = Api::kUiTypeSkinWithChampion;
      ui.originalPrice = SaturatingSum(champion.originalPrice, skin.originalPrice);
      ui.discountPrice = SaturatingSum(champion.discountPrice, skin.discountPrice);
    }
    result.push_back(std::move(ui));
  }
  return result;
}

std::vector<std::string> DropRepeatedOfferIds(std::vector<Api::Offer>& offers) {
  std::set<std::string, std::less<>> seen;
  std::set<std::string, std::less<>> dropped;
  std::vector<std::string> droppedInOrder;
  // erase_if keeps the order of the survivors. The ids a, b, a, a leave offers a and b, and the
  // function returns {"a"}, because the dropped set records each id once.
  std::erase_if(offers, [&](const Api::Offer& offer) {
    if (seen.insert(offer.offerId).second) return false;
    if (dropped.insert(offer.offerId).second) droppedInOrder.push_back(offer.offerId);
    return true;
  });
  return droppedInOrder;
}

const Api::Offer* FindOffer(std::span<const Api::Offer> cache, std::string_view offerId) {
  for (const Api::Offer& offer : cache) {
    if (offer.offerId == offerId) return &offer;
  }
  return nullptr;
}

bool IsShownInUi(const Api::Offer& offer) {
  return offer.inventoryType == Api::kInventoryChampionSkin;
}

std::optional<int64_t> EarliestExpiry(std::span<const Api::Offer> offers, int64_t nowSeconds) {
  std::optional<int64_t> earliest;
  for (const Api::Offer& offer : offers) {
    const int64_t expiry = ReadUtcTimestamp(offer.expirationDate);
    // Only dates strictly after now count, so an offer with expiry == now is skipped here and
    // counted as expired by HasExpired.
    if (expiry > nowSeconds && (!earliest || expiry < *earliest)) earliest = expiry;
  }
  return earliest;
}

bool HasExpired(const Api::Offer& offer, int64_t nowSeconds) {
  const int64_t expiry = ReadUtcTimestamp(offer.expirationDate);
  return expiry >= 0 && expiry <= nowSeconds;
}

Api::OfferRequest OfferRequestFor(std::span<const Api::Offer> cache, std::string_view offerId) {
  for (const Api::Offer& offer : cache) {
    if (offer.offerId == offerId) {
      return Api::OfferRequest{std::string(offerId), offer.inventoryType, offer.itemId,
                               offer.originalPrice};
    }
  }
  return Api::OfferRequest{Api::kInvalidOfferId, {}, 0, 0};
}

Api::Offer PairedChampionOffer(std::span<const Api::Offer> cache, std::string_view offerId) {
  const Api::Offer* match = nullptr;
  for (const Api::Offer& offer : cache) {
    // The loop keeps scanning, so the last offer of the id wins, unlike FindOffer.
    if (offer.offerId == offerId) match = &offer;
  }
  if (match == nullptr) return Api::Offer{};
  // The champion map is rebuilt from the whole cache on each call, so the later of two champion
  // offers of one spot is the one returned.
  SpotMap champions = OffersOfType(cache, Api::kInventoryChampion);
  const auto champion = champions.find(match->spotIndex);
  return champion != champions.end() ? champion->second : Api::Offer{};
}

}  // namespace Tesk::Client::PersonalizedOffers
