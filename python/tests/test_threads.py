"""Python threads and Ctrl-C: calls at once give lone calls' bits, the GIL is free, an interrupt stops a call."""

import os
import signal
import subprocess
import sys
import threading
import time

import procrustes
from conftest import exact_bits, uniform_configuration


def test_two_python_threads_at_once_get_the_bits_of_lone_calls():
    # Calls long enough (a tenth of a second or more on a fast machine) that
    # this thread, were the GIL held, would plainly stop ticking meanwhile.
    first = (uniform_configuration(60, 3, 1), uniform_configuration(60, 3, 2), 400000)
    second = (uniform_configuration(40, 4, 3), uniform_configuration(40, 4, 4), 300000)
    lone = [exact_bits(procrustes.protest(*args, distribution=True)) for args in (first, second)]
    for _ in range(3):
        got, spans = [None, None], [None, None]

        def run(k, args):
            started = time.monotonic()
            got[k] = exact_bits(procrustes.protest(*args, distribution=True))
            spans[k] = (started, time.monotonic())

        threads = [threading.Thread(target=run, args=(k, a)) for k, a in enumerate((first, second))]
        for t in threads:
            t.start()
        # The calls release the GIL: this thread runs Python code meanwhile.
        ticks = 0
        while any(t.is_alive() for t in threads):
            ticks += 1
            time.sleep(0.001)
        for t in threads:
            t.join()
        assert got == lone
        assert spans[0][0] < spans[1][1] and spans[1][0] < spans[0][1], "the calls did not overlap"
        assert ticks > 5


CHILD = r"""
import sys, time
import numpy as np
import procrustes
sys.path.insert(0, {tests!r})
from conftest import uniform_configuration
x, y = uniform_configuration(500, 3, 5), uniform_configuration(500, 3, 6)
small = procrustes.protest(x[:50], y[:50], 999)
print("ready", flush=True)
try:
    procrustes.protest(x, y, 2**31 - 2)  # hours of work
    print("finished", flush=True)
except KeyboardInterrupt:
    stopped = time.monotonic()
    again = procrustes.protest(x[:50], y[:50], 999)
    print("interrupted", stopped, again.results_text() == small.results_text(), flush=True)
"""


def test_ctrl_c_stops_a_long_call_with_keyboard_interrupt():
    child = subprocess.Popen(
        [sys.executable, "-c", CHILD.format(tests=os.path.dirname(__file__))],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=os.environ)
    try:
        assert child.stdout.readline().strip() == "ready"
        time.sleep(0.5)  # well into the test
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=30)
    finally:
        child.kill()
    words = out.split()
    assert words[:1] == ["interrupted"], out + err
    # 50 ms between looks for the signal, and the library's own stop: about 0.1 s
    # at most; the margin is for a machine busy with other tests.
    print(f"stopped {float(words[1]) - sent:.4f} s after SIGINT")
    assert float(words[1]) - sent < 0.25
    assert words[2] == "True"  # the library works as before after it
