// SharedCall: one call to the outside whose answer every call into the
// plug-in that needs it at the same time shares. While one call waits on the
// host for the answer (its gate given up), another call that needs the same
// answer (the same key) waits for it instead of asking again.
//
// Threads: used only inside calls into its plug-in object, under the object's
// gate, like the rest of the object's state.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/platform.h"
#include "plugin/plugin_core.h"

namespace Tesk {

template <class Key, class Answer>
class SharedCall {
 public:
  explicit SharedCall(PluginCore& object) : object_(object) {}
  SharedCall(const SharedCall&) = delete;
  SharedCall& operator=(const SharedCall&) = delete;

  // The answer of the call of `key` that another call has out, waited for
  // while other calls run; else the answer of `make`, which becomes the call
  // out that others join. A call out on the calling thread's own stack (the
  // host re-entered while it waits) is never joined: `make` runs instead.
  // When the call joined ends without an answer (it threw, or the object
  // shuts down), `make` runs too.
  Answer Join(const Key& key, const std::function<Answer()>& make) {
    if (const std::shared_ptr<Flight> out = flight_;
        out != nullptr && out->key == key && out->thread != Platform::CurrentThreadToken()) {
      ++out->joined;
      object_.WaitUntil([&] { return out->ended; });
      --out->joined;
      if (out->answer) return *out->answer;
    }
    return Make(key, make);
  }

  // How many calls wait for the call out now.
  [[nodiscard]] size_t Joined() const { return flight_ != nullptr ? flight_->joined : 0; }

  // Makes the call with `make`, even when one of the same key is out: what
  // it answers must be newer than anything asked before. It becomes the call
  // that later Joins wait for.
  Answer Make(const Key& key, const std::function<Answer()>& make) {
    auto flight = std::make_shared<Flight>(key, Platform::CurrentThreadToken());
    flight_ = flight;
    struct Ending {
      SharedCall& owner;
      Flight& flight;
      ~Ending() {
        flight.ended = true;
        if (owner.flight_.get() == &flight) owner.flight_.reset();
      }
    } ending{*this, *flight};
    Answer answer = make();
    flight->answer = answer;
    return answer;
  }

 private:
  struct Flight {
    Flight(Key k, uintptr_t t) : key(std::move(k)), thread(t) {}
    Key key;
    uintptr_t thread;
    bool ended = false;
    size_t joined = 0;
    std::optional<Answer> answer;
  };

  PluginCore& object_;
  // The latest call out; a call that joins keeps its own reference.
  std::shared_ptr<Flight> flight_;
};

}  // namespace Tesk
