"""The README's Python example runs as printed, writes its figure into the
folder it runs in, and draws a figure whose legend lies off the curves and
whose wavelength axis is read from several labelled ticks."""

import os
import re
import runpy

import numpy as np
import pytest

from conftest import SOURCE_DIR

plt = pytest.importorskip("matplotlib.pyplot", reason="python3-matplotlib is not installed")


def readme_example():
    text = open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8").read()
    blocks = re.findall(r"```python\n(.*?)```", text, flags=re.S)
    chosen = [b for b in blocks if "qv.process_fit(" in b and "savefig" in b]
    assert len(chosen) == 1, "the README has one Python example that plots a fit"
    return chosen[0]


def test_readme_example_figure(tmp_path, monkeypatch):
    os.symlink(os.path.join(SOURCE_DIR, "examples"), tmp_path / "examples")
    monkeypatch.chdir(tmp_path)
    saved = {}
    original = plt.Figure.savefig

    def catch(fig, name, *args, **kwargs):
        saved[os.path.abspath(str(name))] = fig
        return original(fig, name, *args, **kwargs)

    monkeypatch.setattr(plt.Figure, "savefig", catch)
    script = tmp_path / "example.py"
    script.write_text(readme_example())
    runpy.run_path(str(script), run_name="__main__")
    # One figure, written where the example runs, nowhere else.
    assert len(saved) == 1
    (path, fig), = saved.items()
    assert os.path.dirname(path) == str(tmp_path) and os.path.isfile(path)
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(
        ["examples", "example.py", os.path.basename(path)])

    fig.canvas.draw()
    ax = fig.axes[0]
    renderer = fig.canvas.get_renderer()
    # The wavelength axis: at least four labelled ticks inside the plotted range.
    lo, hi = ax.get_xlim()
    labels = [t.get_text() for t in ax.get_xticklabels()
              if t.get_text() and t.get_visible() and lo <= t.get_position()[0] <= hi]
    assert len(labels) >= 4, labels
    # The legend covers no drawn point of any curve or marker.
    legend = ax.get_legend().get_window_extent(renderer)
    points = [line.get_transform().transform(np.asarray(line.get_xydata(), float))
              for line in ax.get_lines()]
    points += [c.get_offset_transform().transform(np.asarray(c.get_offsets(), float))
               for c in ax.collections]
    box = ax.get_window_extent(renderer)
    for xy in points:
        xy = xy[np.all(np.isfinite(xy), axis=1)]
        inside_axes = ((xy[:, 0] >= box.x0) & (xy[:, 0] <= box.x1) &
                       (xy[:, 1] >= box.y0) & (xy[:, 1] <= box.y1))
        under_legend = ((xy[:, 0] >= legend.x0) & (xy[:, 0] <= legend.x1) &
                        (xy[:, 1] >= legend.y0) & (xy[:, 1] <= legend.y1))
        assert not np.any(inside_axes & under_legend)
    # Nothing drawn in the figure goes outside it (the legend beside the axes included).
    whole = fig.bbox
    assert legend.x1 <= whole.x1 + 1 and legend.y0 >= whole.y0 - 1
    plt.close(fig)
