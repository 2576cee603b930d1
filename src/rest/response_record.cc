/*
 * Fills and frees the response record that a request's dispatch hands back to the host.
 * FillResponseRecord copies a finished call's result or error, response format, text, headers and
 * body stream into the record, with every string and array taken from Memory::Allocate.
 * ReleaseResponseRecord frees them again, and ResetResponseRecord installs it as the record's
 * release function. The error text belongs to the record only while its failed flag is set, and
 * both SetResponseError and the release rely on that.
 */
#include "rest/response_record.h"

#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "binding/host_value_conversion.h"
#include "diagnostics/format.h"
#include "diagnostics/sdk_allocator.h"
#include "rest/dispatch_messages.h"

namespace Tesk {
namespace {

// One byte more than the text, for the terminating null. An allocation failure becomes
// std::bad_alloc, so callers never receive a null copy.
char* CopyText(std::string_view text) {
  char* copy = static_cast<char*>(Memory::Allocate(text.size() + 1));
  if (copy == nullptr) throw std::bad_alloc();
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

void CopyHeaders(ResponseRecord* response, const std::map<std::string, std::string>& headers) {
  if (headers.empty()) return;
  auto* pairs = static_cast<HostHeader*>(Memory::Allocate(sizeof(HostHeader) * headers.size()));
  if (pairs == nullptr) throw std::bad_alloc();
  // The zeroing leaves every pair not yet copied with a null name and value.
  std::memset(pairs, 0, sizeof(HostHeader) * headers.size());
  // Counted as filled so that a failure part-way frees what was made.
  response->headers = pairs;
  for (const auto& [name, value] : headers) {
    HostHeader& pair = pairs[response->headerCount++];
    pair.name = CopyText(name);
    pair.value = CopyText(value);
  }
}

}  // namespace

// Any release already installed runs first, so a reused record does not keep the previous
// allocations. After the zeroing only the release pointer is set.
void ResetResponseRecord(ResponseRecord* response) {
  if (response->release != nullptr) response->release(response);
  std::memset(static_cast<void*>(response), 0, sizeof(ResponseRecord));
  response->release = &ReleaseResponseRecord;
}

void SetResponseError(ResponseRecord* response, std::string_view message, uint32_t httpStatus) {
  ReleaseHostValue(response->result);
  // The old text is freed only when the flag says the record owns it.
  if (response->failed != 0) Memory::Free(response->errorText);
  response->errorText = CopyText(message);
  response->failed = 1;
  response->httpStatus = httpStatus;
}

void FillResponseRecord(ResponseRecord* response, BindingCallResult& call,
                        const BindingRegistry* registry) {
  uint32_t status = call.response.httpStatus;
  if (!call.result.ok) {
    SetResponseError(response, call.result.ErrorText(), status);
  } else {
    try {
      response->result = ToHostValue(call.result.value, registry);
    } catch (const std::bad_alloc&) {
      // An out-of-memory failure in the conversion becomes an error with status 400, which also
      // replaces the call's own status further down.
      SetResponseError(response, Format(DispatchMessages::kRequestFailed, "out of memory"), 400);
      status = 400;
    }
  }
  response->responseFormatFlag = call.response.responseFormatFlag;
  const uint32_t format = call.response.responseFormat;
  // Any format outside 1 to 3 is sent as 0; for example 7 becomes 0.
  response->responseFormat = format >= 1 && format <= 3 ? format : 0;
  response->httpStatus = status;
  if (!call.response.text.empty()) response->text = CopyText(call.response.text);
  CopyHeaders(response, call.headers);
  // The stream's object and functions move into the record. ReleaseResponseRecord never touches
  // them, so freeing the stream is left to whoever reads the record.
  if (call.HasBodyStream()) {
    const BindingBodyStream stream = call.TakeBodyStream();
    response->stream = stream.object;
    response->streamSizeHint = stream.size;
    response->streamRead = stream.read;
    response->streamRelease = stream.release;
  }
}

void KTX_HOST_CALL ReleaseResponseRecord(ResponseRecord* response) {
  if (response == nullptr) return;
  ReleaseHostValue(response->result);
  if (response->failed != 0) Memory::Free(response->errorText);
  if (response->text != nullptr) Memory::Free(response->text);
  if (response->headers != nullptr) {
    for (uint32_t i = 0; i < response->headerCount; ++i) {
      Memory::Free(const_cast<char*>(response->headers[i].name));
      Memory::Free(const_cast<char*>(response->headers[i].value));
    }
    Memory::Free(response->headers);
  }
  // The zeroing also clears the release pointer, so ResetResponseRecord will not run this release
  // a second time on the same record.
  std::memset(static_cast<void*>(response), 0, sizeof(ResponseRecord));
}

}  // namespace Tesk
