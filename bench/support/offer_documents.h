// The small documents of the offers feature's real traffic, as JSON text: the
// codecs benchmark reads and writes them, the dispatch benchmark sends them as
// request bodies. Deterministic, so that every run measures the same bytes.
#pragma once

#include <string>

namespace Tesk::Bench {

// A resource event as the host delivers it (about 55 bytes).
[[nodiscard]] std::string ResourceEventJson();

// A purchase request body: `count` offer requests (three make about 300 bytes).
[[nodiscard]] std::string OfferRequestsJson(int count);

// A reveal request body: `count` offer ids.
[[nodiscard]] std::string OfferIdsJson(int count);

// The offers service's list of `count` offers (fifty make about 13 KB).
[[nodiscard]] std::string OffersJson(int count);

// The id of offer `index` in the documents above.
[[nodiscard]] std::string OfferIdOf(int index);

}  // namespace Tesk::Bench
