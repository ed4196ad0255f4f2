"""Many pairs on a Dask cluster of worker processes: the local call's bits, a worker lost on the way."""

import contextlib
import pickle
import os
import signal
import threading
import time

import numpy as np
import pytest

import procrustes
from conftest import bits, exact_bits, uniform_configuration

distributed = pytest.importorskip("distributed")


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True,
                                       dashboard_address=None)
    with distributed.Client(cluster) as c:
        yield c
    cluster.close()


def matrix_bits(result):
    return [(p["reference"], p["target"], bits(f["S"]), bits(f["rss"]), bits(f["m12"]), bits(f["p_value"]),
             bits(f["p_holm"]), bits(f["p_bh"]), f["as_good"]) for p, f in zip(result.pairs, result.extended)]


def configurations(k, n, p, seed):
    base = uniform_configuration(n, p, seed)
    rng = np.random.default_rng(seed)
    # Related configurations, so that p-values differ between pairs.
    return {f"c{i}": base + rng.normal(scale=2.0 * i, size=base.shape) for i in range(k)}


def test_many_pairs_locally_are_the_bits_of_lone_tests():
    configs = configurations(4, 25, 2, 1)
    result = procrustes.protest_matrix(configs, 199, seed=3)
    names = list(configs)
    assert [(p["reference"], p["target"]) for p in result.pairs] == [
        (names[i], names[j]) for i in range(4) for j in range(i + 1, 4)]
    for record, exact in zip(result.pairs, result.extended):
        lone = procrustes.protest(configs[record["reference"]], configs[record["target"]], 199, seed=3)
        assert (bits(exact["m12"]), bits(exact["p_value"]), exact["as_good"]) == (
            bits(lone.extended.m12), bits(lone.extended.p_value), lone.as_good)
        assert record["m12"] == lone.m12 and record["r"] == lone.r and record["p_value"] == lone.p_value
        i, j = names.index(record["reference"]), names.index(record["target"])
        assert result.m12[i, j] == result.m12[j, i] == lone.m12
    assert np.all(np.diag(result.m12) == 0) and np.all(np.isnan(np.diag(result.p_value)))
    assert len(result.to_frame()) == 6


def test_many_pairs_on_the_cluster_are_the_bits_of_the_local_call(client):
    configs = configurations(6, 60, 3, 2)
    local = procrustes.protest_matrix(configs, 999, seed=5)
    for per_task in (None, 1, 4, 15):
        on_cluster = procrustes.protest_matrix(configs, 999, seed=5, client=client, pairs_per_task=per_task)
        assert matrix_bits(on_cluster) == matrix_bits(local), per_task
        assert on_cluster.pairs == local.pairs


def test_one_test_in_slices_on_the_cluster_is_the_bits_of_the_local_call(client, source):
    x, y = uniform_configuration(80, 3, 7), uniform_configuration(80, 3, 8)
    cases = [
        ("plain", dict(permutations=9999)),
        ("seed and every statistic", dict(permutations=4999, seed=99, distribution=True)),
        ("strata and rotation only", dict(permutations=2999, strata=[k % 3 for k in range(80)], rotation_only=True,
                                          distribution=True)),
        ("no shuffle", dict(permutations=0)),
    ]
    for name, options in cases:
        local = procrustes.protest(x, y, **options)
        for per_task in (None, 1000, 333):
            sliced = procrustes.protest(x, y, client=client, arrangements_per_task=per_task, **options)
            assert exact_bits(sliced) == exact_bits(local), (name, per_task)
            assert sliced.results_text() == local.results_text(), (name, per_task)
    # Failures come as one machine gives them, in arrangement order, with the
    # message said before them (the 17th shuffle of the far-scales pair).
    cube = procrustes.read_configuration(source / "tests/data/cube.txt")
    turned = procrustes.read_configuration(source / "tests/data/cube-rotated.txt")
    far = procrustes.read_configuration(source / "tests/data/far-scales.txt")
    far_target = procrustes.read_configuration(source / "tests/data/far-scales-target.txt")
    for x, y, count, per_task, warned in ((cube, turned, 199, 10, False), (far, far_target, 99, 5, True)):
        said = pytest.warns(procrustes.ConvergenceWarning) if warned else contextlib.nullcontext()
        with said, pytest.raises(procrustes.Error) as alone:
            procrustes.protest(x, y, count)
        said = pytest.warns(procrustes.ConvergenceWarning) if warned else contextlib.nullcontext()
        with said, pytest.raises(procrustes.Error) as spread:
            procrustes.protest(x, y, count, client=client, arrangements_per_task=per_task)
        assert (type(spread.value), spread.value.code, spread.value.procedure, spread.value.message,
                spread.value.warnings) == (type(alone.value), alone.value.code, alone.value.procedure,
                                           alone.value.message, alone.value.warnings)
    assert alone.value.warnings == ["no convergence in 60 svdcmp iterations"]


def kill_a_busy_worker(client, pids):
    """Kills a worker that holds a task, as soon as one does; its address."""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        busy = [address for address, tasks in client.processing().items() if tasks and address in pids]
        if busy:
            os.kill(pids[busy[0]], signal.SIGKILL)
            return busy[0]
        time.sleep(0.01)
    return None


def test_a_worker_that_dies_during_a_sliced_test_changes_nothing(client):
    x, y = uniform_configuration(500, 3, 9), uniform_configuration(500, 3, 10)
    expected = procrustes.protest(x, y, 299999)
    pids = client.run(os.getpid)
    outcome = {}
    worker = threading.Thread(target=lambda: outcome.update(result=procrustes.protest(
        x, y, 299999, client=client, arrangements_per_task=25000)))
    worker.start()
    victim = kill_a_busy_worker(client, pids)
    worker.join(120)
    assert victim is not None, "no worker took a task"
    assert exact_bits(outcome["result"]) == exact_bits(expected)
    assert pids[victim] not in client.run(os.getpid).values()


def test_a_worker_that_dies_during_the_work_changes_nothing(client):
    # Tasks of some tenths of a second, so that the kill lands while one is running.
    configs = configurations(6, 500, 3, 3)
    expected = procrustes.protest_matrix(configs, 49999)
    pids = client.run(os.getpid)
    outcome = {}
    worker = threading.Thread(target=lambda: outcome.update(result=procrustes.protest_matrix(
        configs, 49999, client=client, pairs_per_task=2)))
    worker.start()
    victim = kill_a_busy_worker(client, pids)
    worker.join(120)
    assert victim is not None, "no worker took a task"
    assert matrix_bits(outcome["result"]) == matrix_bits(expected)
    # The nanny started a new worker in place of the dead one.
    assert pids[victim] not in client.run(os.getpid).values()


def test_adjustments_against_a_hand_computation():
    # p = 0.01, 0.04, 0.03, 0.005 (m = 4); sorted 0.005, 0.01, 0.03, 0.04.
    # Holm: 4 x 0.005 = 0.02, 3 x 0.01 = 0.03, 2 x 0.03 = 0.06, max(0.06, 1 x 0.04) = 0.06.
    # BH: 4/1 x 0.005 = 0.02, 4/2 x 0.01 = 0.02, 4/3 x 0.03 = 0.04, 4/4 x 0.04 = 0.04,
    # each the least of itself and those above it.
    cases = [
        ([0.01, 0.04, 0.03, 0.005], [0.03, 0.06, 0.06, 0.02], [0.02, 0.04, 0.04, 0.02]),
        # Capped at 1; ties keep their order; BH lowers a larger p to a later one's.
        ([0.5, 0.5, 0.9, 0.2], [1.0, 1.0, 1.0, 0.8], [2 / 3, 2 / 3, 0.9, 2 / 3]),
    ]
    for p, holm, bh in cases:
        got_holm, got_bh = procrustes._procrustes.adjust(np.array(p, dtype=np.longdouble))
        assert got_holm.astype(float) == pytest.approx(holm, rel=1e-15)
        assert got_bh.astype(float) == pytest.approx(bh, rel=1e-15)


def test_the_cluster_adjusts_as_the_library_does(client):
    configs = configurations(5, 10, 2, 5)
    local = procrustes.protest_matrix(configs, 99)
    on_cluster = procrustes.protest_matrix(configs, 99, client=client)
    holm, bh = procrustes._procrustes.adjust(np.array([e["p_value"] for e in local.extended]))
    assert bits(holm) == bits([e["p_holm"] for e in on_cluster.extended])
    assert bits(bh) == bits([e["p_bh"] for e in on_cluster.extended])
    assert len({e["p_value"] for e in local.extended}) > 2  # the adjustments have work to do


class TaskBytes(distributed.diagnostics.plugin.SchedulerPlugin):
    """The bytes of every task the scheduler is given: what it holds, and sends a worker to run it."""

    name = "task-bytes"

    def __init__(self):
        self.sizes = {}

    async def start(self, scheduler):
        self.scheduler = scheduler

    def transition(self, key, start, finish, *args, **kwargs):
        # Leaving "released" for the first time: waiting, queued or at once processing.
        if start == "released" and key not in self.sizes:
            self.sizes[key] = len(pickle.dumps(self.scheduler.tasks[key].run_spec))


def sent_to_the_cluster(client, call):
    """call's result, the bytes of each task it gave the scheduler, and the keys each worker fetched."""
    client.register_scheduler_plugin(TaskBytes())
    client.run_on_scheduler(lambda dask_scheduler: dask_scheduler.plugins[TaskBytes.name].sizes.clear())
    client.run(lambda dask_worker: dask_worker.transfer_incoming_log.clear())
    result = call()
    sizes = client.run_on_scheduler(lambda dask_scheduler: dict(dask_scheduler.plugins[TaskBytes.name].sizes))
    fetched = client.run(lambda dask_worker: [k for e in dask_worker.transfer_incoming_log for k in e["keys"]])
    return result, sizes, fetched


def test_each_configuration_reaches_the_cluster_once(client):
    x, y = uniform_configuration(2000, 3, 11), uniform_configuration(2000, 3, 12)
    strata = [str(k % 7) for k in range(2000)]
    configs = configurations(4, 2000, 3, 4)
    one, labels = x.nbytes, len(pickle.dumps(strata))
    cases = [
        # name, the call, its configurations, the tasks that read them
        ("a test in 20 slices", lambda: procrustes.protest(x, y, 1999, strata=strata, client=client,
                                                           arrangements_per_task=100), 2, 20),
        ("six pairs one a task", lambda: procrustes.protest_matrix(configs, 99, strata=strata, client=client,
                                                                   pairs_per_task=1), 4, 6),
    ]
    for name, call, held, readers in cases:
        result, sizes, fetched = sent_to_the_cluster(client, call)
        order = sorted(sizes.values(), reverse=True)
        assert len(order) == held + 1 + readers, (name, order)
        # One task holds each configuration, and one the strata, a single copy each ...
        assert all(one <= size < 1.5 * one for size in order[:held]), (name, order)
        assert labels <= order[held] < 1.5 * labels, (name, order)
        # ... and the tasks that read them hold keys of those, not a copy.
        assert all(size < min(one, labels) / 10 for size in order[held + 1:]), (name, order)
        # A worker that runs many tasks on a configuration fetched it at most once.
        for worker, keys in fetched.items():
            assert len(keys) == len(set(keys)), (name, worker, keys)
        if name.startswith("a test"):
            assert exact_bits(result) == exact_bits(procrustes.protest(x, y, 1999, strata=strata))
        else:
            assert matrix_bits(result) == matrix_bits(procrustes.protest_matrix(configs, 99, strata=strata))
