#!/usr/bin/python3
"""Writes the example job in examples/: a small SSP base, a filter directory
with its calibration spectra, five fit-output files and the grid file.

Only the Vega spectrum and the Johnson, Cousins and Bessell filter curves are
real data (copied from the reference data folder). The Sun, BD+17 4708 and
the SSP base are stand-ins made here: blackbodies scaled to plausible flux
levels, and SSP-like spectra built from two blackbodies with a 4000 Å break
and Balmer lines. They are good enough to run the tool end to end and to read
its tables; they are not for science.

Usage (from the project root):
  /usr/bin/python3 tools/make_example.py [--data ../shared/data] [--out examples]
Standard library only; the output is the same on every run.
"""

import argparse
import math
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_fit  # noqa: E402

# Physical constants, cgs.
H = 6.62607015e-27
C = 2.99792458e10
K_B = 1.380649e-16
R_SUN = 6.957e10
AU = 1.495978707e13

FILTERS = ['Johnson_U.dat', 'Johnson_B.dat', 'Johnson_V.dat', 'Johnson_R.dat',
           'Johnson_I.dat', 'Cousins_R.dat', 'Cousins_I.dat', 'Bessell_J.dat',
           'Bessell_H.dat', 'Bessell_K.dat', 'Johnson_K.dat']

AGES = [1.0e7, 1.0e8, 1.0e9, 1.0e10]   # years
METS = [0.008, 0.02]                   # metallicity Z


def planck(lam_a, t):
    """B_λ in erg s^-1 cm^-2 Å^-1 sr^-1 at `lam_a` ångström."""
    lam = lam_a * 1e-8
    x = H * C / (lam * K_B * t)
    if x > 700.0:
        return 0.0
    return 2.0 * H * C * C / lam ** 5 / math.expm1(x) * 1e-8


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


def ssp_grid():
    """900-10000 Å every 20 Å, then to 30000 Å every 100 Å."""
    return [900.0 + 20.0 * k for k in range(456)] + [10100.0 + 100.0 * k for k in range(200)]


def ssp_spectrum(age, z, grid):
    """L_λ per solar mass formed (erg s^-1 Å^-1 Msun^-1) of a stand-in SSP:
    a turn-off blackbody and a red-giant blackbody, mixed at 5500 Å by age,
    with a 4000 Å break, Balmer absorption and the Lyman break."""
    la = math.log10(age / 1.0e7)
    t_to = 45000.0 * (age / 1.0e6) ** -0.22 * (z / 0.02) ** -0.04
    t_g = 4200.0 * (z / 0.02) ** -0.05
    f_g = clamp(0.15 + 0.22 * la, 0.15, 0.8)
    brk = clamp(0.1 + 0.15 * la, 0.05, 0.55) * (z / 0.02) ** 0.3
    balmer = 0.25 if 1.0e8 <= age <= 1.0e9 else 0.1
    mass_to_light_v = (age / 1.0e9) ** 0.65 * (z / 0.02) ** 0.15
    l5500 = 5.3e29 / mass_to_light_v  # the Sun gives about 5.3e29 erg/s/Å at 5500 Å
    b_to, b_g = planck(5500.0, t_to), planck(5500.0, t_g)
    out = []
    for lam in grid:
        s = (1.0 - f_g) * planck(lam, t_to) / b_to + f_g * planck(lam, t_g) / b_g
        s *= 1.0 - brk / (1.0 + math.exp((lam - 4000.0) / 40.0))
        for line in (3970.0, 4102.0, 4340.0, 4861.0, 6563.0):
            s *= 1.0 - balmer * math.exp(-0.5 * ((lam - line) / 15.0) ** 2)
        if lam < 912.0:
            s *= 0.02 if age < 1.0e8 else 0.001
        out.append(s * l5500)
    return out


def write_base(base_dir):
    os.makedirs(base_dir, exist_ok=True)
    grid = ssp_grid()
    entries = []
    for age in AGES:
        for z in METS:
            name = 'SSP_standin_Z%.3f_t%.0e.dat' % (z, age)
            mst = clamp(1.0 - 0.12 * math.log10(age / 1.0e6), 0.3, 1.0)
            flux = ssp_spectrum(age, z, grid)
            with open(os.path.join(base_dir, name), 'w') as f:
                f.write('# Stand-in SSP spectrum made by tools/make_example.py'
                        ' (not a real model)\n')
                f.write('# age = %.3e yr, Z = %.3f\n' % (age, z))
                f.write('# Columns: wavelength [Angstrom]  L_lambda [erg s^-1 A^-1]'
                        ' per Msun formed\n')
                for lam, fl in zip(grid, flux):
                    f.write('%.1f %.5e\n' % (lam, fl))
            code = 'Z%.3f_%dMyr' % (z, round(age / 1e6))
            entries.append('%s  %.6e  %.4f  %s  %.4f  0.0  0.0' % (name, age, z, code, mst))
    with open(os.path.join(base_dir, 'base_list.txt'), 'w') as f:
        f.write('%d\n' % len(entries))
        f.write('\n'.join(entries) + '\n')


def write_calibration(path, label, grid, flux):
    with open(path, 'w') as f:
        f.write('%s %d\n' % (label, len(grid)))
        for lam, fl in zip(grid, flux):
            f.write('%.4f %.6e\n' % (lam, fl))


def write_filters(data_filters, filter_dir):
    os.makedirs(filter_dir, exist_ok=True)
    for name in ['VegaLR.dat'] + FILTERS:
        shutil.copyfile(os.path.join(data_filters, name), os.path.join(filter_dir, name))
    with open(os.path.join(filter_dir, 'ListFilters.txt'), 'w') as f:
        f.write('%d\n' % len(FILTERS))
        f.write('\n'.join(FILTERS) + '\n')
    # The Sun at 1 AU: a 5772 K blackbody through the solar disc.
    sun = [1200.0 + 10.0 * k for k in range(2881)]
    dilution = math.pi * (R_SUN / AU) ** 2
    write_calibration(os.path.join(filter_dir, 'Sun_LR.dat'), 'Sun_blackbody_5772K_standin',
                      sun, [dilution * planck(l, 5772.0) for l in sun])
    # BD+17 4708: a 6100 K blackbody scaled to V = 9.46 (Vega 3.47e-9 at 5556 Å).
    bd = [1700.0 + 10.0 * k for k in range(2331)]
    scale = 3.47e-9 * 10.0 ** (-0.4 * 9.46) / planck(5556.0, 6100.0)
    write_calibration(os.path.join(filter_dir, 'BD+17d4708.dat'),
                      'BD+17d4708_blackbody_6100K_standin', bd,
                      [scale * planck(l, 6100.0) for l in bd])


# Five fits: name, distance (Mpc), and the generator's settings. Components
# are numbered from 1 as in the fit files, in base_list.txt order:
# 2·(age index) + (metallicity index) + 1, ages 10 Myr, 100 Myr, 1 Gyr,
# 10 Gyr, metallicities 0.008 and 0.02.
FITS = [
    ('galaxy_a.txt', '18.5', dict(light={2: 40.0, 6: 30.0, 8: 30.0}, law='CAL', av=0.3,
                                  fnorm=35.0, noise=0.01, seed=11)),
    ('galaxy_b.txt', '42.0', dict(light={4: 10.0, 7: 20.0, 8: 70.0}, law='CCM', av=0.6,
                                  fnorm=60.0, noise=0.01, seed=12, bad={60: 0.0, 300: -1.0})),
    ('galaxy_c.txt', '7.3', dict(light={1: 70.0, 3: 20.0, 8: 10.0}, law='GD1', av=0.2,
                                 fnorm=120.0, noise=0.02, seed=13)),
    ('galaxy_d.txt', '0', dict(light={5: 50.0, 8: 50.0}, law='GD3', av=0.1, fnorm=25.0,
                               noise=0.01, seed=14, window=(4000.0, 6800.0))),
    ('galaxy_e.txt', '95.0', dict(light={2: 20.0, 4: 20.0, 6: 20.0, 8: 40.0}, law='CCJ',
                                  av=0.9, fnorm=8.0, noise=0.03, seed=15, lbd_norm=4020.0)),
]


def write_fits(fit_dir, base_dir):
    os.makedirs(fit_dir, exist_ok=True)
    base = make_fit.read_base(base_dir, 'base_list.txt')
    for name, _, kw in FITS:
        args = dict(window=(3700.0, 7400.0), step=3.0)
        args.update(kw)
        make_fit.make_fit(os.path.join(fit_dir, name), base_dir, 'base_list.txt',
                          base=base, **args)
    with open(os.path.join(fit_dir, '.gitignore'), 'w') as f:
        f.write('# Written by the tool when the example runs.\n*.MAG.out\n*.SPC.out\n*.LOG\n')


def write_grid(path):
    lines = ['%d' % len(FITS), 'examples/fits/', 'examples/base/', 'examples/filters/',
             '0.5', '1.0E-17', '0', '2', '0']
    lines += ['%s %s' % (name, d) for name, d, _ in FITS]
    with open(path, 'w') as f:
        f.write('\n'.join(lines) + '\n')


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    p = argparse.ArgumentParser(description='Writes the example job.')
    p.add_argument('--data', default=os.path.join(root, '..', 'shared', 'data'),
                   help='reference data folder holding filters/')
    p.add_argument('--out', default=os.path.join(root, 'examples'))
    a = p.parse_args(argv)
    base_dir = os.path.join(a.out, 'base') + os.sep
    write_base(base_dir)
    write_filters(os.path.join(a.data, 'filters'), os.path.join(a.out, 'filters'))
    write_fits(os.path.join(a.out, 'fits'), base_dir)
    write_grid(os.path.join(a.out, 'grid.txt'))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
