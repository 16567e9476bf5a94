#!/usr/bin/env bash
# Shows velquist on a virtual X server and saves a PNG of its whole main window (1080 x 900).
#
#   scripts/screenshot.sh [out.png]        default: build/screenshot.png
#
# The program runs from a scratch copy, so its configuration file (kept beside the executable) is a
# throw-away one, seeded with two watchlist entries so that the table has rows to show.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$root/build/screenshot.png}")"
bin="${VELQUIST_BIN:-$root/build/src/app/velquist}"
[[ -x "$bin" ]] || { echo "no executable at $bin: build first (scripts/build.sh)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$bin" "$work/velquist"
cat > "$work/watchlist_config.json" <<'JSON'
{
  "watchlist": [
    {"exchange_id": "binance", "symbol": "BTC/USDT", "timeframe": "1h"},
    {"exchange_id": "okx", "symbol": "ETH/USDT", "timeframe": "4h"}
  ],
  "global": {"poll_by_tf": {"15m": 30, "30m": 60, "1h": 90, "4h": 300, "1d": 900}, "tg_token": "", "tg_chat_id": ""}
}
JSON
mkdir -p "$(dirname "$out")"

xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24" bash -s "$work" "$out" <<'SH'
set -euo pipefail
work="$1" out="$2"
QT_QPA_PLATFORM=xcb "$work/velquist" &
pid=$!
window=""
for _ in $(seq 100); do
  # The top-level window titled Velquist (class "velquist"); Qt may widen it to fit its form.
  window="$(xwininfo -root -tree 2>/dev/null | awk '/"Velquist": \("velquist"/ {print $1; exit}')"
  [[ -n "$window" ]] && break
  sleep 0.1
done
[[ -n "$window" ]] || { echo "the window did not appear" >&2; kill "$pid"; exit 1; }
sleep 1  # let the first paint finish
import -window "$window" "$out"
kill "$pid"
wait "$pid" 2>/dev/null || true
SH
echo "saved $out"
