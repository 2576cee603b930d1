/*
 * Builds the benchmark's JSON documents by concatenating strings, with every value derived from an
 * offer's index, so equal counts always give equal text and the lists share ids through OfferIdOf.
 */
#include "support/offer_documents.h"

#include <cstdio>

namespace Tesk::Bench {

std::string ResourceEventJson() {
  return R"({"uri":"/tav-personalized-offers/v1/status","data":true})";
}

std::string OfferIdOf(int index) {
  char id[48];
  // The index times the constant wraps in a 32-bit unsigned product, and shifting by 16 leaves at
  // most four hex digits; the index fills the last six decimals, so ids are 36 characters below
  // index 1000000.
  std::snprintf(id, sizeof id, "5f0c%04x-9b1e-4c7a-a3d2-7f3a9c%06d", index * 2654435761u >> 16,
                index);
  return id;
}

// Even offers are skins, odd ones the champion of the skin before them.
std::string OfferRequestsJson(int count) {
  std::string json = R"({"offers":[)";
  for (int i = 0; i < count; ++i) {
    if (i > 0) json += ',';
    const bool skin = i % 2 == 0;
    // Skins take itemId 103000 plus the index, 103002 for index 2; champion offers take 103.
    json += R"({"offerId":")" + OfferIdOf(i) + R"(","inventoryType":")" +
            (skin ? "CHAMPION_SKIN" : "CHAMPION") + R"(","itemId":)" +
            std::to_string(skin ? 103000 + i : 103) + R"(,"price":)" +
            std::to_string(skin ? 1350 : 790) + "}";
  }
  return json + "]}";
}

std::string OfferIdsJson(int count) {
  std::string json = R"({"offers":[)";
  for (int i = 0; i < count; ++i) {
    if (i > 0) json += ',';
    json += R"({"offerId":")" + OfferIdOf(i) + R"("})";
  }
  return json + "]}";
}

std::string OffersJson(int count) {
  std::string json = R"({"offers":[)";
  for (int i = 0; i < count; ++i) {
    if (i > 0) json += ',';
    const bool skin = i % 2 == 0;
    // This is 1 + ((i / 2) * 7) % 160: indexes 2 and 3 share champion 8, and skin 2 gets itemId 8
    // * 1000 + 1 + 2 = 8003.
    const int champion = 1 + i / 2 * 7 % 160;
    json += R"({"offerId":")" + OfferIdOf(i) + R"(","inventoryType":")" +
            (skin ? "CHAMPION_SKIN" : "CHAMPION") + R"(","itemId":)" +
            std::to_string(skin ? champion * 1000 + 1 + i % 9 : champion) + R"(,"originalPrice":)" +
            std::to_string(skin ? 1350 : 790) + R"(,"discountPrice":)" +
            std::to_string(skin ? 675 + 15 * (i % 7) : 395) + R"(,"name":")" +
            (skin ? "Championship Skin Edition " : "Champion of the Rift ") +
            std::to_string(champion) + R"(","owned":)" + (i % 5 == 1 ? "true" : "false") +
            R"(,"revealed":)" + (i % 3 == 0 ? "true" : "false") +
            R"(,"expirationDate":"2026-12-24T10:00:00.000Z","spotIndex":)" + std::to_string(i / 2) +
            "}";
  }
  return json + "]}";
}

}  // namespace Tesk::Bench
