/*
 * Answers one host request for one routed function. DispatchRequestEntry finds the function's
 * dispatch context, enters its gate when it has one, and turns any exception into a 500 answer.
 * HandleRequest matches the URL against the route and gathers named values from headers, path
 * placeholders and the query. It then adds host arguments and the body, and invokes the function.
 * The response record is reset first and receives every outcome.
 */
#include "rest/request_dispatch.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "binding/binding_call_result.h"
#include "binding/binding_request_context.h"
#include "binding/host_value_conversion.h"
#include "diagnostics/format.h"
#include "rest/argument_placement.h"
#include "rest/dispatch_messages.h"
#include "rest/response_record.h"
#include "rest/value_decoding.h"

namespace Tesk {
namespace {

using Candidates = std::vector<std::pair<std::string, std::string>>;

// A name given twice keeps its last value, at the place of its first.
void AddCandidate(Candidates& candidates, std::string name, std::string value) {
  // A linear search keeps first-seen order, which is the order in which values are later placed.
  for (auto& [existing, existingValue] : candidates) {
    if (existing == name) {
      existingValue = std::move(value);
      return;
    }
  }
  candidates.emplace_back(std::move(name), std::move(value));
}

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // Only ASCII letters are lowered; all other bytes stay as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

const char* TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

// Headers named like a parameter (in lower case) that may come from a header.
Candidates HeaderCandidates(const BindingFunctionInfo& function,
                            const IncomingRequestRecord& request) {
  Candidates candidates;
  if (request.headers == nullptr) return candidates;
  for (size_t index = 0; index < function.arguments.size(); ++index) {
    // Only parameters that a header may supply are looked for.
    const BindingArgumentLocation location = ParameterLocation(function, index);
    if (location != BindingArgumentLocation::Anywhere &&
        location != BindingArgumentLocation::Header) {
      continue;
    }
    const std::string& name = function.arguments[index].name;
    const std::string wanted = LowerCase(name);
    const char* found = nullptr;
    for (uint32_t h = 0; h < request.headerCount; ++h) {
      // The header's own name is not folded, so it must arrive in lower case to match. The loop
      // does not stop at a match, so the last header of that name wins.
      if (wanted == TextOrEmpty(request.headers[h].name)) found = request.headers[h].value;
    }
    if (found != nullptr) AddCandidate(candidates, name, found);
  }
  return candidates;
}

bool HasParameter(const BindingFunctionInfo& function, std::string_view name) {
  for (const BindingArgumentInfo& parameter : function.arguments) {
    if (parameter.name == name) return true;
  }
  return false;
}

// The query piece a cache-buster adds ("?_=1"): a URL that is right without it
// is answered the same with it, unless the function has a parameter "_".
constexpr std::string_view kCacheBusterName = "_";

// The pieces of the query between "&"s; empty pieces ("?a&&b", "?a&") are skipped.
Candidates QueryCandidates(const BindingFunctionInfo& function, std::string_view url) {
  Candidates candidates;
  const size_t question = url.find('?');
  if (question == std::string_view::npos) return candidates;
  std::string_view query = url.substr(question + 1);
  const bool skipCacheBuster = !HasParameter(function, kCacheBusterName);
  while (true) {
    const size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    const size_t equals = piece.find('=');
    std::string name = PercentDecode(piece.substr(0, equals));
    // Names are compared after percent-decoding, so "%5F=1" is skipped just like "_=1". A piece
    // with no '=' ("?a") gives an empty value, which PlaceArgument treats as the empty case: true
    // for a bool, for example.
    if (!piece.empty() && !(skipCacheBuster && name == kCacheBusterName)) {
      AddCandidate(candidates, std::move(name),
                   equals == std::string_view::npos ? std::string()
                                                    : PercentDecode(piece.substr(equals + 1)));
    }
    if (amp == std::string_view::npos) break;
    query = query.substr(amp + 1);
  }
  return candidates;
}

// The path values in placeholder order, each name once.
Candidates PathCandidates(const CompiledRoute& route, const RouteMatch& match) {
  Candidates candidates;
  // Walking the route's placeholders rather than the match map gives template order; a placeholder
  // missing from the match is left out.
  for (const UrlPlaceholder& placeholder : route.placeholders) {
    const auto found = match.pathParameters.find(placeholder.name);
    if (found != match.pathParameters.end()) {
      AddCandidate(candidates, found->first, found->second);
    }
  }
  return candidates;
}

void PlaceHostArguments(BindingResult& result, const BindingFunctionInfo& function,
                        std::vector<BindingProperty>& arguments,
                        const IncomingRequestRecord& request, size_t pathCount) {
  if (request.arguments == nullptr) return;
  // Host arguments come after the request's own values and overwrite any parameter already placed,
  // without a location check.
  for (uint32_t position = 0; position < request.argumentCount && result.ok; ++position) {
    const HostArgument& supplied = request.arguments[position];
    size_t index = 0;
    std::string name;
    if (supplied.name != nullptr) {
      name = supplied.name;
      while (index < function.arguments.size() && function.arguments[index].name != name) ++index;
    } else {
      // Unnamed arguments continue after the path values: with two path values, the first unnamed
      // argument fills parameter 2, and its index serves as the name in an unknown-argument error.
      index = position + pathCount;
      name = std::to_string(index);
    }
    if (index >= function.arguments.size()) {
      result.Fail(Format(DispatchMessages::kUnknownArgument, name, function.name));
      return;
    }
    ResponseRecord conversionError{};
    HostValueConversion converted =
        FromHostValue(supplied.value, function.arguments[index].name, &conversionError);
    if (!converted.ok) {
      // The error text is copied into the result before its record is released.
      result.Fail(TextOrEmpty(conversionError.errorText));
      ReleaseResponseRecord(&conversionError);
      return;
    }
    arguments[index] = std::move(converted.value);
  }
}

// A failure here replaces an earlier one, status included.
void PlaceBody(BindingCallResult& call, const BindingFunctionInfo& function,
               std::vector<BindingProperty>& arguments, const IncomingRequestRecord& request) {
  if (request.body == nullptr) return;
  // Only the first body-located parameter receives the body; the loop returns after it whether
  // decoding worked or not.
  for (size_t index = 0; index < function.arguments.size(); ++index) {
    if (ParameterLocation(function, index) != BindingArgumentLocation::Body) continue;
    DecodedValue body = DecodeBody(request.contentType, request.body, request.bodyLength,
                                   function.arguments[index].name, function.name);
    if (!body.result.ok) {
      call.result = std::move(body.result);
      call.response.httpStatus = body.httpStatus;
    } else {
      arguments[index] = std::move(body.result.value);
    }
    return;
  }
}

BindingRequestContext MakeRequestContext(const DispatchContext& context,
                                         const IncomingRequestRecord& request, HttpMethod method) {
  BindingRequestContext requestContext;
  requestContext.requestId = request.requestId;
  requestContext.registry = context.registry;
  requestContext.method = static_cast<uint32_t>(method);
  if (method == HttpMethod::Custom) requestContext.customMethod = TextOrEmpty(request.customMethod);
  requestContext.url = TextOrEmpty(request.url);
  for (uint32_t h = 0; request.headers != nullptr && h < request.headerCount; ++h) {
    // Assigning by name means a repeated header keeps its last value.
    requestContext.headers[TextOrEmpty(request.headers[h].name)] =
        TextOrEmpty(request.headers[h].value);
  }
  // Counted in ticks of 100 nanoseconds (1/10,000,000 second) since the system clock's epoch.
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  requestContext.timestamp = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(
          sinceEpoch)
          .count());
  return requestContext;
}

// Releases the call token however the call ends.
class CallToken {
 public:
  CallToken(BindingInvoker& invoker, void* token) : invoker_(invoker), token_(token) {}
  CallToken(const CallToken&) = delete;
  CallToken& operator=(const CallToken&) = delete;
  // Release runs even when Start has already failed the call or Finish throws.
  ~CallToken() { invoker_.Release(token_); }
  [[nodiscard]] void* Get() const { return token_; }

 private:
  BindingInvoker& invoker_;
  void* token_;
};

void Invoke(const DispatchContext& context, BindingCallResult& call,
            const std::vector<BindingProperty>& arguments, const IncomingRequestRecord& request,
            HttpMethod method, ResponseRecord* response) {
  BindingInvoker& invoker = *context.function->invoker;
  const CallToken token(invoker, invoker.Start(call, arguments, request.requestId));
  // Finish runs only if Start left the result ok, but the response record is filled from the call
  // in both cases.
  if (call.result.ok) {
    if (WantsRequestContext(invoker.ContextType())) {
      const BindingRequestContext requestContext = MakeRequestContext(context, request, method);
      invoker.Finish(call, &requestContext, token.Get(), request.requestId);
    } else {
      invoker.Finish(call, nullptr, token.Get(), request.requestId);
    }
  }
  FillResponseRecord(response, call, context.registry);
}

// Answers a request whose handling threw, whatever the record holds by then.
void AnswerThrown(ResponseRecord* response, const char* what) noexcept {
  try {
    // Whatever the record held before the throw is released first, then the release function is
    // restored so the host can free the error text.
    ReleaseResponseRecord(response);
    response->release = &ReleaseResponseRecord;
    SetResponseError(response, Format(DispatchMessages::kRequestFailed, what), 500);
  } catch (...) {
    // If building the error itself throws, only the failure flag and the status are set.
    response->failed = 1;
    response->httpStatus = 500;
  }
}

}  // namespace

CompiledRoute CompileFunctionRoute(const BindingFunctionInfo& function) {
  // A route without a template uses the function's own name as its template.
  const std::string& templateText =
      function.route.urlTemplate.empty() ? function.name : function.route.urlTemplate;
  return CompileRoute(templateText, HttpMethodFromCode(function.route.method),
                      function.route.customMethod, &function);
}

void HandleRequest(const DispatchContext& context, ResponseRecord* response,
                   const IncomingRequestRecord* request) {
  // Reset first, so each return below starts from an empty record.
  ResetResponseRecord(response);
  const BindingFunctionInfo* function = context.function;
  const HttpMethod method = HttpMethodFromCode(request->method);
  RouteMatch match(method, method == HttpMethod::Custom ? TextOrEmpty(request->customMethod) : "",
                   TextOrEmpty(request->url));
  // Holds a route compiled for this request alone when the context has none; route points into it
  // for the rest of the handling.
  std::vector<CompiledRoute> compiled;
  const CompiledRoute* route = context.route ? &*context.route : nullptr;
  if (function != nullptr && route == nullptr) {
    compiled.push_back(CompileFunctionRoute(*function));
    route = &compiled.back();
  }
  // A null function, which has no precompiled route, also ends here with 404.
  if (route == nullptr || !MatchRoute(std::span<const CompiledRoute>(route, 1), match)) {
    SetResponseError(response, DispatchMessages::kInvalidFunction, 404);
    return;
  }

  BindingCallResult call;
  BindingResult& result = call.result;
  std::vector<BindingProperty> arguments(function->arguments.size());
  for (size_t index = 0; index < arguments.size(); ++index) {
    const BindingArgumentInfo& parameter = function->arguments[index];
    // A required bool that no source names is false; an optional one stays empty so that its
    // default applies.
    if (parameter.type.type == BindingValueType::Bool && !parameter.optional) {
      arguments[index].SetBool(false);
    }
  }
  // Headers, then path values, then the query; the first failure stops placement.
  const Candidates path = PathCandidates(*route, match);
  // One budget covers the whole request, so element creation is capped across all names together.
  PlacementBudget budget;
  const auto place = [&](const Candidates& candidates, BindingArgumentLocation source) {
    for (const auto& [name, value] : candidates) {
      if (!result.ok) return;
      // Stored strings end at a NUL: the handler would see another value.
      if (name.find('\0') != std::string::npos || value.find('\0') != std::string::npos) {
        // This replaces the result outright, and placement stops at the first such value.
        DecodedValue refused = RefuseNulCharacter(name, function->name);
        result = std::move(refused.result);
        call.response.httpStatus = refused.httpStatus;
        return;
      }
      PlaceArgument(call, *function, arguments, name, value, source, budget);
    }
  };
  place(HeaderCandidates(*function, *request), BindingArgumentLocation::Header);
  place(path, BindingArgumentLocation::Path);
  place(QueryCandidates(*function, match.url), BindingArgumentLocation::Query);
  // Host arguments are skipped after a failure, but PlaceBody still runs, and its failure would
  // replace the earlier one.
  if (result.ok) PlaceHostArguments(result, *function, arguments, *request, path.size());
  PlaceBody(call, *function, arguments, *request);

  if (!result.ok) {
    FillResponseRecord(response, call, context.registry);
    return;
  }
  // This check comes after placement, so a bad argument to a function without an invoker reports
  // the argument error rather than 404.
  if (function->invoker == nullptr) {
    SetResponseError(response, DispatchMessages::kInvalidFunction, 404);
    return;
  }
  Invoke(context, call, arguments, *request, method, response);
}

void KTX_HOST_CALL DispatchRequestEntry(ResponseRecord* response,
                                        const IncomingRequestRecord* request) {
  // Without a record to write into or a request to read, nothing can be answered.
  if (response == nullptr || request == nullptr) return;
  try {
    auto* context = static_cast<DispatchContext*>(request->dispatchContext);
    if (context == nullptr) {
      ResetResponseRecord(response);
      SetResponseError(response, DispatchMessages::kInvalidFunction, 404);
      return;
    }
    if (context->gate == nullptr) {
      HandleRequest(*context, response, request);
      return;
    }
    // A reference of this call's own: once it has left the gate, the object
    // may be shut down and its table freed while this thread still finishes
    // giving the gate up. (The context itself lives while the host may call:
    // until Shutdown returns.)
    const std::shared_ptr<Platform::CallGate> gate = context->gate;
    // A failed Enter means the object is shutting down, so the request is refused without touching
    // the function.
    if (!gate->Enter()) {
      ResetResponseRecord(response);
      SetResponseError(response, DispatchMessages::kShuttingDown, 503);
      return;
    }
    // Leaving's destructor gives up the gate even when HandleRequest throws, before the catch
    // below runs, so AnswerThrown runs outside the gate.
    struct Leaving {
      Platform::CallGate& gate;
      ~Leaving() { gate.Leave(); }
    } leaving{*gate};
    HandleRequest(*context, response, request);
  } catch (const std::exception& error) {
    AnswerThrown(response, error.what());
  } catch (...) {
    AnswerThrown(response, "unknown exception");
  }
}

}  // namespace Tesk
