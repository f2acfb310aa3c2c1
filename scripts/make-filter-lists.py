#!/usr/bin/env python3
"""Builds Vesk's filter lists from the uBlock Origin filter assets that Debian ships.

  --rules FILE   the rule file lists/filter-ubol.txt: every host-level network rule
                 ("||host^" with its type, party, domain and exception options) of the
                 packaged lists, in Vesk's rule grammar ("[@@]host option option=value"),
                 then the address-pattern rules ("||host/path", "|https://...", "/ads/*")
                 with the same options and match-case; regular expressions are left out
  --hide FILE    the element-hiding file lists/filter-hide.txt: "##selector",
                 "sites##selector", exceptions "#@#", and the pages whose hiding is
                 off ("@@host elemhide", "@@host generichide", or an address pattern
                 for the host: "@@||host/path^ elemhide"); procedural and
                 scriptlet rules are left out
  --hosts FILE   the built-in host list resources/filter-hosts.txt: hand-picked hosts,
                 then the unconditional tracking servers of EasyPrivacy and pop-up ad
                 servers of EasyList that no list makes an exception for

Only the standard library; the output depends on the installed package alone, so a
rebuild from the same package gives the same bytes.
"""

import argparse
import datetime
import os
import re
import subprocess
import sys

DEFAULT_ASSETS = "/usr/share/chromium/extensions/ublock-origin/assets"
PACKAGE = "webext-ublock-origin-chromium"

# (path below the assets folder, title, licence)
LISTS = [
    ("thirdparties/easylist/easylist.txt", "EasyList", "GPL-3.0-or-later or CC-BY-SA-3.0+"),
    ("thirdparties/easylist/easyprivacy.txt", "EasyPrivacy", "GPL-3.0-or-later or CC-BY-SA-3.0+"),
    ("ublock/filters.min.txt", "uBlock filters", "GPL-3.0-or-later"),
    ("ublock/privacy.min.txt", "uBlock filters - Privacy", "GPL-3.0-or-later"),
    ("ublock/badware.min.txt", "uBlock filters - Badware risks", "GPL-3.0-or-later"),
    ("ublock/quick-fixes.min.txt", "uBlock filters - Quick fixes", "GPL-3.0-or-later"),
    ("ublock/unbreak.min.txt", "uBlock filters - Unbreak", "GPL-3.0-or-later"),
    ("thirdparties/urlhaus-filter/urlhaus-filter-online.txt", "Online Malicious URL Blocklist", "CC0-1.0"),
]
# Lists of bare host names: uBlock reads such a line as "||host^".
HOST_LISTS = {"thirdparties/urlhaus-filter/urlhaus-filter-online.txt"}

TYPE_NAMES = ["main_frame", "sub_frame", "stylesheet", "script", "image", "font", "object", "xmlhttprequest",
              "ping", "csp_report", "media", "websocket", "webtransport", "webbundle", "other"]
# Filter-list type options and their aliases.
TYPES = {
    "document": "main_frame", "doc": "main_frame",
    "subdocument": "sub_frame", "frame": "sub_frame",
    "stylesheet": "stylesheet", "css": "stylesheet",
    "script": "script",
    "image": "image",
    "font": "font",
    "object": "object", "object-subrequest": "object",
    "xmlhttprequest": "xmlhttprequest", "xhr": "xmlhttprequest",
    "ping": "ping", "beacon": "ping",
    "media": "media",
    "websocket": "websocket",
    "webtransport": "webtransport",
    "webbundle": "webbundle",
    "other": "other",
}
# Types a request filter never sees (window openings, peer connections).
UNSEEN_TYPES = {"popup", "popunder", "webrtc"}
IGNORED_OPTIONS = {"_", "reason"}
IMPORTANT_PRIORITY = 30

# The preprocessor of uBlock lists, answered as uBlock Origin Lite on Chromium does.
ENV = {"env_chromium": True, "env_mv3": True, "ext_ubol": True, "env_firefox": False, "env_safari": False,
       "env_mobile": False, "cap_html_filtering": False, "cap_ipaddress": False, "ext_ublock": False}

HOST_RE = re.compile(r"^[a-z0-9_](?:[a-z0-9_-]*[a-z0-9_])?(?:\.[a-z0-9_](?:[a-z0-9_-]*[a-z0-9_])?)+$")
RULE_RE = re.compile(r"^(@@)?\|\|([^/^$*|]+)\^(?:\$(.*))?$")
ANCHORED_RE = re.compile(r"^@@\|\|([^/^$*|:]+)")

HAND_PICKED = [
    "doubleclick.net", "googlesyndication.com", "googleadservices.com", "google-analytics.com",
    "googletagservices.com", "adservice.google.com", "app-measurement.com", "2mdn.net",
    "scorecardresearch.com", "quantserve.com", "adnxs.com", "criteo.com", "criteo.net", "taboola.com",
    "outbrain.com", "amazon-adsystem.com", "adsrvr.org", "rubiconproject.com", "pubmatic.com", "openx.net",
    "casalemedia.com", "moatads.com", "adform.net", "smartadserver.com", "bidswitch.net", "mathtag.com",
    "demdex.net", "krxd.net", "bluekai.com", "hotjar.com", "mixpanel.com", "adsafeprotected.com",
    "exelator.com", "agkn.com", "tapad.com",
]
# Sections of servers that exist only to track or to serve ads, with the options their
# unconditional rules carry. Pop-up ad servers open whole windows, which only a host list
# can refuse: the rule file has no pop-up type.
BUILTIN_SOURCES = {
    ("thirdparties/easylist/easyprivacy.txt", "easyprivacy_trackingservers_general.txt"): (None, "third-party"),
    ("thirdparties/easylist/easyprivacy.txt", "easyprivacy_trackingservers_thirdparty.txt"): (None, "third-party"),
    ("thirdparties/easylist/easyprivacy.txt", "easyprivacy_trackingservers.txt"): (None, "third-party"),
    ("thirdparties/easylist/easyprivacy.txt", "easyprivacy_trackingservers_mining.txt"): (None, "third-party"),
    ("thirdparties/easylist/easylist.txt", "easylist_adservers_popup.txt"): ("popup", "popup,third-party"),
}


def ascii_host(name):
    name = name.strip().lower()
    if name.endswith("."):
        name = name[:-1]
    if not name.isascii():
        try:
            name = name.encode("idna").decode("ascii")
        except UnicodeError:
            return None
    return name


def active_lines(text):
    """The lines of a list that the preprocessor keeps, with the section each lies in."""
    stack = []
    section = ""
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("!#if "):
            cond = line[5:].strip()
            negate = cond.startswith("!")
            value = ENV.get(cond.lstrip("!"), False)
            stack.append(value != negate)
            continue
        if line == "!#else":
            if stack:
                stack[-1] = not stack[-1]
            continue
        if line == "!#endif":
            if stack:
                stack.pop()
            continue
        if line.startswith("! *** "):
            section = line[6:].split(" ")[0].rsplit("/", 1)[-1]
        if all(stack):
            yield line, section


def parse_domains(value):
    """(sites, not_sites) of a domain= option, or None when it cannot be expressed."""
    sites, not_sites = [], []
    for entry in value.split("|"):
        negated = entry.startswith("~")
        entry = entry[1:] if negated else entry
        if entry.startswith("/") or "*" in entry:
            if negated:
                return None  # leaving out an exclusion would widen the rule
            continue  # leaving out a regex or entity site only narrows it
        host = ascii_host(entry)
        if not host or not HOST_RE.match(host):
            if negated:
                return None
            continue
        (not_sites if negated else sites).append(host)
    positive_given = any(not e.startswith("~") for e in value.split("|"))
    if positive_given and not sites:
        return None
    return sites, not_sites


class Rule:
    __slots__ = ("allow", "host", "types", "sites", "not_sites", "party", "important", "match_case")

    def line(self):
        out = [("@@" if self.allow else "") + self.host]
        if self.types is not None:
            out.append(self.types)
        if self.sites:
            out.append("sites=" + "|".join(self.sites))
        if self.not_sites:
            out.append("not-sites=" + "|".join(self.not_sites))
        if self.party:
            out.append(self.party)
        if self.important:
            out.append("priority=%d" % IMPORTANT_PRIORITY)
        if self.match_case:
            out.append("match-case")
        return " ".join(out)


def convert(allow, host, options, pattern=None):
    """(Rule, None) for one "||host^$options" filter, or for an address pattern when `pattern` is
    given; (None, reason) when it has no meaning we can keep."""
    rule = Rule()
    rule.allow = allow
    if pattern is None:
        host = ascii_host(host)
        if not host or not HOST_RE.match(host):
            return None, "host name not usable"
        rule.host = host
    else:
        rule.host = pattern
    rule.types, rule.sites, rule.not_sites, rule.party, rule.important = None, [], [], None, False
    rule.match_case = False
    positive, negative, unseen = set(), set(), False
    for option in (options.split(",") if options else []):
        negated = option.startswith("~")
        name, _, value = (option[1:] if negated else option).partition("=")
        if name in TYPES:
            (negative if negated else positive).add(TYPES[name])
        elif name == "all" and not negated:
            positive.update(TYPE_NAMES)
        elif name in UNSEEN_TYPES:
            unseen = unseen or not negated
        elif name in ("third-party", "3p"):
            rule.party = "first-party" if negated else "third-party"
        elif name in ("first-party", "1p"):
            rule.party = "third-party" if negated else "first-party"
        elif name in ("domain", "from") and not negated and value:
            domains = parse_domains(value)
            if domains is None:
                return None, "site list not expressible"
            rule.sites, rule.not_sites = domains
        elif name == "important" and not negated and not allow:
            rule.important = True
        elif name == "match-case" and not negated:
            rule.match_case = pattern is not None
        elif name in IGNORED_OPTIONS:
            pass
        else:
            # Redirects, cosmetic exceptions, header and parameter rules, ... : not a plain block decision.
            if name in HIDE_OPTIONS:
                return None, "page exception for element hiding (in the hiding file)"
            return None, "option " + (name if name in KNOWN_DROPPED else "other")
    if positive:
        rule.types = "types=" + ",".join(t for t in TYPE_NAMES if t in positive)
    elif unseen:
        return None, "pop-up only"  # only types that never reach the filter
    elif negative:
        # A list's negated types never include top-level navigations.
        negative.add("main_frame")
        rule.types = "not-types=" + ",".join(t for t in TYPE_NAMES if t in negative)
    return rule, None


# Options whose rules are dropped, named one by one in the header's counts.
KNOWN_DROPPED = {"redirect", "redirect-rule", "removeparam", "csp", "denyallow", "to", "urlskip", "ghide",
                 "generichide", "elemhide", "ehide", "specifichide", "shide", "method", "header", "replace",
                 "permissions", "strict1p", "strict3p", "ipaddress", "uritransform", "empty", "mp4", "cname",
                 "inline-script", "inline-font", "rewrite", "badfilter"}


PLAIN_HOST_RE = re.compile(r"^[a-z0-9](?:[a-z0-9-]*[a-z0-9])?(?:\.[a-z0-9](?:[a-z0-9-]*[a-z0-9])?)*$")


def pattern_key(text):
    """The rule-file key of an address pattern, or (None, reason). An empty pattern, or "*",
    matches every address: its options alone narrow it."""
    if not text.isascii():
        return None, "not ASCII"
    if " " in text:
        return None, "pattern not usable"
    if not text.strip("*"):
        return "*", None
    # A key without "| * ^ /" would read as a host; a "*" at the end changes nothing for a pattern.
    if not any(c in text for c in "|*^/"):
        text = text + "*"
    return text, None


def plain_host(text):
    """A filter of a bare host name ("ads.example") means "||ads.example^": the host, or None."""
    if any(c in text for c in "|*^/") or not PLAIN_HOST_RE.match(text.lower()):
        return None
    return text.lower()


def is_regex(text):
    return len(text) > 2 and text.startswith("/") and text.endswith("/")


OPTIONS_RE = re.compile(r"^~?[a-z0-9_-]+(?:=|,|$)")


def split_filter(text):
    """(allow, pattern, options) of a network filter; the options follow the last "$" that
    starts an option list (a "$" inside a pattern or a regular expression does not)."""
    allow = text.startswith("@@")
    body = text[2:] if allow else text
    if is_regex(body):
        return allow, body, ""
    dollar = len(body)
    while True:
        dollar = body.rfind("$", 0, dollar)
        if dollar < 0:
            return allow, body, ""
        if is_regex(body[:dollar]) or OPTIONS_RE.match(body[dollar + 1:]):
            return allow, body[:dollar], body[dollar + 1:]


def without_badfilter(filter_text):
    head, sep, options = filter_text.partition("$")
    kept = [o for o in options.split(",") if o != "badfilter"]
    return head + ("$" + ",".join(kept) if kept else "")


def present_lists(assets):
    return [entry for entry in LISTS if os.path.isfile(os.path.join(assets, entry[0]))]


def read_lists(assets):
    """Yields (path, line, section) for every active filter line of every list."""
    for path, _title, _licence in present_lists(assets):
        full = os.path.join(assets, path)
        with open(full, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for line, section in active_lines(text):
            if line and not line.startswith("!") and not line.startswith("["):
                yield path, line, section


def collect(assets):
    filters = []  # (path, filter text, section)
    bad = set()
    for path, line, section in read_lists(assets):
        if path in HOST_LISTS and HOST_RE.match(line.lower()):
            line = "||" + line.lower() + "^"
        if "badfilter" in line.partition("$")[2].split(","):
            bad.add(without_badfilter(line))
            continue
        filters.append((path, line, section))
    return [f for f in filters if f[1] not in bad], bad


def is_cosmetic(text):
    return bool(re.search(r"#@?[?$%]?#|#@?\$\??#", text))


def build_rules(filters):
    """(host lines, pattern lines, kept and dropped counts by reason)."""
    host_lines, pattern_lines = set(), set()
    counts = {}

    def count(reason):
        counts[reason] = counts.get(reason, 0) + 1

    def keep_host(rule, reason):
        if rule:
            host_lines.add(rule.line())
            count("kept: host")
        else:
            count("dropped: " + reason)

    for _path, text, _section in filters:
        if is_cosmetic(text):
            continue
        m = RULE_RE.match(text)
        if m:
            keep_host(*convert(bool(m.group(1)), m.group(2), m.group(3)))
            continue
        allow, body, options = split_filter(text)
        if is_regex(body):
            count("dropped: regular expression")
            continue
        host = plain_host(body)
        if host is not None:
            # Read as the lists' engines read it: a host name, which needs a dot.
            if "." not in host:
                count("dropped: plain word (a host name without a dot)")
                continue
            keep_host(*convert(allow, host, options))
            continue
        key, reason = pattern_key(body)
        if key is None:
            count("dropped: " + reason)
            continue
        rule, reason = convert(allow, None, options, pattern=key)
        if rule:
            pattern_lines.add(rule.line())
            count("kept: address pattern")
        else:
            count("dropped: " + reason)

    def order(line):
        key = line.split(" ", 1)[0]
        return (key[2:] if key.startswith("@@") else key, line)

    return sorted(host_lines, key=order), sorted(pattern_lines, key=order), counts


def package_version():
    try:
        out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", PACKAGE], capture_output=True, text=True,
                             timeout=30, check=False)
        return out.stdout.strip() or "unknown version"
    except (OSError, subprocess.SubprocessError):
        return "unknown version"


def list_date(assets, path):
    full = os.path.join(assets, path)
    with open(full, encoding="utf-8", errors="replace") as f:
        for _ in range(12):
            line = f.readline()
            m = re.match(r"^! (?:Updated|Last modified): (\d{4}-\d\d-\d\d)", line)
            if m:
                return m.group(1)
    mtime = os.path.getmtime(full)
    return datetime.datetime.fromtimestamp(mtime, datetime.timezone.utc).strftime("%Y-%m-%d")


def source_note(assets):
    return "Debian package %s %s (%s)" % (PACKAGE, package_version(), assets)


def count_lines(counts):
    """Header lines with the counts, kept first, then dropped by reason from the most."""
    kept = sorted((k, v) for k, v in counts.items() if k.startswith("kept"))
    dropped = sorted(((k, v) for k, v in counts.items() if not k.startswith("kept")), key=lambda kv: (-kv[1], kv[0]))
    return ["#   %s: %d" % (k, v) for k, v in kept + dropped]


def write_rules(assets, out_path):
    filters, _bad = collect(assets)
    hosts, patterns, counts = build_rules(filters)
    header = [
        "# Vesk rule list: the host and address rules of the uBlock Origin filter lists.",
        "# Source: " + source_note(assets) + ".",
    ]
    for path, title, licence in present_lists(assets):
        header.append("# - %s, %s (%s), licence %s" % (title, list_date(assets, path), path, licence))
    header += [
        "# Generated by scripts/make-filter-lists.py: %d rules. Exceptions (@@) outrank plain blocks," %
        (len(hosts) + len(patterns)),
        "# $important blocks carry priority=%d; other options (redirects, parameters, headers) are left out." %
        IMPORTANT_PRIORITY,
        "# Host rules first (%d lines), then address patterns (%d lines). Filters of the lists, by what" %
        (len(hosts), len(patterns)),
        "# became of them (the same rule in two lists counts twice; cosmetic filters are in the hiding file):",
    ] + count_lines(counts)
    write_file(out_path, header + hosts + patterns, "latin-1")
    return len(hosts) + len(patterns)


# Selector operators that are not CSS, or not in the engine's CSS (":has" came after it).
PROCEDURAL_RE = re.compile(r":(?:has|has-text|-abp-[a-z-]+|upward|remove|remove-attr|remove-class|style|"
                           r"matches-[a-z-]+|xpath|watch-attr|min-text-length|others|if|if-not|nth-ancestor|"
                           r"spath|shadow)\(|:(?:remove|others)\(\)")
HIDE_OPTIONS = {"elemhide": "elemhide", "ehide": "elemhide", "generichide": "generichide",
                "ghide": "generichide"}


def hide_sites(prefix):
    """The site list before "##" as rule text, or (None, reason)."""
    if not prefix:
        return "", None
    entries = []
    for entry in prefix.split(","):
        negated = entry.startswith("~")
        name = entry[1:] if negated else entry
        if name.endswith(".*") or "*" in name or name.startswith("/"):
            if negated:
                return None, "site list not expressible"
            continue
        host = ascii_host(name)
        if not host or not HOST_RE.match(host):
            if negated:
                return None, "site list not expressible"
            continue
        entries.append(("~" if negated else "") + host)
    if not any(not e.startswith("~") for e in entries) and any(not e.startswith("~") for e in prefix.split(",")):
        return None, "entity sites only"
    return ",".join(entries), None


def build_hiding(filters):
    lines, counts = set(), {}

    def count(reason):
        counts[reason] = counts.get(reason, 0) + 1

    for _path, text, _section in filters:
        if not is_cosmetic(text):
            allow, body, options = split_filter(text)
            names = [o for o in options.split(",") if o] if allow else []
            kinds = sorted({HIDE_OPTIONS[o] for o in names if o in HIDE_OPTIONS})
            if not kinds:
                continue
            others = [o for o in names if o not in HIDE_OPTIONS]
            m = re.match(r"^\|\|([a-z0-9._-]+)\^?$", body)
            hosts = []
            if m and not others:
                hosts = [ascii_host(m.group(1))]
            elif body.strip("*") == "" and len(others) == 1 and others[0].startswith(("domain=", "from=")):
                # "@@*$ghide,domain=a|b": pages of those sites.
                hosts = [ascii_host(d) for d in others[0].partition("=")[2].split("|") if "*" not in d]
                if any(d.startswith("~") for d in others[0].partition("=")[2].split("|")):
                    hosts = []
            hosts = [h for h in hosts if h and HOST_RE.match(h)]
            if not hosts and not others and body.strip("*") and not is_regex(body):
                # "@@||a.test/path^$elemhide": the pages whose address matches, by the rule
                # file's pattern grammar.
                key, _reason = pattern_key(body)
                if key and any(c in key for c in "|*^/"):
                    hosts = [key]
            if hosts:
                for host in hosts:
                    for kind in kinds:
                        lines.add("@@%s %s" % (host, kind))
                count("kept: page exceptions")
            else:
                count("dropped: page exception not host-level")
            continue
        m = re.match(r"^([^#]*)(#@?[?$%]?#|#@?\$\??#)(.*)$", text)
        if not m:
            count("dropped: not understood")
            continue
        prefix, sep, selector = m.groups()
        if sep not in ("##", "#@#"):
            count("dropped: procedural or style (#?#, #$#)")
            continue
        if selector.startswith("+js"):
            count("dropped: scriptlet")
            continue
        if selector.startswith("^"):
            count("dropped: HTML filter")
            continue
        if PROCEDURAL_RE.search(selector):
            count("dropped: procedural")
            continue
        if not selector.strip() or "\n" in selector:
            count("dropped: not understood")
            continue
        sites, reason = hide_sites(prefix)
        if sites is None:
            count("dropped: " + reason)
            continue
        lines.add(sites + sep + selector)
        kind = "exceptions" if sep == "#@#" else ("specific" if sites else "generic")
        count("kept: " + kind)

    def order(line):
        return (0 if line.startswith("@@") else 1, line)

    return sorted(lines, key=order), counts


def write_hiding(assets, out_path):
    filters, _bad = collect(assets)
    lines, counts = build_hiding(filters)
    header = [
        "# Vesk element hiding: the cosmetic filters of the uBlock Origin filter lists.",
        "# Source: " + source_note(assets) + ".",
        "# Generated by scripts/make-filter-lists.py: %d lines. Comments start with \"# \"; rules are" % len(lines),
        "# \"##selector\", \"sites##selector\", \"[sites]#@#selector\", \"@@host elemhide|generichide\",",
        "# and \"@@pattern elemhide|generichide\" for the pages whose address matches the pattern.",
        "# Filters of the lists, by what became of them:",
    ] + count_lines(counts)
    write_file(out_path, header + lines, "utf-8")
    return len(lines)


def exception_keys(filters):
    """Hosts that some exception names, path-level ones included."""
    keys = set()
    for _path, text, _section in filters:
        m = ANCHORED_RE.match(text)
        if m:
            host = ascii_host(m.group(1))
            if host:
                keys.add(host)
    return keys


def initiator_sites(filters):
    """Hosts that appear as the site of a page in some domain= option: people visit them."""
    sites = set()
    for _path, text, _section in filters:
        for m in re.finditer(r"(?:domain|from)=([^,$]+)", text):
            for entry in m.group(1).split("|"):
                host = ascii_host(entry.lstrip("~"))
                if host:
                    sites.add(host)
        if "##" in text or "#@#" in text or "#?#" in text or "#$#" in text:
            for entry in re.split(r"#[@?$%]?#", text, 1)[0].split(","):
                host = ascii_host(entry.lstrip("~"))
                if host:
                    sites.add(host)
    return sites


def parents(host):
    parts = host.split(".")
    return {".".join(parts[i:]) for i in range(len(parts))}


def write_hosts(assets, out_path):
    filters, _bad = collect(assets)
    unsafe_exact = initiator_sites(filters)
    excepted = exception_keys(filters)
    # A host is unsafe to block outright when an exception names it, a parent or a subdomain of it.
    excepted_tree = set()
    for key in excepted:
        excepted_tree |= parents(key)

    def safe(host):
        return host not in unsafe_exact and host not in excepted_tree and not (parents(host) & excepted)

    picked = set(HAND_PICKED)
    hosts = []
    for path, text, section in filters:
        options = BUILTIN_SOURCES.get((path, section))
        m = RULE_RE.match(text) if options else None
        if not m or m.group(1) or m.group(3) not in options:
            continue
        host = ascii_host(m.group(2))
        if not host or not HOST_RE.match(host) or not safe(host) or parents(host) & picked:
            continue
        picked.add(host)
        hosts.append(host)
    # A host under another listed host adds nothing.
    listed = set(hosts)
    hosts = sorted(h for h in hosts if not (parents(h) - {h}) & listed)

    lines = ["# Vesk Filter: hosts only. Not EasyList, not uBlock syntax."] + HAND_PICKED + [
        "",
        "# Tracking servers of EasyPrivacy and pop-up ad servers of EasyList (sections %s), unconditional host "
        "rules without exceptions, lists of %s; %s." %
        (", ".join(s[:-4] for _p, s in BUILTIN_SOURCES), list_date(assets, LISTS[1][0]), source_note(assets)),
    ] + hosts
    write_file(out_path, lines, "utf-8")
    return len(hosts)


def write_file(path, lines, encoding):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding=encoding, newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--assets", default=DEFAULT_ASSETS, help="the uBlock Origin assets folder")
    parser.add_argument("--rules", help="write the rule file here")
    parser.add_argument("--hosts", help="write the built-in host list here")
    parser.add_argument("--hide", help="write the element-hiding file here")
    args = parser.parse_args()
    if not args.rules and not args.hosts and not args.hide:
        parser.error("give --rules, --hide and/or --hosts")
    if not os.path.isdir(args.assets) or not present_lists(args.assets):
        print("no uBlock Origin assets in %s" % args.assets, file=sys.stderr)
        return 1
    for path, _title, _licence in LISTS:
        if not os.path.isfile(os.path.join(args.assets, path)):
            print("note: %s is missing, going on without it" % path, file=sys.stderr)
    if args.rules:
        print("%s: %d rules" % (args.rules, write_rules(args.assets, args.rules)))
    if args.hide:
        print("%s: %d hiding rules" % (args.hide, write_hiding(args.assets, args.hide)))
    if args.hosts:
        print("%s: %d listed hosts" % (args.hosts, write_hosts(args.assets, args.hosts)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
