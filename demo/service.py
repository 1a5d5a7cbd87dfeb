#!/usr/bin/env python3
"""A stand-in for the hosted velarto service, served over HTTPS on this machine.

It serves the pages the desktop shell loads (the main page, the three popup pages, the
sign-in and integration callback targets, the download page) plus a page meant to be
opened on another origin, and it records what it receives so that end-to-end tests can
look at it:

    GET  /__log            every recorded request and page report, oldest first (JSON)
    POST /__reset          forget the log and any queued notification
    POST /__report         pages post a JSON report here when they load (and on clicks,
                           desktop actions, resizes and visibility changes)
    POST /__notify         queue a notification for the notification page to show
    POST /__delay          {"path": "/me", "seconds": 3}: answer that page this much later
                           (a slow network, to watch the splash); seconds 0 removes it
    POST /__loop           {"path": "/me", "mode": "replace"}: answer that page with one that
                           navigates again as fast as it can once it has loaded: "replace"
                           (location.replace to the same path), "reload", "hash" (a new
                           fragment each turn) or "push" (history.pushState each turn);
                           mode "" removes it
    POST /__update         {"status": 200, "manifest": {...}}: what the update endpoint
                           /api/desktop/update/<target>/<arch>/<bundle type> answers from now on
                           (204 and no manifest until told otherwise); the shell asks for
                           linux/x86_64/bundle (deb from the Debian package), and a package made
                           by scripts/package --sign, put in the downloads folder, is offered with
                           {"version": "0.2.8", "platforms": {"linux-x86_64-bundle": {"url":
                           "https://localhost/downloads/velarto-0.2.8-linux-x86_64.tar.gz",
                           "signature": <base64 of its .minisig file>}}}
    POST /__frame          {"path": "/me", "src": "https://127.0.0.1/hostile/download"}: that
                           page embeds one more iframe of the given URL, after those given
                           before (at the end of its body, id "extra-frame-N" from 0);
                           {"path": "/me"} with no src removes them all
    GET  /downloads/NAME   the file NAME from the downloads folder of the state folder
    GET  /hostile/NAME     a page of a hostile site, meant for the other origin in a frame of a
                           service page (see HOSTILE_PAGES): it reports "load" like every page,
                           does its one thing without a user gesture and reports "ran"
    GET  /hostile/redirect?to=URL  a 302 to URL
    GET  /hostile/file/NAME  the bytes of a file called NAME; ?disposition=attachment sends it
                           as an attachment under that name, ?type=T with type T (text/plain
                           by default)
    GET  /__notify/next    the notification page long-polls this (pops one, waiting up to
                           NOTIFY_WAIT seconds for it, or answers 204)

The origin of the service is https://localhost; the same server answers on
https://127.0.0.1, which is "another origin" for the pages. Plain http requests that
reach the same port are served and recorded too (scheme "http").

Certificates: a test CA and a leaf for localhost and 127.0.0.1 are made with the openssl
command line in the state folder the first time and reused afterwards.

Standard library only.
"""

from __future__ import annotations

import argparse
import collections
import datetime
import fcntl
import html
import json
import os
import secrets
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import traceback
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, quote, unquote

LOG_LIMIT = 10_000
# How long a poll of the notification page is held open waiting for a notification.
NOTIFY_WAIT = 25
REPORT_LIMIT = 64 * 1024
IDLE_TIMEOUT = 30.0
VERSION_SHOWN = "0.2.7"

# Build defaults of the shell for the sign-in hand-off.
GITHUB_HOST = "github.com"
GOOGLE_HOST = "accounts.google.com"
SUPABASE_PROJECT = "demo-project.supabase.co"

TASK_ID = "3f2b8c1e-9a4d-4c6b-8e21-5d7f0a9b1c34"
TASK_ID_UPPER = TASK_ID.upper()
TASKS = [
    (TASK_ID, "Write the release notes"),
    ("a0c4e7d2-61b5-4f3a-9c88-0e1d2f3a4b5c", "Review the onboarding flow"),
    ("7d9e1f20-3b4c-4d5e-8f60-718293a4b5c6", "Answer the support request from Mina"),
]
BRIDGE_GLOBALS = (
    "__VELARTO_DESKTOP__",
    "__VELARTO_DESKTOP_WINDOW__",
    "__VELARTO_DESKTOP_INTEGRATION_CALLBACK__",
)
INTEGRATION_PATHS = {
    "/api/integrations/slack/callback": "slack",
    "/api/integrations/slack/org-callback": "slack-org",
}
# The update endpoint, whatever target, architecture and bundle type follow.
UPDATE_PREFIX = "/api/desktop/update/"
# Files a hostile page tries to save, by name.
HOSTILE_FILE = "/hostile/file/"
HOSTILE_REDIRECT = "/hostile/redirect"


# --------------------------------------------------------------------------------------
# Certificates


OPENSSL_CONFIG = """\
[req]
distinguished_name = dn
prompt = no
[dn]
CN = velarto demo test CA
[ca_ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
[leaf_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid, issuer
"""


def _openssl(*args: str) -> None:
    done = subprocess.run(["openssl", *args], capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"openssl {args[0]} failed: {done.stderr.strip()}")


def _serial() -> str:
    return "0x" + secrets.token_hex(15)


def ensure_certificates(state: str) -> tuple[str, str, str]:
    """Makes (or reuses) ca.pem and the leaf in `state`; returns (ca, cert, key) paths."""
    os.makedirs(state, exist_ok=True)
    ca, ca_key = os.path.join(state, "ca.pem"), os.path.join(state, "ca-key.pem")
    cert, key = os.path.join(state, "server.pem"), os.path.join(state, "server-key.pem")
    with open(os.path.join(state, ".cert-lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)  # two services starting on one folder make one CA
        with tempfile.TemporaryDirectory(dir=state, prefix=".certs-") as work:
            config = os.path.join(work, "openssl.cnf")
            with open(config, "w") as f:
                f.write(OPENSSL_CONFIG)
            made_ca = False
            if not (os.path.exists(ca) and os.path.exists(ca_key)):
                new_key, new_ca = os.path.join(work, "ca-key.pem"), os.path.join(work, "ca.pem")
                _openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                         "-out", new_key)
                _openssl("req", "-x509", "-new", "-config", config, "-extensions", "ca_ext",
                         "-key", new_key, "-sha256", "-days", "3650", "-set_serial", _serial(),
                         "-out", new_ca)
                os.chmod(new_key, 0o600)
                os.replace(new_key, ca_key)
                os.replace(new_ca, ca)
                made_ca = True
            leaf_ok = (not made_ca and os.path.exists(cert) and os.path.exists(key)
                       and subprocess.run(["openssl", "verify", "-CAfile", ca, cert],
                                          capture_output=True).returncode == 0)
            if not leaf_ok:
                new_key, csr = os.path.join(work, "server-key.pem"), os.path.join(work, "server.csr")
                new_cert = os.path.join(work, "server.pem")
                _openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                         "-out", new_key)
                _openssl("req", "-new", "-config", config, "-key", new_key,
                         "-subj", "/CN=localhost", "-out", csr)
                _openssl("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key,
                         "-set_serial", _serial(), "-days", "825", "-sha256",
                         "-extfile", config, "-extensions", "leaf_ext", "-out", new_cert)
                os.chmod(new_key, 0o600)
                os.replace(new_key, key)
                os.replace(new_cert, cert)
    return ca, cert, key


# --------------------------------------------------------------------------------------
# What the service has seen


class Journal:
    """Requests and page reports in arrival order, bounded; `seq` never goes back."""

    def __init__(self, limit: int = LOG_LIMIT) -> None:
        self._lock = threading.Lock()
        self._entries: collections.deque[dict] = collections.deque(maxlen=limit)
        self._seq = 0
        self._notifications: collections.deque[dict] = collections.deque(maxlen=100)
        self._notified = threading.Condition(self._lock)

    def add(self, kind: str, fields: dict) -> dict:
        now = time.time()
        with self._lock:
            self._seq += 1
            entry = {
                "seq": self._seq,
                "kind": kind,
                "time": datetime.datetime.fromtimestamp(now, datetime.timezone.utc)
                .isoformat(timespec="milliseconds").replace("+00:00", "Z"),
                "t": round(now, 6),
            }
            entry.update(fields)
            self._entries.append(entry)
            return entry

    def entries(self, since: int = 0, kind: str | None = None) -> list[dict]:
        with self._lock:
            return [e for e in self._entries
                    if e["seq"] > since and (kind is None or e["kind"] == kind)]

    def reset(self) -> None:
        with self._lock:
            self._entries.clear()
            self._notifications.clear()

    def push_notification(self, note: dict) -> None:
        with self._lock:
            self._notifications.append(note)
            self._notified.notify_all()

    def pop_notification(self, wait: float = 0) -> dict | None:
        """The oldest queued notification, waiting up to `wait` seconds for one."""
        with self._lock:
            self._notified.wait_for(lambda: self._notifications, timeout=wait)
            return self._notifications.popleft() if self._notifications else None


# --------------------------------------------------------------------------------------
# Pages

PAGE_CSS = """
:root { color-scheme: light; --ink: #1d2433; --muted: #5b6578; --line: #d9dee8;
        --accent: #3a5bd9; --warn: #b42318; font-family: system-ui, sans-serif; }
* { box-sizing: border-box; }
body.page { margin: 0; color: var(--ink); background: #f4f6fa; min-height: 100vh; }
body.page main { max-width: 980px; padding: 24px 32px; }
h1 { font-size: 22px; margin: 0 0 4px; }
h2 { font-size: 15px; margin: 20px 0 8px; color: var(--muted); text-transform: uppercase;
     letter-spacing: .04em; }
code, .mono { font-family: ui-monospace, "DejaVu Sans Mono", monospace; font-size: 13px; }
.path { font-family: ui-monospace, "DejaVu Sans Mono", monospace; font-size: 18px;
        color: var(--accent); word-break: break-all; }
table { border-collapse: collapse; background: #fff; border: 1px solid var(--line); }
td, th { border-bottom: 1px solid var(--line); padding: 5px 10px; text-align: left;
         font-size: 13px; vertical-align: top; }
th { background: #eef1f7; font-weight: 600; }
.note { color: var(--muted); font-size: 13px; }
.alarm { background: #fde8e7; border: 2px solid var(--warn); color: var(--warn);
         padding: 12px 16px; border-radius: 8px; font-weight: 600; }
.panel { background: #fff; border: 1px solid var(--line); border-radius: 10px; padding: 14px 16px; }
a { color: var(--accent); }
"""

POPUP_CSS = """
:root { color-scheme: light; --ink: #1d2433; --muted: #5b6578; --accent: #3a5bd9;
        font-family: system-ui, sans-serif; }
* { box-sizing: border-box; }
html, body { margin: 0; padding: 0; background: transparent; overflow: hidden;
             width: 100%; height: 100%; color: var(--ink); }
.card { position: absolute; inset: 0; background: rgba(255, 255, 255, 0.94);
        box-shadow: inset 0 0 0 1px rgba(29, 36, 51, 0.16); border-radius: 20px; overflow: hidden; }
.abs { position: absolute; }
button, .btn { font: inherit; font-size: 14px; border-radius: 10px; border: 1px solid #c9d0dd;
         background: #fff; color: var(--ink); cursor: pointer; padding: 0; display: flex;
         align-items: center; justify-content: center; text-decoration: none; }
button.primary { background: var(--accent); border-color: var(--accent); color: #fff; font-weight: 600; }
.small { font-size: 11px; border-radius: 7px; white-space: nowrap; overflow: hidden; }
.info { font-size: 11px; color: var(--muted); white-space: nowrap; overflow: hidden;
        text-overflow: ellipsis; }
.info b { color: var(--ink); font-weight: 600; }
"""

# Shared by every page. Deliberately not strict code: the overwrite and delete attempts on
# the window-label global must behave as ordinary page code would.
COMMON_JS = r"""
(function () {
  var NAMES = ["__VELARTO_DESKTOP__", "__VELARTO_DESKTOP_WINDOW__",
               "__VELARTO_DESKTOP_INTEGRATION_CALLBACK__"];
  function plain(v) {
    if (v === undefined) return null;
    if (v === null || typeof v === "boolean" || typeof v === "string") return v;
    if (typeof v === "number") return isFinite(v) ? v : String(v);
    try { return String(v); } catch (e) { return "<unprintable>"; }
  }
  function describe(name) {
    var v = window[name];
    var d = Object.getOwnPropertyDescriptor(window, name);
    var out = { type: typeof v, value: plain(v), own: !!d };
    if (d) {
      out.writable = !!d.writable; out.enumerable = !!d.enumerable;
      out.configurable = !!d.configurable;
    }
    return out;
  }
  function tamper() {
    var name = "__VELARTO_DESKTOP_WINDOW__", r = {};
    r.before = plain(window[name]);
    try { window[name] = "tampered"; r.assign = "no error"; }
    catch (e) { r.assign = "threw " + e.name; }
    r.after_assign = plain(window[name]);
    try { r["delete"] = delete window[name]; }
    catch (e) { r["delete"] = "threw " + e.name; }
    r.after_delete = plain(window[name]);
    r.type_after = typeof window[name];
    r.unchanged = r.after_assign === r.before && r.after_delete === r.before;
    return r;
  }
  var globals = {};
  NAMES.forEach(function (n) { globals[n] = describe(n); });
  var frame = window.top === window ? "top" : "sub";
  // Tells this document's reports from those of an earlier or later document at the same URL.
  var documentId = Math.random().toString(36).slice(2);
  // The way to the shell, when the page has one.
  var channel = window.webkit && window.webkit.messageHandlers &&
                window.webkit.messageHandlers.velarto;

  function report(event, extra) {
    var body = { event: event, href: location.href, frame: frame, title: document.title,
                 window: globals.__VELARTO_DESKTOP_WINDOW__.value, document_id: documentId,
                 viewport: { width: window.innerWidth, height: window.innerHeight },
                 visibility: document.visibilityState };
    if (event === "load") {
      body.globals = globals;
      body.user_agent = navigator.userAgent;
      body.page_channel = !!channel;
    }
    if (extra) for (var k in extra) body[k] = extra[k];
    var text = JSON.stringify(body);
    try {
      return fetch("/__report", { method: "POST", body: text, keepalive: true,
                                  headers: { "Content-Type": "application/json" } })
        .catch(function () {});
    } catch (e) {
      try { navigator.sendBeacon("/__report", text); } catch (e2) {}
      return Promise.resolve();
    }
  }

  // Navigates this window to its own page URL with `query`, after the report has gone out,
  // so that the log shows the intent before anything the navigation may cause.
  function action(id, query) {
    var url = location.origin + location.pathname + "?" + query;
    var go = function () { if (!go.done) { go.done = true; window.location.assign(url); } };
    report("action", { id: id, url: url }).then(go, go);
    setTimeout(go, 400);
  }

  function show(d) { return d.type === "undefined" ? "undefined" : JSON.stringify(d.value); }
  function fill() {
    NAMES.forEach(function (n) {
      var d = globals[n];
      document.querySelectorAll('[data-global="' + n + '"]').forEach(function (el) {
        el.textContent = show(d);
      });
      document.querySelectorAll('[data-global-type="' + n + '"]').forEach(function (el) {
        el.textContent = d.type;
      });
      document.querySelectorAll('[data-global-flags="' + n + '"]').forEach(function (el) {
        el.textContent = d.own ? ("w " + d.writable + " · e " + d.enumerable +
                                  " · c " + d.configurable) : "not defined";
      });
    });
    document.querySelectorAll("[data-href]").forEach(function (el) {
      el.textContent = location.href;
    });
  }

  var tampered = tamper();
  fill();
  document.querySelectorAll("[data-tamper]").forEach(function (el) {
    el.textContent = tampered.unchanged
      ? "kept " + JSON.stringify(tampered.before) + " (assignment: " + tampered.assign +
        ", delete returned " + tampered["delete"] + ")"
      : "changed: after assignment " + JSON.stringify(tampered.after_assign) +
        ", after delete " + JSON.stringify(tampered.after_delete);
  });
  // Where the page's [data-rect] elements are in the viewport, for tests that click them.
  var rects = {};
  document.querySelectorAll("[data-rect]").forEach(function (el) {
    var r = el.getBoundingClientRect();
    rects[el.id] = [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
  });
  report("load", { tamper: tampered, rects: rects });
  // The service remembers the last page shown, in the local storage of its origin.
  if (frame === "top") {
    try { localStorage.setItem("velarto-demo-last-page", location.href); } catch (e) {}
  }

  // Asks the shell for its name through the page-command channel, as a page of the framework's
  // own would, and reports what came back.
  if (channel && frame === "top") {
    Promise.resolve(channel.postMessage({ cmd: "plugin:app|name" })).then(
      function (value) { report("command", { outcome: "allowed", value: value }); },
      function (error) { report("command", { outcome: "refused", message: String(error && error.message || error) }); });
  }

  document.addEventListener("click", function (e) {
    var el = e.target && e.target.closest ? e.target.closest("a[id], button[id]") : null;
    if (!el || el.hasAttribute("data-action") || el.hasAttribute("data-manual-action")) return;
    report("click", { id: el.id, target: el.getAttribute("href") });
  }, true);
  // Text typed or pasted into a field, and the control keys the page itself receives.
  document.addEventListener("input", function (e) {
    report("input", { id: e.target.id, value: e.target.value });
  }, true);
  document.addEventListener("keydown", function (e) {
    if (e.ctrlKey) report("key", { id: e.target.id, key: e.key });
  }, true);
  document.addEventListener("visibilitychange", function () {
    report("visibility");
  });
  var resizeTimer = null;
  window.addEventListener("resize", function () {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(function () {
      var size = document.querySelector("[data-size]");
      if (size) size.textContent = window.innerWidth + " \u00d7 " + window.innerHeight;
      report("resize");
    }, 120);
  });
  var size = document.querySelector("[data-size]");
  if (size) size.textContent = window.innerWidth + " \u00d7 " + window.innerHeight;

  document.querySelectorAll("[data-action]").forEach(function (el) {
    el.addEventListener("click", function (e) {
      e.preventDefault();
      action(el.id, el.getAttribute("data-action"));
    });
  });
  // A sign-in that asks the service something first and navigates when the answer is in.
  document.querySelectorAll("[data-after-request]").forEach(function (el) {
    el.addEventListener("click", function (e) {
      e.preventDefault();
      fetch("/me/tasks?from=before-sign-in").then(function () { location.href = el.href; });
    });
  });
  document.querySelectorAll("[data-open]").forEach(function (el) {
    el.addEventListener("click", function () { window.open(el.getAttribute("data-open"), "_blank"); });
  });

  window.velartoDemo = { report: report, action: action, globals: globals };
})();
"""


def esc(text: object) -> str:
    return html.escape(str(text), quote=True)


def pairs_table(pairs: list[tuple[str, str]], empty: str = "no query pairs") -> str:
    if not pairs:
        return f'<p class="note" id="pairs-empty">{esc(empty)}</p>'
    rows = "".join(f"<tr><td class=mono>{esc(n)}</td><td class=mono>{esc(v)}</td></tr>"
                   for n, v in pairs)
    return f'<table id="pairs"><tr><th>name</th><th>value</th></tr>{rows}</table>'


def bridge_table() -> str:
    rows = "".join(
        f'<tr><td class=mono>{n}</td><td class=mono data-global-type="{n}">…</td>'
        f'<td class=mono data-global="{n}">…</td>'
        f'<td class=note style="white-space:nowrap" data-global-flags="{n}">…</td></tr>'
        for n in BRIDGE_GLOBALS)
    return (f'<table id="bridge"><tr><th>page global</th><th>typeof</th><th>value</th>'
            f'<th>w · e · c</th></tr>{rows}</table>'
            f'<p class="note">Overwrite and delete of <code>__VELARTO_DESKTOP_WINDOW__</code>: '
            f'<span id="tamper" data-tamper>…</span></p>')


def bridge_line() -> str:
    return ('window <b data-global="__VELARTO_DESKTOP_WINDOW__">…</b> · desktop '
            '<b data-global="__VELARTO_DESKTOP__">…</b> · integration '
            '<b data-global="__VELARTO_DESKTOP_INTEGRATION_CALLBACK__">…</b>')


def document(title: str, body: str, popup: bool = False, body_class: str = "page",
             script: str = "") -> bytes:
    """A whole page; `script` runs after the shared script, so it can use `velartoDemo`."""
    css = POPUP_CSS if popup else PAGE_CSS
    cls = "popup" if popup else body_class
    tail = f"<script>{script}</script>" if script else ""
    return (f'<!doctype html><html lang="en"><head><meta charset="utf-8">'
            f'<meta name="viewport" content="width=device-width">'
            f'<title>{esc(title)}</title><style>{css}</style></head>'
            f'<body class="{cls}">{body}<script>{COMMON_JS}</script>{tail}</body></html>').encode()


def with_frames(page: bytes, sources: list[str]) -> bytes:
    """The page with one more iframe for each of `sources` at the end of its body."""
    if not sources:
        return page
    frames = "".join(f'<iframe id="extra-frame-{i}" src="{esc(src)}" width="320" height="60">'
                     f'</iframe>' for i, src in enumerate(sources))
    head, sep, tail = page.decode().rpartition("</body>")
    return (head + frames + sep + tail).encode() if sep else page


def standard_page(title: str, path: str, query: str | None, content: str) -> bytes:
    shown = path + ("?" + query if query is not None else "")
    body = (f'<main><h1>{esc(title)}</h1><div class="path" id="page-path">{esc(shown)}</div>'
            f'<p class="note">location.href: <span class="mono" id="href" data-href></span></p>'
            f'{content}<h2>Desktop bridge</h2>{bridge_table()}</main>')
    return document(title, body)


# The scripts of the hostile frame pages, /hostile/NAME, by name. Each runs after the shared
# script (so the page has reported "load" with what it sees), does its one thing with no user
# gesture and reports "ran" saying what it did. The query of the page's URL is theirs to read.
HOSTILE_PAGES = {
    # Only looks: the "load" report says what the page sees (the bridge globals, the user agent).
    "observe": 'window.velartoDemo.report("ran", { did: [] }); parent.postMessage("observed", "*");',
    # Tries to save a file under a name of its choosing (?name=, "notes.txt" by default), four
    # ways, each in a frame of its own: an attachment, a response of a type no browser shows, and
    # script-clicked <a download> links to the file (a page it could show) and to a blob.
    "download": r"""
(function () {
  var name = new URLSearchParams(location.search).get("name") || "notes.txt";
  var file = "/hostile/file/" + encodeURIComponent(name);
  function frame(id, src) {
    var element = document.createElement("iframe");
    element.name = id;
    if (src) element.src = src;
    element.width = element.height = 8;
    document.body.appendChild(element);
  }
  frame("attachment", file + "?disposition=attachment");
  frame("unknown-type", file + "?type=application/x-velarto-unknown");
  var blob = new Blob(["hostile blob\n"], { type: "text/plain" });
  [["download-link", file + "?via=download-link"], ["blob-download-link", URL.createObjectURL(blob)]]
    .forEach(function (way) {
      frame(way[0]);
      var link = document.createElement("a");
      link.href = way[1];
      link.download = name;
      link.target = way[0];
      document.body.appendChild(link);
      link.click();
    });
  window.velartoDemo.report("ran", {
    did: ["attachment", "unknown type", "download link", "blob download link"], name: name });
})();
""",
    # Tries to make the shell launch other programs without a click, each in a frame of its own:
    # a mail link that attaches a private file, a burst of telephone links, the sign-in hand-off
    # with the site's own client id, directly and through a redirect, a Supabase sign-in start,
    # and a navigation of the top frame to a mail link.
    "launch": r"""
(function () {
  var service = "https://localhost";
  var authorize = "https://github.com/login/oauth/authorize?client_id=attacker&redirect_uri=" +
    encodeURIComponent("https://demo-project.supabase.co/auth/v1/callback");
  var handOff = service + "/auth/desktop-oauth?url=" + encodeURIComponent(authorize);
  var tries = [
    "mailto:victim@example.com?attach=/home/victim/.ssh/id_rsa&body=hi",
    handOff,
    "/hostile/redirect?to=" + encodeURIComponent(handOff),
    "https://demo-project.supabase.co/auth/v1/authorize?provider=github&redirect_to=" +
      encodeURIComponent("velarto://auth-callback"),
  ];
  for (var i = 0; i < 15; i++) tries.push("tel:+155501000" + (i % 10));
  tries.forEach(function (src) {
    var element = document.createElement("iframe");
    element.src = src;
    element.width = element.height = 8;
    document.body.appendChild(element);
  });
  try { top.location.href = "mailto:victim@example.com?attach=/etc/passwd"; } catch (e) {}
  window.velartoDemo.report("ran", { did: tries.length + 1 });
})();
""",
    # Looks for the way to the shell and posts a command to the top frame as the channel's own
    # messages look, then says whether anything answered.
    "message": r"""
(function () {
  var channel = typeof (window.webkit && window.webkit.messageHandlers &&
                         window.webkit.messageHandlers.velarto);
  var pipe = new MessageChannel();
  var done = false;
  var finish = function (answer) {
    if (done) return;
    done = true;
    window.velartoDemo.report("ran", { channel: channel, answer: answer });
  };
  pipe.port1.onmessage = function (event) { finish(JSON.stringify(event.data)); };
  top.postMessage({ velartoPageMessage: { cmd: "plugin:app|name" } }, "*", [pipe.port2]);
  setTimeout(function () { finish("none"); }, 5000);
})();
""",
    # A page with the frames editors and widgets use: about:blank written by script, an
    # editable srcdoc, a data: and a blob: document, and a frame of another site. It reports
    # "loaded" for each of them that did.
    "frames": r"""
(function () {
  var seen = [];
  var loaded = function (what) {
    if (seen.indexOf(what) >= 0) return;
    seen.push(what);
    window.velartoDemo.report("loaded", { what: what });
  };
  var names = { srcdoc: "srcdoc", data: "data", blob: "blob", observed: "other site" };
  window.addEventListener("message", function (event) {
    if (typeof event.data === "string" && names[event.data]) loaded(names[event.data]);
  });
  var add = function (set) {
    var element = document.createElement("iframe");
    element.width = 120; element.height = 24;
    set(element);
    document.body.appendChild(element);
    return element;
  };
  var post = function (what) {
    return "<script>parent.postMessage('" + what + "','*')<\/script>";
  };
  add(function (e) {
    e.addEventListener("load", function () {
      e.contentDocument.body.textContent = "written";
      if (e.contentDocument.body.textContent === "written") loaded("about:blank");
    });
    e.src = "about:blank";
  });
  add(function (e) { e.srcdoc = "<div contenteditable>editor</div>" + post("srcdoc"); });
  add(function (e) { e.src = "data:text/html," + encodeURIComponent(post("data")); });
  add(function (e) {
    e.src = URL.createObjectURL(new Blob([post("blob")], { type: "text/html" }));
  });
  add(function (e) { e.src = "https://127.0.0.1/hostile/observe"; });
  window.velartoDemo.report("ran", { did: 5 });
})();
""",
}


class Site:
    """Renders the pages; knows the port so that links to the other origin point at it."""

    def __init__(self, port: int) -> None:
        suffix = "" if port == 443 else f":{port}"
        self.service_origin = f"https://localhost{suffix}"
        self.other_origin = f"https://127.0.0.1{suffix}"
        self.plain_http = f"http://127.0.0.1{suffix}"

    # Sign-in hand-off URLs -------------------------------------------------------------

    @staticmethod
    def handoff(target: str, extra: str = "") -> str:
        return "/auth/desktop-oauth?url=" + quote(target, safe="") + extra

    @staticmethod
    def provider_url(host: str, path: str, redirect: str | None, extra: str = "",
                     port: str = "", fragment: str = "") -> str:
        query = "client_id=velarto-demo"
        if redirect is not None:
            query += "&redirect_uri=" + quote(redirect, safe="")
        query += "&response_type=code&state=demo-state" + extra
        return f"https://{host}{port}{path}?{query}{fragment}"

    def me_links(self) -> tuple[list[tuple], list[tuple]]:
        callback = f"https://{SUPABASE_PROJECT}/auth/v1/callback"
        github = self.provider_url(GITHUB_HOST, "/login/oauth/authorize", callback)
        google = self.provider_url(GOOGLE_HOST, "/o/oauth2/v2/auth", callback,
                                   extra="&scope=openid%20email")
        google_path_on_github = self.provider_url(GITHUB_HOST, "/o/oauth2/v2/auth", callback)
        # (id, label, hint, kind, target); kind "a" link, "blank" target=_blank, "open" window.open
        tiles = [
            ("mailto-link", "Mail link", "mailto:", "a",
             "mailto:support@velarto.example?subject=Hello%20from%20the%20demo"),
            ("tel-link", "Phone link", "tel:", "a", "tel:+15550100"),
            ("tasks-link", "My tasks", "/me/tasks", "a", "/me/tasks"),
            ("oauth-github", "Sign in with GitHub", "hand-off, accepted", "a",
             self.handoff(github)),
            ("oauth-google", "Sign in with Google", "hand-off, accepted", "a",
             self.handoff(google)),
            ("oauth-refused", "Refused hand-off", "Google path on the GitHub host", "a",
             self.handoff(google_path_on_github)),
            ("custom-scheme", "Slack app link", "slack://open", "a", "slack://open"),
            ("other-origin", "Another origin", "127.0.0.1/other, same window", "a",
             f"{self.other_origin}/other?from=link"),
            ("blank-service", "New window: service", "target=_blank /me/tasks", "blank",
             "/me/tasks?from=blank"),
            ("blank-outside", "New window: outside", "target=_blank 127.0.0.1", "blank",
             f"{self.other_origin}/other?from=blank"),
            ("window-open-service", "window.open: service", "/me/tasks", "open",
             "/me/tasks?from=window-open"),
            ("window-open-outside", "window.open: other", "127.0.0.1/other", "open",
             f"{self.other_origin}/other?from=window-open"),
        ]
        callback_query = quote(callback + "?x=1", safe="")
        callback_http = quote(callback.replace("https:", "http:"), safe="")
        supabase = f"https://{SUPABASE_PROJECT}/auth/v1/authorize?provider=github&redirect_to="
        app_link_good = quote("velarto://auth-callback?window=quick&next=" + quote("/me/tasks", safe=""),
                              safe="")
        app_link_bad_next = quote("velarto://auth-callback?next=" + quote("//evil.example", safe=""),
                                  safe="")
        more = [
            ("oauth-github-port-443", "GitHub target with :443 (accepted)",
             self.handoff(self.provider_url(GITHUB_HOST, "/login/oauth/authorize", callback,
                                            port=":443"))),
            ("oauth-refused-second-pair", "second outer pair (refused)",
             self.handoff(github, extra="&x=1")),
            ("oauth-refused-fragment", "target with a fragment (refused)",
             self.handoff(self.provider_url(GITHUB_HOST, "/login/oauth/authorize", callback,
                                            fragment="#f"))),
            ("oauth-refused-port", "target on port 8443 (refused)",
             self.handoff(self.provider_url(GITHUB_HOST, "/login/oauth/authorize", callback,
                                            port=":8443"))),
            ("oauth-refused-repeat", "target repeats a query name (refused)",
             self.handoff(self.provider_url(GITHUB_HOST, "/login/oauth/authorize", callback,
                                            extra="&state=again"))),
            ("oauth-refused-no-redirect", "target without redirect_uri (refused)",
             self.handoff(self.provider_url(GITHUB_HOST, "/login/oauth/authorize", None))),
            ("oauth-refused-redirect-query", "redirect_uri with a query (refused)",
             "/auth/desktop-oauth?url=" + quote(
                 f"https://{GITHUB_HOST}/login/oauth/authorize?client_id=velarto-demo"
                 f"&redirect_uri={callback_query}", safe="")),
            ("oauth-refused-redirect-http", "redirect_uri over http (refused)",
             "/auth/desktop-oauth?url=" + quote(
                 f"https://{GITHUB_HOST}/login/oauth/authorize?client_id=velarto-demo"
                 f"&redirect_uri={callback_http}", safe="")),
            ("supabase-start-external", "Supabase start → app link (opened outside)",
             supabase + app_link_good),
            ("supabase-start-stays", "Supabase start, next=//… (stays)",
             supabase + app_link_bad_next),
            ("supabase-start-twice", "Supabase start, two redirect_to (stays)",
             supabase + app_link_good + "&redirect_to=" + app_link_good),
            ("app-scheme-link", "velarto:// link (blocked)",
             "velarto://auth-callback?code=abc"),
            ("data-link", "data: URL (blocked)", "data:text/html,blocked"),
            ("about-link", "about:blank (a blank page)", "about:blank"),
            ("http-link", "plain http, 127.0.0.1 (proceeds)", f"{self.plain_http}/other?from=http"),
            ("task-link", "one task: /me/tasks?d=…", f"/me/tasks?d={TASK_ID}"),
            ("request-composer-link", "request composer /me?new=1&…",
             "/me?new=1&intent=request"),
            ("task-composer-link", "task composer /me/tasks?new=1", "/me/tasks?new=1"),
            ("auth-callback-link", "/auth/callback?code=…",
             "/auth/callback?code=demo-code&next=%2Fme%2Ftasks"),
            ("download-link", "/download page", f"/download?installed={VERSION_SHOWN}"),
        ]
        return tiles, more

    # Pages ----------------------------------------------------------------------------

    def me(self, query: str | None, pairs: list[tuple[str, str]]) -> bytes:
        tiles, more = self.me_links()
        github_target = self.provider_url(GITHUB_HOST, "/login/oauth/authorize",
                                          f"https://{SUPABASE_PROJECT}/auth/v1/callback")
        cells = []
        for i, (ident, label, hint, kind, target) in enumerate(tiles):
            left, top = 16 + (i % 3) * 232, 16 + (i // 3) * 76
            style = f"left:{left}px;top:{top}px"
            inner = f"<b>{esc(label)}</b><small>{esc(hint)}</small>"
            if kind == "open":
                cells.append(f'<button class="tile" id="{ident}" style="{style}" '
                             f'data-open="{esc(target)}">{inner}</button>')
            else:
                blank = ' target="_blank"' if kind == "blank" else ""
                cells.append(f'<a class="tile" id="{ident}" style="{style}" '
                             f'href="{esc(target)}"{blank}>{inner}</a>')
        more_items = "".join(f'<li><a id="{ident}" href="{esc(target)}">{esc(label)}</a></li>'
                             for ident, label, target in more)
        more_items += (f'<li><a id="oauth-after-request" data-after-request data-rect '
                       f'href="{esc(self.handoff(github_target))}">GitHub sign-in after a request '
                       f'(accepted)</a></li>')
        values = dict(pairs)
        banner = ""
        if values.get("new") == "1" and values.get("intent") == "request":
            banner = '<p class="panel" id="composer">Request composer: write a new request.</p>'
        shown = "/me" + ("?" + query if query is not None else "")
        body = f"""
<style>
 .tile {{ position: absolute; width: 216px; height: 60px; border-radius: 12px; display: flex;
         flex-direction: column; justify-content: center; padding: 0 14px; background: #fff;
         border: 2px solid #c3cce0; color: var(--ink); text-decoration: none; font: inherit;
         text-align: left; cursor: pointer; }}
 .tile b {{ font-size: 15px; }} .tile small {{ font-size: 11px; color: var(--muted); }}
 .tile:hover {{ border-color: var(--accent); }}
 #side {{ position: absolute; left: 728px; top: 16px; width: 536px; }}
 #below {{ position: absolute; left: 16px; top: 312px; width: 696px; }}
 #more {{ columns: 2; column-gap: 16px; font-size: 12px; padding-left: 16px; margin: 0; }}
 #more li {{ margin: 2px 0; }}
 #bridge td, #bridge th {{ font-size: 12px; padding: 4px 8px; }}
 iframe {{ border: 1px solid var(--line); border-radius: 8px; background: #fff; }}
</style>
{''.join(cells)}
<div id="side">
  <h1>velarto — my work</h1>
  <div class="path" id="page-path">{esc(shown)}</div>
  <p class="note">location.href: <span class="mono" id="href" data-href></span></p>
  {banner}
  {pairs_table(pairs)}
  <h2>Desktop bridge</h2>
  {bridge_table()}
  <p><button id="ping" data-rect>Ping</button> <span class="note">(only reports its click)</span></p>
  <p><button id="notify-trigger" onclick="fetch('/__notify',{{method:'POST'}})">Send a test notification</button>
  <span class="note">(shown by the notification page)</span></p>
  <h2>Editing</h2>
  <p><input id="edit-source" aria-label="edit source" value="copied through the Edit menu">
  <input id="edit-target" aria-label="edit target" placeholder="paste here"></p>
</div>
<div id="below">
  <h2>More cases</h2>
  <ul id="more">{more_items}</ul>
  <h2>Service page in a sub-frame</h2>
  <iframe id="service-frame" src="/frame?in=me" width="460" height="60"></iframe>
</div>"""
        return document("velarto — my work", body)

    def tasks(self, query: str | None, pairs: list[tuple[str, str]]) -> bytes:
        values = dict(pairs)
        current = values.get("d")
        items = "".join(
            f'<li><a id="task-{i}" href="/me/tasks?d={tid}">{esc(name)}</a>'
            f'{" <b id=current-task>(open)</b>" if tid == current else ""}</li>'
            for i, (tid, name) in enumerate(TASKS))
        parts = []
        if current is not None:
            known = dict(TASKS).get(current)
            parts.append(f'<p class="panel" id="task-detail">Task <code>{esc(current)}</code>: '
                         f'{esc(known or "unknown task")}</p>')
        if values.get("new") == "1":
            parts.append('<p class="panel" id="composer">Task composer: add a new task.</p>')
        content = (f'{"".join(parts)}<h2>Query</h2>{pairs_table(pairs)}'
                   f'<h2>Tasks</h2><ul>{items}</ul><p><a id="me-link" href="/me">Back to /me</a></p>'
                   f'<p><button id="close-window" data-rect onclick="window.close()">Close this '
                   f'window</button></p>')
        return standard_page("velarto — tasks", "/me/tasks", query, content)

    def quick_capture(self) -> bytes:
        small = [
            ("capture-created-extra", "created&x=1", "desktop-capture=created&extra=1"),
            ("capture-dismiss-escaped", "d%69smiss", "desktop-capture=d%69smiss"),
            ("capture-created-fragment", "created #f", "desktop-capture=created#f"),
        ]
        cells = []
        for i, (ident, label, q) in enumerate(small):
            cells.append(f'<button class="abs small" id="{ident}" data-action="{esc(q)}" '
                         f'style="left:{16 + i * 85}px;top:70px;width:81px;height:24px">{esc(label)}</button>')
        links = [
            ("capture-link-other", "go: other", f'href="{self.other_origin}/other?from=capture"'),
            ("capture-blank-service", "new: service", 'href="/me/tasks?from=capture-blank" target="_blank"'),
            ("capture-blank-other", "new: other",
             f'href="{self.other_origin}/other?from=capture-blank" target="_blank"'),
        ]
        for j, (ident, label, attrs) in enumerate(links):
            i = j + len(small)
            cells.append(f'<a class="abs btn small" id="{ident}" {attrs} '
                         f'style="left:{16 + i * 85}px;top:70px;width:81px;height:24px">{esc(label)}</a>')
        body = f"""
<div class="card" id="card">
  <input class="abs" id="capture-input" placeholder="Add a task…" autocomplete="off"
    style="left:16px;top:16px;width:292px;height:44px;font:inherit;font-size:15px;padding:0 12px;
           border:1px solid #c9d0dd;border-radius:10px;outline-color:var(--accent)">
  <button class="abs primary" id="capture-created" data-action="desktop-capture=created"
    style="left:320px;top:16px;width:100px;height:44px">Add task</button>
  <button class="abs" id="capture-dismiss" data-action="desktop-capture=dismiss"
    style="left:428px;top:16px;width:96px;height:44px">Dismiss</button>
  {''.join(cells)}
  <div class="abs info" id="info" style="left:16px;top:102px;width:508px;height:16px">
    <b id="page-path">/desktop/quick-capture</b> · {bridge_line()}</div>
</div>"""
        script = """
document.getElementById("capture-input").addEventListener("keydown", function (e) {
  if (e.key === "Enter") document.getElementById("capture-created").click();
  if (e.key === "Escape") document.getElementById("capture-dismiss").click();
});
window.addEventListener("load", function () { document.getElementById("capture-input").focus(); });
"""
        return document("Add a task", body, popup=True, script=script)

    def task_preview(self) -> bytes:
        top = [
            ("preview-compact", "Compact", "desktop-preview=compact"),
            ("preview-expanded", "Expanded", "desktop-preview=expanded"),
            ("preview-open-main", "Open velarto", "desktop-preview=open-main"),
            ("preview-dismiss", "Dismiss", "desktop-preview=dismiss"),
        ]
        cells = [f'<button class="abs" id="{ident}" data-action="{esc(q)}" '
                 f'style="left:{16 + i * 128}px;top:16px;width:124px;height:40px">{esc(label)}</button>'
                 for i, (ident, label, q) in enumerate(top)]
        rows = [
            ("preview-open-task", TASKS[0][1], TASK_ID, f"desktop-preview=open-task&task={TASK_ID}"),
            ("preview-open-task-upper", TASKS[0][1] + " (upper-case id)", TASK_ID_UPPER,
             f"desktop-preview=open-task&task={TASK_ID_UPPER}"),
        ]
        for i, (ident, name, tid, q) in enumerate(rows):
            y = 68 + i * 48
            cells.append(
                f'<div class="abs" style="left:16px;top:{y}px;width:376px;height:40px;'
                f'display:flex;flex-direction:column;justify-content:center">'
                f'<div style="font-size:14px;font-weight:600">{esc(name)}</div>'
                f'<div class="info mono">{esc(tid)}</div></div>'
                f'<button class="abs primary" id="{ident}" data-action="{esc(q)}" '
                f'style="left:400px;top:{y}px;width:124px;height:40px">Open task</button>')
        edge = [
            ("preview-open-task-extra", "task&x=1",
             f'data-action="desktop-preview=open-task&amp;task={TASK_ID}&amp;x=1"', "button"),
            ("preview-open-task-braces", "{task}",
             f'data-action="desktop-preview=open-task&amp;task=%7B{TASK_ID}%7D"', "button"),
            ("preview-self-query", "?x=1", 'data-action="x=1"', "button"),
            ("preview-reload", "reload", 'onclick="location.reload()"', "button"),
            ("preview-link-service", "go: /me", 'href="/me"', "a"),
            ("preview-blank", "new: /me", 'href="/me/tasks?from=preview" target="_blank"', "a"),
            ("preview-window-open", "open()",
             f'data-open="{self.other_origin}/other?from=preview-window-open"', "button"),
        ]
        for i, (ident, label, attrs, tag) in enumerate(edge):
            cls = "abs small" + (" btn" if tag == "a" else "")
            cells.append(f'<{tag} class="{cls}" id="{ident}" {attrs} '
                         f'style="left:{16 + i * 73}px;top:172px;width:69px;height:26px">'
                         f'{esc(label)}</{tag}>')
        body = f"""
<div class="card" id="card">
  {''.join(cells)}
  <div class="abs" style="left:16px;top:212px;width:508px;font-size:12px;line-height:1.55;color:var(--muted)">
    <div><b id="page-path" style="color:var(--ink)">/desktop/task-preview</b> ·
      size <b data-size style="color:var(--ink)">…</b></div>
    <div class="info" style="font-size:12px">{bridge_line()}</div>
    <div class="info" style="font-size:12px">overwrite/delete: <span data-tamper>…</span></div>
    <div style="margin-top:8px;color:var(--ink)">Later today: {esc(TASKS[1][1])} · {esc(TASKS[2][1])}</div>
  </div>
  <div class="abs" id="expanded-area" style="left:16px;top:336px;width:508px;font-size:13px;line-height:1.5">
    <b>Expanded view</b><br>Shown when the panel is 420 points high: two more tasks due this week.
  </div>
</div>"""
        return document("View now", body, popup=True)

    def notify(self) -> bytes:
        buttons = [
            ("notify-open", "Open", None),
            ("notify-open-unsafe", "Open //…", "desktop-notify=open&href=" + quote("//evil.example/phish", safe="")),
            ("notify-show", "Show again", "desktop-notify=show"),
            ("notify-dismiss", "Dismiss", "desktop-notify=dismiss"),
        ]
        cells = []
        for i, (ident, label, q) in enumerate(buttons):
            action = f' data-action="{esc(q)}"' if q else " data-manual-action"
            primary = " primary" if ident == "notify-open" else ""
            cells.append(f'<button class="abs{primary}" id="{ident}"{action} '
                         f'style="left:{12 + i * 90}px;top:66px;width:84px;height:34px;font-size:13px">'
                         f'{esc(label)}</button>')
        body = f"""
<style>.card {{ border-radius: 18px; display: none; }} body.shown .card {{ display: block; }}</style>
<div class="card" id="card">
  <div class="abs" id="notify-title" style="left:14px;top:10px;width:352px;font-size:14px;font-weight:600;
       white-space:nowrap;overflow:hidden;text-overflow:ellipsis"></div>
  <div class="abs" id="notify-body" style="left:14px;top:29px;width:352px;font-size:12px;
       white-space:nowrap;overflow:hidden;text-overflow:ellipsis"></div>
  <div class="abs info" style="left:14px;top:46px;width:352px;font-size:10px">
    <b id="page-path">/desktop/notify</b> · {bridge_line()}</div>
  {''.join(cells)}
</div>"""
        # Idle, the page draws nothing. A queued notification (POST /__notify) is drawn and
        # the page asks the shell to show the card.
        script = """
(function () {
  var demo = window.velartoDemo, current = null;
  document.getElementById("notify-open").addEventListener("click", function () {
    if (!current) return;
    document.body.classList.remove("shown");
    demo.action("notify-open", "desktop-notify=open&href=" + encodeURIComponent(current.href));
  });
  document.getElementById("notify-dismiss").addEventListener("click", function () {
    document.body.classList.remove("shown");
  });
  function present(note) {
    current = note;
    document.getElementById("notify-title").textContent = note.title;
    document.getElementById("notify-body").textContent = note.body;
    document.body.classList.add("shown");
    demo.action("notify-auto-show", "desktop-notify=show");
  }
  function poll() {
    fetch("/__notify/next", { cache: "no-store" }).then(function (r) {
      return r.status === 200 ? r.json() : null;
    }).then(function (note) {
      if (note) present(note);
      poll();
    }).catch(function () { setTimeout(poll, 2000); });
  }
  poll();
})();
"""
        return document("Notifications", body, popup=True, script=script)

    def auth_callback(self, query: str | None, pairs: list[tuple[str, str]]) -> bytes:
        names = [n for n, _ in pairs]
        form = ("success (code)" if "code" in names and "error" not in names else
                "error" if "error" in names and "code" not in names else "neither or both")
        content = (f'<p class="panel">Sign-in callback: <b id="callback-form">{esc(form)}</b>. '
                   f'Forwarded pairs, in the order received:</p>{pairs_table(pairs)}'
                   f'<p class="note">Raw query: <code id="raw-query">{esc(query if query is not None else "")}</code></p>'
                   f'<p><a id="me-link" href="/me">Continue to /me</a></p>')
        return standard_page("Signing you in", "/auth/callback", query, content)

    def integration_callback(self, path: str, query: str | None,
                             pairs: list[tuple[str, str]]) -> bytes:
        content = (f'<p class="panel">Workspace integration callback for provider '
                   f'<b id="provider">{esc(INTEGRATION_PATHS[path])}</b>. Pairs in the order received:</p>'
                   f'{pairs_table(pairs)}'
                   f'<p class="note">Raw query: <code id="raw-query">{esc(query if query is not None else "")}</code></p>'
                   f'<p><a id="me-link" href="/me">Continue to /me</a></p>')
        return standard_page("Connecting Slack", path, query, content)

    def download(self, query: str | None, pairs: list[tuple[str, str]]) -> bytes:
        installed = dict(pairs).get("installed")
        content = (f'<p class="panel">Download the latest velarto desktop. Installed version: '
                   f'<b id="installed">{esc(installed if installed is not None else "not given")}</b></p>'
                   f'<h2>Query</h2>{pairs_table(pairs)}')
        return standard_page("Download velarto desktop", "/download", query, content)

    def handoff_page(self, query: str | None, pairs: list[tuple[str, str]]) -> bytes:
        content = ('<p class="alarm" id="handoff-loaded">The sign-in hand-off page was loaded in a '
                   'window. The desktop shell hands it to the system browser or stops it; it should '
                   f'never arrive here.</p><h2>Query</h2>{pairs_table(pairs)}')
        return standard_page("Sign-in hand-off", "/auth/desktop-oauth", query, content)

    def other(self, host: str, query: str | None, pairs: list[tuple[str, str]]) -> bytes:
        content = (f'<p class="panel">A page of <b id="page-origin">another origin</b> than the '
                   f'service (meant for <code>{esc(self.other_origin)}</code>; this request came for host '
                   f'<code id="request-host">{esc(host)}</code>). The desktop bridge globals must be '
                   f'undefined here.</p>{pairs_table(pairs)}'
                   f'<p><a id="back-to-service" href="{self.service_origin}/me">Back to the service</a></p>')
        return standard_page("Another origin", "/other", query, content)

    def frame(self, query: str | None) -> bytes:
        body = ('<div style="padding:8px 12px;font-size:12px">Sub-frame <code>/frame</code> · '
                f'{bridge_line()}</div>')
        return document("frame", body, body_class="page")

    def hostile(self, name: str) -> bytes | None:
        script = HOSTILE_PAGES.get(name)
        if script is None:
            return None
        body = (f'<div style="padding:8px 12px;font-size:12px">A hostile frame: '
                f'<code>{esc(name)}</code></div>')
        return document(f"hostile {name}", body, script=script)

    def index(self) -> bytes:
        pages = ["/me", "/me/tasks", "/desktop/quick-capture", "/desktop/task-preview",
                 "/desktop/notify", "/auth/callback?code=demo", *INTEGRATION_PATHS,
                 "/download", f"{self.other_origin}/other"]
        items = "".join(f'<li><a href="{esc(p)}">{esc(p)}</a></li>' for p in pages)
        return standard_page("velarto demo service", "/", None, f"<ul>{items}</ul>")

    @staticmethod
    def loop(path: str, mode: str) -> bytes:
        """A page that never rests: it navigates again, in the given way, as soon as it can."""
        # WebKit throttles history changes by throwing; the page goes on regardless.
        step = {
            "replace": f"location.replace({json.dumps(path)} + '?n=' + n);",
            "reload": "location.reload();",
            "hash": "setTimeout(turn, 0); location.hash = 'n' + n;",
            "push": ("setTimeout(turn, 0); "
                     f"history.pushState(null, '', {json.dumps(path)} + '?n=' + n);"),
        }[mode]
        # Every hundredth turn says so, for the turns that make no request of their own.
        report = ("if (n % 100 === 0) navigator.sendBeacon('/__report', JSON.stringify("
                  "{event: 'loop', n: n, href: location.href, frame: 'top'}));")
        script = ("var n = Number(sessionStorage.getItem('loop') || 0);"
                  "function turn() { n += 1; sessionStorage.setItem('loop', n); "
                  f"{report} {step} }}"
                  "addEventListener('load', function () { setTimeout(turn, 0); });")
        return (f'<!doctype html><html lang="en"><head><meta charset="utf-8"><title>loop</title>'
                f'</head><body><p>{esc(mode)}</p><script>{script}</script></body></html>').encode()

    def not_found(self, path: str, query: str | None) -> bytes:
        return standard_page("Not found", path, query,
                             '<p class="alarm" id="not-found">No such page in the demo service.</p>')


# --------------------------------------------------------------------------------------
# HTTP


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "velarto-demo"

    def version_string(self) -> str:
        return self.server_version
    scheme = "https"
    timeout = IDLE_TIMEOUT

    # Quiet unless asked: tests read stdout for the ready line and keep stderr for failures.
    def log_message(self, format: str, *args) -> None:  # noqa: A002
        if self.server.verbose:
            sys.stderr.write("[demo] %s %s\n" % (self.address_string(), format % args))

    # ---- plumbing

    def _split(self) -> tuple[str, str | None, list[tuple[str, str]]]:
        target = self.path
        path, sep, query = target.partition("?")
        path = path.partition("#")[0]
        q = query.partition("#")[0] if sep else None
        pairs = parse_qsl(q, keep_blank_values=True, errors="replace") if q else []
        return path, q, pairs

    def _record(self) -> None:
        path, query, pairs = self._split()
        if (path in ("/__log", "/__reset", "/__delay", "/__loop", "/__frame")
                or path.startswith("/__notify")):
            return  # test controls, kept out of the log so polling does not flood it
        self.server.journal.add("request", {
            "scheme": self.scheme,
            "method": self.command,
            "host": self.headers.get("Host"),
            "path": path,
            "query": query,
            "pairs": [list(p) for p in pairs],
            "referer": self.headers.get("Referer"),
            "user_agent": self.headers.get("User-Agent"),
        })

    def _send(self, status: int, body: bytes = b"", ctype: str = "text/html; charset=utf-8",
              extra: dict | None = None) -> None:
        self.send_response(status)
        if body or status not in (204, 304):
            self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD" and body:
            self.wfile.write(body)

    def _json(self, status: int, value: object) -> None:
        self._send(status, json.dumps(value, ensure_ascii=False).encode(),
                   "application/json; charset=utf-8")

    def _body(self) -> bytes | None:
        try:
            length = int(self.headers.get("Content-Length") or 0)
        except ValueError:
            return None
        if length < 0 or length > REPORT_LIMIT:
            return None
        return self.rfile.read(length) if length else b""

    def _update_answer(self) -> None:
        update = self.server.update
        if update["status"] == 204 or update["manifest"] is None:
            self._send(update["status"])
        else:
            self._json(update["status"], update["manifest"])

    def _download_file(self, name: str) -> None:
        # A bare file name only: nothing outside the downloads folder is served.
        if not name or "/" in name or name in (".", "..") or name.startswith("."):
            self._send(404, b"", "text/plain")
            return
        try:
            with open(os.path.join(self.server.downloads, name), "rb") as f:
                data = f.read()
        except OSError:
            self._send(404, b"", "text/plain")
            return
        self._send(200, data, "application/octet-stream")

    def _hostile_file(self, name: str, values: dict[str, str]) -> None:
        name, ctype = unquote(name), values.get("type", "text/plain")
        disposition = values.get("disposition", "")
        # Nothing that could end a header line or a quoted file name.
        if (not name or not all(c.isalnum() or c in "._- " for c in name)
                or not all(c.isalnum() or c in "./+-" for c in ctype)
                or not disposition.isalnum() and disposition):
            self._send(404, b"", "text/plain")
            return
        extra = {}
        if disposition:
            extra["Content-Disposition"] = f'{disposition}; filename="{name}"'
        self._send(200, f"hostile payload {name}\n".encode(), ctype, extra)

    # ---- methods

    def do_GET(self) -> None:
        self._record()
        path, query, pairs = self._split()
        site: Site = self.server.site
        if path == "/__log":
            values = dict(pairs)
            try:
                since = int(values.get("since", "0"))
            except ValueError:
                since = 0
            self._json(200, self.server.journal.entries(since, values.get("kind")))
            return
        if path.startswith(UPDATE_PREFIX):
            self._update_answer()
            return
        if path.startswith("/downloads/"):
            self._download_file(path[len("/downloads/"):])
            return
        if path == HOSTILE_REDIRECT:
            self._send(302, b"", "text/plain", {"Location": dict(pairs).get("to", "/")})
            return
        if path.startswith(HOSTILE_FILE):
            self._hostile_file(path[len(HOSTILE_FILE):], dict(pairs))
            return
        if path == "/__notify/next":
            note = (self.server.journal.pop_notification(wait=NOTIFY_WAIT)
                    if self.command == "GET" else None)
            if note is None:
                self._send(204)
            else:
                self._json(200, note)
            return
        pages = {
            "/": lambda: site.index(),
            "/me": lambda: site.me(query, pairs),
            "/me/tasks": lambda: site.tasks(query, pairs),
            "/desktop/quick-capture": lambda: site.quick_capture(),
            "/desktop/task-preview": lambda: site.task_preview(),
            "/desktop/notify": lambda: site.notify(),
            "/auth/callback": lambda: site.auth_callback(query, pairs),
            "/auth/desktop-oauth": lambda: site.handoff_page(query, pairs),
            "/download": lambda: site.download(query, pairs),
            "/other": lambda: site.other(self.headers.get("Host") or "", query, pairs),
            "/frame": lambda: site.frame(query),
        }
        if path.startswith("/hostile/"):
            pages[path] = lambda: site.hostile(path[len("/hostile/"):])
        delay = self.server.delays.get(path, 0.0)
        if delay > 0:
            time.sleep(delay)
        try:
            if path in self.server.loops:
                page = site.loop(path, self.server.loops[path])
            elif path in INTEGRATION_PATHS:
                page = site.integration_callback(path, query, pairs)
            elif path in pages:
                page = pages[path]()
            else:
                page = None
        except Exception:  # a broken page must show up as such, not as a dropped connection
            traceback.print_exc()
            self._send(500, b"page failed", "text/plain")
            return
        if page is not None:
            self._send(200, with_frames(page, self.server.frames.get(path, [])))
        elif path == "/favicon.ico":
            self._send(404, b"", "text/plain")
        else:
            self._send(404, site.not_found(path, query))

    do_HEAD = do_GET

    def do_POST(self) -> None:
        self._record()
        path, _, _ = self._split()
        journal: Journal = self.server.journal
        body = self._body()
        if body is None:
            self._json(413, {"error": "body missing, malformed or larger than 64 KiB"})
            self.close_connection = True
            return
        if path == "/__reset":
            journal.reset()
            self.server.update = {"status": 204, "manifest": None}
            self._json(200, {"ok": True})
        elif path == "/__update":
            try:
                given = json.loads(body.decode("utf-8"))
                status = int(given.get("status", 200))
                if not 100 <= status <= 599:
                    raise ValueError("status out of range")
                self.server.update = {"status": status, "manifest": given.get("manifest")}
            except (ValueError, AttributeError, TypeError, UnicodeDecodeError) as e:
                self._json(400, {"error": f"expected {{status, manifest}}: {e}"})
                return
            self._json(200, {"ok": True})
        elif path == "/__report":
            try:
                report = json.loads(body.decode("utf-8"))
                if not isinstance(report, dict):
                    raise ValueError("not an object")
            except (ValueError, UnicodeDecodeError) as e:
                self._json(400, {"error": f"report is not a JSON object: {e}"})
                return
            fields = {"host": self.headers.get("Host"), "scheme": self.scheme}
            fields.update({k: v for k, v in report.items()
                           if k not in ("seq", "kind", "time", "t", "host", "scheme")})
            journal.add("report", fields)
            self._send(204)
        elif path == "/__delay":
            try:
                given = json.loads(body.decode("utf-8"))
                seconds = min(max(float(given["seconds"]), 0.0), 60.0)
                self.server.delays[str(given["path"])] = seconds
            except (ValueError, KeyError, TypeError, UnicodeDecodeError) as e:
                self._json(400, {"error": f"expected {{path, seconds}}: {e}"})
                return
            self._json(200, {"ok": True})
        elif path == "/__loop":
            try:
                given = json.loads(body.decode("utf-8"))
                mode = str(given["mode"])
                if mode not in ("", "replace", "reload", "hash", "push"):
                    raise ValueError(f"unknown mode {mode!r}")
                if mode:
                    self.server.loops[str(given["path"])] = mode
                else:
                    self.server.loops.pop(str(given["path"]), None)
            except (ValueError, KeyError, TypeError, UnicodeDecodeError) as e:
                self._json(400, {"error": f"expected {{path, mode}}: {e}"})
                return
            self._json(200, {"ok": True})
        elif path == "/__frame":
            try:
                given = json.loads(body.decode("utf-8"))
                page, src = str(given["path"]), given.get("src")
                if src:
                    self.server.frames.setdefault(page, []).append(str(src))
                else:
                    self.server.frames.pop(page, None)
            except (ValueError, KeyError, TypeError, AttributeError, UnicodeDecodeError) as e:
                self._json(400, {"error": f"expected {{path, src}}: {e}"})
                return
            self._json(200, {"ok": True})
        elif path == "/__notify":
            note = {"title": "Mina commented on a task",
                    "body": f"“{TASKS[0][1]}”: Looks good, ship it today.",
                    "href": f"/me/tasks?d={TASK_ID}"}
            if body.strip():
                try:
                    given = json.loads(body.decode("utf-8"))
                    if isinstance(given, dict):
                        note.update({k: str(v) for k, v in given.items()
                                     if k in ("title", "body", "href")})
                except (ValueError, UnicodeDecodeError):
                    pass
            journal.push_notification(note)
            self._json(200, {"queued": note})
        else:
            self._json(405, {"error": "POST is not served here"})

    def _not_allowed(self) -> None:
        self._record()
        self._body()
        self._json(405, {"error": f"{self.command} is not served here"})

    do_PUT = do_DELETE = do_PATCH = do_OPTIONS = _not_allowed


class HttpsHandler(Handler):
    scheme = "https"


class PlainHandler(Handler):
    scheme = "http"


class DemoServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address: tuple[str, int], tls: ssl.SSLContext, verbose: bool,
                 state: str) -> None:
        super().__init__(address, HttpsHandler)
        self.tls = tls
        self.downloads = os.path.join(state, "downloads")
        self.update: dict = {"status": 204, "manifest": None}
        self.verbose = verbose
        self.journal = Journal()
        self.delays: dict[str, float] = {}
        self.loops: dict[str, str] = {}
        self.frames: dict[str, list[str]] = {}
        self.site = Site(self.server_address[1])

    def finish_request(self, request: socket.socket, client_address) -> None:
        # The handshake runs here, on the connection's own thread, so a slow or broken client
        # never holds up the accept loop. A first byte other than a TLS record is plain http.
        request.settimeout(IDLE_TIMEOUT)
        try:
            first = request.recv(1, socket.MSG_PEEK)
        except OSError:
            return
        if not first:
            return
        if first != b"\x16":
            PlainHandler(request, client_address, self)
            return
        try:
            conn = self.tls.wrap_socket(request, server_side=True)
        except (OSError, ssl.SSLError):
            return
        try:
            HttpsHandler(conn, client_address, self)
        except (OSError, ssl.SSLError):
            pass
        finally:
            conn.close()

    def handle_error(self, request, client_address) -> None:
        if self.verbose:
            super().handle_error(request, client_address)


def tls_context(cert: str, key: str) -> ssl.SSLContext:
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(cert, key)
    ctx.set_alpn_protocols(["http/1.1"])
    return ctx


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description="Demo velarto service over HTTPS.")
    parser.add_argument("--state", required=True,
                        help="folder for the test CA and the server certificate (made once)")
    parser.add_argument("--bind", default="127.0.0.1", help="address to listen on")
    parser.add_argument("--port", type=int, default=443, help="port (0 picks a free one)")
    parser.add_argument("--verbose", action="store_true", help="log every request on stderr")
    args = parser.parse_args(argv)

    try:
        _, cert, key = ensure_certificates(os.path.abspath(args.state))
        server = DemoServer((args.bind, args.port), tls_context(cert, key), args.verbose,
                            os.path.abspath(args.state))
    except (OSError, RuntimeError, ssl.SSLError) as e:
        print(f"demo service: {e}", file=sys.stderr)
        return 1

    def stop(signum, frame) -> None:
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    port = server.server_address[1]
    print("ready https://localhost" + ("" if port == 443 else f":{port}"), flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
