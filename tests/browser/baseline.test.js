// Opens a keydist HTML report written with a baseline (--expected or --shuffles) in Debian's
// Chromium, offline, and checks what it shows of the baseline against the TSV tables of the
// same run.
//
// Environment: KEYDIST_REPORT (the page), KEYDIST_TSV (the --tsv prefix of the same run),
// KEYDIST_SCREENSHOT (where to write a screenshot).
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');

const reportPath = path.resolve(process.env.KEYDIST_REPORT || '');
const tsvPrefix = process.env.KEYDIST_TSV || '';

function readTsv(file) {
  const lines = fs.readFileSync(file, 'utf8').split('\n').filter((line) => line.length > 0);
  return lines.slice(1).map((line) => line.split('\t'));
}
const num = (text) => (text === 'NA' ? null : Number(text));
const totals = readTsv(tsvPrefix + '.totals.tsv').map((row) => row.map(num));  // d, count, expected, ratio, z
const cells = readTsv(tsvPrefix + '.recurrences.tsv')
  .map(([key, distance, count, expected, ratio, p, q]) => ({ key, distance: Number(distance), count: Number(count),
    expected: num(expected), p: num(p), q: num(q) }));
const close = (a, b, relative) => Math.abs(a - b) <= relative * Math.max(Math.abs(a), Math.abs(b)) + 1e-12;

let browser, page;
const pageErrors = [];
before(async () => {
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run'] });
  page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  page.on('pageerror', (error) => pageErrors.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') pageErrors.push(message.text()); });
  await page.goto(pathToFileURL(reportPath).href);
  await page.waitForSelector('body[data-ready]', { timeout: 30000 });
});
after(async () => {
  if (page && process.env.KEYDIST_SCREENSHOT) await page.screenshot({ path: process.env.KEYDIST_SCREENSHOT, fullPage: true });
  if (browser) await browser.close();
});

test('the spectrum draws the expected totals and switches to observed / expected', async () => {
  assert.equal(await page.evaluate(() => document.body.dataset.ready), 'true', pageErrors.join('\n'));
  const shown = await page.evaluate(() => {
    const u = window.keydistReport.charts.spectrum;
    return { labels: u.series.map((s) => s.label), expected: Array.from(u.data[2]) };
  });
  assert.equal(shown.labels[2], 'Expected');
  totals.slice(1).forEach((row, i) => assert.ok(close(shown.expected[i], row[2], 1e-5), 'distance ' + row[0]));
  await page.click('#spectrum-ratio');
  const ratio = await page.evaluate(() => Array.from(window.keydistReport.charts.spectrum.data[1]));
  totals.slice(1).forEach((row, i) => {
    if (row[3] === null) assert.equal(ratio[i], null);
    else assert.ok(close(ratio[i], row[3], 1e-5), 'ratio at distance ' + row[0]);
  });
  await page.click('#spectrum-ratio');
});

test('with shuffles, the band of the copies holds their mean', async () => {
  const shown = await page.evaluate(() => {
    const u = window.keydistReport.charts.spectrum;
    return { labels: u.series.map((s) => s.label), data: u.data.map((values) => Array.from(values)) };
  });
  if (!shown.labels.includes('Shuffles 2.5 %')) return;  // a model baseline has no band
  const [low, high] = [shown.labels.indexOf('Shuffles 2.5 %'), shown.labels.indexOf('Shuffles 97.5 %')];
  assert.ok(high > low);
  // With fewer than 40 copies the band runs from the least to the greatest copy.
  shown.data[2].forEach((mean, i) => {
    if (mean === null) return;
    assert.ok(shown.data[low][i] <= mean + 1e-9 && mean <= shown.data[high][i] + 1e-9, 'distance ' + (i + 1));
  });
});

test('the most significant cells are those of the lowest p-values in the table', async () => {
  const rows = await page.locator('#significant tbody tr').evaluateAll((trs) =>
    trs.map((tr) => Array.from(tr.cells).map((cell) => cell.textContent)));
  assert.ok(rows.length > 0);
  const lowest = Math.min(...cells.map((cell) => cell.p));
  const [, key, distance, count] = rows[0];
  const cell = cells.find((c) => c.key === key && c.distance === Number(distance));
  assert.ok(cell, key + ' at ' + distance + ' is not in the table');
  assert.equal(Number(count.replace(/,/g, '')), cell.count);
  assert.ok(close(cell.p, lowest, 1e-5), 'first listed p ' + cell.p + ', lowest ' + lowest);
});

test('the finder draws the expected profile of a key-string', async () => {
  const cell = cells.reduce((a, b) => (b.count > a.count ? b : a));
  await page.fill('#finder-input', cell.key);
  await page.click('#finder-form button[type=submit]');
  const shown = await page.evaluate(() => {
    const u = window.keydistReport.charts.profile;
    return { labels: u.series.map((s) => s.label), x: Array.from(u.data[0]), expected: Array.from(u.data[2]) };
  });
  assert.equal(shown.labels[2], 'Expected');
  const at = shown.x.indexOf(cell.distance);
  assert.ok(at >= 0, 'distance ' + cell.distance + ' is not a point of the profile');
  // Hundredths on the page, six digits in the table.
  assert.ok(Math.abs(shown.expected[at] - cell.expected) <= 0.0051, shown.expected[at] + ' against ' + cell.expected);
});

test('the heatmap is coloured by observed / expected', async () => {
  assert.match(await page.locator('#heatmap-colour').textContent(), /log2\(observed \/ expected\)/);
  assert.deepEqual(pageErrors, []);
});
