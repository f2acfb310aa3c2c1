#!/usr/bin/env bash
# A private Tor network on 127.0.0.1 for the circuit tests: three directory
# authorities, four relays (guard and exit flags voted for everyone), and the
# bundle's tor as the client on 127.0.0.1:9250 with its control socket.
#
#   privatetornet.sh start DIR TOR_BUNDLE CLIENT_DATA_DIR SOCKET COOKIE OWNER_PID [CLIENT_TORRC]
#   privatetornet.sh stop DIR
#   privatetornet.sh logs DIR    (the last notices of each tor, for a failed test)
#
# Runs only inside a loopback-only network namespace (tests/isolate.sh checks);
# every tor names OWNER_PID as its owning controller, so none outlives the test,
# and stop kills each by the process id it recorded. CLIENT_TORRC, a file of
# more lines for the client (MapAddress of made-up names to test servers on
# 127.0.0.1, say), is added to the client's configuration.
set -euo pipefail

cmd=${1:?start or stop}
dir=${2:?network folder}

stop() {
    local pidfile pid
    for pidfile in "$dir"/*/vesk.pid; do
        [ -f "$pidfile" ] || continue
        pid=$(cat "$pidfile")
        kill -KILL "$pid" 2>/dev/null || true
    done
    return 0
}

if [ "$cmd" = stop ]; then
    stop
    exit 0
fi
if [ "$cmd" = logs ]; then
    for log in "$dir"/*/notice.log; do
        [ -f "$log" ] || continue
        echo "--- $log"
        tail -n 12 "$log"
    done
    exit 0
fi
[ "$cmd" = start ] || { echo "usage: $0 start|stop DIR ..." >&2; exit 2; }

bundle=${3:?tor bundle}
client_data=${4:?client data folder}
socket=${5:?control socket}
cookie=${6:?cookie file}
owner=${7:?owning process id}
client_torrc=${8:-}
tor="$bundle/tor"
export LD_LIBRARY_PATH="$bundle"

for name in $(awk -F: 'NR > 2 { gsub(/ /, "", $1); print $1 }' /proc/net/dev); do
    [ "$name" = lo ] || { echo "privatetornet.sh: not in a loopback-only namespace ($name)" >&2; exit 1; }
done

mkdir -p "$dir"
common() {
    cat <<CONF
TestingTorNetwork 1
DataDirectory $1
Nickname $2
Address 127.0.0.1
SocksPort 0
ControlPort 0
Log notice file $1/notice.log
Log warn stderr
RunAsDaemon 0
ShutdownWaitLength 0
__OwningControllerProcess $owner
TestingDirAuthVoteGuard *
TestingDirAuthVoteExit *
TestingDirAuthVoteHSDir *
TestingMinExitFlagThreshold 0
V3AuthNIntervalsValid 2
PathsNeededToBuildCircuits 0.25
# Publish at once: a reachability self-test on a busy machine can hold a
# relay's descriptor back for minutes.
AssumeReachable 1
ConnLimit 60
CONF
}

start_tor() { # folder
    local d=$1
    "$tor" -f "$d/torrc" --defaults-torrc "$d/torrc.defaults" </dev/null >"$d/stdout.log" 2>&1 &
    echo $! >"$d/vesk.pid"
}

# Authorities: keys from tor-gencert, then their relay fingerprints.
dirauth_lines=""
for i in 1 2 3; do
    d="$dir/auth$i"
    mkdir -p "$d/keys"
    chmod 700 "$d"
    : >"$d/torrc.defaults"
    (cd "$d/keys" && echo "" | tor-gencert --create-identity-key --passphrase-fd 0 -m 12 \
        -a "127.0.0.1:$((7100 + i))" >/dev/null 2>&1)
    v3ident=$(awk '$1 == "fingerprint" { print $2 }' "$d/keys/authority_certificate")
    printf 'DataDirectory %s\nNickname auth%s\nORPort 127.0.0.1:%s\nSocksPort 0\n' "$d" "$i" "$((5100 + i))" >"$d/torrc.keys"
    fp=$("$tor" --list-fingerprint -f "$d/torrc.keys" --defaults-torrc "$d/torrc.defaults" 2>/dev/null |
        awk -v n="auth$i" '$1 == n { $1 = ""; gsub(/ /, ""); print; exit }')
    [ -n "$v3ident" ] && [ -n "$fp" ] || { echo "privatetornet.sh: could not make authority $i" >&2; exit 1; }
    dirauth_lines+="DirAuthority auth$i orport=$((5100 + i)) no-v2 v3ident=$v3ident 127.0.0.1:$((7100 + i)) $fp"$'\n'
done
printf '%s' "$dirauth_lines" >"$dir/dirauthorities"

for i in 1 2 3; do
    d="$dir/auth$i"
    { common "$d" "auth$i"; echo "ORPort 127.0.0.1:$((5100 + i))"; echo "DirPort 127.0.0.1:$((7100 + i))"; } >"$d/torrc"
    cat >>"$d/torrc" <<CONF
$dirauth_lines
AuthoritativeDirectory 1
V3AuthoritativeDirectory 1
ContactInfo auth$i@vesk.test
ExitPolicy reject *:*
TestingV3AuthInitialVotingInterval 5
TestingV3AuthInitialVoteDelay 2
TestingV3AuthInitialDistDelay 2
V3AuthVotingInterval 10
V3AuthVoteDelay 2
V3AuthDistDelay 2
CONF
    start_tor "$d"
done

# Relays: guard and exit for everyone; exits may reach the test servers on 127.0.0.1.
for i in 1 2 3 4; do
    d="$dir/relay$i"
    mkdir -p "$d"
    chmod 700 "$d"
    : >"$d/torrc.defaults"
    {
        common "$d" "relay$i"
        echo "ORPort 127.0.0.1:$((5110 + i))"
        printf '%s' "$dirauth_lines"
        echo "ExitRelay 1"
        echo "ExitPolicyRejectPrivate 0"
        echo "ExitPolicyRejectLocalInterfaces 0"
        # Everything: clients build exit circuits only for ports an exit allows
        # everywhere; nothing but loopback exists in the namespace anyway.
        echo "ExitPolicy accept *:*"
    } >"$d/torrc"
    start_tor "$d"
done

# The client: the bundle's tor, as the browser would start it, pointed at this network.
mkdir -p "$client_data"
chmod 700 "$client_data"
d="$dir/client"
mkdir -p "$d"
: >"$d/torrc.defaults"
{
    echo "TestingTorNetwork 1"
    printf '%s' "$dirauth_lines"
    [ -z "$client_torrc" ] || cat "$client_torrc"
} >"$d/torrc"
rm -f "$socket"
"$tor" -f "$d/torrc" --defaults-torrc "$d/torrc.defaults" \
    --SocksPort 127.0.0.1:9250 --DataDirectory "$client_data" --ClientOnly 1 \
    --__OwningControllerProcess "$owner" --ControlPort "unix:$socket" \
    --CookieAuthentication 1 --CookieAuthFile "$cookie" \
    --GeoIPFile "$bundle/data/geoip" --GeoIPv6File "$bundle/data/geoip6" \
    --Log "notice file $d/notice.log" </dev/null >"$d/stdout.log" 2>&1 &
echo $! >"$d/vesk.pid"
echo "privatetornet.sh: started $(ls "$dir"/*/vesk.pid | wc -l) tor processes in $dir"
