// Opens the genome map of a keydist HTML report (made with --windows) in Debian's Chromium and
// checks that the satellite arrays planted in the genome are drawn where they are, as the
// arrays table of the same run calls them.
//
// Environment: KEYDIST_REPORT (the page), KEYDIST_TSV (the --tsv prefix of the same run),
// KEYDIST_PLANTED (JSON: [{record, start, end, period}] of the planted arrays),
// KEYDIST_SCREENSHOT (where to write a screenshot of the map), KEYDIST_AGAINST ("random", the
// default, or "expected" for a run with a baseline: what the cells are compared with).
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');

const reportPath = path.resolve(process.env.KEYDIST_REPORT || '');
const planted = JSON.parse(process.env.KEYDIST_PLANTED || '[]');
const called = fs.readFileSync(process.env.KEYDIST_TSV + '.arrays.bed', 'utf8').split('\n')
  .filter((line) => line.length > 0 && !line.startsWith('#'))
  .map((line) => line.split('\t'))
  .map(([record, start, end, period, score, strand, length, copies, identity, consensus]) => ({
    record, start: Number(start), end: Number(end), period: Number(period), copies, identity, consensus }));
const windowLength = Number(process.env.KEYDIST_WINDOW || 10000);
const against = process.env.KEYDIST_AGAINST || 'random';

let browser, page, userDataDir;
const pageErrors = [];

before(async () => {
  userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'keydist-chromium-'));
  browser = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    viewport: { width: 1280, height: 900 },
  });
  page = await browser.newPage();
  page.on('pageerror', (error) => pageErrors.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') pageErrors.push(message.text()); });
  await page.goto(pathToFileURL(reportPath).href);
  await page.waitForSelector('body[data-ready]', { timeout: 30000 });
  const drawn = await page.evaluate(() => window.keydistReport.map && window.keydistReport.map.drawn);
  console.log('# report ' + fs.statSync(reportPath).size + ' bytes; map drawn ' + Math.round(drawn) + ' ms after opening');
});

after(async () => {
  if (page && process.env.KEYDIST_SCREENSHOT) {
    await (await page.$('#map-section')).screenshot({ path: process.env.KEYDIST_SCREENSHOT });
  }
  if (browser) await browser.close();
  if (userDataDir) fs.rmSync(userDataDir, { recursive: true, force: true });
});

// The map as drawn for `record`, after choosing it in the record selector.
async function showRecord(record) {
  const value = await page.evaluate((name) => {
    const option = [...document.querySelectorAll('#map-record option')].find((o) => o.textContent.startsWith(name + ' ('));
    return option ? option.value : null;
  }, record);
  assert.ok(value !== null, 'record ' + record + ' is not in the selector');
  await page.selectOption('#map-record', value);
  return page.evaluate(() => window.keydistReport.map);
}

// Where the map's canvas is in the viewport, scrolled into view for the mouse.
async function canvasBox() {
  await page.$eval('#map-canvas', (canvas) => canvas.scrollIntoView({ block: 'center' }));
  return (await page.$('#map-canvas')).boundingBox();
}

// The colour of the canvas at CSS pixel (x, y) of the map.
function pixelAt(x, y) {
  return page.evaluate(([px, py]) => {
    const canvas = document.getElementById('map-canvas');
    const ratio = canvas.width / canvas.clientWidth;
    return Array.from(canvas.getContext('2d').getImageData(Math.round(px * ratio), Math.round(py * ratio), 1, 1).data);
  }, [x, y]);
}

test('the page opens with the genome map shown and no error', async () => {
  assert.deepEqual(pageErrors, []);
  assert.equal(await page.evaluate(() => document.body.dataset.ready), 'true');
  assert.equal(await page.evaluate(() => document.getElementById('map-section').hidden), false);
  assert.ok(planted.length > 0 && called.length > 0);
});

test('the map opens on the longest record and says what it shows and how finely', async () => {
  const records = await page.$$eval('#map-record option', (options) => options.map((o) => o.textContent));
  const lengths = records.map((text) => Number(text.match(/\(([\d,]+) bases\)$/)[1].replace(/,/g, '')));
  const longest = records[lengths.indexOf(Math.max(...lengths))].replace(/ \(.*$/, '');
  const map = await page.evaluate(() => window.keydistReport.map);
  assert.equal(map.record, longest);
  const shown = await page.textContent('#map-shown');
  const periods = [...new Set(called.filter((a) => a.record === longest).map((a) => a.period))].sort((a, b) => a - b);
  assert.match(shown, new RegExp('^' + longest + ' holds \\d+ arrays? \\(\\d+ in view\\), of periods? ' + periods.join(', ') + ' bases'));
  assert.match(shown, /Precision: a column holds [\d,]+ bases of windows along the record/);
  assert.match(shown, /distances are \d+ rows, one distance each up to \d+/);
});

test('the cells are white where the genome is as ' + against + ' and coloured at the arrays', async () => {
  const array = planted.find((a) => a.period >= 30) || planted[0];
  const map = await showRecord(array.record);
  const length = map.to - map.from;
  const xOf = (position) => map.plot.left + ((position - map.from) / length) * map.plot.width;
  const band = map.arrays.find((a) => a.start < array.end && a.end > array.start);
  // Beside the line drawn at the period's distance, in the period's row.
  const middle = xOf((array.start + array.end) / 2);
  const [above, below] = [await pixelAt(middle, band.y - 2), await pixelAt(middle, band.y + 2)];
  const inside = above[0] - above[2] > below[0] - below[2] ? above : below;
  // Background: a column away from every array, at a distance far from every period.
  let x = map.plot.left + 2;
  while (map.arrays.some((a) => a.x0 - 4 <= x && x <= a.x1 + 4)) x += 3;
  const row = map.plot.top + map.plot.height * 0.25;
  const background = await pixelAt(x, row);
  if (against === 'expected') {
    // Centred on the expectation: red above it, near white at it.
    assert.ok(inside[0] > inside[2] + 60, 'the period row is not red inside the array: ' + inside);
    assert.ok(background[0] + background[1] + background[2] > 600, 'the background is not pale: ' + background);
    assert.equal(await page.textContent('#map-legend span:first-child'), '≤ ¼ of expected');
  } else {
    assert.ok(background[0] + background[1] + background[2] > 600, 'the background is not pale: ' + background);
  }
});

test('every planted array is drawn as a band where it lies, labelled with its period', async () => {
  for (const array of planted) {
    const map = await showRecord(array.record);
    const length = map.to - map.from;
    const xOf = (position) => map.plot.left + ((position - map.from) / length) * map.plot.width;
    const band = map.arrays.find((a) => a.start < array.end && a.end > array.start);
    assert.ok(band, 'no band over the array at ' + array.record + ':' + array.start);
    assert.ok(Math.abs(band.period - array.period) <= 1, 'band of period ' + band.period + ' over an array of ' + array.period);
    // The band's ends lie within one window of the planted array's ends, in pixels.
    const slack = (windowLength / length) * map.plot.width + 1;
    assert.ok(Math.abs(band.x0 - xOf(array.start)) <= slack, 'band starts at ' + band.x0 + ', array at ' + xOf(array.start));
    assert.ok(Math.abs(band.x1 - xOf(array.end)) <= slack, 'band ends at ' + band.x1 + ', array at ' + xOf(array.end));
    // Painted in the band's colour over the array's middle, and not over the background beside it.
    const middle = xOf((array.start + array.end) / 2);
    const bandY = map.plot.band / 2;
    assert.deepEqual((await pixelAt(middle, bandY)).slice(0, 3), [31, 95, 168]);
    const before = xOf(array.start) - slack - 3;
    if (before > map.plot.left && !map.arrays.some((a) => xOf(a.start) <= before && before <= xOf(a.end))) {
      assert.notDeepEqual((await pixelAt(before, bandY)).slice(0, 3), [31, 95, 168]);
    }
    // The period row inside the array is darker than the same row in the background.
    const inside = await pixelAt(middle, band.y);
    assert.ok(inside[0] + inside[1] + inside[2] < 600, 'the period row is not dark inside the array: ' + inside);
    // Hovering the array names it.
    const box = await canvasBox();
    await page.mouse.move(box.x + middle, box.y + band.y);
    const readout = await page.textContent('#map-readout');
    assert.match(readout, new RegExp('array of period ' + band.period));
    assert.match(readout, new RegExp('^' + array.record + ' '));
  }
});

test('the drawn bands are the arrays of the arrays table', async () => {
  const records = [...new Set(called.map((a) => a.record))];
  for (const record of records) {
    const map = await showRecord(record);
    const expected = called.filter((a) => a.record === record).map((a) => [a.start, a.end, a.period]);
    assert.deepEqual(map.arrays.map((a) => [a.start, a.end, a.period]), expected);
  }
});

test('the arrays in view are listed as the arrays table has them, with their consensus', async () => {
  const records = [...new Set(called.map((a) => a.record))];
  for (const record of records) {
    await showRecord(record);
    const rows = await page.$$eval('#map-arrays tbody tr', (trs) =>
      trs.map((tr) => Array.from(tr.cells).map((cell) => cell.textContent)));
    const expected = called.filter((a) => a.record === record).slice(0, 100).map((a) => [
      String(a.start), String(a.end), String(a.period), a.copies, a.identity,
      a.consensus.length > 60 ? a.consensus.slice(0, 60) + '…' : a.consensus]);
    assert.deepEqual(rows.map((row) => row.map((cell, i) => (i < 3 ? cell.replace(/,/g, '') : cell))), expected);
    assert.equal(await page.$eval('#map-arrays', (table) => table.hidden), expected.length === 0);
  }
});

test('dragging across the map zooms in along the record; double-click shows it whole', async () => {
  const array = planted[0];
  let map = await showRecord(array.record);
  const length = map.to - map.from;
  const box = await canvasBox();
  const xOf = (position) => map.plot.left + (position / length) * map.plot.width;
  await page.mouse.move(box.x + xOf(array.start), box.y + map.plot.top + 20);
  await page.mouse.down();
  await page.mouse.move(box.x + xOf(array.end), box.y + map.plot.top + 20, { steps: 4 });
  await page.mouse.up();
  map = await page.evaluate(() => window.keydistReport.map);
  assert.ok(map.to - map.from < length / 2, 'not zoomed: ' + map.from + '–' + map.to);
  assert.ok(Math.abs(map.from - array.start) <= windowLength * 2 && Math.abs(map.to - array.end) <= windowLength * 2);
  await page.mouse.dblclick(box.x + xOf(array.start), box.y + map.plot.top + 20);
  map = await page.evaluate(() => window.keydistReport.map);
  assert.equal(map.from, 0);
});

test('the cells are compared with ' + (against === 'random' ? 'a random sequence' : 'the expected counts'), async () => {
  const legend = await page.textContent('#map-legend-high');
  assert.match(legend, new RegExp(' ' + against + '$'));
  const hint = await page.textContent('#map-against');
  assert.match(hint, against === 'random' ? /random sequence/ : /Markov chain .* expects$/);
  await page.mouse.move(...(await page.evaluate(() => {
    const box = document.querySelector('#map-canvas').getBoundingClientRect();
    const plot = window.keydistReport.map.plot;
    return [box.left + plot.left + plot.width / 2, box.top + plot.top + plot.height / 2];
  })));
  assert.match(await page.textContent('#map-readout'), new RegExp('× ' + against + '\\)'));
});
