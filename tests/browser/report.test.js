// Opens a keydist HTML report in Debian's Chromium, offline, and checks what a reader sees
// against the TSV tables written by the same run.
//
// Environment: KEYDIST_REPORT (the page), KEYDIST_TSV (the --tsv prefix of the same run),
// KEYDIST_KEY (a key-string to look up; else the busiest), KEYDIST_SCREENSHOT (where to write a screenshot).
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');

const reportPath = path.resolve(process.env.KEYDIST_REPORT || '');
const tsvPrefix = process.env.KEYDIST_TSV || '';
const screenshotPath = process.env.KEYDIST_SCREENSHOT || '';
const reportUrl = pathToFileURL(reportPath).href;

// ---- The same run's tables ----------------------------------------------------------------------

function readTsv(file) {
  const lines = fs.readFileSync(file, 'utf8').split('\n').filter((line) => line.length > 0);
  return lines.slice(1).map((line) => line.split('\t'));
}

const totals = readTsv(tsvPrefix + '.totals.tsv').map(([, count]) => Number(count));
const recurrences = new Map();  // key-string -> Map(distance -> count)
for (const [key, distance, count] of readTsv(tsvPrefix + '.recurrences.tsv')) {
  if (!recurrences.has(key)) recurrences.set(key, new Map());
  recurrences.get(key).set(Number(distance), Number(count));
}
// The key-string to look up: KEYDIST_KEY, or else the one with the most recurrences.
const chosenKey = (process.env.KEYDIST_KEY || [...recurrences.entries()]
  .map(([key, counts]) => [key, [...counts.values()].reduce((a, b) => a + b, 0)])
  .sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1))[0][0]).toUpperCase();
const countOf = (key, distance) => (recurrences.get(key) || new Map()).get(distance) || 0;

// The twelve most frequent distances of a key-string: by count, ties by the smaller distance.
function topDistances(key) {
  return [...(recurrences.get(key) || new Map()).entries()]
    .sort((a, b) => b[1] - a[1] || a[0] - b[0])
    .slice(0, 12);
}

// ---- The browser -------------------------------------------------------------------------------

let browser, page, userDataDir;
const strayRequests = [];
const pageErrors = [];

before(async () => {
  assert.ok(fs.existsSync(reportPath), 'no report at ' + reportPath);
  assert.ok(recurrences.has(chosenKey), 'the chosen key-string ' + chosenKey + ' never recurs');
  userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'keydist-chromium-'));
  // A fresh profile every run: nothing cached or remembered from an earlier one.
  browser = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    viewport: { width: 1280, height: 900 },
    acceptDownloads: true,
  });
  page = await browser.newPage();
  page.on('request', (request) => {
    const url = request.url();
    if (url !== reportUrl && !url.startsWith('data:') && !url.startsWith('blob:')) strayRequests.push(url);
  });
  page.on('pageerror', (error) => pageErrors.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') pageErrors.push(message.text()); });
  await page.goto(reportUrl);
  await page.waitForSelector('body[data-ready]', { timeout: 30000 });
  const timing = await page.evaluate(() => window.keydistReport && window.keydistReport.chartsDrawn);
  console.log('# report ' + fs.statSync(reportPath).size + ' bytes; charts drawn ' +
    (timing ? Math.round(timing) + ' ms' : 'never') + ' after opening');
});

after(async () => {
  if (page && screenshotPath) await page.screenshot({ path: screenshotPath, fullPage: true });
  if (browser) await browser.close();
  if (userDataDir) fs.rmSync(userDataDir, { recursive: true, force: true });
});

// Pixels of a chart's plot area that are neither transparent nor white.
function inkedPixels(name) {
  return page.evaluate((chartName) => {
    const u = window.keydistReport.charts[chartName];
    const { left, top, width, height } = u.bbox;
    const pixels = u.ctx.getImageData(left, top, width, height).data;
    let inked = 0;
    for (let i = 0; i < pixels.length; i += 4) {
      if (pixels[i + 3] > 0 && (pixels[i] < 245 || pixels[i + 1] < 245 || pixels[i + 2] < 245)) inked++;
    }
    return inked;
  }, name);
}

test('the page opens offline and draws every chart', async () => {
  assert.equal(await page.evaluate(() => document.body.dataset.ready), 'true', pageErrors.join('\n'));
  assert.deepEqual(pageErrors, []);
  for (const name of ['spectrum', 'heatmap', 'profile']) {
    assert.ok(await inkedPixels(name) > 200, name + ' is blank');
  }
  assert.equal(await page.locator('#summary dd').first().textContent(), process.env.KEYDIST_GENOME_NAME);
});

test('the spectrum shows the distance totals, on a log scale too', async () => {
  const shown = await page.evaluate(() => {
    const u = window.keydistReport.charts.spectrum;
    return { x: Array.from(u.data[0]), y: Array.from(u.data[1]), min: u.scales.x.min, max: u.scales.x.max };
  });
  assert.deepEqual(shown.x, totals.slice(1).map((_, i) => i + 1));
  assert.deepEqual(shown.y, totals.slice(1));
  if (!process.env.KEYDIST_SIGNAL_AT) {
    assert.deepEqual([shown.min, shown.max], [1, 200], 'first shown on distances 1 to 200');
  }

  await page.click('#spectrum-log');
  assert.equal(await page.evaluate(() => window.keydistReport.charts.spectrum.scales.y.distr), 3);
  assert.ok(await inkedPixels('spectrum') > 200, 'the log scale is blank');
  await page.click('#spectrum-all');
  assert.equal(await page.evaluate(() => window.keydistReport.charts.spectrum.scales.x.max), totals.length - 1);
  await page.click('#spectrum-log');
  await page.click('#spectrum-near');
});

test('the finder shows the profile and the top twelve of a typed key-string', async () => {
  await page.fill('#finder-input', chosenKey.toLowerCase());
  await page.press('#finder-input', 'Enter');
  const profile = await page.evaluate(() => {
    const u = window.keydistReport.charts.profile;
    return { x: Array.from(u.data[0]), y: Array.from(u.data[1]), label: u.series[1].label };
  });
  assert.equal(profile.label, chosenKey);
  assert.ok(profile.x.length >= Math.min(200, totals.length - 1), 'profile of ' + profile.x.length + ' distances');
  assert.deepEqual(profile.y, profile.x.map((d) => countOf(chosenKey, d)));

  const rows = await page.$$eval('#finder-top tbody tr', (trs) =>
    trs.map((tr) => Array.from(tr.cells, (cell) => cell.textContent.replace(/,/g, ''))));
  assert.deepEqual(rows, topDistances(chosenKey).map(([d, n], i) => [String(i + 1), String(d), String(n)]));

  let total = 0;
  for (const n of recurrences.get(chosenKey).values()) total += n;
  const message = (await page.textContent('#finder-message')).replace(/,/g, '');
  assert.ok(message.startsWith(chosenKey + ': ' + total + ' recurrences'), message);

  // K letters, the last not a base (the box takes no more than K)
  await page.fill('#finder-input', 'ACGTACGT'.slice(0, chosenKey.length - 1) + 'X');
  await page.press('#finder-input', 'Enter');
  assert.match(await page.textContent('#finder-message'), /letters from A, C, G and T/);
});

// The heatmap's rows and columns as the page holds them.
function heatmapLayout() {
  return page.evaluate(() => {
    const u = window.keydistReport.charts.heatmap;
    return { rows: window.keydistReport.heatRows, bin: window.keydistReport.heatBin,
      x: [u.scales.x.min, u.scales.x.max], y: [u.scales.y.min, u.scales.y.max] };
  });
}

// Reads the heatmap readout: { key, first, last, count }.
async function readout() {
  const text = (await page.textContent('#heatmap-readout')).replace(/,/g, '');
  const m = /^([ACGT]+) at distances? (\d+)(?:–(\d+))?: (\d+) recurrences/.exec(text);
  assert.ok(m, 'readout: ' + text);
  return { key: m[1], first: Number(m[2]), last: Number(m[3] || m[2]), count: Number(m[4]), text };
}

test('hovering a dark heatmap cell names a cell with those recurrences, as drawn', async () => {
  // As the page opens, then with every row and the whole window.
  for (const range of ['opening', 'whole']) {
    if (range === 'whole') await page.dblclick('#heatmap .u-over');
    // The darkest pixels of the plot, a few of them far apart, in CSS pixels of the plot area.
    const spots = await page.evaluate(() => {
      const u = window.keydistReport.charts.heatmap;
      const ratio = u.ctx.canvas.width / u.width;
      const { left, top, width, height } = u.bbox;
      const pixels = u.ctx.getImageData(left, top, width, height).data;
      const dark = [];
      for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) {
          const o = (y * width + x) * 4;
          if (pixels[o + 1] < 120) dark.push([x, y]);
        }
      }
      const step = Math.max(1, Math.floor(dark.length / 8));
      return dark.filter((_, i) => i % step === 0).slice(0, 8)
        .map(([x, y]) => ({ x: (x + 0.5) / ratio, y: (y + 0.5) / ratio }));
    });
    assert.ok(spots.length >= 4, 'too few dark cells: ' + spots.length);
    const plot = page.locator('#heatmap .u-over');
    for (const position of spots) {
      await plot.hover({ position });
      const cell = await readout();
      let count = 0;
      for (let d = cell.first; d <= cell.last; d++) count += countOf(cell.key, d);
      assert.equal(cell.count, count, cell.text);
      assert.ok(cell.count > 0, 'a dark cell reads no recurrence: ' + cell.text);
    }
  }
});

test('grouped distances sum into one cell, named by its range, and every row is labelled', async () => {
  const layout = await heatmapLayout();
  const keyLength = chosenKey.length;
  // Grouped by ten from K = 5 on, where one distance holds a fraction of a recurrence.
  const initial = await page.inputValue('#heatmap-group');
  assert.equal(initial, keyLength >= 5 ? '10' : '1');
  await page.selectOption('#heatmap-group', '5');
  const row = layout.rows.indexOf([...chosenKey].reduce((index, letter) => index * 4 + 'ACGT'.indexOf(letter), 0));
  const distance = topDistances(chosenKey).map(([d]) => d)[0];
  const position = await page.evaluate(async ({ r, d }) => {
    const u = window.keydistReport.charts.heatmap;
    u.setScale('y', { min: Math.max(0, r - 3), max: r + 4 });
    u.setScale('x', { min: Math.max(0.5, d - 40.5), max: d + 40.5 });
    await new Promise((resolve) => requestAnimationFrame(resolve));
    return { x: u.valToPos(d, 'x'), y: u.valToPos(r + 0.5, 'y') };
  }, { r: row, d: distance });
  await page.locator('#heatmap .u-over').hover({ position });
  const cell = await readout();
  const width = 5 * layout.bin;
  assert.equal(cell.first, Math.floor((distance - 1) / width) * width + 1, cell.text);
  assert.equal(cell.last, Math.min(cell.first + width - 1, totals.length - 1), cell.text);
  let count = 0;
  for (let d = cell.first; d <= cell.last; d++) count += countOf(chosenKey, d);
  assert.equal(cell.count, count, cell.text);
  assert.match(await page.textContent('#heatmap-columns'), new RegExp(width + ' distances to a cell'));
  await page.selectOption('#heatmap-group', initial);
  await page.dblclick('#heatmap .u-over');
  // With every row in view (up to the 128 busiest key-strings), each has its label.
  const labels = await page.evaluate(() => {
    const u = window.keydistReport.charts.heatmap;
    return u.axes[1]._splits.length;
  });
  if (layout.rows.length <= 128) assert.equal(labels, layout.rows.length);
});

test('rows ordered by their busiest distance stand in that order and read their own cells', async () => {
  await page.selectOption('#heatmap-order', 'busiest');
  await page.dblclick('#heatmap .u-over');
  const { rows, order, group, bin } = await page.evaluate(() => ({
    rows: window.keydistReport.heatRows, order: window.keydistReport.heatOrder(),
    group: window.keydistReport.heatGroup(), bin: window.keydistReport.heatBin }));
  const width = group * bin;
  const keyOf = (index) => Array.from({ length: chosenKey.length }, (_, i) =>
    'ACGT'[Math.floor(index / Math.pow(4, chosenKey.length - 1 - i)) % 4]).join('');
  // The first distance of each row's busiest group, from the same run's table.
  const busiest = (key) => {
    let best = -1, at = 0;
    for (let first = 1; first < totals.length; first += width) {
      let sum = 0;
      for (let d = first; d < Math.min(totals.length, first + width); d++) sum += countOf(key, d);
      if (sum > best) { best = sum; at = first; }
    }
    return at;
  };
  const shown = order.map((r) => busiest(keyOf(rows[r])));
  for (let i = 1; i < shown.length; i++) assert.ok(shown[i - 1] <= shown[i], 'row ' + i + ' out of order');
  assert.match(await page.textContent('#heatmap-rows'), /ordered by the distance at which each recurs most/);
  // A row in view reads as its own key-string.
  const position = await page.evaluate(async (r) => {
    const u = window.keydistReport.charts.heatmap;
    u.setScale('y', { min: r, max: r + 1 });
    await new Promise((resolve) => requestAnimationFrame(resolve));
    return { x: u.bbox.width / 2 / (u.ctx.canvas.width / u.width), y: u.valToPos(r + 0.5, 'y') };
  }, 3);
  await page.locator('#heatmap .u-over').hover({ position });
  const cell = await readout();
  assert.equal(cell.key, keyOf(rows[order[3]]), cell.text);
  let count = 0;
  for (let d = cell.first; d <= cell.last; d++) count += countOf(cell.key, d);
  assert.equal(cell.count, count, cell.text);
  await page.selectOption('#heatmap-order', 'alphabetical');
  await page.dblclick('#heatmap .u-over');
});

test('hovering a zoomed heatmap cell names it and clicking opens its row in the finder', async () => {
  const keyLength = chosenKey.length;
  // One distance to a cell, whatever the page opened with.
  const initialGroup = await page.inputValue('#heatmap-group');
  await page.selectOption('#heatmap-group', '1');
  const key = [...chosenKey].reduce((index, letter) => index * 4 + 'ACGT'.indexOf(letter), 0);
  const layout = await heatmapLayout();
  const row = layout.rows.indexOf(key);
  assert.ok(row >= 0, chosenKey + ' is not a heatmap row');
  const distance = topDistances(chosenKey).map(([d]) => d)[0];
  // Zoom on a few rows and distances around the chosen cell.
  const position = await page.evaluate(async ({ r, d }) => {
    const u = window.keydistReport.charts.heatmap;
    u.setScale('y', { min: Math.max(0, r - 3), max: r + 4 });
    u.setScale('x', { min: Math.max(0.5, d - 20.5), max: d + 20.5 });
    await new Promise((resolve) => requestAnimationFrame(resolve));  // the new scale is applied
    return { x: u.valToPos(d, 'x'), y: u.valToPos(r + 0.5, 'y') };
  }, { r: row, d: distance });
  const plot = page.locator('#heatmap .u-over');
  await plot.hover({ position });
  const cell = await readout();
  assert.deepEqual([cell.key, cell.first, cell.count], [chosenKey, distance, countOf(chosenKey, distance)], cell.text);
  assert.ok(await inkedPixels('heatmap') > 200, 'the zoomed heatmap is blank');
  const ticks = await page.$$eval('#heatmap .u-axis', (axes) => axes[0].textContent);
  assert.doesNotMatch(ticks, /\.5/, 'distance ticks are whole numbers');

  await page.fill('#finder-input', 'A'.repeat(keyLength));
  await page.press('#finder-input', 'Enter');
  await plot.click({ position });
  assert.equal(await page.inputValue('#finder-input'), chosenKey);
  await page.selectOption('#heatmap-group', initialGroup);
  await page.dblclick('#heatmap .u-over');
});

test('the charts open on the distances that hold the strongest signal', { skip: !process.env.KEYDIST_SIGNAL_AT }, async () => {
  const at = Number(process.env.KEYDIST_SIGNAL_AT);
  await page.reload();
  await page.waitForSelector('body[data-ready]', { timeout: 30000 });
  const ranges = await page.evaluate(() => ['spectrum', 'heatmap'].map((name) => {
    const u = window.keydistReport.charts[name];
    return [u.scales.x.min, u.scales.x.max];
  }));
  for (const [min, max] of ranges) assert.ok(min <= at && at <= max, 'opens on ' + min + '–' + max);
  const ticks = await page.$$eval('#spectrum .u-axis', (axes) => axes[0].textContent);
  assert.doesNotMatch(ticks, /\.5/, 'distance ticks are whole numbers');
});

test('the spectrum legend reads a dash, not 0, when nothing is hovered', async () => {
  await page.mouse.move(0, 0);
  const value = await page.textContent('#spectrum .u-series:nth-child(2) .u-value');
  assert.equal(value.trim(), '–');
});

test('the ranked tables find lines by distance and by key-string', async () => {
  await page.fill('#by-key-search', chosenKey);
  const keyRows = await page.$$eval('#by-key tbody tr', (trs) =>
    trs.map((tr) => Array.from(tr.cells, (cell) => cell.textContent)));
  assert.equal(keyRows.length, 1);
  assert.equal(keyRows[0][0], chosenKey);
  const expected = topDistances(chosenKey).map(([d, n]) => String(d) + n.toLocaleString('en-US'));
  assert.deepEqual(keyRows[0].slice(1, 1 + expected.length), expected);

  const distance = topDistances(chosenKey)[0][0];
  await page.fill('#by-distance-search', String(distance));
  const distanceRows = await page.$$eval('#by-distance tbody tr', (trs) =>
    trs.map((tr) => Array.from(tr.cells, (cell) => cell.textContent)));
  assert.equal(distanceRows.length, 1);
  assert.equal(distanceRows[0][0], String(distance));
  const atDistance = [...recurrences.entries()]
    .map(([key, counts]) => [key, counts.get(distance) || 0])
    .filter(([, n]) => n > 0)
    .sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1))
    .slice(0, 12)
    .map(([key, n]) => key + n.toLocaleString('en-US'));
  assert.deepEqual(distanceRows[0].slice(1, 1 + atDistance.length), atDistance);

  await page.fill('#by-distance-search', chosenKey);
  const withKey = await page.$$eval('#by-distance tbody tr th', (ths) => ths.map((th) => Number(th.textContent)));
  assert.ok(withKey.includes(distance), 'searching a key-string finds its distances');
});

// ---- Periods (a run with --periods) ---------------------------------------------------------------

const periodsFile = tsvPrefix + '.periods.tsv';
const withPeriods = fs.existsSync(periodsFile);

test('the periods of the run are listed, marked on the spectrum and charted as power', { skip: !withPeriods }, async () => {
  const periods = readTsv(periodsFile);
  const genomeRows = periods.filter(([scope]) => scope === 'all');
  const shown = await page.$$eval('#periods-table tbody tr', (trs) =>
    trs.map((tr) => Array.from(tr.cells, (cell) => cell.textContent.replace(/,/g, ''))));
  assert.deepEqual(shown, genomeRows.map(([, period, kind, family, strength, , recurrences]) =>
    [period, kind.replace('_', '-'), family, strength, recurrences]));
  if (genomeRows.length > 0) {
    // the strongest period is drawn on the spectrum once it is in view
    const period = Number(genomeRows[0][1]);
    await page.evaluate((p) => window.keydistReport.charts.spectrum.setScale('x', { min: Math.max(1, p - 20), max: p + 20 }), period);
    assert.ok(await inkedPixels('spectrum') > 200, 'the spectrum is blank');
  }

  const power = readTsv(tsvPrefix + '.power.tsv').filter(([scope]) => scope === 'all');
  const charted = await page.evaluate(() => {
    const u = window.keydistReport.charts.power;
    return { x: Array.from(u.data[0]), y: Array.from(u.data[1]) };
  });
  assert.equal(charted.y.length, power.length);
  power.forEach(([, period, value], i) => {
    assert.ok(Math.abs(charted.x[i] - Number(period)) < 0.001, 'period ' + charted.x[i] + ' against ' + period);
    assert.ok(Math.abs(charted.y[i] - Number(value)) < 0.001, 'power ' + charted.y[i] + ' against ' + value);
  });

  // the finder names a key-string's own periods
  const keyRows = periods.filter(([scope]) => scope !== 'all');
  if (keyRows.length > 0) {
    const key = keyRows[0][0];
    await page.fill('#finder-input', key);
    await page.press('#finder-input', 'Enter');
    const line = await page.textContent('#finder-periods');
    for (const [, period] of keyRows.filter(([scope]) => scope === key)) {
      assert.match(line, new RegExp('\\b' + period + ' \\('), line);
    }
  }
});

test('each chart saves as a PNG image without leaving the page', async () => {
  for (const name of ['spectrum', 'heatmap', 'profile'].concat(withPeriods ? ['power'] : [])) {
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.click('button.save[data-chart="' + name + '"]'),
    ]);
    assert.match(download.suggestedFilename(), new RegExp('^keydist-' + name + '-.*\\.png$'));
    const file = await download.path();
    const bytes = fs.readFileSync(file);
    assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    assert.ok(bytes.length > 2000, name + ' image is empty');
  }
});

test('nothing was requested from outside the file', () => {
  assert.deepEqual(strayRequests, []);
  assert.deepEqual(pageErrors, []);
});
