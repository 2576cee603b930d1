/*
 * Checks conversion between native structures and BindingProperty trees through a BindingRegistry.
 * ToBinding writes a native value into a BindingResult, and FromBinding or FromBindingRequired
 * read one back into an existing native object. The fixture registers one enumeration and two
 * structures. The cases cover round trips of every member kind, error texts that name the
 * innermost failing value, partial filling when a read fails, OmitEmpty, and types that are
 * unregistered or registered after the structures that hold them. Error texts are compared word
 * for word, so any change to a message in the conversion code must be mirrored here.
 */
#include "binding/conversion_structure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "binding/binding_registry.h"
#include "binding/conversion.h"
#include "binding_values.h"

namespace Tesk {
namespace {

using namespace Testing;

// The explicit values are what gets stored: the round trip expects LoggingOut to be written as
// Enum(2, ...), not as its registered name.
enum class OfferState : int32_t { InProgress = 0, Succeeded = 1, LoggingOut = 2, Error = 3 };

struct Item {
  std::string itemId;
  int32_t count = 0;
};

// Holds one member of each kind the conversion handles: text, 32-bit signed and unsigned numbers,
// 64-bit signed and unsigned numbers, bool, enumeration, nested structure, vectors of structures,
// texts and numbers, and a raw BindingProperty alone and in a vector. Its 13 members are why the
// written structure's Size() is expected to be 13.
struct Offer {
  std::string offerId;
  int32_t spotIndex = 0;
  OfferState state = OfferState::InProgress;
  Item main;
  std::vector<Item> items;
  std::vector<std::string> labels;
  std::vector<int32_t> ranks;
  BindingProperty extra;
  std::vector<BindingProperty> extras;
  bool active = false;
  uint32_t price = 0;
  int64_t serial = 0;
  uint64_t mask = 0;
};

// Registered in dependency order, as features do.
class StructureConversion : public ::testing::Test {
 protected:
  // Registers OfferState and Item before Offer because Offer's fields refer to them.
  // StructureRegistrationOrder shows that a field registered before its type keeps a null
  // typeRecord and then converts as an unregistered structure. Only itemId and offerId carry
  // Required.
  StructureConversion() {
    auto state = registry_.BeginType<OfferState>("OfferState");
    state.Enumerator("IN_PROGRESS", OfferState::InProgress);
    state.Enumerator("SUCCEEDED", OfferState::Succeeded);
    state.Enumerator("LOGGING_OUT", OfferState::LoggingOut);
    state.Enumerator("ERROR", OfferState::Error);
    auto item = registry_.BeginType<Item>("Item");
    // Required rejects a member that is missing, that is Empty(), or that is an empty text; the
    // failure cases check all three.
    item.Field("itemId", &Item::itemId, {.flags = BindingFieldFlags::Required});
    item.Field("count", &Item::count);
    auto offer = registry_.BeginType<Offer>("Offer");
    offer.Field("offerId", &Offer::offerId, {.flags = BindingFieldFlags::Required});
    offer.Field("spotIndex", &Offer::spotIndex);
    offer.Field("state", &Offer::state);
    offer.Field("main", &Offer::main);
    offer.Field("items", &Offer::items);
    offer.Field("labels", &Offer::labels);
    offer.Field("ranks", &Offer::ranks);
    offer.Field("extra", &Offer::extra);
    offer.Field("extras", &Offer::extras);
    offer.Field("active", &Offer::active);
    offer.Field("price", &Offer::price);
    offer.Field("serial", &Offer::serial);
    offer.Field("mask", &Offer::mask);
  }

  // Converts `input` into `offer` under the label "offer"; returns the message ("" when ok).
  std::string Read(const BindingProperty& input, Offer& offer) const {
    // A fresh BindingResult is used on each call, so an error from an earlier read cannot show up
    // in a later one.
    BindingResult result;
    FromBinding(result, offer, input, "offer", &registry_);
    return result.ErrorText();
  }

  BindingRegistry registry_;
};

// The extreme values check that nothing is narrowed or changes sign on the way. 4000000000 does
// not fit int32 and must stay Unsigned, and INT64_MIN and UINT64_MAX must come back unchanged.
TEST_F(StructureConversion, RoundTripsEveryMemberType) {
  Offer offer;
  offer.offerId = "o-1";
  offer.spotIndex = -2;
  offer.state = OfferState::LoggingOut;
  offer.main = {"m", 1};
  offer.items = {{"a", 2}, {"b", 3}};
  // The empty string is a real element: the read vector must still have two entries.
  offer.labels = {"x", ""};
  offer.ranks = {5, 6};
  // A raw BindingProperty member is written through unchanged, which is why "extra" compares equal
  // to the source value.
  offer.extra = Structure({{"any", Collection({Bool(true)})}});
  offer.extras = {Signed(1), Text("two")};
  offer.active = true;
  offer.price = 4000000000u;
  offer.serial = INT64_MIN;
  offer.mask = UINT64_MAX;

  BindingResult written;
  ToBinding(written, offer, &registry_);
  ASSERT_TRUE(written.ok) << written.ErrorText();
  const BindingProperty& value = written.value;
  // No field has OmitEmpty, so all 13 registered members are written, including ones that hold
  // defaults.
  EXPECT_EQ(value.Size(), 13u);
  // The enumeration is written as its number (LoggingOut is 2), tagged with OfferState's type key,
  // not as the text "LOGGING_OUT".
  EXPECT_EQ(value.Member("state"), Enum(2, &TypeKeyOf<OfferState>()));
  EXPECT_EQ(value.Member("items"),
            Collection({Structure({{"itemId", Text("a")}, {"count", Signed(2)}}),
                        Structure({{"itemId", Text("b")}, {"count", Signed(3)}})}));
  EXPECT_EQ(value.Member("price"), Unsigned(4000000000u));
  EXPECT_EQ(value.Member("extra"), offer.extra);

  Offer read;
  ASSERT_EQ(Read(value, read), "");
  EXPECT_EQ(read.offerId, "o-1");
  EXPECT_EQ(read.spotIndex, -2);
  EXPECT_EQ(read.state, OfferState::LoggingOut);
  EXPECT_EQ(read.main.itemId, "m");
  ASSERT_EQ(read.items.size(), 2u);
  EXPECT_EQ(read.items[1].itemId, "b");
  EXPECT_EQ(read.items[1].count, 3);
  EXPECT_EQ(read.labels, offer.labels);
  EXPECT_EQ(read.ranks, offer.ranks);
  EXPECT_EQ(read.extra, offer.extra);
  EXPECT_EQ(read.extras, offer.extras);
  EXPECT_TRUE(read.active);
  EXPECT_EQ(read.price, offer.price);
  EXPECT_EQ(read.serial, INT64_MIN);
  EXPECT_EQ(read.mask, UINT64_MAX);
}

// Each case reads into a fresh Offer, and the message must name the deepest value that failed. A
// bad count inside "main" names 'count', while a bad element of "ranks" names 'ranks'. Elements of
// number vectors are therefore reported under the vector's field name, and members of structures
// inside a vector under their own name.
TEST_F(StructureConversion, FailuresNameTheInnermostValue) {
  struct Case {
    const char* what;
    BindingProperty input;
    const char* error;
  };
  // In these cases, Empty() at the top fails just like a text does: neither is a structure. "7"
  // fails for state because no enumerator has that value, while "2" is accepted in the next test.
  // In the last case spotIndex fails first because it is registered before price, even though
  // price's -1 would also be rejected.
  const Case cases[] = {
      {"not a structure", Text("offer"),
       "Couldn't assign value to 'offer' of type Offer because the input not a structure."},
      {"empty input", Empty(),
       "Couldn't assign value to 'offer' of type Offer because the input not a structure."},
      {"required member missing", Structure({{"spotIndex", Signed(1)}}),
       "Couldn't assign value to 'offer' of type Offer because the input structure doesn't have "
       "required field 'offerId'."},
      {"required member empty", Structure({{"offerId", Empty()}}),
       "Couldn't assign value to 'offer' of type Offer because the input structure doesn't have "
       "required field 'offerId'."},
      {"required member an empty text", Structure({{"offerId", Text("")}}),
       "Couldn't assign value to 'offer' of type Offer because the input structure doesn't have "
       "required field 'offerId'."},
      {"member of a member",
       Structure({{"offerId", Text("o")},
                  {"main", Structure({{"itemId", Text("i")}, {"count", Text("x1")}})}}),
       "Value x1 for 'count' of type int32 is in an incorrect format"},
      {"required member of a member", Structure({{"offerId", Text("o")}, {"main", Structure({})}}),
       "Couldn't assign value to 'main' of type Item because the input structure doesn't have "
       "required field 'itemId'."},
      {"member structure of another kind", Structure({{"offerId", Text("o")}, {"main", Signed(1)}}),
       "Couldn't assign value to 'main' of type Item because the input not a structure."},
      {"element of a vector of structures",
       Structure(
           {{"offerId", Text("o")},
            {"items", Collection({Structure({{"itemId", Text("i")}, {"count", Bool(true)}})})}}),
       "Couldn't assign value to 'count' of type int32 because the input is of an invalid type "
       "bool."},
      {"element of a vector of numbers",
       Structure({{"offerId", Text("o")}, {"ranks", Collection({Signed(1), Text("two")})}}),
       "Value two for 'ranks' of type int32 is in an incorrect format"},
      {"vector from a non-collection", Structure({{"offerId", Text("o")}, {"labels", Text("a")}}),
       "Couldn't assign value to 'labels' of type vector because the input not a collection."},
      {"enumeration text not registered", Structure({{"offerId", Text("o")}, {"state", Text("7")}}),
       "7 is not a valid OfferState enumeration value for 'state'."},
      {"first failing field in registration order wins",
       Structure({{"offerId", Text("o")}, {"spotIndex", Text("a")}, {"price", Signed(-1)}}),
       "Value a for 'spotIndex' of type int32 is in an incorrect format"},
  };
  for (const Case& c : cases) {
    // Labels any failing expectation with the case description, since every case runs the same two
    // lines.
    SCOPED_TRACE(c.what);
    Offer offer;
    EXPECT_EQ(Read(c.input, offer), c.error);
  }
}

// Three rules are checked here. A member given as Empty() counts as absent, so labels keeps
// {"kept"}. A member with no registered field ("unknown") is skipped without error. Enumeration
// text holding a number is accepted when that number is a registered value: "2" becomes
// LoggingOut.
TEST_F(StructureConversion, AbsentMembersKeepTheirValuesAndUnknownOnesAreIgnored) {
  Offer offer;
  offer.spotIndex = 9;
  offer.labels = {"kept"};
  offer.state = OfferState::Error;
  ASSERT_EQ(Read(Structure({{"offerId", Text("o")},
                            {"labels", Empty()},
                            {"state", Text("2")},
                            {"unknown", Signed(1)}}),
                 offer),
            "");
  EXPECT_EQ(offer.offerId, "o");
  EXPECT_EQ(offer.spotIndex, 9);
  EXPECT_EQ(offer.labels, std::vector<std::string>{"kept"});
  EXPECT_EQ(offer.state, OfferState::LoggingOut);
}

// Signed(8) is not one of OfferState's values 0 to 3, so the read fails at "state". offerId and
// spotIndex, which are registered earlier, are already written. price, registered later, keeps its
// old 5. Nothing is rolled back.
TEST_F(StructureConversion, FailureStopsAtTheFailingFieldAndKeepsWhatWasFilled) {
  Offer offer;
  offer.price = 5;
  EXPECT_NE(Read(Structure({{"offerId", Text("o")},
                            {"spotIndex", Signed(3)},
                            {"state", Signed(8)},
                            {"price", Signed(6)}}),
                 offer),
            "");
  EXPECT_EQ(offer.offerId, "o");
  EXPECT_EQ(offer.spotIndex, 3);
  EXPECT_EQ(offer.price, 5u);
}

// The vector takes the input's length (4 elements become 3, and 1 becomes 2). An Empty element
// becomes a default value (0, or an Item with an empty itemId) instead of keeping what was at that
// index, so "old" is gone.
TEST_F(StructureConversion, EmptyVectorElementsStayDefault) {
  std::vector<int32_t> ranks = {7, 7, 7, 7};
  BindingResult result;
  FromBinding(result, ranks, Collection({Signed(1), Empty(), Signed(3)}), "ranks", &registry_);
  ASSERT_TRUE(result.ok) << result.ErrorText();
  EXPECT_EQ(ranks, (std::vector<int32_t>{1, 0, 3}));

  // The result from the first call is reused; the assertion below depends on the second read
  // leaving it ok.
  std::vector<Item> items = {{"old", 1}};
  FromBinding(result, items, Collection({Empty(), Structure({{"itemId", Text("b")}})}), "items",
              &registry_);
  ASSERT_TRUE(result.ok) << result.ErrorText();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].itemId, "");
  EXPECT_EQ(items[1].itemId, "b");
}

// Unlike an absent member, a non-collection input both reports an error and leaves the vector
// empty.
TEST_F(StructureConversion, VectorFromNonCollectionIsCleared) {
  std::vector<std::string> labels = {"a"};
  BindingResult result;
  FromBinding(result, labels, Structure({}), "labels", &registry_);
  EXPECT_EQ(result.ErrorText(),
            "Couldn't assign value to 'labels' of type vector because the input not a collection.");
  EXPECT_TRUE(labels.empty());
}

// FromBindingRequired turns an Empty input into "A value for '<label>' is required." for
// structures and vectors alike. A present value is read as FromBinding would read it.
TEST_F(StructureConversion, RequiredTopLevelValues) {
  Offer offer;
  BindingResult result;
  FromBindingRequired(result, offer, Empty(), "body", &registry_);
  EXPECT_EQ(result.ErrorText(), "A value for 'body' is required.");

  BindingResult present;
  FromBindingRequired(present, offer, Structure({{"offerId", Text("o")}}), "body", &registry_);
  EXPECT_TRUE(present.ok) << present.ErrorText();
  EXPECT_EQ(offer.offerId, "o");

  std::vector<int32_t> ranks;
  BindingResult vector;
  FromBindingRequired(vector, ranks, Empty(), "ranks", &registry_);
  EXPECT_EQ(vector.ErrorText(), "A value for 'ranks' is required.");
}

struct Unregistered {
  int32_t value = 0;
};

// An unregistered type fails in both directions. The last call shows that with a null registry
// even Item, which the fixture registers, is treated as unregistered, and that the failure of an
// element fails the whole vector.
TEST_F(StructureConversion, UnregisteredStructureFailsBothWays) {
  Unregistered native;
  BindingResult read;
  FromBinding(read, native, Structure({}), "thing", &registry_);
  EXPECT_EQ(read.ErrorText(),
            "Couldn't assign value to 'thing' because the input is an unregistered structure or "
            "not a structure at all.");
  BindingResult written;
  ToBinding(written, native, &registry_);
  EXPECT_EQ(written.ErrorText(),
            "Couldn't convert native value because it's an unregistered structure.");
  BindingResult withoutRegistry;
  ToBinding(withoutRegistry, std::vector<Item>{{"a", 1}}, nullptr);
  EXPECT_EQ(withoutRegistry.ErrorText(),
            "Couldn't convert native value because it's an unregistered structure.");
}

// Members whose types are registered only after the structure that holds them.
enum class LateState : int32_t { Off = 0, On = 1 };
struct LateItem {
  int32_t value = 0;
};
struct Early {
  LateState state = LateState::Off;
  LateItem item;
};

// Early's fields are registered while LateState and LateItem are still unknown. The checks on
// typeRecord show that registering those types afterwards does not update the fields that were
// recorded before.
TEST(StructureRegistrationOrder, MembersRegisteredBeforeTheirTypes) {
  BindingRegistry registry;
  auto early = registry.BeginType<Early>("Early");
  early.Field("state", &Early::state);
  early.Field("item", &Early::item);
  auto late = registry.BeginType<LateState>("LateState");
  late.Enumerator("Off", LateState::Off);
  registry.BeginType<LateItem>("LateItem").Field("value", &LateItem::value);

  const BindingTypeInfo* record = registry.FindTypeByName("Early");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->fields[0].type.typeRecord, nullptr);
  EXPECT_EQ(record->fields[1].type.typeRecord, nullptr);

  // The enumeration member converts as a plain signed 32-bit integer, unchecked;
  // the structure member as an unregistered structure.
  Early native;
  BindingResult read;
  FromBinding(read, native, Structure({{"state", Signed(5)}, {"item", Structure({})}}), "early",
              &registry);
  // 5 matches no LateState enumerator, yet it is stored, because the field converts as a bare
  // int32. "state" is converted before "item" fails, so its value stays.
  EXPECT_EQ(static_cast<int32_t>(native.state), 5);
  EXPECT_EQ(read.ErrorText(),
            "Couldn't assign value to 'item' because the input is an unregistered structure or "
            "not a structure at all.");
  BindingResult written;
  // Writing fails as well because "item" has no registered type, whatever value "state" holds.
  ToBinding(written, native, &registry);
  EXPECT_EQ(written.ErrorText(),
            "Couldn't convert native value because it's an unregistered structure.");
}

// One member per kind whose default value OmitEmpty may drop; RegisterFlagged gives all eight the
// same flags.
struct Flagged {
  std::string text;
  bool flag = false;
  int32_t number = 0;
  uint64_t count = 0;
  double ratio = 0;
  OfferState state = OfferState::InProgress;
  std::vector<std::string> list;
  BindingProperty object;
};

// Gives every field the same flags, so one registry can omit empties and another keep them. Only
// IN_PROGRESS and ERROR are registered as enumerators, which are the two states these tests use.
void RegisterFlagged(BindingRegistry& registry, uint32_t flags) {
  auto state = registry.BeginType<OfferState>("OfferState");
  state.Enumerator("IN_PROGRESS", OfferState::InProgress);
  state.Enumerator("ERROR", OfferState::Error);
  auto flagged = registry.BeginType<Flagged>("Flagged");
  flagged.Field("text", &Flagged::text, {.flags = flags});
  flagged.Field("flag", &Flagged::flag, {.flags = flags});
  flagged.Field("number", &Flagged::number, {.flags = flags});
  flagged.Field("count", &Flagged::count, {.flags = flags});
  flagged.Field("ratio", &Flagged::ratio, {.flags = flags});
  flagged.Field("state", &Flagged::state, {.flags = flags});
  flagged.Field("list", &Flagged::list, {.flags = flags});
  flagged.Field("object", &Flagged::object, {.flags = flags});
}

// A default Flagged written under OmitEmpty yields an empty structure: "", false, 0, 0u, 0.0,
// enumeration 0, an empty list and an Empty property all count as empty. Without the flag, all
// eight members are written, with the raw property as Empty().
TEST(OmitEmpty, LeavesOutEmptyValuesOnlyWhenFlagged) {
  BindingRegistry omitting;
  RegisterFlagged(omitting, BindingFieldFlags::OmitEmpty);
  BindingRegistry plain;
  RegisterFlagged(plain, 0);

  const Flagged empty;
  BindingResult omitted;
  ToBinding(omitted, empty, &omitting);
  ASSERT_TRUE(omitted.ok) << omitted.ErrorText();
  EXPECT_EQ(omitted.value, Structure({}));

  BindingResult written;
  ToBinding(written, empty, &plain);
  ASSERT_TRUE(written.ok) << written.ErrorText();
  EXPECT_EQ(written.value, Structure({{"text", Text("")},
                                      {"flag", Bool(false)},
                                      {"number", Signed(0)},
                                      {"count", Unsigned(0)},
                                      {"ratio", Float(0)},
                                      {"state", Enum(0, &TypeKeyOf<OfferState>())},
                                      {"list", Collection({})},
                                      {"object", Empty()}}));

  // Emptiness is judged from each member's own value, not from its contents. A list holding one
  // empty string and a structure whose only member is Empty both count as non-empty, so all 8
  // members are kept.
  Flagged full;
  full.text = "t";
  full.flag = true;
  full.number = -1;
  full.count = 1;
  full.ratio = 0.5;
  full.state = OfferState::Error;
  full.list = {""};
  full.object = Structure({{"a", Empty()}});
  BindingResult kept;
  ToBinding(kept, full, &omitting);
  ASSERT_TRUE(kept.ok) << kept.ErrorText();
  EXPECT_EQ(kept.value.Size(), 8u);
}

// `other` has nothing registered. The same vector converts to a two-element collection with the
// fixture's registry and fails with `other`; the reused result ends up holding the error.
TEST_F(StructureConversion, ToBindingStopsAtAFailingElement) {
  BindingRegistry other;  // where Offer is not registered
  std::vector<Offer> offers(2);
  BindingResult result;
  ToBinding(result, offers, &registry_);
  ASSERT_TRUE(result.ok) << result.ErrorText();
  EXPECT_EQ(result.value.Size(), 2u);
  ToBinding(result, offers, &other);
  EXPECT_EQ(result.ErrorText(),
            "Couldn't convert native value because it's an unregistered structure.");
}

}  // namespace
}  // namespace Tesk
