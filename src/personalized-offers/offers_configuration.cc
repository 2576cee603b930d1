// What the configuration namespace, its HubEnabled key, the login session and
// the region-locale resource set in the plug-in's state.
#include <chrono>
#include <string>

#include "binding/conversion.h"
#include "diagnostics/log_manager.h"
#include "personalized-offers/personalized_offers_plugin.h"

namespace Tesk::Client::PersonalizedOffers {
namespace {

bool IsChange(PluginResourceEventType type) {
  return type == PluginResourceEventType::Create || type == PluginResourceEventType::Update;
}

void LogMissingKey(const char* key) {
  LogMessage(kLogLevelError, kLogGroupDbg, "JMX missing %s config!", key);
}

// A key read as a truth value; a missing key keeps `value` and is logged
// (under `logName`, which for one key is not its own name).
void ReadFlag(const BindingProperty& keys, const char* key, const char* logName, bool& value) {
  if (!keys.HasMember(key)) return LogMissingKey(logName);
  value = keys.Member(key).Truth();
}

void ReadText(const BindingProperty& keys, const char* key, std::string& value) {
  if (!keys.HasMember(key)) return LogMissingKey(key);
  value = keys.Member(key).ToText();
}

constexpr int64_t kLargestPort = 65535;

// The port as the URL spells it: an integral number from 0 to 65535 (also one
// sent as a double, 18382.0) or a text of such digits. Anything else is no
// port at all, and logged as a missing one.
void ReadPort(const BindingProperty& keys, std::string& port) {
  if (!keys.HasMember("Port")) return LogMissingKey("Port");
  const BindingProperty& value = keys.Member("Port");
  switch (value.Kind()) {
    case BindingPropertyKind::Signed:
      if (value.GetSigned() >= 0 && value.GetSigned() <= kLargestPort) {
        port = value.ToText();
        return;
      }
      break;
    case BindingPropertyKind::Unsigned:
      if (value.GetUnsigned() <= static_cast<uint64_t>(kLargestPort)) {
        port = value.ToText();
        return;
      }
      break;
    case BindingPropertyKind::Float: {
      const double number = value.GetFloat();
      if (number >= 0 && number <= kLargestPort &&
          number == static_cast<double>(static_cast<uint64_t>(number))) {
        port = std::to_string(static_cast<uint64_t>(number));
        return;
      }
      break;
    }
    case BindingPropertyKind::String: {
      const std::string text = value.ToText();
      if (!text.empty() && text.size() <= 5 &&
          text.find_first_not_of("0123456789") == std::string::npos &&
          std::stol(text) <= kLargestPort) {
        port = text;
        return;
      }
      break;
    }
    case BindingPropertyKind::Empty:
    case BindingPropertyKind::Bool:
    case BindingPropertyKind::Blob:
    case BindingPropertyKind::Enum:
    case BindingPropertyKind::Collection:
    case BindingPropertyKind::Structure:
      break;
  }
  port.clear();
  LogMissingKey("Port");
}

}  // namespace

// A change announces the enabled and themed values it changed. It
// authenticates only when there is somebody to authenticate and the token in
// hand will not do: none, expired, or issued by a service at another address.
void PersonalizedOffersPlugin::OnNamespace(PluginResourceEventType type,
                                           const BindingProperty& keys) {
  if (type == PluginResourceEventType::Delete) {
    hubEnabled_ = false;
    themedBackground_ = false;
    protocol_.clear();
    baseServiceAddress_.clear();
    port_.clear();
    servicePath_.clear();
    serviceBaseUrl_.clear();
    DropOffers(false);
    AnnounceEnabled(false);
    SendFlag(kThemedUri, false);
    return;
  }
  if (!IsChange(type)) return;
  const bool wasEnabled = hubEnabled_;
  const bool wasThemed = themedBackground_;
  const std::string previousUrl = serviceBaseUrl_;
  ReadFlag(keys, "HubEnabled", "HubEnabled", hubEnabled_);
  ReadText(keys, "Protocol", protocol_);
  ReadText(keys, "BaseServiceURL", baseServiceAddress_);
  ReadPort(keys, port_);
  ReadText(keys, "ServicePath", servicePath_);
  ReadFlag(keys, "ThemedBackground", "ThemedBackgound", themedBackground_);
  serviceBaseUrl_ = protocol_ + baseServiceAddress_ + ":" + port_ + "/" + servicePath_;
  if (hubEnabled_ != wasEnabled) AnnounceEnabled(hubEnabled_);
  if (themedBackground_ != wasThemed) SendFlag(kThemedUri, themedBackground_);
  if (serviceBaseUrl_ != previousUrl) {
    // Another service: its tokens, its list and its offer ids are not this
    // one's. The list is fetched from the new service at once.
    ForgetServiceToken();
    if (!previousUrl.empty()) DropOffers(true);
  }
  if (SignedIn()) EnsureToken();
}

// Only the namespace sets the stored flag; the key alone announces it.
void PersonalizedOffersPlugin::OnHubEnabled(PluginResourceEventType type,
                                            const BindingProperty& value) {
  if (type == PluginResourceEventType::Delete) {
    hubEnabled_ = false;
    AnnounceEnabled(false);
  } else if (IsChange(type)) {
    AnnounceEnabled(value.Truth());
  }
}

// The namespace and its key both report one change of the value: the UI hears
// of it once.
void PersonalizedOffersPlugin::AnnounceEnabled(bool enabled) {
  if (announcedEnabled_ == enabled) return;
  announcedEnabled_ = enabled;
  SendFlag(kStatusUri, enabled);
}

// A ready session (SUCCEEDED, both ids set) signs a player in; any other
// state is a sign-out, as the session's deletion is. While the same account
// stays ready, a new id token replaces the stored one (the service token it
// brought goes with it; the offers stay). Another account's ready session is
// another player: nothing of the previous one's is kept.
void PersonalizedOffersPlugin::OnSessionEvent(PluginResourceEventType type,
                                              const BindingProperty& content) {
  if (!IsChange(type)) return OnSession(type, nullptr);
  Api::LoginSession session;
  BindingResult converted;
  FromBinding(converted, session, content, "<value>", &Registry());
  if (!converted.ok) {
    // A session that cannot be read is no ready session: keeping the previous
    // player signed in would send their tokens on.
    LogMessage(kLogLevelWarn, kLogGroupDbg, "The login session did not read (%s): signing out",
               converted.ErrorText().c_str());
    return SignOut();
  }
  OnSession(type, &session);
}

void PersonalizedOffersPlugin::OnSession(PluginResourceEventType type,
                                         const Api::LoginSession* session) {
  if (type == PluginResourceEventType::Delete) return SignOut();
  if (!IsChange(type) || session == nullptr) return;
  const bool ready = session->state == Api::LoginSessionStates::SUCCEEDED &&
                     session->accountId != 0 && session->summonerId != 0;
  if (!ready) return SignOut();
  const bool sameAccount =
      sessionReady_ && session->accountId == accountId_ && session->summonerId == summonerId_;
  const bool newToken = session->idToken != idToken_;
  sessionReady_ = true;
  idToken_ = session->idToken;
  accountId_ = session->accountId;
  summonerId_ = session->summonerId;
  // The new player is signed in before the previous one's list goes, so
  // that theirs is fetched at once.
  if (!sameAccount) {
    ForgetPlayer();
  } else if (newToken) {
    ForgetServiceToken();
  }
}

// Offers are fetched in the player's language: a new locale empties the
// cache, so that the next read fetches in it.
void PersonalizedOffersPlugin::OnLocale(PluginResourceEventType type,
                                        const BindingProperty& value) {
  std::string locale;
  if (type == PluginResourceEventType::Delete) {
    locale.clear();
  } else if (IsChange(type)) {
    locale = value.Member("locale").ToText();
  } else {
    return;
  }
  if (locale == locale_) return;
  locale_ = std::move(locale);
  DropOffers(true);
}

void PersonalizedOffersPlugin::ForgetServiceToken() {
  serviceToken_.clear();
  tokenExpiration_.clear();
  requestHeaders_.erase("authorization");
}

void PersonalizedOffersPlugin::SignOut() {
  sessionReady_ = false;
  idToken_.clear();
  accountId_ = 0;
  summonerId_ = 0;
  ForgetPlayer();
}

void PersonalizedOffersPlugin::ForgetPlayer() {
  ForgetServiceToken();
  DropOffers(true);
}

void PersonalizedOffersPlugin::DropOffers(bool fetchAgain) {
  ++playerGeneration_;
  // What the UI shows counts too: a list emptied for a fetch still pending
  // is on screen until that fetch's list, or the empty one, replaces it.
  const bool held = offersLoaded_ || !offerCache_.empty() || listAnnounced_;
  offerCache_.clear();
  offersLoaded_ = false;
  earliestExpiry_.reset();
  // Nothing to fetch (no ready player, or the feature off): the UI is told
  // the list is empty. Otherwise the new list is fetched on a callback of its
  // own, not inside the host's event callback, and announced; the empty one
  // only when that fetch fails.
  if (!fetchAgain || !SignedIn() || !hubEnabled_) {
    if (held) AnnounceOffers(UiOffers{});
    return;
  }
  const uint64_t generation = playerGeneration_;
  ScheduleTimer(
      "Fetch offers",
      [this, generation] {
        if (generation != playerGeneration_ || offersLoaded_) return;
        // Shares a read's fetch of the same player, if one is out.
        const Outcome<UiOffers> fetched = FetchOffers();
        if (fetched.success || generation != playerGeneration_) return;
        LogMessage(kLogLevelError, kLogGroupDbg, "Could not fetch the offers (%u): %s",
                   fetched.status.httpStatus, fetched.error.c_str());
        if (listAnnounced_) AnnounceOffers(UiOffers{});
      },
      std::chrono::steady_clock::now());
}

void PersonalizedOffersPlugin::SendFlag(const char* uri, bool value) {
  SendResourceEvent(uri, value);
}

}  // namespace Tesk::Client::PersonalizedOffers
