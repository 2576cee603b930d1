#!/usr/bin/env bash
# Latency of a plug-in route through ktx-host while a purchase waits on a slow
# service. Builds ktx-host, starts it with its demo (the project's plug-in and
# the mock offers service, on free loopback ports), and sends
# GET /tav-personalized-offers/v1/status 200 times, one request every 20 ms,
# each on a connection of its own: first with nothing waiting, then while one
# purchase waits on the mock, whose accept is scripted to answer after 5 s.
# Prints the median, 90th percentile and maximum of each run and how the
# purchase ended. Figures only, nothing is asserted: a host that made every
# call wait for the one before would answer the requests sent during the
# purchase only after it, seconds late.
set -euo pipefail
cd "$(dirname "$0")/.."
# The first argument names the preset: the native optimised build by default,
# or the 32-bit product build (linux-x86), which runs natively where the kernel
# runs 32-bit programs and under qemu's user-mode emulator elsewhere.
preset=linux-x64-release
if [ $# -gt 0 ] && [[ $1 != -* ]]; then preset=$1; shift; fi
bash scripts/bootstrap.sh >/dev/null
bash bench/say_how_it_runs.sh "$preset"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)" --target ktx-host

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ktx-host-latency-XXXXXX")
run_file=$scratch/run.json
build/$preset/bin/ktx-host --run-file "$run_file" --port 0 --mock-port 0 --log-level 3 \
  >"$scratch/host.log" 2>&1 &
host_pid=$!
cleanup() {
  kill "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
for _ in $(seq 900); do
  [ -s "$run_file" ] && break
  kill -0 "$host_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$run_file" ]; then
  cat "$scratch/host.log" >&2
  echo "ktx-host did not start" >&2
  exit 1
fi

python3 - "$run_file" <<'PY'
import http.client, json, math, statistics, sys, threading, time

run = json.load(open(sys.argv[1]))
PORT, MOCK, TOKEN = run["port"], run["mockPort"], run["token"]
STATUS = "/tav-personalized-offers/v1/status"
OFFERS = "/tav-personalized-offers/v1/offers"
COUNT, INTERVAL = 200, 0.020  # 4 s of requests, inside the purchase's 5 s


def send(port, method, path, body=None, token=TOKEN):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    try:
        headers = {"Authorization": "Bearer " + token} if token else {}
        connection.request(method, path, body=body, headers=headers)
        response = connection.getresponse()
        return response.status, response.read()
    finally:
        connection.close()


def open_loop():
    """COUNT requests, one every INTERVAL whatever the answers: (start, status, seconds)."""
    results = [None] * COUNT

    def one(i):
        start = time.perf_counter()
        try:
            status, _ = send(PORT, "GET", STATUS)
        except OSError:
            status = 0
        results[i] = (start, status, time.perf_counter() - start)

    threads = []
    begin = time.perf_counter()
    for i in range(COUNT):
        pause = begin + i * INTERVAL - time.perf_counter()
        if pause > 0:
            time.sleep(pause)
        thread = threading.Thread(target=one, args=(i,))
        thread.start()
        threads.append(thread)
    for thread in threads:
        thread.join()
    return results


def line(what, results, note=""):
    ms = sorted(seconds * 1000 for _, _, seconds in results)
    p90 = ms[math.ceil(0.9 * len(ms)) - 1]
    answered = sum(1 for _, status, _ in results if status == 200)
    print(f"  {what:36}{statistics.median(ms):9.2f}{p90:9.2f}{ms[-1]:9.2f}"
          f"   {answered}/{len(results)}{note}")


status, _ = send(PORT, "GET", OFFERS)  # authenticates and loads the offers
if status != 200:
    sys.exit(f"GET {OFFERS} answered {status}")
idle = open_loop()

status, body = send(MOCK, "POST", "/mock/v1/script",
                    json.dumps({"endpoint": "accept", "delayMs": 5000}), token=None)
if status != 200:
    sys.exit(f"scripting the mock failed: {status} {body!r}")
purchase = {}


def buy():
    start = time.perf_counter()
    status, _ = send(PORT, "POST", OFFERS + "/po-skin-3/purchase")
    purchase.update(status=status, end=time.perf_counter(), seconds=time.perf_counter() - start)


buyer = threading.Thread(target=buy)
buyer.start()
deadline = time.monotonic() + 30
while time.monotonic() < deadline:  # until the accept call waits at the mock
    _, calls = send(MOCK, "GET", "/mock/v1/requests", token=None)
    if any("/offers/accept" in call["target"] for call in json.loads(calls)["requests"]):
        break
    time.sleep(0.01)
else:
    sys.exit("the purchase never reached the mock")
waiting = open_loop()
buyer.join()

sent_during = sum(1 for start, _, _ in waiting if start < purchase["end"])
print(f"\nGET {STATUS} through ktx-host: {COUNT} requests, one every "
      f"{INTERVAL * 1000:.0f} ms, each on a connection of its own (ms)")
print(f"  {'':36}{'median':>9}{'p90':>9}{'max':>9}   answered 200")
line("nothing waiting", idle)
line("a purchase waiting 5 s on the mock", waiting,
     f" ({sent_during} sent while it waited)")
print(f"the purchase: {purchase['status']} after {purchase['seconds']:.2f} s")
PY
