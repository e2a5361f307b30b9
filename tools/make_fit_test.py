#!/usr/bin/python3
"""Tests of the fit generator on a small base written here: component numbers
from 1 as in the fit file, refusal of input it cannot honour, and path
joining. Standard library only; run directly or through CTest."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_fit  # noqa: E402


class MakeFitTest(unittest.TestCase):

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        base = os.path.join(self.dir, 'base')
        os.mkdir(base)
        # Three SSPs on one grid, each flat at its own level.
        with open(os.path.join(base, 'base_list.txt'), 'w') as f:
            f.write('3\n')
            for j, age in enumerate((1e7, 1e9, 1e10)):
                name = 'ssp%d.dat' % (j + 1)
                f.write('%s %g 0.02 c%d 0.8 0 0\n' % (name, age, j + 1))
                with open(os.path.join(base, name), 'w') as s:
                    s.write('# a flat spectrum\n')
                    for lam in range(3000, 9001, 100):
                        s.write('%d %g\n' % (lam, j + 1.0))
        self.base = base
        self.out = os.path.join(self.dir, 'fit.txt')

    def tearDown(self):
        self.tmp.cleanup()

    def component_rows(self):
        with open(self.out) as f:
            lines = f.read().split('\n')
        return [line.split() for line in lines[63:66]]

    def test_components_are_numbered_from_one_as_in_the_fit_file(self):
        for base_dir in (self.base, self.base + '/'):  # with or without the separator
            make_fit.make_fit(self.out, base_dir, 'base_list.txt', {1: 25.0, 3: 75.0})
            rows = self.component_rows()
            self.assertEqual([r[0] for r in rows], ['1', '2', '3'])
            self.assertEqual([float(r[1]) for r in rows], [25.0, 0.0, 75.0])
            self.assertEqual(rows[2][9], 'ssp3.dat')

    def test_input_it_cannot_honour_is_refused_and_nothing_written(self):
        cases = [
            dict(light={0: 100.0}),
            dict(light={4: 100.0}),
            dict(light={1: -5.0, 2: 105.0}),
            dict(light={}),
            dict(light={1: 100.0}, mass2={4: 100.0}),
            dict(light={1: 100.0}, ages={0: 1e9}),
            dict(light={1: 100.0}, bad={0: 0.0}),
            dict(light={1: 100.0}, repeat_lambda=1),
        ]
        for kw in cases:
            with self.subTest(kw=kw):
                with self.assertRaises(ValueError):
                    make_fit.make_fit(self.out, self.base, 'base_list.txt', **kw)
                self.assertFalse(os.path.exists(self.out))

    def test_command_line_names_the_fault(self):
        cases = [
            (['--light', '4:100'], 'component 4 is outside 1..3'),
            (['--light', '1=100'], '"1=100" is not "number:value"'),
            (['--light', '1:100', '--base-list', 'missing.txt'], 'missing.txt'),
        ]
        for extra, message in cases:
            with self.subTest(extra=extra):
                err = io.StringIO()
                with contextlib.redirect_stderr(err), self.assertRaises(SystemExit) as done:
                    make_fit.main([self.out, '--base-dir', self.base] + extra)
                self.assertEqual(done.exception.code, 2)
                self.assertIn(message, err.getvalue())
                self.assertFalse(os.path.exists(self.out))
        self.assertEqual(make_fit.main([self.out, '--base-dir', self.base, '--light', '2:100']), 0)
        self.assertEqual(float(self.component_rows()[1][1]), 100.0)

    def test_count_writes_many_fits_and_a_grid_that_names_them(self):
        folder = os.path.join(self.dir, 'many')
        grid = os.path.join(self.dir, 'grid.txt')
        argv = [folder, '--count', '12', '--base-dir', self.base, '--grid', grid,
                '--filter-dir', 'filters', '--window', '3500', '8500', '--seed', '7']
        self.assertEqual(make_fit.main(argv), 0)
        names = sorted(os.listdir(folder))
        self.assertEqual(names, ['fit_%04d.txt' % k for k in range(1, 13)])
        with open(grid) as f:
            lines = f.read().splitlines()
        self.assertEqual(lines[:4], ['12', folder + '/', self.base + '/', 'filters/'])
        self.assertEqual([l.split()[0] for l in lines[9:]], names)
        self.assertTrue(all(5.0 <= float(l.split()[1]) <= 200.0 for l in lines[9:]))
        first = {}
        for k, name in enumerate(names):
            with open(os.path.join(folder, name)) as f:
                text = f.read()
            first[name] = text
            rows = text.split('\n')
            self.assertEqual(rows[13].split()[0], make_fit.LAWS[k % 6], name)
            self.assertAlmostEqual(sum(float(r.split()[1]) for r in rows[63:66]), 100.0,
                                   places=2)
            self.assertTrue(0.0 <= float(rows[59].split()[0]) <= 1.5, name)
        # The same seed writes the same bytes; another seed other fits.
        self.assertEqual(make_fit.main(argv), 0)
        for name in names:
            with open(os.path.join(folder, name)) as f:
                self.assertEqual(f.read(), first[name], name)
        make_fit.main(argv[:-1] + ['8'])
        with open(os.path.join(folder, names[0])) as f:
            self.assertNotEqual(f.read(), first[names[0]])

    def test_count_refuses_what_it_cannot_make(self):
        for extra, message in ((['--count', '0'], 'give 1 or more'),
                               (['--count', '2', '--grid', 'g.txt'], 'needs --filter-dir'),
                               ([], '--light is needed')):
            with self.subTest(extra=extra):
                err = io.StringIO()
                with contextlib.redirect_stderr(err), self.assertRaises(SystemExit):
                    make_fit.main([os.path.join(self.dir, 'out'), '--base-dir', self.base]
                                  + extra)
                self.assertIn(message, err.getvalue())


if __name__ == '__main__':
    unittest.main()
