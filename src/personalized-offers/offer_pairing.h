// Pairing the offers the service sends into the offers the user interface
// shows: a skin offer and the champion offer of the same spot make one
// UIOffer, sold as the skin alone when the champion is owned.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "personalized-offers/offer_types.h"

namespace Tesk::Client::PersonalizedOffers {

// One UIOffer per distinct skin spot, in ascending spot order; the later of
// two offers of one type and spot counts. A bundle's prices are the sums of
// its two offers', saturated at the bounds of int64_t. A skin whose champion
// is owned, or whose spot has no champion offer, is sold alone ("Skin").
[[nodiscard]] std::vector<Api::UIOffer> BuildUiOffers(std::span<const Api::Offer> offers);

// Keeps the first offer of each id and removes the rest; returns the ids
// removed, each once. Two offers of one id would let a request name one
// offer and pair another.
std::vector<std::string> DropRepeatedOfferIds(std::vector<Api::Offer>& offers);

// The first cached offer of that id; null when there is none.
[[nodiscard]] const Api::Offer* FindOffer(std::span<const Api::Offer> cache,
                                          std::string_view offerId);

// Whether the UI list shows offers of this inventory type (skins only):
// reveal and purchase by id take only those.
[[nodiscard]] bool IsShownInUi(const Api::Offer& offer);

// When the first of `offers` expires after `nowSeconds`, in seconds since the
// epoch; none when no offer has an expiration date that reads and is later.
[[nodiscard]] std::optional<int64_t> EarliestExpiry(std::span<const Api::Offer> offers,
                                                    int64_t nowSeconds);
// Whether `offer` has expired at `nowSeconds`; an offer whose date does not
// read never does.
[[nodiscard]] bool HasExpired(const Api::Offer& offer, int64_t nowSeconds);

// The request to buy the cached offer `offerId`; offer id "invalid" and no
// item when it is not cached.
[[nodiscard]] Api::OfferRequest OfferRequestFor(std::span<const Api::Offer> cache,
                                                std::string_view offerId);

// The champion offer of the spot of the cached offer `offerId` (the last
// match); the empty offer when there is none or the id is not cached.
[[nodiscard]] Api::Offer PairedChampionOffer(std::span<const Api::Offer> cache,
                                             std::string_view offerId);

}  // namespace Tesk::Client::PersonalizedOffers
