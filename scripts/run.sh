#!/usr/bin/env bash
# The main job: the sample mail of examples/mail through the registered event sink, on the LDIF
# directory and the example rules, in a platform root of its own (build/run/platform). Installs
# what is missing, builds, sets everything up, runs the messages through the Pickup folder, and
# shows the log and, per message, what changed in its body.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh
# The same folder and options as scripts/test.sh: the two commands build once, not twice. Only what
# this job runs is built here; the compiler's progress goes into a file, shown when the build fails.
mkdir -p build
build_log="$root/build/main-job-build.log"
echo "== Building the product, the SMTP service and the example tools (log: $build_log)"
bash scripts/build.sh build --target vyr_main_job -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYR_WERROR=ON \
    >"$build_log" 2>&1 &
builder=$!
started=$SECONDS
# One line of progress: the build step that ninja has reached, every few seconds on a terminal,
# once a minute into a file.
interval=60
[ -t 1 ] && interval=2
next=$((started + interval))
while kill -0 "$builder" 2>/dev/null; do
    sleep 1
    if ((SECONDS >= next)); then
        next=$((SECONDS + interval))
        step="$(grep -o -E '^\[[0-9]+/[0-9]+\]' "$build_log" | tail -n 1 || true)"
        line="   building ${step:-(configuring)} after $((SECONDS - started)) s"
        if [ -t 1 ]; then printf '\r%s' "$line"; else echo "$line"; fi
    fi
done
[ -t 1 ] && printf '\r%80s\r' ''
if ! wait "$builder"; then
    echo "The build failed. Its messages (progress lines left out; the whole log is $build_log):" >&2
    grep -v -E '^\[[0-9]+/[0-9]+\] ' "$build_log" >&2 || true
    exit 1
fi
echo "   built in $((SECONDS - started)) s"

product="$root/build/product"
service="$root/build/platform-bin/vyr-smtpsvc"
run="$root/build/run"
export VYR_PLATFORM_ROOT="$run/platform"
export VYR_PRODUCT_DIR="$product"
rm -rf "$run"
mkdir -p "$run/sent"

echo "== SMTP service below $VYR_PLATFORM_ROOT"
"$service" install --local-domain firma.local

echo "== Event sink"
"$service" regsvr "$product/VYRDisclaimerSMTPSink.so"
sed -n '1,12p' "$product/VYRRegistrar.log"
echo "   ... (whole report: $product/VYRRegistrar.log)"

echo "== Example templates, rules and directory"
mkdir -p "$product/Templates"
cp examples/Templates/* "$product/Templates/"
build/examples/rules/vyr-make-example-rules "$product/VYRDisclaimer.dat" "$product"
echo "Directory: $product/Directory/directory.ldif"
if [ ! -e "$product/VYRDisclaimerProcessor.so" ]; then
    echo "Note: the engine $product/VYRDisclaimerProcessor.so is not built in this version;" \
         "the sink logs that and passes every message on unchanged."
fi

echo "== Sample mail through the Pickup folder"
# A one-shot pickup appends to the log: start it afresh, so that it shows this run only.
rm -f "$product/VYRDisclaimer.log"
cp examples/mail/*.eml "$VYR_PLATFORM_ROOT/mailroot/Pickup/"
cp examples/mail/*.eml "$run/sent/"
"$service" pickup --threads 4

echo "== Log ($product/VYRDisclaimer.log)"
cat "$product/VYRDisclaimer.log"

# The body of a message file: everything after the first empty line, line ends made plain.
# Quoted-printable text is decoded, so that the diff shows the words as a reader sees them.
body() {
    tr -d '\r' <"$1" | sed '1,/^$/d' | perl -MMIME::QuotedPrint -0777 -ne 'print decode_qp($_)'
}

echo "== What changed (message bodies as sent and as delivered, quoted-printable decoded)"
for sample in "$run"/sent/*.eml; do
    name="$(basename "$sample")"
    id="$(tr -d '\r' <"$sample" | grep -i -m1 '^Message-ID:' | sed 's/^[^:]*: *//')"
    result="$(grep -l -F "$id" "$VYR_PLATFORM_ROOT"/mailroot/Drop/*.eml | head -n 1 || true)"
    echo "-- $name"
    if [ -z "$result" ]; then
        echo "   not in Drop (see the errors above)"
    elif diff -q <(body "$sample") <(body "$result") >/dev/null; then
        echo "   body unchanged"
    else
        diff -u --label "$name (sent)" --label "$name (delivered)" <(body "$sample") <(body "$result") |
            head -n 40 || true
    fi
done
