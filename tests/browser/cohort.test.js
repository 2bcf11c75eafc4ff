// Opens the MultiQC report of a cohort (keydist-batch --multiqc on several genomes, then
// multiqc --flat) in Debian's Chromium with the network cut off, and checks that the keydist
// section reads offline: the spectrum drawn as an image with a line per genome, the periods
// table with multiples marked, the General Statistics with the keydist columns.
//
// Environment: KEYDIST_COHORT_REPORT (the MultiQC report), KEYDIST_COHORT_SAMPLES (the genomes'
// names, comma-separated), KEYDIST_COHORT_DATA (its multiqc_data folder),
// KEYDIST_SCREENSHOT (where to write a screenshot of the keydist section).
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');

const reportPath = path.resolve(process.env.KEYDIST_COHORT_REPORT || '');
const dataFolder = path.resolve(process.env.KEYDIST_COHORT_DATA || '');
const samples = (process.env.KEYDIST_COHORT_SAMPLES || '').split(',').filter((s) => s).sort();
const screenshotPath = process.env.KEYDIST_SCREENSHOT || '';
const reportUrl = pathToFileURL(reportPath).href;

// The periods MultiQC read from the genomes' files: sample -> [period cells].
function periodRows() {
  const lines = fs.readFileSync(path.join(dataFolder, 'multiqc_keydist_periods_table.txt'), 'utf8')
    .split('\n').filter((line) => line.length > 0).map((line) => line.split('\t'));
  const header = lines[0];
  const rows = new Map();
  for (const fields of lines.slice(1)) {
    rows.set(fields[0], header.map((name, i) => [name, fields[i]])
      .filter(([name, value]) => name.startsWith('period_') && value !== ''));
  }
  return rows;
}

let browser, page, userDataDir;
const blockedRequests = [];
const pageErrors = [];

before(async () => {
  assert.ok(fs.existsSync(reportPath), 'no report at ' + reportPath);
  assert.ok(samples.length >= 2, 'KEYDIST_COHORT_SAMPLES names the genomes');
  userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'keydist-chromium-'));
  browser = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    viewport: { width: 1280, height: 900 },
  });
  page = await browser.newPage();
  // Offline: everything but the report itself and what it holds is refused.
  await page.route('**/*', (route) => {
    const url = route.request().url();
    if (url === reportUrl || url.startsWith('data:') || url.startsWith('blob:')) return route.continue();
    blockedRequests.push(url);
    return route.abort();
  });
  page.on('pageerror', (error) => pageErrors.push(error.message));
  await page.goto(reportUrl, { waitUntil: 'load' });
});

after(async () => {
  if (page && screenshotPath) {
    const section = page.locator('#keydist_spectrum').locator('xpath=..');
    await section.scrollIntoViewIfNeeded();
    await page.screenshot({ path: screenshotPath, fullPage: true });
    await page.locator('.mqc-section-keydist').first().screenshot({
      path: screenshotPath.replace(/\.png$/, '-periods.png') });
    await section.screenshot({ path: screenshotPath.replace(/\.png$/, '-spectrum.png') });
  }
  if (browser) await browser.close();
  if (userDataDir) fs.rmSync(userDataDir, { recursive: true, force: true });
});

test('the keydist section is there once, with the spectrum and the periods', async () => {
  assert.equal(await page.locator('h2#keydist').count(), 1);
  assert.equal(await page.locator('h3#keydist_spectrum').count(), 1);
  assert.equal(await page.locator('h3#keydist_periods').count(), 1);
});

test('the spectrum is an image drawn before opening, with a line of its own per genome', async () => {
  const image = page.locator('#keydist_spectrum_plot img');
  assert.equal(await image.count(), 1, 'one flat image, no chart that waits for a script');
  await image.scrollIntoViewIfNeeded();
  assert.ok(await image.isVisible());
  // The lines, in the first colours of MultiQC's palette, one per genome in the order of
  // their names: many pixels of each (the legend's short strokes alone hold a few dozen).
  const palette = [[0x7c, 0xb5, 0xec], [0x43, 0x43, 0x48], [0x90, 0xed, 0x7d], [0xf7, 0xa3, 0x5c]];
  const pixels = await image.evaluate(async (img, colours) => {
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(img, 0, 0);
    const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
    const counts = colours.map(() => 0);
    for (let i = 0; i < data.length; i += 4) {
      colours.forEach(([r, g, b], c) => {
        if (Math.hypot(data[i] - r, data[i + 1] - g, data[i + 2] - b) < 20) counts[c] += 1;
      });
    }
    return { width: img.naturalWidth, counts };
  }, palette.slice(0, samples.length));
  assert.ok(pixels.width >= 600, 'image width ' + pixels.width);
  pixels.counts.forEach((count, i) => {
    assert.ok(count >= 500, samples[i] + "'s line: " + count + ' pixels of its colour');
  });
});

test('nothing in the keydist section waits for the network', async () => {
  const text = await page.locator('h2#keydist ~ .mqc-section-keydist').allInnerTexts();
  assert.ok(!/loading/i.test(text.join('\n')), 'a placeholder still says loading');
  assert.deepEqual(pageErrors.filter((message) => /keydist/i.test(message)), []);
});

test('the periods table lists every genome with periods, multiples marked', async () => {
  const expected = periodRows();
  const table = page.locator('#keydist_periods_table');
  for (const [sample, cells] of expected) {
    if (cells.length === 0) continue;
    const row = table.locator('tbody tr', { has: page.locator(`th[data-original-sn="${sample}"]`) });
    assert.equal(await row.count(), 1, sample);
    for (const [column, value] of cells) {
      const shown = (await row.locator('td.' + column + ' .val').innerText()).replace(/,/g, '');
      assert.equal(shown, value, sample + ' ' + column);
      // The first period listed is a fundamental; a multiple names what it is a multiple of.
      if (column === 'period_1') assert.match(shown, /^\d+$/);
      else assert.match(shown, /^\d+( \((harmonic|higher-order) of \d+\))?$/);
    }
  }
  const marked = [...expected.values()].flat()
    .filter(([, value]) => /(harmonic|higher-order) of/.test(value));
  assert.ok(marked.length > 0, 'a genome of the cohort has a multiple marked');
});

test('the general statistics hold every genome with the keydist columns', async () => {
  const table = page.locator('#general_stats_table');
  for (const sample of samples) {
    assert.equal(await table.locator(`th[data-original-sn="${sample}"]`).count(), 1, sample);
  }
  const headers = await table.locator('thead th').allInnerTexts();
  for (const title of ['Bases', 'Top period']) {
    assert.ok(headers.some((header) => header.includes(title)), title + ' in ' + headers);
  }
});
