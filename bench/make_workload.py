#!/usr/bin/python3
"""Writes the throughput workload: a batch of fit-output files made from the
reference SSP base with tools/make_fit.py, and grid files that run them.

Every fit uses the 51-SSP base of ../shared/data/base, an observed spectrum of
about 3300 points from 3700 to 8900 Å, and the 21 filters of
../shared/data/filters. The fits differ in extinction-law code (all six, so
some grid points fall outside a law's range and are reported in the fit's
log), V-band extinction, population mix, noise and distance. The same seed
gives the same files.

    bench/make_workload.py DATA_DIR OUT_DIR [N_FITS]

writes OUT_DIR/fits/fit_NNN.txt and OUT_DIR/grid_p1.txt, OUT_DIR/grid_p2.txt
(PrintFil 1 and 2; both write into OUT_DIR/fits/). N_FITS defaults to 100.
"""

import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tools'))
import make_fit  # noqa: E402

LAWS = ['CAL', 'CCJ', 'CCM', 'GD1', 'GD2', 'GD3']


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    data = os.path.abspath(argv[0])
    out = os.path.abspath(argv[1])
    n_fits = int(argv[2]) if len(argv) > 2 else 100
    base_dir = os.path.join(data, 'base') + '/'
    fil_dir = os.path.join(data, 'filters') + '/'
    fits_dir = os.path.join(out, 'fits') + '/'
    os.makedirs(fits_dir, exist_ok=True)

    base = make_fit.read_base(base_dir, 'base_list.txt')
    nb = len(base.files)
    rng = random.Random(20261215)
    names = []
    for k in range(n_fits):
        n_comp = rng.randint(2, 8)
        # Components are numbered from 1, as in fit files.
        comps = [j + 1 for j in rng.sample(range(nb), n_comp)]
        weights = [rng.random() + 0.05 for _ in comps]
        total = sum(weights)
        light = {j: round(100.0 * w / total, 4) for j, w in zip(comps, weights)}
        name = 'fit_%03d.txt' % (k + 1)
        make_fit.make_fit(fits_dir + name, base_dir, 'base_list.txt', light,
                          law=LAWS[k % len(LAWS)], av=round(rng.uniform(0.0, 1.5), 4),
                          lbd_norm=4020.0, window=(3700.0, 8900.0),
                          obs_range=(3700.0, 8900.0), step=1.58,
                          noise=0.02, seed=k + 1, fnorm=rng.uniform(0.5, 5.0),
                          repeat_lambda=1000 if k == n_fits // 2 else None, base=base)
        names.append((name, round(rng.uniform(5.0, 400.0), 3)))
    names[-1] = ('no_such_fit.txt', 10.0)

    for printfil in (1, 2):
        with open(os.path.join(out, 'grid_p%d.txt' % printfil), 'w') as g:
            g.write('%d\n%s\n%s\n%s\n0.5\n1.0E-17\n0\n%d\n0\n'
                    % (n_fits, fits_dir, base_dir, fil_dir, printfil))
            for name, dist in names:
                g.write('%s %s\n' % (name, dist))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
