#!/usr/bin/env bash
# `vyr-smtpsvc serve` with the example rules, templates and directory against its floor, the same
# traffic sent straight to the next hop, in the same run. Postfix's smtp-source (a C client) sends
# each small message over 8 (and 1) connections, once to smtp-sink (the floor) and once through
# serve to the same smtp-sink; each pair is repeated and every ratio printed, so that the spread
# shows how much a shared machine disturbed the run. The client, the next hop and serve run
# pinned to processor sets of their own.
#
#   bench/bench_serve_floor.sh [BUILD_FOLDER]       (default: build)
#
# Environment: VYR_SMTPSVC_PROGRAM (another serve to measure), MESSAGES (per run, default 4000), REPEATS (default 3), CONNECTIONS (default "8 1"),
# SESSIONS ("new": a connection per message, "kept": messages one after another on each; default both),
# KINDS (body kinds, default all), LARGE=1 for large messages over 1, 4 and 8 connections as well
# (LARGE_CONNECTIONS, LARGE_SIZES in megabytes, default "1 10"),
# CLIENT_CPUS, SINK_CPUS, SERVE_CPUS (taskset lists, default 0-1, 2-3 and 4-7, or all processors on a
# machine of fewer than 8), SERVE_THREADS (serve's --threads, default its own), SERVE_WRAPPER (a
# profiler command line to run serve under).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
messages="${MESSAGES:-4000}"
repeats="${REPEATS:-3}"
connections_list="${CONNECTIONS:-8 1}"
session_modes="${SESSIONS:-new kept}"
sender="max.muster@firma.local"
recipient="kunde@example.com"

for tool in smtp-sink smtp-source taskset; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done
if [ "$(nproc)" -ge 8 ]; then
    client_cpus="${CLIENT_CPUS:-0-1}" sink_cpus="${SINK_CPUS:-2-3}" serve_cpus="${SERVE_CPUS:-4-7}"
else
    all="0-$(($(nproc) - 1))"
    client_cpus="${CLIENT_CPUS:-$all}" sink_cpus="${SINK_CPUS:-$all}" serve_cpus="${SERVE_CPUS:-$all}"
fi

work="$(mktemp -d /tmp/vyr-bench-serve.XXXXXX)"
sink_pid="" serve_pid=""
cleanup() {
    local pid
    for pid in $serve_pid $sink_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# A machine of its own: the product folder as the main job installs it, with the example files.
product="$work/product"
export VYR_PLATFORM_ROOT="$work/root" VYR_PRODUCT_DIR="$product"
mkdir -p "$VYR_PLATFORM_ROOT" "$product"
for file in VYRDisclaimerSMTPSink.so VYRDisclaimerProcessor.so VYRCdo.so VYRDisclaimerPlatzhalter.html; do
    cp "$build/product/$file" "$product/"
done
cp -r "$build/product/Directory" "$product/"
cp -r "$root/examples/Templates" "$product/"
"$build/examples/rules/vyr-make-example-rules" "$product/VYRDisclaimer.dat" "$product" >/dev/null
service="${VYR_SMTPSVC_PROGRAM:-$build/platform-bin/vyr-smtpsvc}"
"$service" install --local-domain firma.local >/dev/null
"$service" regsvr "$product/VYRDisclaimerSMTPSink.so" >/dev/null

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
wait_for_port() {
    for _ in $(seq 200); do
        (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
        sleep 0.05
    done
    echo "nothing listens on port $1" >&2
    exit 1
}

sink_port="$(free_port)"
user=()
[ "$(id -u)" = 0 ] && user=(-u nobody)
taskset -c "$sink_cpus" smtp-sink "${user[@]}" "127.0.0.1:$sink_port" 256 &
sink_pid=$!
wait_for_port "$sink_port"
serve_options=()
[ -n "${SERVE_THREADS:-}" ] && serve_options=(--threads "$SERVE_THREADS")
# SERVE_WRAPPER runs serve under a profiler, e.g. "perf record -g -o /tmp/serve.perf".
taskset -c "$serve_cpus" ${SERVE_WRAPPER:-} "$service" serve --listen 127.0.0.1:0 --relay "127.0.0.1:$sink_port" \
    "${serve_options[@]}" >"$work/serve.out" 2>"$work/serve.err" &
serve_pid=$!
for _ in $(seq 200); do
    grep -q "listening on" "$work/serve.out" 2>/dev/null && break
    sleep 0.05
done
serve_port="$(sed -n 's/^serve: listening on [^ ]*:\([0-9]*\).*/\1/p' "$work/serve.out")"
[ -n "$serve_port" ] || { echo "serve did not start: $(cat "$work/serve.err")" >&2; exit 1; }

# The small messages as users send them: German text in every transfer form, HTML, alternative.
# smtp-source ends each line of the file with CR LF itself.
header() { # subject content-type [transfer-encoding]
    printf 'From: Max Muster <%s>\nTo: Kunde <%s>\nSubject: %s\nMessage-ID: <%s@firma.local>\n' \
        "$sender" "$recipient" "$1" "$1"
    printf 'MIME-Version: 1.0\nContent-Type: %s\n' "$2"
    [ -n "${3:-}" ] && printf 'Content-Transfer-Encoding: %s\n' "$3"
    printf '\n'
}
german='Sehr geehrte Damen und Herren,

vielen Dank für Ihre Anfrage vom Montag. Anbei erhalten Sie unser
Angebot für die Büroräume in der Königstraße 12; die Übergabe ist für März
geplant.

Mit freundlichen Grüßen aus München
Max Muster
'
html_umlauts='<html><body><p>Sehr geehrte Damen und Herren,</p><p>anbei unser Angebot für die Büroräume in der Königstraße 12.</p><p>Mit freundlichen Grüßen aus München</p></body></html>
'
html_entities='<html><body><p>Sehr geehrte Damen und Herren,</p><p>anbei unser Angebot f&uuml;r die B&uuml;ror&auml;ume in der K&ouml;nigstra&szlig;e 12.</p></body></html>
'
messages_folder="$work/messages"
mkdir -p "$messages_folder"
{ header german-utf8 "text/plain; charset=utf-8" 8bit; printf '%s' "$german"; } >"$messages_folder/german-utf8-8bit.eml"
{ header latin1 "text/plain; charset=iso-8859-1" 8bit; printf '%s' "$german" | iconv -f UTF-8 -t ISO-8859-1; } \
    >"$messages_folder/latin1-8bit.eml"
{ header qp "text/plain; charset=utf-8" quoted-printable
  printf '%s' "$german" | python3 -c 'import quopri, sys; sys.stdout.buffer.write(quopri.encodestring(sys.stdin.buffer.read()))'; } \
    >"$messages_folder/quoted-printable.eml"
{ header html-entities "text/html; charset=us-ascii"; printf '%s' "$html_entities"; } >"$messages_folder/html-entities.eml"
{ header html-utf8 "text/html; charset=utf-8" 8bit; printf '%s' "$html_umlauts"; } >"$messages_folder/html-umlauts-8bit.eml"
{ header alternative 'multipart/alternative; boundary="b1"'
  printf -- '--b1\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n%s' "$german"
  printf -- '--b1\nContent-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n%s--b1--\n' "$html_umlauts"; } \
    >"$messages_folder/alternative.eml"
attachment() { # subject size
    header "$1" 'multipart/mixed; boundary="b1"'
    printf -- '--b1\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n%s' "$german"
    printf -- '--b1\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename="a.bin"\n'
    printf 'Content-Transfer-Encoding: base64\n\n'
    head -c "$2" /dev/urandom | base64 -w 76
    printf -- '--b1--\n'
}

# Messages per second that smtp-source sends of the file over the connections.
# With "kept", each connection carries message after message (-d), as a mail server that has a
# backlog for its content filter sends; otherwise every message has a connection of its own.
rate() { # port file connections count session-mode
    local started ended keep=()
    [ "$5" = kept ] && keep=(-d)
    started="$(date +%s%N)"
    taskset -c "$client_cpus" smtp-source "${keep[@]}" -s "$3" -m "$4" -f "$sender" -t "$recipient" -F "$2" \
        "127.0.0.1:$1" >/dev/null
    ended="$(date +%s%N)"
    awk -v n="$4" -v ns="$((ended - started))" 'BEGIN { printf "%.1f", n / (ns / 1e9) }'
}

# Each message goes once each way before the clock runs: a long-running service loads its
# libraries and rules with its first message, which is no cost of each message.
smtp-source -m 1 -f "$sender" -t "$recipient" -F "$messages_folder/german-utf8-8bit.eml" "127.0.0.1:$serve_port"

# Processor time (user and system, in clock ticks) that a process and its threads have used; the
# smtp-sink that serves each connection is a single process.
ticks() {
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}
# Microseconds of processor time per message between two tick counts.
per_message() { # before after count
    awk -v a="$1" -v b="$2" -v n="$3" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.0f", (b - a) * 1e6 / hz / n }'
}

measure() { # label file count
    local mode connections run floor filtered ratio ratios sink_before serve_before sink_cost serve_cost
    for mode in $session_modes; do
        for connections in $connections_list; do
            ratios=""
            for run in $(seq "$repeats"); do
                sink_before="$(ticks "$sink_pid")"
                floor="$(rate "$sink_port" "$2" "$connections" "$3" "$mode")"
                sink_cost="$(per_message "$sink_before" "$(ticks "$sink_pid")" "$3")"
                serve_before="$(ticks "$serve_pid")"
                filtered="$(rate "$serve_port" "$2" "$connections" "$3" "$mode")"
                serve_cost="$(per_message "$serve_before" "$(ticks "$serve_pid")" "$3")"
                ratio="$(awk -v a="$filtered" -v b="$floor" 'BEGIN { printf "%.2f", a / b }')"
                ratios="$ratios $ratio"
                printf '%-22s %-5s %5d %4d %9.0f %9.0f %9s %8s %8s\n' "$1" "$mode" "$connections" "$run" "$floor" \
                    "$filtered" "$ratio" "$sink_cost" "$serve_cost"
            done
            printf '%-22s %-5s %5d  serve/floor over %d runs: min %s median %s max %s\n' "$1" "$mode" \
                "$connections" "$repeats" $(printf '%s\n' $ratios | sort -n |
                    awk '{ v[NR] = $1 } END { print v[1], v[int((NR + 1) / 2)], v[NR] }')
        done
    done
}

echo "vyr-smtpsvc serve against smtp-source -> smtp-sink, $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "client on $client_cpus, smtp-sink on $sink_cpus, serve on $serve_cpus; example rules, templates, directory"
echo "msg/s of the floor and through serve; processor microseconds per message of smtp-sink (floor) and serve"
printf '%-22s %-5s %5s %4s %9s %9s %9s %8s %8s\n' "body kind" sess conns run floor serve serve/flr "sink us" "serve us"
for file in "$messages_folder"/*.eml; do
    kind="$(basename "$file" .eml)"
    case " ${KINDS:-$kind} " in *" $kind "*) ;; *) continue ;; esac
    measure "$kind" "$file" "$messages"
done
if [ "${LARGE:-0}" = 1 ]; then
    connections_list="${LARGE_CONNECTIONS:-1 4 8}"
    for megabytes in ${LARGE_SIZES:-1 10}; do
        attachment "attachment ${megabytes}MB" $((megabytes << 20)) >"$messages_folder/attachment-${megabytes}mb.large"
        # About 400 MB of messages per run (200 of the smallest), so that each size runs for a
        # similar time.
        count=$((400 / megabytes))
        [ "$count" -gt 200 ] && count=200
        [ "$count" -lt 1 ] && count=1
        measure "$megabytes MB attachment" "$messages_folder/attachment-${megabytes}mb.large" "$count"
    done
fi
echo "serve resident after the run: $(awk '/VmRSS/ { print $2, $3 }' "/proc/$serve_pid/status")"
echo "load afterwards: $(cut -d' ' -f1-3 /proc/loadavg)"
