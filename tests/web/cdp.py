"""A small DevTools-protocol client for headless Chromium over --remote-debugging-pipe.

The browser reads commands on its fd 3 and writes answers and events on its fd 4, each message
JSON ended by a NUL byte. One page (target) at a time is enough for the site's tests.
"""
import json
import os
import shutil
import subprocess
import tempfile
import threading
import queue


class ProtocolError(Exception):
    pass


class Browser:
    def __init__(self, executable="chromium"):
        self.profile = tempfile.mkdtemp(prefix="vlm-chromium-")
        to_browser_read, self._to_browser = os.pipe()
        self._from_browser, from_browser_write = os.pipe()
        args = [
            executable, "--headless=new", "--remote-debugging-pipe",
            f"--user-data-dir={self.profile}", "--no-first-run", "--no-default-browser-check",
            "--disable-gpu", "--disable-extensions", "--disable-background-networking",
            "--disable-component-update", "--mute-audio",
            # Sound starts without a gesture, as it does after a visitor's first key.
            "--autoplay-policy=no-user-gesture-required",
            "about:blank",
        ]
        # Chromium's sandbox refuses to run as root (a container's CI).
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")

        def child_fds():
            os.dup2(to_browser_read, 3)
            os.dup2(from_browser_write, 4)

        self.process = subprocess.Popen(
            args, pass_fds=(3, 4), preexec_fn=child_fds,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self._next_id = 0
        self._waiting = {}
        self._lock = threading.Lock()
        self._events = {}  # session id: its events, in order
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        buffer = b""
        while True:
            chunk = os.read(self._from_browser, 1 << 16)
            if not chunk:
                break
            buffer += chunk
            *messages, buffer = buffer.split(b"\0")
            for raw in messages:
                message = json.loads(raw)
                if "id" in message:
                    with self._lock:
                        answer = self._waiting.pop(message["id"], None)
                    if answer is not None:
                        answer.put(message)
                else:
                    self.events_of(message.get("sessionId")).put(message)
        with self._lock:
            for answer in self._waiting.values():
                answer.put({"error": {"message": "the browser went away"}})
            self._waiting.clear()

    def events_of(self, session):
        with self._lock:
            return self._events.setdefault(session, queue.Queue())

    def send(self, method, params=None, session=None, timeout=120):
        answer = queue.Queue()
        with self._lock:
            self._next_id += 1
            message = {"id": self._next_id, "method": method, "params": params or {}}
            if session:
                message["sessionId"] = session
            self._waiting[self._next_id] = answer
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        try:
            reply = answer.get(timeout=timeout)
        except queue.Empty:
            raise ProtocolError(f"{method}: no answer in {timeout} s") from None
        if "error" in reply:
            raise ProtocolError(f"{method}: {reply['error'].get('message')}")
        return reply.get("result", {})

    def close(self):
        try:
            self.send("Browser.close", timeout=10)
        except (ProtocolError, OSError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        for fd in (self._to_browser, self._from_browser):
            try:
                os.close(fd)
            except OSError:
                pass
        shutil.rmtree(self.profile, ignore_errors=True)


class Page:
    """One tab; collects what its console and the page itself report as errors."""

    def __init__(self, browser, init_script=""):
        self.browser = browser
        self.target = browser.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = browser.send(
            "Target.attachToTarget", {"targetId": self.target, "flatten": True})["sessionId"]
        self.errors = []
        for domain in ("Runtime", "Log", "Page"):
            self.send(f"{domain}.enable")
        self.send("Page.setLifecycleEventsEnabled", {"enabled": True})
        if init_script:
            self.send("Page.addScriptToEvaluateOnNewDocument", {"source": init_script})

    def send(self, method, params=None, timeout=120):
        return self.browser.send(method, params, session=self.session, timeout=timeout)

    def collect_events(self, until=None, timeout=120):
        """Moves the errors among the events so far into self.errors; with `until`, waits for
        the event it is true of (raises when none comes in `timeout` s)."""
        events = self.browser.events_of(self.session)
        while True:
            try:
                if until:
                    event = events.get(timeout=timeout)
                else:
                    event = events.get_nowait()
            except queue.Empty:
                if until:
                    raise ProtocolError(f"the awaited event did not come in {timeout} s") from None
                return
            if until and until(event):
                return
            method, params = event.get("method"), event.get("params", {})
            if method == "Runtime.exceptionThrown":
                details = params["exceptionDetails"]
                text = details.get("exception", {}).get("description") or details.get("text")
                self.errors.append(f"exception: {text}")
            elif method == "Runtime.consoleAPICalled" and params.get("type") == "error":
                self.errors.append("console.error: " + " ".join(
                    str(arg.get("value", arg.get("description", ""))) for arg in params["args"]))
            elif method == "Log.entryAdded" and params["entry"].get("level") == "error":
                entry = params["entry"]
                self.errors.append(f"log: {entry.get('text')} {entry.get('url', '')}".strip())

    def navigate(self, url):
        """Opens `url` and comes back once its load event has fired."""
        answer = self.send("Page.navigate", {"url": url})
        if answer.get("errorText"):
            raise ProtocolError(f"{url}: {answer['errorText']}")
        loader = answer["loaderId"]
        self.collect_events(until=lambda event: event.get("method") == "Page.lifecycleEvent"
                            and event["params"].get("name") == "load"
                            and event["params"].get("loaderId") == loader)

    def evaluate(self, expression, timeout=120):
        """The value of a JavaScript expression, a Promise's awaited; raises on a throw."""
        result = self.send("Runtime.evaluate", {
            "expression": expression, "awaitPromise": True, "returnByValue": True,
            "timeout": timeout * 1000}, timeout=timeout + 10)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise ProtocolError(f"{expression[:60]}...: {text}")
        return result["result"].get("value")

    def key(self, code, key, text="", virtual=0):
        """A key pressed and let go, as a keyboard's events reach the page."""
        for kind in ("keyDown", "keyUp"):
            params = {"type": kind, "code": code, "key": key, "windowsVirtualKeyCode": virtual}
            if kind == "keyDown" and text:
                params["text"] = text
            self.send("Input.dispatchKeyEvent", params)

    def close(self):
        self.collect_events()
        try:
            self.browser.send("Target.closeTarget", {"targetId": self.target}, timeout=10)
        except ProtocolError:
            pass
