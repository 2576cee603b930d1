// Windows implementation of the platform layer.
#include "platform/platform.h"

#include <malloc.h>
#include <windows.h>

#include <cstdio>
#include <new>
#include <string>

namespace Tesk::Platform {

void* ReserveRegion(size_t size) {
  // VirtualAlloc's allocation granularity is 64 KiB, which gives the alignment.
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void ReleaseRegion(void* region, size_t) {
  // MEM_RELEASE requires the base address and a size of 0, so the size argument is not used here.
  if (region != nullptr) VirtualFree(region, 0, MEM_RELEASE);
}

size_t UsableSize(void* block) { return _msize(block); }

static_assert(sizeof(CRITICAL_SECTION) <= 64 && alignof(CRITICAL_SECTION) <= 8);

// A critical section lets its holder enter again, unlike the POSIX mutex, which is why the header
// forbids relying on either.
Lock::Lock() { InitializeCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }
Lock::~Lock() { DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }
void Lock::lock() { EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }
void Lock::unlock() { LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }
bool Lock::try_lock() {
  return TryEnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)) != 0;
}

static_assert(sizeof(CONDITION_VARIABLE) <= 64 && alignof(CONDITION_VARIABLE) <= 8);

Condition::Condition() {
  InitializeConditionVariable(reinterpret_cast<CONDITION_VARIABLE*>(storage_));
}
// A Windows condition variable holds no resource.
Condition::~Condition() = default;
void Condition::Wait(Lock& lock) {
  SleepConditionVariableCS(reinterpret_cast<CONDITION_VARIABLE*>(storage_),
                           reinterpret_cast<CRITICAL_SECTION*>(lock.storage_), INFINITE);
}
void Condition::NotifyAll() {
  WakeAllConditionVariable(reinterpret_cast<CONDITION_VARIABLE*>(storage_));
}

LocalTime CurrentLocalTime() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  // The SYSTEMTIME fields are unsigned 16-bit values that widen to int.
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

int64_t PerformanceCounter() {
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  return counter.QuadPart;
}

int64_t PerformanceFrequency() {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart;
}

int64_t UtcNowSeconds() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // The two 32-bit halves make one 64-bit count of 100 ns ticks.
  const int64_t ticks = (static_cast<int64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // FILETIME counts 100 ns from 1601-01-01.
  return ticks / 10000000 - 11644473600LL;
}

std::string ExecutablePath() {
  char path[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // GetModuleFileNameA returns MAX_PATH when it had to truncate, so that length also counts as
  // unknown.
  if (length == 0 || length >= MAX_PATH) return {};
  return std::string(path, length);
}

uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

// Thread identifiers are never 0 and unique among live threads.
uintptr_t CurrentThreadToken() { return GetCurrentThreadId(); }

void DebuggerOutput(const char* text) { OutputDebugStringA(text); }

// keepMapped is ignored: LoadLibrary counts references, and the DLL is freed when its last one is
// released.
void* OpenLibrary(const std::string& path, bool, std::string& error) {
  HMODULE library = LoadLibraryA(path.c_str());
  // Only the numeric system error is given, not its text.
  if (library == nullptr) error = "LoadLibrary failed with error " + std::to_string(GetLastError());
  return reinterpret_cast<void*>(library);
}

void* LibrarySymbol(void* library, const char* name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) {
  if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

void EndProcessNow() {
  // The C runtime may buffer standard error when it is a pipe: the last words
  // written before the end must not be lost.
  std::fflush(nullptr);
  TerminateProcess(GetCurrentProcess(), 3);
  // ExitProcess runs only if TerminateProcess returns, so the function never returns, as
  // [[noreturn]] requires.
  ExitProcess(3);
}

}  // namespace Tesk::Platform
