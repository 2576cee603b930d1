// POSIX implementation of the platform layer.
// 64-bit time_t on 32-bit glibc: the clock must not wrap in 2038.
#define _FILE_OFFSET_BITS 64
// Together with _FILE_OFFSET_BITS, which glibc requires beside it, this selects the 64-bit time_t
// that the static_assert below checks when the file is compiled.
#define _TIME_BITS 64

#include "platform/platform.h"

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

namespace Tesk::Platform {

void* ReserveRegion(size_t size) {
  // mmap only guarantees page alignment: over-reserve and trim to 64 KiB.
  const size_t span = size + kRegionSize;
  // Anonymous private mappings come back zero-filled, which gives the zeroed memory the header
  // promises.
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  // Rounds up to the next 64 KiB boundary: a mapping at 0x21000 gives 0x30000, and one already on
  // a boundary stays where it is.
  const uintptr_t aligned = (start + kRegionSize - 1) & ~(uintptr_t{kRegionSize} - 1);
  // In that example the 60 KiB before 0x30000 are given back.
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t end = start + span;
  // The tail past aligned + size goes too: with size 64 KiB the span ends at 0x41000, so 4 KiB
  // from 0x40000 are unmapped, leaving exactly [aligned, aligned + size) mapped.
  if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
  return reinterpret_cast<void*>(aligned);
}

void ReleaseRegion(void* region, size_t size) {
  // What ReserveRegion left mapped is exactly `size` bytes from `region`, so one munmap with that
  // size frees all of it.
  if (region != nullptr) munmap(region, size);
}

size_t UsableSize(void* block) { return malloc_usable_size(block); }

static_assert(sizeof(time_t) == 8);
static_assert(sizeof(pthread_mutex_t) <= 64 && alignof(pthread_mutex_t) <= 8);

// The mutex is built inside storage_, which the static_assert above proves large and aligned
// enough; default attributes give a non-recursive mutex.
Lock::Lock() { pthread_mutex_init(reinterpret_cast<pthread_mutex_t*>(storage_), nullptr); }
Lock::~Lock() { pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t*>(storage_)); }
void Lock::lock() { pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(storage_)); }
void Lock::unlock() { pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t*>(storage_)); }
bool Lock::try_lock() {
  return pthread_mutex_trylock(reinterpret_cast<pthread_mutex_t*>(storage_)) == 0;
}

static_assert(sizeof(pthread_cond_t) <= 64 && alignof(pthread_cond_t) <= 8);

Condition::Condition() { pthread_cond_init(reinterpret_cast<pthread_cond_t*>(storage_), nullptr); }
Condition::~Condition() { pthread_cond_destroy(reinterpret_cast<pthread_cond_t*>(storage_)); }
void Condition::Wait(Lock& lock) {
  pthread_cond_wait(reinterpret_cast<pthread_cond_t*>(storage_),
                    reinterpret_cast<pthread_mutex_t*>(lock.storage_));
}
void Condition::NotifyAll() { pthread_cond_broadcast(reinterpret_cast<pthread_cond_t*>(storage_)); }

LocalTime CurrentLocalTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const time_t seconds = now.tv_sec;
  tm local{};
  // Milliseconds come from the same timespec as the seconds, so the two never straddle a second:
  // 123456789 ns gives 123.
  localtime_r(&seconds, &local);
  return {local.tm_year + 1900,
          local.tm_mon + 1,
          local.tm_mday,
          local.tm_hour,
          local.tm_min,
          local.tm_sec,
          static_cast<int>(now.tv_nsec / 1000000)};
}

int64_t PerformanceCounter() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Monotonic nanoseconds, so PerformanceFrequency is a fixed 1000000000 and differences are
  // unaffected by wall-clock changes.
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t PerformanceFrequency() { return 1000000000; }

int64_t UtcNowSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec);
}

std::string ExecutablePath() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink writes no terminating NUL; the string is built from the returned length, and a
  // failure gives the empty text.
  if (length <= 0) return {};
  return std::string(path, static_cast<size_t>(length));
}

uint32_t CurrentThreadId() { return static_cast<uint32_t>(gettid()); }

static_assert(sizeof(pthread_t) <= sizeof(uintptr_t));
// The static_assert above ensures pthread_t fits in a uintptr_t.
uintptr_t CurrentThreadToken() { return static_cast<uintptr_t>(pthread_self()); }

void DebuggerOutput(const char*) {}

void* OpenLibrary(const std::string& path, bool keepMapped, std::string& error) {
  // RTLD_NODELETE keeps the library mapped after dlclose when keepMapped asks for it.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | (keepMapped ? RTLD_NODELETE : 0));
  if (library == nullptr) {
    const char* reason = dlerror();
    // dlerror may return null; a fixed reason is used then.
    error = reason != nullptr ? reason : "dlopen failed";
  }
  return library;
}

void* LibrarySymbol(void* library, const char* name) {
  return library != nullptr ? dlsym(library, name) : nullptr;
}

void CloseLibrary(void* library) {
  if (library != nullptr) dlclose(library);
}

void EndProcessNow() {
  // abort runs no exit handlers and flushes nothing itself, so every open stdio stream is flushed
  // first.
  std::fflush(nullptr);
  std::abort();
}

}  // namespace Tesk::Platform
