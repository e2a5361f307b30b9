#!/usr/bin/python3
"""Writes a synthetic fit-output file, as the spectral-fitting program leaves
one, from an SSP base and a chosen population vector.

The observed spectrum is the model the population vector describes: the base
spectra, each normalised at the normalisation wavelength, summed with their
light shares, dimmed by the chosen extinction law and A_V relative to the
normalisation wavelength, with optional Gaussian noise and bad points. Fluxes
are written normalised (1 near lbd_norm); the file's flux scale o_fnorm turns
them back into flux units. The mass shares and totals follow from the light
shares and the base's luminosity per unit mass, so a mass derived by hand from
the same inputs can be compared with the tool's mass logarithms.

With --count N the output is a folder that receives N fits (fit_0001.txt,
...) of one base, read once, in one process: light shares, law and A_V drawn
from --seed, and with --grid a grid file that runs them all, e.g.

    python3 tools/make_fit.py many/ --count 300 --base-dir examples/base/ \
        --grid many_grid.txt --filter-dir examples/filters/

Standard library only. Use as a module (make_fit, make_fits, read_base,
law_q) or from the command line (--help).
"""

import argparse
import math
import os
import random
import sys

# Solar luminosity in erg/s: the fitting program's masses are in solar units
# of a base given in L_sun per ångström per solar mass.
L_SUN = 3.828e33


# ---------------------------------------------------------------------------
# Base input

class Base:
    """An SSP base: per SSP its file, age (yr), metallicity, stellar-mass
    fraction, and its spectrum on the common grid `lam` (ångström)."""

    def __init__(self):
        self.files, self.ages, self.mets, self.mstar = [], [], [], []
        self.lam = []
        self.fluxes = []


def _read_spectrum(path):
    lam, flux = [], []
    with open(path) as f:
        for line in f:
            s = line.strip()
            if not s or s.startswith('#'):
                continue
            parts = s.replace(',', ' ').split()
            lam.append(float(parts[0]))
            flux.append(float(parts[1]))
    return lam, flux


def read_base(base_dir, list_name):
    """Reads the base list `list_name` and its spectra in the directory
    `base_dir` (with or without its trailing separator)."""
    base = Base()
    with open(os.path.join(base_dir, list_name)) as f:
        lines = [l for l in f if l.strip()]
    n = int(lines[0].split()[0])
    for line in lines[1:1 + n]:
        p = line.replace(',', ' ').split()
        base.files.append(p[0])
        base.ages.append(float(p[1]))
        base.mets.append(float(p[2]))
        base.mstar.append(float(p[4]))
        lam, flux = _read_spectrum(os.path.join(base_dir, p[0]))
        if not base.lam:
            base.lam = lam
        base.fluxes.append(flux)
    return base


def interp(x, xs, ys):
    """Linear interpolation in an increasing table; 0.0 outside it."""
    if x < xs[0] or x > xs[-1]:
        return 0.0
    lo, hi = 0, len(xs) - 1
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if xs[mid] <= x:
            lo = mid
        else:
            hi = mid
    if xs[hi] == xs[lo]:
        return ys[lo]
    t = (x - xs[lo]) / (xs[hi] - xs[lo])
    return t * ys[hi] + (1.0 - t) * ys[lo]


# ---------------------------------------------------------------------------
# Extinction laws: q(λ) = A(λ)/A(V), None outside the law's range.

_K_CAL = 2.659 / 4.05

_X_GORDON = [0.455, 0.606, 0.8, 1.235, 1.538, 1.818, 2.273, 2.703, 3.375, 3.625, 3.875,
             4.125, 4.375, 4.625, 4.875, 5.125, 5.375, 5.625, 5.875, 6.125, 6.375, 6.625,
             6.875, 7.125, 7.375, 7.625, 7.875, 8.125, 8.375]
_Q_GORDON = {
    'GD1': [0.016, 0.169, 0.131, 0.567, 0.801, 1, 1.374, 1.672, 2, 2.22, 2.428, 2.661, 2.947,
            3.161, 3.293, 3.489, 3.637, 3.866, 4.013, 4.243, 4.472, 4.776, 5, 5.272, 5.575,
            5.795, 6.074, 6.297, 6.436],
    'GD2': [0.101, 0.097, 0.299, 0.5004, 0.76, 1, 1.349, 1.665, 1.899, 2.067, 2.249, 2.447,
            2.777, 2.922, 2.921, 2.812, 2.805, 2.863, 2.932, 3.06, 3.11, 3.299, 3.408, 3.515,
            3.67, 3.862, 3.937, 4.055, 3.969],
    'GD3': [0.03, 0.186, 0.257, 0.4705, 0.7457, 1, 1.293, 1.518, 1.786, 1.969, 2.149, 2.391,
            2.771, 2.967, 2.846, 2.646, 2.565, 2.566, 2.598, 2.607, 2.668, 2.787, 2.874,
            2.983, 3.118, 3.231, 3.374, 3.366, 3.467],
}


def _calzetti(lam, upper):
    x = 10000.0 / lam
    if 1200.0 <= lam <= 6300.0:
        return 1.0 + _K_CAL * (-2.156 + 1.509 * x - 0.198 * x * x + 0.011 * x ** 3)
    if 6300.0 < lam <= upper:
        return 1.0 + _K_CAL * (-1.857 + 1.04 * x)
    return None


def _ccm(lam, rv=3.1):
    x = 10000.0 / lam
    if 8.0 <= x <= 10.0:
        y = x - 8.0
        a = -1.073 - 0.628 * y + 0.137 * y ** 2 - 0.070 * y ** 3
        b = 13.670 + 4.257 * y - 0.420 * y ** 2 + 0.374 * y ** 3
    elif 3.3 <= x <= 8.0:
        fa = fb = 0.0
        if x >= 5.9:
            y = x - 5.9
            fa = -0.04473 * y ** 2 - 0.009779 * y ** 3
            fb = 0.2130 * y ** 2 + 0.1207 * y ** 3
        d = (x - 4.67) ** 2
        a = 1.752 - 0.316 * x - 0.104 / (d + 0.341) + fa
        b = -3.090 + 1.825 * x + 1.206 / (d + 0.263) + fb
    elif 1.1 <= x <= 3.3:
        y = x - 1.82
        a = (1 + 0.17699 * y - 0.50447 * y ** 2 - 0.02427 * y ** 3 + 0.72085 * y ** 4
             + 0.01979 * y ** 5 - 0.77530 * y ** 6 + 0.32999 * y ** 7)
        b = (1.41338 * y + 2.28305 * y ** 2 + 1.07233 * y ** 3 - 5.38434 * y ** 4
             - 0.62251 * y ** 5 + 5.30260 * y ** 6 - 2.09002 * y ** 7)
    elif 0.3 <= x <= 1.1:
        p = x ** 1.61
        a, b = 0.574 * p, -0.527 * p
    else:
        return None
    return a + b / rv


def law_q(code, lam):
    """A(λ)/A(V) of the law `code` at `lam` ångström; an unknown code is the
    extended Calzetti law. None outside the law's range."""
    if code == 'CAL':
        return _calzetti(lam, 22000.0)
    if code == 'CCM':
        return _ccm(lam)
    if code in _Q_GORDON:
        x = 10000.0 / lam
        q = _Q_GORDON[code]
        for i in range(28):
            if _X_GORDON[i] <= x <= _X_GORDON[i + 1]:
                x1, x2 = _X_GORDON[i], _X_GORDON[i + 1]
                return (q[i + 1] - q[i]) * (x - x1) / (x2 - x1) + q[i]
        return None
    # CCJ and every other code.
    if 912.0 <= lam <= 1846.0:
        x = 10000.0 / lam
        return (5.472 + 0.671 * x - 0.009218 * x * x + 0.00262 * x ** 3) / 4.05
    return _calzetti(lam, 31149.0)


def reddening_factor(code, av, lam, lbd_norm):
    """10^(−0.4·A_V·(q(λ) − q(λnorm))): the dimming relative to lbd_norm (1.0
    where the law is not defined at λ)."""
    q = law_q(code, lam)
    qn = law_q(code, lbd_norm)
    if q is None:
        return 1.0
    if qn is None:
        qn = 0.0
    return 10.0 ** (-0.4 * av * (q - qn))


# ---------------------------------------------------------------------------
# The fit

class Fit:
    """What a generated fit holds, for callers that derive expectations."""

    def __init__(self):
        self.o_lambda, self.o_flux = [], []
        self.light, self.mass1, self.mass2, self.ages = [], [], [], []
        self.mass_tot1 = self.mass_tot2 = 0.0


def make_fit(path, base_dir, list_name, light, law='CAL', av=0.0, lbd_norm=5500.0,
             window=(3800.0, 7000.0), obs_range=None, step=2.0, on_grid=False,
             noise=0.0, seed=1, bad=None, fnorm=1.0, mass_tot1=None, mass_tot2=None,
             repeat_lambda=None, mass1=None, mass2=None, ages=None, base=None):
    """Writes the fit-output file `path` and returns a Fit.

    light: {component number: percent of the light at lbd_norm}. Components
      are numbered from 1 in base-list order, as the rows of the fit file.
    window: (Olsynini, Olsynfin), the fitted window in ångström.
    obs_range: (first, last) wavelength of the observed spectrum (default the
      window); sampled every `step` Å, or at the base grid points inside it
      when `on_grid`.
    bad: {observed point number (from 1): flux written there}.
    repeat_lambda: an observed point number (from 2) that takes the wavelength
      of the point before it (a spectrum whose grid does not increase).
    mass_tot1/mass_tot2: default from the light shares (see below).
    mass1, mass2: {component number: percent} replacing the mass shares the
      light shares imply (components not named get 0); ages: {component
      number: years} replacing the base list's ages in the component rows.

    Raises ValueError, writing nothing, for a component number outside
    1..Num_base, a light share below 0, no light at all, or an observed point
    number outside the observed spectrum.
    """
    if base is None:
        base = read_base(base_dir, list_name)
    nb = len(base.files)
    lam_grid = base.lam
    for what, table in (('light', light), ('mass1', mass1), ('mass2', mass2), ('ages', ages)):
        for j in (table or {}):
            if not 1 <= j <= nb:
                raise ValueError('%s: component %d is outside 1..%d (the base list %s names %d '
                                 'SSPs; components are numbered from 1 as in the fit file)'
                                 % (what, j, nb, list_name, nb))
    if any(v < 0.0 for v in light.values()):
        raise ValueError('light: shares are percentages and cannot be negative')
    if sum(light.values()) <= 0.0:
        raise ValueError('light: no component has light; give at least one share above 0')
    shares = [float(light.get(j + 1, 0.0)) for j in range(nb)]
    norm = [interp(lbd_norm, lam_grid, base.fluxes[j]) for j in range(nb)]
    # A normalisation wavelength off the base (a fit the tool must refuse)
    # still gives a file: such components are taken unnormalised.
    norm = [n if n > 0.0 else 1.0 for n in norm]

    # Initial mass per unit o_fnorm (in solar masses per erg/s/Å, times L_sun):
    # component j gives (x_j/100)·F(λn) of the light at λn, and the base gives
    # L_λ(λn) per solar mass formed, so its mass is (x_j/100)·F(λn)/L_λ(λn)
    # times 4πd². The current mass keeps the fraction Mst_j of it.
    m1 = [shares[j] / 100.0 / norm[j] if shares[j] > 0.0 else 0.0 for j in range(nb)]
    m2 = [m1[j] * base.mstar[j] for j in range(nb)]
    s1, s2 = sum(m1), sum(m2)
    fit = Fit()
    fit.light = shares
    fit.mass1 = [100.0 * m / s1 if s1 > 0 else 0.0 for m in m1]
    fit.mass2 = [100.0 * m / s2 if s2 > 0 else 0.0 for m in m2]
    if mass1 is not None:
        fit.mass1 = [float(mass1.get(j + 1, 0.0)) for j in range(nb)]
    if mass2 is not None:
        fit.mass2 = [float(mass2.get(j + 1, 0.0)) for j in range(nb)]
    fit.ages = [float((ages or {}).get(j + 1, base.ages[j])) for j in range(nb)]
    fit.mass_tot1 = mass_tot1 if mass_tot1 is not None else fnorm * s1 * L_SUN
    fit.mass_tot2 = mass_tot2 if mass_tot2 is not None else fnorm * s2 * L_SUN

    lo, hi = obs_range if obs_range else window
    if on_grid:
        o_lambda = [l for l in lam_grid if lo <= l <= hi]
    else:
        n = int(round((hi - lo) / step)) + 1
        o_lambda = [lo + step * k for k in range(n)]
    for k in (bad or {}):
        if not 1 <= k <= len(o_lambda):
            raise ValueError('bad: observed point %d is outside 1..%d' % (k, len(o_lambda)))
    if repeat_lambda is not None and not 2 <= repeat_lambda <= len(o_lambda):
        raise ValueError('repeat-lambda: observed point %d is outside 2..%d'
                         % (repeat_lambda, len(o_lambda)))
    rng = random.Random(seed)
    o_flux = []
    for l in o_lambda:
        f = 0.0
        for j in range(nb):
            if shares[j] > 0.0:
                f += shares[j] / 100.0 * interp(l, lam_grid, base.fluxes[j]) / norm[j]
        f *= reddening_factor(law, av, l, lbd_norm)
        if noise > 0.0:
            f *= 1.0 + rng.gauss(0.0, noise)
        o_flux.append(f)
    for k, value in (bad or {}).items():
        o_flux[k - 1] = value
    if repeat_lambda:
        o_lambda[repeat_lambda - 1] = o_lambda[repeat_lambda - 2]
    fit.o_lambda, fit.o_flux = o_lambda, o_flux

    q_norm = law_q(law, lbd_norm) or 0.0
    lines = _header(list_name, nb, law, q_norm, window, lbd_norm, fnorm, fit, av)
    for j in range(nb):
        lines.append('%4d %10.4f %12.5e %12.5e %14.6e %10.4f %10.4f %10.4f %10.4f %s %8.4f'
                     % (j + 1, shares[j], fit.mass1[j], fit.mass2[j], fit.ages[j],
                        base.mets[j], 0.0, 1.0, base.mstar[j], base.files[j], 0.0))
    # Further tables of the fitting program, not read: 2·Num_base + 17 lines.
    lines.append('## Synthetic results - further tables (not read)')
    for k in range(2 * nb + 16):
        lines.append('# %4d  0.0  0.0  0.0' % (k + 1))
    lines.append('%d  [NOl_obs]' % len(o_lambda))
    for l, f in zip(o_lambda, o_flux):
        lines.append('%10.2f %14.6e %14.6e %6.1f' % (l, f, f, 1.0))
    with open(path, 'w') as out:
        out.write('\n'.join(lines) + '\n')
    return fit


def _header(list_name, nb, law, q_norm, window, lbd_norm, fnorm, fit, av):
    """Lines 1 to 63: values on the lines the reader takes them from."""
    h = [
        '## Synthetic fit-output file',                            # 1
        '## written by tools/make_fit.py',                         # 2
        '## (a stand-in for a real fit, for tests and examples)',  # 3
        '##',                                                      # 4
        '## Input files',                                          # 5
        'observed_spectrum.txt  [arq_obs]',                        # 6
        '%s  [arq_base]' % list_name,                              # 7
        'mask_file.txt  [arq_masks]',                              # 8
        'config_file.txt  [arq_config]',                           # 9
        '%d  [N_base]' % nb,                                       # 10
        '0  [N_YAV_components]',                                   # 11
        '0  [i_FitPowerLaw]',                                      # 12
        '-0.5  [alpha_PowerLaw]',                                  # 13
        '%s  [red_law_option]' % law,                              # 14
        '%.6f  [q_norm = A(l_norm)/A(V)]' % q_norm,                # 15
        '##',                                                      # 16
        '## Fitted window and normalisation',                      # 17
        '%.1f  [l_ini]' % window[0],                               # 18
        '%.1f  [l_fin]' % window[1],                               # 19
        '1.0  [dl]',                                               # 20
        '##',                                                      # 21
        '##',                                                      # 22
        '%.1f  [l_norm]' % lbd_norm,                               # 23
        '%.1f  [llow_norm]' % (lbd_norm - 50.0),                   # 24
        '%.1f  [lupp_norm]' % (lbd_norm + 50.0),                   # 25
        '%.6e  [fobs_norm]' % fnorm,                               # 26
        '##',                                                      # 27
        '## S/N and fit quality',                                  # 28
    ]
    h += ['%.4f  [fit value %d]' % (1.0 + 0.1 * k, k) for k in range(29, 36)]  # 29-35
    h += ['##', '## Run statistics', '##']                          # 36-38
    h += ['%d  [NOl_eff]' % len(fit.o_lambda), '0  [Nl_Mask]']      # 39-40
    h += ['1  [Clip] 3.0sigma']                                     # 41
    h += ['0  [N_clipped]', '0  [N_chains]', '1  [idum_orig]']      # 42-44
    h += ['%d %d %d  [NOl_eff Nl_eff Nl_tot]' % ((len(fit.o_lambda),) * 3)]  # 45
    h += ['1.0 0.5 0.01 2.0  [chi2 adev sum_x sum_y]']             # 46
    h += ['##', '## Light and mass totals', '##']                   # 47-49
    h += ['100.0  [sum_of_x]', '100.0  [Flux_tot]']                 # 50-51
    h += ['##']                                                     # 52
    h += ['%.6e  [Mini_tot]' % fit.mass_tot1, '%.6e  [Mcor_tot]' % fit.mass_tot2]  # 53-54
    h += ['%.6e  [mass_tot1]' % fit.mass_tot1, '%.6e  [mass_tot2]' % fit.mass_tot2]  # 55-56
    h += ['##']                                                     # 57
    h += ['0.0  [v0_min]', '100.0  [vd_min]']                       # 58-59
    h += ['%.4f  [AV_min]' % av, '0.0  [YAV_min]']                  # 60-61
    h += ['##', '## j x_j(%) Mini_j(%) Mcor_j(%) age_j(yr) Z_j (L/M)_j YAV? Mstars'
          ' component_j a/Fe']  # 62-63
    assert len(h) == 63, len(h)
    return h


LAWS = ('CAL', 'CCJ', 'CCM', 'GD1', 'GD2', 'GD3')


def make_fits(folder, count, base_dir, list_name='base_list.txt', seed=1, grid=None,
              filter_dir=None, t_cut_gyr=0.5, phyunits='1.0E-17', print_fil=1, **fit_options):
    """Writes `count` fits into `folder` (fit_0001.txt, ...), reading the base
    once. Fit k takes one to three components with shares drawn from `seed`,
    the law LAWS[(k - 1) mod 6], A_V between 0 and 1.5 mag, a distance
    between 5 and 200 Mpc and a flux scale falling with its square (unless
    `fnorm` is given). With `grid` (and `filter_dir`) also writes a grid
    file naming them all. Returns [(file name, distance, Fit)]. Further
    keyword options go to make_fit for every fit."""
    if grid and filter_dir is None:
        raise ValueError('--grid needs --filter-dir (the grid file names the filters)')
    base = read_base(base_dir, list_name)
    nb = len(base.files)
    rng = random.Random(seed)
    os.makedirs(folder, exist_ok=True)
    width = max(4, len(str(count)))
    made = []
    for k in range(1, count + 1):
        picked = rng.sample(range(1, nb + 1), rng.randint(1, min(3, nb)))
        weights = [rng.uniform(0.1, 1.0) for _ in picked]
        light = {j: round(100.0 * w / sum(weights), 4) for j, w in zip(picked, weights)}
        name = 'fit_%0*d.txt' % (width, k)
        av = round(rng.uniform(0.0, 1.5), 2)
        distance = round(rng.uniform(5.0, 200.0), 1)
        # Flux scale: a galaxy of a drawn size seen from its distance, so
        # that magnitudes spread as in a survey.
        options = dict(fit_options)
        options.setdefault('fnorm', 10.0 ** rng.uniform(-0.7, 0.7) * (50.0 / distance) ** 2)
        fit = make_fit(os.path.join(folder, name), base_dir, list_name, light,
                       law=LAWS[(k - 1) % len(LAWS)], av=av, seed=seed * 100003 + k,
                       base=base, **options)
        made.append((name, distance, fit))
    if grid:
        with_sep = lambda d: d if d.endswith('/') else d + '/'
        lines = ['%d' % count, with_sep(folder), with_sep(base_dir), with_sep(filter_dir),
                 '%g' % t_cut_gyr, phyunits, '0', '%d' % print_fil, '0']
        lines += ['%s %.1f' % (name, distance) for name, distance, _ in made]
        with open(grid, 'w') as out:
            out.write('\n'.join(lines) + '\n')
    return made


def _pairs(text, cast, option):
    """Parses "number:value,..." into {number: value}; a malformed item raises
    ValueError naming the option and the item."""
    out = {}
    if text:
        for item in text.split(','):
            try:
                k, v = item.split(':')
                out[int(k)] = cast(v)
            except ValueError:
                raise ValueError('%s: "%s" is not "number:value" (items are separated by commas)'
                                 % (option, item)) from None
    return out


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    p.add_argument('output', help='fit-output file to write (with --count: the folder of the '
                                  'fits)')
    p.add_argument('--base-dir', required=True,
                   help='directory of the base list and the SSP spectra')
    p.add_argument('--base-list', default='base_list.txt',
                   help='base list file name, written to line 7 of the fit file '
                        '(default %(default)s)')
    p.add_argument('--count', type=int, default=None,
                   help='write this many fits into the folder OUTPUT in one process, with '
                        'light shares, law and A_V drawn from --seed (--light, --law and --av '
                        'are then not used)')
    p.add_argument('--grid', default=None,
                   help='with --count: also write this grid file naming every fit')
    p.add_argument('--filter-dir', default=None,
                   help='with --grid: the filter directory the grid file names')
    p.add_argument('--print-fil', type=int, default=1,
                   help='with --grid: the PrintFil setting written (default %(default)s)')
    p.add_argument('--light', default=None,
                   help='light shares in percent at the normalisation wavelength, '
                        '"component:percent,...", components numbered from 1 in base-list '
                        'order as in the fit file (e.g. "1:30,8:70")')
    p.add_argument('--law', default='CAL',
                   help='extinction-law code written to the file: CAL, CCJ, CCM, GD1, GD2 or '
                        'GD3 (default %(default)s)')
    p.add_argument('--av', type=float, default=0.0, help='V-band extinction, magnitudes')
    p.add_argument('--lbd-norm', type=float, default=5500.0,
                   help='normalisation wavelength, ångström (default %(default)s)')
    p.add_argument('--window', type=float, nargs=2, default=(3800.0, 7000.0),
                   metavar=('FIRST', 'LAST'),
                   help='fitted window, ångström (default 3800 7000)')
    p.add_argument('--obs-range', type=float, nargs=2, default=None, metavar=('FIRST', 'LAST'),
                   help='wavelength range of the observed spectrum, ångström (default the '
                        'window)')
    p.add_argument('--step', type=float, default=2.0,
                   help='observed sampling, ångström (default %(default)s)')
    p.add_argument('--on-grid', action='store_true',
                   help='sample the observed spectrum at the base grid points instead')
    p.add_argument('--noise', type=float, default=0.0, help='relative Gaussian noise')
    p.add_argument('--seed', type=int, default=1,
                   help='seed of the noise (default %(default)s)')
    p.add_argument('--bad', default='',
                   help='bad points "point:flux,...", observed points numbered from 1')
    p.add_argument('--fnorm', type=float, default=1.0,
                   help='flux scale o_fnorm (with --count: drawn per fit)')
    p.add_argument('--mass-tot1', type=float, default=None,
                   help='first mass total (default from the light shares and the base)')
    p.add_argument('--mass-tot2', type=float, default=None,
                   help='second mass total (default from the light shares and the base)')
    p.add_argument('--mass1', default=None,
                   help='first mass shares "component:percent,...", components from 1')
    p.add_argument('--mass2', default=None,
                   help='second mass shares "component:percent,...", components from 1')
    p.add_argument('--ages', default=None,
                   help='component ages "component:years,...", components from 1')
    p.add_argument('--repeat-lambda', type=int, default=None,
                   help='observed point (numbered from 1) given the wavelength of the one '
                        'before')
    a = p.parse_args(argv)
    try:
        _run(a)
    except (ValueError, OSError) as e:
        p.error(str(e))
    return 0


def _run(a):
    if a.count is not None:
        if a.count < 1:
            raise ValueError('--count: give 1 or more fits')
        make_fits(a.output, a.count, a.base_dir, a.base_list, seed=a.seed, grid=a.grid,
                  filter_dir=a.filter_dir, print_fil=a.print_fil, lbd_norm=a.lbd_norm,
                  window=tuple(a.window),
                  obs_range=tuple(a.obs_range) if a.obs_range else None, step=a.step,
                  on_grid=a.on_grid, noise=a.noise)
        return
    if a.light is None:
        raise ValueError('--light is needed (or --count for many fits)')
    make_fit(a.output, a.base_dir, a.base_list, _pairs(a.light, float, 'light'), law=a.law,
             av=a.av,
             lbd_norm=a.lbd_norm, window=tuple(a.window),
             obs_range=tuple(a.obs_range) if a.obs_range else None, step=a.step,
             on_grid=a.on_grid, noise=a.noise, seed=a.seed, bad=_pairs(a.bad, float, 'bad'),
             fnorm=a.fnorm, mass_tot1=a.mass_tot1, mass_tot2=a.mass_tot2,
             repeat_lambda=a.repeat_lambda,
             mass1=_pairs(a.mass1, float, 'mass1') if a.mass1 else None,
             mass2=_pairs(a.mass2, float, 'mass2') if a.mass2 else None,
             ages=_pairs(a.ages, float, 'ages') if a.ages else None)


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
