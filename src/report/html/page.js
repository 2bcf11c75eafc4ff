// The keydist report page: unpacks the run's data and draws the charts with uPlot.
//
// Data (JSON in #keydist-data). Every array is base64 of unsigned LEB128 varints, where a 0 is
// followed by the length of the run of zeros it stands for:
//   totals       distances 0 .. max_distance: recurrences of all key-strings together
//   profile      key-strings 0 .. 4^K-1, each with distances 1 .. profile_distances
//   row_totals   key-strings: recurrences over the whole window
//   heat_rows    the key-strings the heatmap shows (heat_row_count of them, alphabetical): all of
//                them when heat_all_rows is 1, else the busiest (most recurrences in the window)
//   heat         heat_rows x heat_columns: column c sums distances c*heat_bin+1 ..
//                min((c+1)*heat_bin, max_distance)
//   by_key       key-strings: by_key_width (distance, count) pairs, most frequent first
//   by_distance  distances 0 .. max_distance: by_distance_width (key-string, count) pairs
// With --periods, also (plain JSON):
//   periods      { with_baseline (1 when periods were found against expected counts), spectra,
//                min_recurrences (a key-string's spectrum is examined from this many on),
//                scopes: [[key-string index or -1 for all key-strings together,
//                          [[period, kind (0 fundamental, 1 harmonic, 2 higher_order), family,
//                            strength, score, recurrences], ...] strongest first], ...],
//                power: the power spectrum of all key-strings at the periods D / k for
//                k = floor(D / 2) down to 2 }
// With a baseline (`baseline` is markov0, markov1, markov2 or shuffles), also:
//   baseline_rate     (markov) observed or chain: the rate each key-string recurs at
//   expected_totals   distances 0 .. max_distance: expected recurrences (plain JSON numbers)
//   band_low/high     (shuffles) per distance, the 2.5 % and 97.5 % points of the copies' totals
//   expected_profile  like profile, expected counts in hundredths
//   expected_heat     like heat, expected counts in hundredths
//   significant       [key-string, distance, count, expected, p-value, q-value], lowest p first
'use strict';

(async function () {
  const data = JSON.parse(document.getElementById('keydist-data').textContent);
  const K = data.key_length;
  const Q = Math.pow(4, K);
  const W = data.max_distance + 1;
  const H = data.profile_distances;
  const D = data.max_distance;
  const numberFormat = new Intl.NumberFormat('en-US');
  const fmt = (v) => numberFormat.format(v);
  const $ = (id) => document.getElementById(id);

  function keyString(index) {
    let s = '';
    for (let p = K - 1; p >= 0; p--) s += 'ACGT'[Math.floor(index / Math.pow(4, p)) % 4];
    return s;
  }

  // -1 unless `text` is a key-string of K letters A, C, G, T (either case).
  function keyIndex(text) {
    const upper = text.trim().toUpperCase();
    if (upper.length !== K) return -1;
    let index = 0;
    for (const c of upper) {
      const code = 'ACGT'.indexOf(c);
      if (code < 0) return -1;
      index = index * 4 + code;
    }
    return index;
  }

  function bytesOf(base64) {
    if (Uint8Array.fromBase64) return Uint8Array.fromBase64(base64);
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return bytes;
  }

  function unpack(base64, length) {
    const bytes = bytesOf(base64);
    // Counts fit a double exactly (below 2^53); multiplication keeps them clear of 32-bit shifts.
    const values = new Float64Array(length);
    let n = 0, value = 0, scale = 1, zeroRun = false;
    for (let i = 0; i < bytes.length; i++) {
      const b = bytes[i];
      value += (b & 0x7f) * scale;
      if (b >= 0x80) { scale *= 128; continue; }
      if (zeroRun) { n += value; zeroRun = false; } else if (value === 0) { zeroRun = true; } else { values[n++] = value; }
      value = 0;
      scale = 1;
    }
    if (n !== length || zeroRun) throw new Error('the data of this report are damaged');
    return values;
  }

  const byKeyWidth = data.by_key_width;
  const byDistanceWidth = data.by_distance_width;
  const totals = unpack(data.totals, W);
  const profileCounts = unpack(data.profile, Q * H);
  const heatRows = unpack(data.heat_rows, data.heat_row_count);
  const R = heatRows.length;
  const bin = data.heat_bin;
  const C = data.heat_columns;
  const heat = unpack(data.heat, R * C);
  const heatRowOf = new Map();
  heatRows.forEach((key, r) => heatRowOf.set(key, r));
  // Distances of heatmap column c: first and last.
  const columnFirst = (c) => c * bin + 1;
  const columnLast = (c) => Math.min(D, (c + 1) * bin);
  const rowTotals = unpack(data.row_totals, Q);
  const byKey = unpack(data.by_key, Q * byKeyWidth * 2);
  const byDistance = unpack(data.by_distance, W * byDistanceWidth * 2);
  const baseline = data.baseline || '';
  const hundredths = (values) => values.map((v) => v / 100);
  const expectedTotals = baseline ? Float64Array.from(data.expected_totals, (v) => (v == null ? NaN : v)) : null;
  const expectedProfile = baseline ? hundredths(unpack(data.expected_profile, Q * H)) : null;
  const expectedHeat = baseline ? hundredths(unpack(data.expected_heat, R * C)) : null;
  const baselineText = baseline === 'shuffles'
    ? 'the mean of ' + data.shuffle_copies + ' shuffled copies of the genome'
    : baseline ? 'a Markov chain of order ' + baseline.slice(-1) + ' fitted on the genome (' + baseline +
      (data.baseline_rate === 'observed' ? ', each key-string at its observed rate' : '') + ')' : '';
  const ratioText = (v) => (Number.isFinite(v) ? v.toFixed(v >= 10 ? 1 : 2) : '–');

  // ---- Summary -------------------------------------------------------------------------------
  document.title = 'keydist: ' + data.genome + ' (K = ' + K + ')';
  $('title-genome').textContent = data.genome;
  let counted = 0;
  for (let d = 0; d < W; d++) counted += totals[d];
  const summary = [
    ['Genome', data.genome], ['Bases', fmt(data.bases)], ['N bases', fmt(data.n_bases)],
    ['Records', fmt(data.records)], ['Key length K', K + ' (' + fmt(Q) + ' key-strings)'],
    ['Window', 'distances 1 to ' + fmt(data.max_distance)],
    ['Recurrences counted', fmt(counted)], ['Expected counts', baselineText || 'none'],
    ['Options', data.options || 'none'],
    ['Program', 'keydist ' + data.version], ['Date', data.date],
  ];
  for (const [term, value] of summary) {
    const item = document.createElement('div');
    const dt = document.createElement('dt');
    const dd = document.createElement('dd');
    dt.textContent = term;
    dd.textContent = value;
    item.append(dt, dd);
    $('summary').append(item);
  }
  // Where the spectrum first opens: around the distance that stands out most from its
  // neighbours (counts against the mean of the ten on either side, in standard deviations of a
  // Poisson count), or on the shortest distances when that lies among them.
  const signalRange = (() => {
    let best = 1, bestScore = -Infinity;
    for (let d = 1; d <= D; d++) {
      let sum = 0, n = 0;
      for (let e = Math.max(1, d - 10); e <= Math.min(D, d + 10); e++) if (e !== d) { sum += totals[e]; n++; }
      if (n === 0) continue;
      const mean = sum / n;
      const score = (totals[d] - mean) / Math.sqrt(mean + 1);
      if (score > bestScore) { bestScore = score; best = d; }
    }
    const span = Math.min(D, 200);
    if (best <= span) return [1, span];
    const first = Math.max(1, Math.min(best - span / 2, D - span + 1));
    return [Math.round(first), Math.round(first) + span - 1];
  })();
  for (const span of document.querySelectorAll('.near-range')) span.textContent = signalRange[0] + '–' + signalRange[1];
  $('footer').textContent = 'Written by keydist ' + data.version + ' on ' + data.date +
    '. Charts drawn with uPlot. This file is complete in itself and needs no network.';

  // ---- Periods ----------------------------------------------------------------------------------
  const kindNames = ['fundamental', 'harmonic', 'higher_order'];
  const kindColours = ['#2e7d32', '#8a94a3', '#6a1b9a'];
  const periodsOf = new Map();  // key-string index, or -1 for all key-strings -> its periods
  if (data.periods) {
    for (const [key, list] of data.periods.scopes) {
      periodsOf.set(key, list.map(([period, kind, family, strength, score, recurrences]) =>
        ({ period, kind, family, strength, score, recurrences })));
    }
  }
  const genomePeriods = periodsOf.get(-1) || [];
  const withBaseline = Boolean(data.periods && data.periods.with_baseline);
  const baselineName = withBaseline ? 'the expected counts' : 'a smooth fit of the counts';
  function periodText(p) {
    return p.period + ' (' + kindNames[p.kind].replace('_', '-') + (p.kind ? ' of ' + p.family : '') +
      ', strength ' + p.strength.toFixed(2) + ')';
  }
  // Lines at the periods in view, in the colour of their kind; fundamentals and higher-order
  // periods labelled.
  function markPeriods(u, list) {
    if (!list.length) return;
    const ctx = u.ctx;
    const ratio = ctx.canvas.width / u.width;
    const { left, top, width, height } = u.bbox;
    ctx.save();
    ctx.font = Math.round(11 * ratio) + 'px sans-serif';
    ctx.textAlign = 'center';
    for (const p of list) {
      const x = u.valToPos(p.period, 'x', true);
      if (!(x >= left && x <= left + width)) continue;
      ctx.strokeStyle = ctx.fillStyle = kindColours[p.kind];
      ctx.lineWidth = ratio;
      ctx.setLineDash(p.kind === 1 ? [3 * ratio, 3 * ratio] : []);
      ctx.beginPath();
      ctx.moveTo(x, top + 14 * ratio);
      ctx.lineTo(x, top + height);
      ctx.stroke();
      if (p.kind !== 1) ctx.fillText(String(p.period), x, top + 11 * ratio);
    }
    ctx.restore();
  }
  if (data.periods) {
    $('periods-section').hidden = false;
    if (!genomePeriods.length) {
      $('periods-hint').textContent = 'No period of all key-strings together stands out from ' +
        baselineName + '.';
      $('periods-table').hidden = true;
    } else {
      $('periods-hint').textContent = 'Periods of all key-strings together, strongest first: ' +
        'distances whose recurrences stand out from ' + baselineName + ', in families of a ' +
        'fundamental with its harmonics (multiples) and higher-order periods (multiples much ' +
        'stronger than those beside them). Strength: observed / ' +
        (withBaseline ? 'expected' : 'fit') + ' recurrences over the peak' +
        (withBaseline ? '; score: its excess in noise units' : '') +
        '. They are marked on the spectrum below.';
      let html = '<thead><tr><th>Period</th><th>Kind</th><th>Family</th><th>Strength</th>' +
        (withBaseline ? '<th>Score</th>' : '') + '<th>Recurrences</th></tr></thead><tbody>';
      for (const p of genomePeriods) {
        html += '<tr><td>' + p.period + '</td><td class="' + kindNames[p.kind] + '">' +
          kindNames[p.kind].replace('_', '-') + '</td><td>' + p.family + '</td><td>' +
          p.strength.toFixed(4) + '</td>' + (withBaseline ? '<td>' + p.score.toFixed(2) + '</td>' : '') +
          '<td>' + fmt(p.recurrences) + '</td></tr>';
      }
      $('periods-table').innerHTML = html + '</tbody>';
    }
    const keys = [...periodsOf.keys()].filter((key) => key >= 0);
    const listed = keys.slice(0, 64);
    $('periods-keys').innerHTML = keys.length === 0
      ? 'No key-string has a period of its own (a key-string is examined from ' +
        fmt(data.periods.min_recurrences) + ' recurrences in the window on).'
      : fmt(keys.length) + ' key-string' + (keys.length === 1 ? ' has' : 's have') +
        ' periods of their own; the finder shows them' +
        (keys.length > listed.length ? ' (the first ' + listed.length + ' here)' : '') + ': ' +
        listed.map((key) => '<a data-key="' + key + '">' + keyString(key) + '</a>').join(' ');
    $('periods-keys').addEventListener('click', (event) => {
      const link = event.target.closest('a[data-key]');
      if (link) showKeyString(Number(link.dataset.key), true);
    });
  }

  const charts = {};
  // Tick steps for counts: whole numbers only.
  const countSteps = [];
  for (let p = 1; p < 1e16; p *= 10) countSteps.push(p, 2 * p, 5 * p);
  const chartWidth = (id) => Math.max(320, $(id).clientWidth || 900);
  // Tick steps for distances: whole numbers only.
  const distanceSteps = countSteps;

  // ---- Distance spectrum -----------------------------------------------------------------------
  const distances = Array.from({ length: W - 1 }, (_, i) => i + 1);
  const spectrumLinear = Array.from(totals.subarray(1));
  const spectrumLog = spectrumLinear.map((v) => (v > 0 ? v : null));
  let spectrumIsLog = false;
  // With a baseline: the expected curve (and the shuffles' band), or observed / expected.
  let spectrumIsRatio = false;
  const positive = (v) => (Number.isFinite(v) && (v > 0 || !spectrumIsLog) ? v : null);
  const expectedSeries = baseline ? Array.from(expectedTotals.subarray(1)) : [];
  const ratioSeries = baseline ? spectrumLinear.map((v, i) => (expectedSeries[i] > 0 ? v / expectedSeries[i] : null)) : [];
  function spectrumSeries() {
    const valueText = (self, v, s, idx) => (idx == null ? '–' : v == null ? '0' : fmt(Math.round(v)));
    if (spectrumIsRatio) {
      return [[{ label: 'Observed / expected', stroke: '#1f5fa8', width: 1.25, points: { show: false },
        value: (self, v, s, idx) => (idx == null ? '–' : ratioText(v)) }], [ratioSeries.map(positive)]];
    }
    const series = [{ label: 'Recurrences', stroke: '#1f5fa8', width: 1.25, points: { show: false },
      value: (self, v, s, idx) => (idx == null ? '–' : v == null ? '0' : fmt(v)) }];
    const values = [spectrumIsLog ? spectrumLog : spectrumLinear];
    if (baseline) {
      series.push({ label: 'Expected', stroke: '#6b6b6b', width: 1.25, dash: [6, 4], points: { show: false }, value: valueText });
      values.push(expectedSeries.map(positive));
    }
    if (baseline === 'shuffles') {
      for (const [label, band] of [['Shuffles 2.5 %', data.band_low], ['Shuffles 97.5 %', data.band_high]]) {
        series.push({ label, stroke: 'rgba(107,107,107,0.35)', width: 1, points: { show: false }, value: valueText });
        values.push(band.slice(1).map(positive));
      }
    }
    return [series, values];
  }
  if (baseline) {
    $('spectrum-ratio').hidden = false;
    $('spectrum-baseline').hidden = false;
    $('spectrum-baseline').textContent = 'Expected: ' + baselineText +
      (baseline === 'shuffles' ? '; the grey band holds the middle 95 % of the copies' : '') +
      '. "Observed / expected" shows the ratio instead (1: as expected).';
  }

  function makeSpectrum(xRange) {
    if (charts.spectrum) charts.spectrum.destroy();
    const [shownSeries, shownValues] = spectrumSeries();
    const u = new uPlot({
      width: chartWidth('spectrum'), height: 320,
      scales: { x: { time: false }, y: { distr: spectrumIsLog ? 3 : 1 } },
      // Nothing hovered: a dash. A hovered zero is missing on the log scale: it reads 0.
      series: [{ label: 'Distance' }, ...shownSeries],
      bands: baseline === 'shuffles' && !spectrumIsRatio ? [{ series: [4, 3], fill: 'rgba(107,107,107,0.15)' }] : [],
      axes: [{ label: 'Distance (bases)', incrs: distanceSteps },
        spectrumIsRatio ? { label: 'Observed / expected', size: 70 }
          : { label: 'Recurrences', size: 70, incrs: countSteps }],
      cursor: { drag: { x: true, y: false } },
      hooks: { draw: [(self) => markPeriods(self, genomePeriods)] },
    }, [distances, ...shownValues], $('spectrum'));
    u.setScale('x', { min: xRange[0], max: xRange[1] });
    charts.spectrum = u;
  }
  makeSpectrum(signalRange);
  $('spectrum-log').addEventListener('click', (event) => {
    spectrumIsLog = !spectrumIsLog;
    event.currentTarget.setAttribute('aria-pressed', String(spectrumIsLog));
    const x = charts.spectrum.scales.x;
    makeSpectrum([x.min, x.max]);
  });
  $('spectrum-ratio').addEventListener('click', (event) => {
    spectrumIsRatio = !spectrumIsRatio;
    event.currentTarget.setAttribute('aria-pressed', String(spectrumIsRatio));
    const x = charts.spectrum.scales.x;
    makeSpectrum([x.min, x.max]);
  });
  $('spectrum-near').addEventListener('click', () => charts.spectrum.setScale('x', { min: signalRange[0], max: signalRange[1] }));
  $('spectrum-all').addEventListener('click', () => charts.spectrum.setScale('x', { min: 1, max: W - 1 }));

  // ---- Power spectrum ---------------------------------------------------------------------------
  if (data.periods && data.periods.power.length) {
    $('power-section').hidden = false;
    const power = data.periods.power;
    const half = Math.floor(D / 2);
    const powerPeriods = power.map((_, i) => D / (half - i));
    const chance = Math.log(power.length / 0.01);
    $('power-hint').textContent = 'How strongly each period recurs along the spectrum of all ' +
      'key-strings: the periodogram of its deviations from ' + baselineName + ', in noise units, ' +
      'over periods 2 to ' + fmt(D / 2) + '. Pure noise gives powers around 1; the dashed line (' +
      chance.toFixed(1) + ' = ln of ' + fmt(power.length) + ' frequencies / 0.01) is crossed by ' +
      'chance in fewer than 1 % of spectra. Periods on a log scale; drag to zoom, double-click ' +
      'to see them all.';
    charts.power = new uPlot({
      width: chartWidth('power'), height: 260,
      scales: { x: { time: false, distr: 3, range: () => [powerPeriods[0], powerPeriods[power.length - 1]] } },
      series: [
        { label: 'Period', value: (self, v) => (v == null ? '–' : v.toFixed(3)) },
        { label: 'Power', stroke: '#8a3ab9', width: 1.25, points: { show: false },
          value: (self, v) => (v == null ? '–' : v.toFixed(2)) },
        { label: 'Chance level', stroke: '#5b6574', width: 1, dash: [5, 5], points: { show: false },
          value: () => chance.toFixed(2) },
      ],
      axes: [{ label: 'Period (bases)' }, { label: 'Power', size: 60 }],
      cursor: { drag: { x: true, y: false } },
      hooks: { draw: [(self) => markPeriods(self, genomePeriods.filter((p) => p.kind !== 1).slice(0, 6))] },
    }, [powerPeriods, power, power.map(() => chance)], $('power'));
  }

  // ---- Heatmap ----------------------------------------------------------------------------------
  // Colours from white (no recurrence) through yellow and orange to dark red.
  const rampStops = [[255, 255, 255], [255, 237, 160], [254, 178, 76], [240, 59, 32], [128, 0, 38]];
  const ramp = new Uint8ClampedArray(256 * 3);
  for (let i = 0; i < 256; i++) {
    const t = (i / 255) * (rampStops.length - 1);
    const s = Math.min(rampStops.length - 2, Math.floor(t));
    const f = t - s;
    for (let c = 0; c < 3; c++) ramp[i * 3 + c] = rampStops[s][c] + (rampStops[s + 1][c] - rampStops[s][c]) * f;
  }

  // Each heatmap row is divided by its own total over the window.
  const heatTotals = new Float64Array(R);
  for (let r = 0; r < R; r++) {
    let sum = 0;
    for (let c = 0; c < C; c++) sum += heat[r * C + c];
    heatTotals[r] = sum;
  }
  // Columns may be grouped (*Group*): from K = 5 on a cell of one distance holds a fraction of
  // a recurrence and reads as noise, so ten columns are grouped by default. Every column of a
  // group shows the group's sum, and the readout names the group's distances.
  let group = K >= 5 ? 10 : 1;
  const groupOf = (c) => Math.floor(c / group) * group;
  const groupEnd = (c) => Math.min(C, groupOf(c) + group) - 1;
  const groupedHeat = new Float64Array(R * C);
  const groupedExpected = baseline ? new Float64Array(R * C) : null;
  const levels = new Uint8Array(R * C);
  const ratioLimit = 2;
  const blank = baseline ? 128 : 0;
  const strength = (level) => (baseline ? Math.abs(level - 128) : level);
  let shareCap = 1;
  // Colour level of every cell: 0 for no recurrence, else 1 to 255. With a baseline, the level
  // is log2((observed + 1) / (expected + 1)) from -2 (0, blue) through 0 (128, white) to +2
  // (255, red), so that rows are comparable; `blank` is the level of a cell with nothing to show.
  function computeLevels() {
    for (let r = 0; r < R; r++) {
      for (let g = 0; g < C; g += group) {
        let v = 0, e = 0;
        const end = Math.min(C, g + group);
        for (let c = g; c < end; c++) {
          v += heat[r * C + c];
          if (baseline) e += expectedHeat[r * C + c];
        }
        for (let c = g; c < end; c++) {
          groupedHeat[r * C + c] = v;
          if (baseline) groupedExpected[r * C + c] = e;
        }
      }
    }
    // A few rows with one or two recurrences would make every other row pale: the colour scale
    // saturates at the 99th percentile of the non-zero shares instead of at their maximum.
    const bins = 4096;
    const histogram = new Uint32Array(bins + 1);
    let nonZero = 0;
    for (let r = 0; r < R; r++) {
      for (let c = 0; c < C; c += group) {
        const v = groupedHeat[r * C + c];
        if (v > 0) { histogram[Math.floor((v / heatTotals[r]) * bins)]++; nonZero++; }
      }
    }
    shareCap = 1;
    for (let i = 0, seen = 0; i <= bins; i++) {
      seen += histogram[i];
      if (seen >= nonZero * 0.99) { shareCap = Math.max(1, i + 1) / bins; break; }
    }
    shareCap = Math.min(1, shareCap);
    levels.fill(blank);
    for (let r = 0; r < R; r++) {
      for (let c = 0; c < C; c++) {
        const v = groupedHeat[r * C + c];
        if (baseline) {
          const e = groupedExpected[r * C + c];
          // One recurrence added to both keeps cells of a chance recurrence or two, where
          // almost none is expected, from drowning the rest in saturated colour.
          const log2 = Math.log2((v + 1) / (e + 1));
          levels[r * C + c] = Math.max(0, Math.min(255, Math.round(128 + (log2 / ratioLimit) * 127.5)));
        } else if (v > 0) {
          levels[r * C + c] = Math.max(1, Math.min(255, Math.round((v / heatTotals[r] / shareCap) * 255)));
        }
      }
    }
  }
  computeLevels();
  // Rows from top to bottom: alphabetical, or grouped by the distance at which each key-string
  // recurs most (its busiest cell with the grouping in force), so that key-strings that share a
  // rhythm stand together.
  const rowOrder = Int32Array.from({ length: R }, (_, r) => r);
  let rowsByBusiest = false;
  function orderRows() {
    for (let r = 0; r < R; r++) rowOrder[r] = r;
    if (!rowsByBusiest) return;
    const busiest = new Float64Array(R);
    for (let r = 0; r < R; r++) {
      let best = -1, at = C;
      for (let c = 0; c < C; c += group) {
        const v = groupedHeat[r * C + c];
        if (v > best) { best = v; at = c; }
      }
      busiest[r] = at;
    }
    rowOrder.sort((a, b) => busiest[a] - busiest[b] || a - b);
  }
  if (baseline) {
    // Blue below expectation, white at it, red above.
    const divergingStops = [[33, 102, 172], [146, 197, 222], [255, 255, 255], [244, 165, 130], [178, 24, 43]];
    for (let i = 0; i < 256; i++) {
      const t = (i / 255) * (divergingStops.length - 1);
      const s = Math.min(divergingStops.length - 2, Math.floor(t));
      const f = t - s;
      for (let c = 0; c < 3; c++) ramp[i * 3 + c] = divergingStops[s][c] + (divergingStops[s + 1][c] - divergingStops[s][c]) * f;
    }
    ramp[128 * 3] = ramp[128 * 3 + 1] = ramp[128 * 3 + 2] = 255;
    $('heatmap-colour').textContent = 'each cell is coloured by log2(observed / expected) against ' + baselineText +
      ', so that rows are comparable: red above expectation, blue below, white as expected (one recurrence ' +
      'is added to both, so that a chance recurrence where almost none is expected stays pale)';
  }
  {
    const legend = document.createElement('canvas');
    legend.width = 256;
    legend.height = 1;
    const context = legend.getContext('2d');
    const image = context.createImageData(256, 1);
    for (let i = 0; i < 256; i++) {
      image.data.set([ramp[i * 3], ramp[i * 3 + 1], ramp[i * 3 + 2], 255], i * 4);
    }
    context.putImageData(image, 0, 0);
    const low = document.createElement('span');
    const high = document.createElement('span');
    low.textContent = '0';
    high.id = 'heatmap-legend-high';
    const percent = shareCap * 100;
    high.textContent = '≥ ' + (percent >= 10 ? percent.toFixed(0) : percent.toPrecision(2)) + '% of the row';
    if (baseline) {
      low.textContent = '≤ ¼ of expected';
      high.textContent = '≥ 4 × expected (each + 1)';
    }
    $('heatmap-legend').append(low, legend, high);
  }
  function describeRows() {
    const order = rowsByBusiest ? 'ordered by the distance at which each recurs most' : 'in alphabetical order';
    $('heatmap-rows').textContent = data.heat_all_rows
      ? 'One row per key-string (all ' + fmt(Q) + ') ' + order
      : 'The ' + fmt(R) + ' key-strings with the most recurrences in the window (of ' + fmt(Q) +
        '), ' + order + '; the finder below shows any other';
  }
  describeRows();
  function describeColumns() {
    const perColumn = bin * group;
    $('heatmap-columns').textContent = 'distances 1–' + fmt(D) + ' bases across' +
      (perColumn === 1 ? '' : ', ' + fmt(perColumn) + ' distances to a cell' +
        (group > 1 ? ' (grouped: choose the group below)' : ''));
    if (!baseline) {
      const percent = shareCap * 100;
      $('heatmap-legend-high').textContent = '≥ ' + (percent >= 10 ? percent.toFixed(0) : percent.toPrecision(2)) + '% of the row';
    }
  }
  describeColumns();
  {
    // Grouping of neighbouring distances: 1 (every distance its own column) up to 50.
    const select = $('heatmap-group');
    for (const size of [1, 2, 5, 10, 20, 50]) {
      const option = document.createElement('option');
      option.value = String(size);
      option.textContent = size === 1 ? (bin === 1 ? 'none' : fmt(bin) + ' distances') : fmt(size * bin) + ' distances';
      select.append(option);
    }
    select.value = String(group);
    select.addEventListener('change', () => {
      group = Number(select.value);
      computeLevels();
      orderRows();
      describeColumns();
      heatmap.redraw(false, false);
    });
    $('heatmap-order').addEventListener('change', (event) => {
      rowsByBusiest = event.currentTarget.value === 'busiest';
      orderRows();
      describeRows();
      heatmap.redraw(false, true);
    });
  }

  // The cells in view are drawn as a grid of at most one cell per pixel. Where more rows or
  // columns are in view than the plot has pixels, a grid cell shows the darkest of the cells it
  // covers, so that a lone strong cell never disappears between pixels, and remembers which one
  // that is. Every device pixel of the plot is painted by hand from the grid cell it lies in, and
  // the pointer is looked up through the same pixel-to-cell tables: the readout and a click name
  // exactly the cell drawn under the pointer.
  let drawn = null;  // the last painting: pixel-to-grid tables and the cell each grid cell shows
  function paintCells(u) {
    drawn = null;
    const x = u.scales.x, y = u.scales.y;
    const c0 = Math.max(0, Math.floor((x.min - 0.5) / bin)), c1 = Math.min(C - 1, Math.ceil((x.max + 0.5) / bin) - 1);
    const r0 = Math.max(0, Math.floor(y.min)), r1 = Math.min(R, Math.ceil(y.max));
    if (c1 < c0 || r1 <= r0) return;
    const columns = c1 - c0 + 1;
    const rows = r1 - r0;
    const { left: bl, top: bt, width: bw, height: bh } = u.bbox;
    const ratio = u.ctx.canvas.width / u.width;
    const gridColumns = Math.max(1, Math.min(columns, Math.round(bw)));
    const gridRows = Math.max(1, Math.min(rows, Math.round(bh)));
    const gridLevels = new Uint8Array(gridColumns * gridRows);
    const shows = new Int32Array(gridColumns * gridRows);
    for (let gy = 0; gy < gridRows; gy++) {
      const firstRow = r0 + Math.floor((gy * rows) / gridRows);
      const lastRow = Math.max(firstRow + 1, r0 + Math.floor(((gy + 1) * rows) / gridRows));
      for (let gx = 0; gx < gridColumns; gx++) {
        const firstColumn = c0 + Math.floor((gx * columns) / gridColumns);
        const lastColumn = Math.max(firstColumn + 1, c0 + Math.floor(((gx + 1) * columns) / gridColumns));
        let level = blank, at = rowOrder[firstRow] * C + firstColumn;
        for (let shown = firstRow; shown < lastRow; shown++) {
          const r = rowOrder[shown];
          for (let c = firstColumn; c < lastColumn; c++) {
            if (strength(levels[r * C + c]) > strength(level)) { level = levels[r * C + c]; at = r * C + c; }
          }
        }
        gridLevels[gy * gridColumns + gx] = level;
        shows[gy * gridColumns + gx] = at;
      }
    }
    // Where the grid lies, in CSS pixels of the plot area; then which grid column and row each
    // device pixel of the plot falls in (-1: outside the grid).
    const left = u.valToPos(columnFirst(c0) - 0.5, 'x'), right = u.valToPos(columnLast(c1) + 0.5, 'x');
    const top = Math.min(u.valToPos(r0, 'y'), u.valToPos(r1, 'y'));
    const bottom = Math.max(u.valToPos(r0, 'y'), u.valToPos(r1, 'y'));
    const gridIndex = (pixel, from, to, count) => {
      const f = ((pixel + 0.5) / ratio - from) / (to - from);
      return f >= 0 && f < 1 ? Math.floor(f * count) : -1;
    };
    const width = Math.round(bw), height = Math.round(bh);
    const columnOf = new Int32Array(width), rowOf = new Int32Array(height);
    for (let p = 0; p < width; p++) columnOf[p] = gridIndex(p, left, right, gridColumns);
    for (let p = 0; p < height; p++) rowOf[p] = gridIndex(p, top, bottom, gridRows);
    const image = u.ctx.createImageData(width, height);
    const px = image.data;
    for (let py = 0; py < height; py++) {
      const gy = rowOf[py];
      for (let qx = 0; qx < width; qx++) {
        const gx = columnOf[qx];
        const level = gy < 0 || gx < 0 ? blank : gridLevels[gy * gridColumns + gx];
        const o = (py * width + qx) * 4;
        px[o] = ramp[level * 3];
        px[o + 1] = ramp[level * 3 + 1];
        px[o + 2] = ramp[level * 3 + 2];
        px[o + 3] = 255;
      }
    }
    u.ctx.putImageData(image, Math.round(bl), Math.round(bt));
    drawn = { columnOf, rowOf, gridColumns, shows, ratio };
  }

  // The cell drawn under the pointer: { r (heatmap row), c (column) }, or null.
  function cellAt(event) {
    if (!drawn || !event) return null;
    const box = heatmap.over.getBoundingClientRect();
    const qx = Math.floor((event.clientX - box.left) * drawn.ratio);
    const qy = Math.floor((event.clientY - box.top) * drawn.ratio);
    if (qx < 0 || qy < 0 || qx >= drawn.columnOf.length || qy >= drawn.rowOf.length) return null;
    const gx = drawn.columnOf[qx], gy = drawn.rowOf[qy];
    if (gx < 0 || gy < 0) return null;
    const at = drawn.shows[gy * drawn.gridColumns + gx];
    return { r: Math.floor(at / C), c: at % C };
  }
  // Row labels stand at the middle of their rows; every row is labelled when there is room.
  function rowSplits(u, axisIdx, min, max) {
    const rowPixels = Math.abs(u.valToPos(min + 1, 'y') - u.valToPos(min, 'y')) || 1;
    const step = Math.max(1, Math.pow(2, Math.ceil(Math.log2(13 / rowPixels))));
    const splits = [];
    for (let r = Math.ceil(Math.max(0, min) / step) * step; r < Math.min(R, max); r += step) splits.push(r + 0.5);
    return splits;
  }
  const heatmap = new uPlot({
    // Up to 128 rows (the busiest key-strings from K = 5 on) every row has room for its label.
    width: chartWidth('heatmap'), height: R <= 128 ? Math.max(260, R * 15 + 110) : 620,
    legend: { show: false },
    scales: {
      x: { time: false, range: (u, min, max) => [min, max] },
      // The rows are not data of a series: their scale is set by hand, never from the data.
      y: { auto: false, dir: -1, range: (u, min, max) => [min == null ? 0 : min, max == null ? R : max] },
    },
    series: [{}, { stroke: 'transparent', points: { show: false }, paths: () => null }],
    axes: [
      { label: 'Distance (bases)', grid: { show: false }, incrs: distanceSteps },
      {
        label: 'Key-string', size: 30 + 8 * K, grid: { show: false }, splits: rowSplits,
        values: (u, splits) => splits.map((v) => keyString(heatRows[rowOrder[Math.floor(v)]])),
      },
    ],
    cursor: { drag: { x: true, y: true, uni: 30 }, points: { show: false } },
    hooks: { drawClear: [paintCells] },
  }, [[0.5, D + 0.5], [0, R]], $('heatmap'));
  heatmap.setScale('y', { min: 0, max: R });
  heatmap.setScale('x', { min: signalRange[0] - 0.5, max: signalRange[1] + 0.5 });
  // A double-click shows the whole window (uPlot's own) and every row.
  heatmap.over.addEventListener('dblclick', () => heatmap.setScale('y', { min: 0, max: R }));
  charts.heatmap = heatmap;
  function showReadout(event) {
    const cell = cellAt(event);
    if (!cell) { $('heatmap-readout').innerHTML = '&nbsp;'; return; }
    const v = groupedHeat[cell.r * C + cell.c];
    const share = heatTotals[cell.r] ? (100 * v) / heatTotals[cell.r] : 0;
    const e = baseline ? groupedExpected[cell.r * C + cell.c] : 0;
    const first = columnFirst(groupOf(cell.c)), last = columnLast(groupEnd(cell.c));
    const distances = first === last ? 'distance ' + first : 'distances ' + first + '–' + last;
    $('heatmap-readout').textContent = keyString(heatRows[cell.r]) + ' at ' + distances + ': ' +
      fmt(v) + ' recurrences (' + share.toFixed(2) + '% of its recurrences in the window)' +
      (baseline ? ', ' + e.toFixed(2) + ' expected (observed / expected ' + ratioText(v / e) + ')' : '');
  }
  heatmap.over.addEventListener('mousemove', showReadout);
  heatmap.over.addEventListener('mouseleave', () => showReadout(null));
  let pressedAt = null;
  heatmap.over.addEventListener('mousedown', (e) => { pressedAt = [e.clientX, e.clientY]; });
  heatmap.over.addEventListener('click', (e) => {
    if (pressedAt && Math.hypot(e.clientX - pressedAt[0], e.clientY - pressedAt[1]) > 3) return;
    const cell = cellAt(e);
    if (cell) showKeyString(heatRows[cell.r], true);
  });

  // ---- Finder -----------------------------------------------------------------------------------
  // A key-string of the heatmap shows its whole window (a point per heatmap column, at the
  // column's first distance); any other its distances 1 .. profile_distances.
  const nearDistances = Array.from({ length: H }, (_, i) => i + 1);
  const columnDistances = Array.from({ length: C }, (_, c) => columnFirst(c));
  function profileOf(row) {
    const r = heatRowOf.get(row);
    if (r === undefined) {
      let near = 0;
      for (let d = 0; d < H; d++) near += profileCounts[row * H + d];
      return { x: nearDistances, y: Array.from(profileCounts.subarray(row * H, row * H + H)),
        expected: baseline ? Array.from(expectedProfile.subarray(row * H, row * H + H)) : null,
        text: fmt(near) + ' of them at distances 1–' + H + ' (shown)' };
    }
    return { x: columnDistances, y: Array.from(heat.subarray(r * C, r * C + C)),
      expected: baseline ? Array.from(expectedHeat.subarray(r * C, r * C + C)) : null,
      text: bin === 1 ? 'all shown' : 'shown ' + bin + ' distances to a point' };
  }
  let profile = null;
  let profilePeriods = [];
  function showKeyString(row, scroll) {
    const letters = keyString(row);
    $('finder-input').value = letters;
    const shown = profileOf(row);
    const message = $('finder-message');
    message.className = '';
    message.textContent = letters + ': ' + fmt(rowTotals[row]) + ' recurrences within the window, ' +
      shown.text;
    const values = shown.y;
    profilePeriods = periodsOf.get(row) || [];
    if (data.periods) {
      const line = $('finder-periods');
      line.hidden = false;
      line.textContent = profilePeriods.length
        ? 'Periods of ' + letters + ': ' + profilePeriods.map(periodText).join('; ') + '; marked on the chart.'
        : rowTotals[row] < data.periods.min_recurrences
          ? letters + ' is not examined for periods: fewer than ' + fmt(data.periods.min_recurrences) + ' recurrences.'
          : 'No period of ' + letters + ' stands out from ' + baselineName + '.';
    }
    const series = [shown.x, values];
    if (baseline) series.push(shown.expected);
    if (!profile) {
      profile = new uPlot({
        width: Math.max(320, chartWidth('profile')), height: 280,
        scales: { x: { time: false } },
        series: [
          { label: 'Distance' },
          { label: letters, stroke: '#b3261e', width: 1.25, fill: 'rgba(179,38,30,0.08)',
            points: { show: false }, value: (self, v) => (v == null ? '–' : fmt(v)) },
          ...(baseline ? [{ label: 'Expected', stroke: '#6b6b6b', width: 1.25, dash: [6, 4], points: { show: false },
            value: (self, v) => (v == null ? '–' : v.toFixed(2)) }] : []),
        ],
        axes: [{ label: 'Distance (bases)', incrs: distanceSteps },
          { label: 'Recurrences', size: 60, incrs: countSteps }],
        cursor: { drag: { x: true, y: false } },
        hooks: { draw: [(self) => markPeriods(self, profilePeriods)] },
      }, series, $('profile'));
      charts.profile = profile;
    } else {
      profile.series[1].label = letters;
      const label = profile.root.querySelector('.u-series:nth-child(2) .u-label');
      if (label) label.textContent = letters;
      profile.setData(series);
    }
    const body = $('finder-top').tBodies[0];
    body.innerHTML = '';
    for (let e = 0; e < byKeyWidth; e++) {
      const distance = byKey[(row * byKeyWidth + e) * 2];
      const count = byKey[(row * byKeyWidth + e) * 2 + 1];
      if (count === 0) break;
      const tr = body.insertRow();
      tr.insertCell().textContent = e + 1;
      tr.insertCell().textContent = distance;
      tr.insertCell().textContent = fmt(count);
    }
    if (!body.rows.length) {
      body.insertRow().insertCell().textContent = 'No recurrence within the window.';
    }
    if (scroll) $('finder-section').scrollIntoView({ behavior: 'smooth', block: 'start' });
  }
  $('finder-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const row = keyIndex($('finder-input').value);
    if (row < 0) {
      $('finder-message').className = 'error';
      $('finder-message').textContent = 'Type ' + K + ' letters from A, C, G and T.';
      return;
    }
    showKeyString(row, false);
  });
  $('finder-input').maxLength = K;
  $('finder-input').placeholder = keyString(Math.floor(Q / 3));
  // Open on the key-string that recurs most often.
  let busiest = 0;
  for (let r = 1; r < Q; r++) if (rowTotals[r] > rowTotals[busiest]) busiest = r;
  showKeyString(busiest, false);

  // ---- Most significant cells ---------------------------------------------------------------------
  if (baseline) {
    $('significant-section').hidden = false;
    const cells = data.significant || [];
    $('significant-hint').textContent = 'The ' + cells.length + ' cells (key-string and distance) with the lowest ' +
      'p-values against ' + baselineText + '; q-values are Benjamini–Hochberg over all ' + fmt(Q * D) +
      ' cells. Click a key-string to open it in the finder.';
    const scientific = (v) => (v == null ? '–' : v === 0 ? '0' : v < 0.001 ? v.toExponential(2) : v.toPrecision(3));
    const body = $('significant').tBodies[0];
    cells.forEach(([key, distance, count, expected, p, q], i) => {
      const tr = body.insertRow();
      tr.insertCell().textContent = i + 1;
      tr.insertCell().innerHTML = '<a class="k" data-key="' + key + '">' + keyString(key) + '</a>';
      tr.insertCell().textContent = distance;
      tr.insertCell().textContent = fmt(count);
      tr.insertCell().textContent = expected == null ? '–' : expected.toFixed(2);
      tr.insertCell().textContent = ratioText(expected > 0 ? count / expected : NaN);
      tr.insertCell().textContent = scientific(p);
      tr.insertCell().textContent = scientific(q);
    });
    $('significant').addEventListener('click', (event) => {
      const link = event.target.closest('a[data-key]');
      if (link) showKeyString(Number(link.dataset.key), true);
    });
  }

  // ---- Ranked tables ----------------------------------------------------------------------------
  const shownLines = 200;

  function parseDistances(text) {
    const m = /^(\d+)(?:\s*[-–]\s*(\d+))?$/.exec(text);
    if (!m) return null;
    const a = Number(m[1]), b = m[2] === undefined ? a : Number(m[2]);
    return [Math.min(a, b), Math.max(a, b)];
  }

  function header(first, width) {
    let html = '<thead><tr><th>' + first + '</th>';
    for (let e = 1; e <= width; e++) html += '<th>' + e + '</th>';
    return html + '</tr></thead>';
  }

  function renderByDistance() {
    const query = $('by-distance-search').value.trim().toUpperCase();
    const range = parseDistances(query);
    const wanted = range ? -1 : keyIndex(query);
    const entry = (d, e) => (d * byDistanceWidth + e) * 2;
    const lines = [];
    let matching = 0;
    for (let d = 0; d < W; d++) {
      if (range && (d < range[0] || d > range[1])) continue;
      if (query && !range) {
        let hit = false;
        for (let e = 0; e < byDistanceWidth && !hit; e++) {
          hit = byDistance[entry(d, e)] === wanted && byDistance[entry(d, e) + 1] > 0;
        }
        if (!hit) continue;
      }
      if (++matching > shownLines) continue;
      let cells = '';
      for (let e = 0; e < byDistanceWidth; e++) {
        const key = byDistance[entry(d, e)], count = byDistance[entry(d, e) + 1];
        if (count === 0) { cells += '<td></td>'; continue; }
        cells += '<td' + (key === wanted ? ' class="hit"' : '') + '><a class="k" data-key="' + key + '">' +
          keyString(key) + '</a><span class="n">' + fmt(count) + '</span></td>';
      }
      lines.push('<tr><th>' + d + '</th>' + cells + '</tr>');
    }
    $('by-distance').innerHTML = header('Distance', byDistanceWidth) + '<tbody>' + lines.join('') + '</tbody>';
    $('by-distance-count').textContent = countText(matching, query && !range && wanted < 0);
  }

  function renderByKey() {
    const query = $('by-key-search').value.trim().toUpperCase();
    const range = parseDistances(query);
    const valid = range || /^[ACGT]*$/.test(query);
    const entry = (r, e) => (r * byKeyWidth + e) * 2;
    const inRange = (r, e) => byKey[entry(r, e) + 1] > 0 &&
      byKey[entry(r, e)] >= range[0] && byKey[entry(r, e)] <= range[1];
    const lines = [];
    let matching = 0;
    for (let r = 0; r < Q && valid; r++) {
      const letters = keyString(r);
      if (!range && !letters.startsWith(query)) continue;
      if (range) {
        let hit = false;
        for (let e = 0; e < byKeyWidth && !hit; e++) hit = inRange(r, e);
        if (!hit) continue;
      }
      if (++matching > shownLines) continue;
      let cells = '';
      for (let e = 0; e < byKeyWidth; e++) {
        const distance = byKey[entry(r, e)], count = byKey[entry(r, e) + 1];
        if (count === 0) { cells += '<td></td>'; continue; }
        cells += '<td' + (range && inRange(r, e) ? ' class="hit"' : '') + '>' + distance +
          '<span class="n">' + fmt(count) + '</span></td>';
      }
      lines.push('<tr><th><a class="k" data-key="' + r + '">' + letters + '</a></th>' + cells + '</tr>');
    }
    $('by-key').innerHTML = header('Key-string', byKeyWidth) + '<tbody>' + lines.join('') + '</tbody>';
    $('by-key-count').textContent = countText(matching, !valid);
  }

  function countText(matching, invalid) {
    if (invalid) return 'Type a distance, a range such as 10-20, or a key-string.';
    if (matching > shownLines) return fmt(matching) + ' lines match; the first ' + shownLines + ' are shown.';
    return fmt(matching) + (matching === 1 ? ' line' : ' lines');
  }

  $('by-distance-search').addEventListener('input', renderByDistance);
  $('by-key-search').addEventListener('input', renderByKey);
  for (const table of [$('by-distance'), $('by-key')]) {
    table.addEventListener('click', (event) => {
      const link = event.target.closest('a[data-key]');
      if (link) showKeyString(Number(link.dataset.key), true);
    });
  }

  // ---- Genome map (with --windows) ------------------------------------------------------------
  // data.map: window, step, bin_count, bins (first distance of each bin; the last bin ends at
  // max_distance), dropped (records left out of the map to keep the page small) and records,
  // each with name, length, column_bases (bases from one column's start to the next),
  // columns, positions (per column: key-strings that begin in its windows), counts (columns x
  // bins, column by column), arrays (start, end, period per called array) and array_details
  // (per array: copies and identity as the arrays table writes them, and the first
  // consensus_shown bases of its consensus).
  // A cell's colour is log2 of its recurrences over those a random sequence of equal base
  // frequencies would have (nearest recurrences at distance d with probability q (1-q)^(d-1),
  // q = 4^-K): white up to twice that, darkest at the record's largest ratio; or, with a
  // baseline, log2 of (recurrences + 1) over (expected counts + 1) (expected_share: per bin,
  // the genome's expected recurrences per key-string position) on the heatmap's ramp: white as
  // expected, blue at a quarter or less, red at four times or more.
  function genomeMap() {
    const started = performance.now();
    const map = data.map;
    $('map-section').hidden = false;
    const B = map.bin_count;
    const consensusShown = map.consensus_shown;
    const binFirst = unpack(map.bins, B);
    const binLast = (b) => (b + 1 < B ? binFirst[b + 1] - 1 : D);
    const q = 1 / Q;
    const expectedShare = new Float64Array(B);  // per key-string position, over the bin
    const against = map.expected_share ? 'expected' : 'random';
    if (map.expected_share) {
      for (let b = 0; b < B; b++) expectedShare[b] = map.expected_share[b];
      $('map-against').textContent = 'than ' + baselineText + ' expects';
    } else {
      for (let b = 0; b < B; b++) {
        for (let d = binFirst[b]; d <= binLast(b); d++) expectedShare[b] += q * Math.pow(1 - q, d - 1);
      }
    }
    const margin = { left: 64, right: 12, band: 26, bottom: 34 };
    const plotHeight = 340;
    const canvas = $('map-canvas');
    const select = $('map-record');
    map.records.forEach((record, r) => {
      const option = document.createElement('option');
      option.value = String(r);
      option.textContent = record.name + ' (' + fmt(record.length) + ' bases)';
      select.append(option);
    });
    $('map-note').textContent = 'Windows of ' + fmt(map.window) + ' bases every ' + fmt(map.step) +
      (map.dropped > 0 ? '; ' + fmt(map.dropped) + ' shorter records are not drawn (see the windows table)' : '') + '.';
    const state = { record: null, from: 0, to: 0, drag: null };
    const unpacked = new Map();
    function recordData(r) {
      if (!unpacked.has(r)) {
        const record = map.records[r];
        const C = record.columns;
        const arrays = unpack(record.arrays, record.array_count * 3);
        const positions = unpack(record.positions, C);
        const counts = unpack(record.counts, C * B);
        // log2 of the largest ratio of the record: the darkest colour.
        let top = 2;
        for (let c = 0; c < C; c++) {
          for (let b = 0; b < B; b++) {
            const count = counts[c * B + b];
            if (count > 0 && expectedShare[b] > 0) top = Math.max(top, Math.log2(count / (positions[c] * expectedShare[b])));
          }
        }
        unpacked.set(r, {
          record, C, positions, counts, top,
          arrays: Array.from({ length: record.array_count }, (_, i) => ({
            start: arrays[3 * i], end: arrays[3 * i + 1], period: arrays[3 * i + 2],
            copies: record.array_details[i][0], identity: record.array_details[i][1],
            consensus: record.array_details[i][2] })),
        });
      }
      return unpacked.get(r);
    }
    // Row of distance d from the top (long distances at the top, bins on a log scale).
    const yOfDistance = (d) => {
      const t = Math.log(Math.max(1, d)) / Math.log(Math.max(2, D + 1));
      return margin.band + plotHeight * (1 - t);
    };
    const plotWidth = () => canvas.clientWidth - margin.left - margin.right;
    const xOfPosition = (p) => margin.left + ((p - state.from) / (state.to - state.from)) * plotWidth();
    const positionOfX = (x) => state.from + ((x - margin.left) / plotWidth()) * (state.to - state.from);
    function draw() {
      const m = state.record;
      const ratio = window.devicePixelRatio || 1;
      const width = Math.max(300, $('map').clientWidth);
      const height = margin.band + plotHeight + margin.bottom;
      canvas.style.width = width + 'px';
      canvas.style.height = height + 'px';
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
      const context = canvas.getContext('2d');
      context.setTransform(ratio, 0, 0, ratio, 0, 0);
      context.fillStyle = '#fff';
      context.fillRect(0, 0, width, height);
      const span = m.record.column_bases;
      const firstColumn = Math.max(0, Math.floor(state.from / span));
      const lastColumn = Math.min(m.C - 1, Math.ceil(state.to / span));
      // The cells: one image pixel per column and bin, scaled to the plot without smoothing.
      const columns = Math.max(1, lastColumn - firstColumn + 1);
      const image = new ImageData(columns, B);
      const pixels = image.data;
      for (let c = firstColumn; c <= lastColumn; c++) {
        const positions = m.positions[c];
        for (let b = 0; b < B; b++) {
          const count = m.counts[c * B + b];
          let i;
          if (map.expected_share) {
            // Centred on the expectation: white as expected, red above, blue below, as the
            // heatmap (one recurrence added to both).
            const log2 = Math.log2((count + 1) / (positions * expectedShare[b] + 1));
            i = Math.max(0, Math.min(255, Math.round(128 + (log2 / ratioLimit) * 127.5)));
          } else {
            const level = positions > 0 && count > 0 && expectedShare[b] > 0
              ? (Math.log2(count / (positions * expectedShare[b])) - 1) / (m.top - 1) : 0;
            i = Math.max(0, Math.min(255, Math.round(level * 255)));
          }
          const o = ((B - 1 - b) * columns + (c - firstColumn)) * 4;
          pixels[o] = ramp[i * 3];
          pixels[o + 1] = ramp[i * 3 + 1];
          pixels[o + 2] = ramp[i * 3 + 2];
          pixels[o + 3] = 255;
        }
      }
      const cells = document.createElement('canvas');
      cells.width = columns;
      cells.height = B;
      cells.getContext('2d').putImageData(image, 0, 0);
      context.save();
      context.beginPath();
      context.rect(margin.left, margin.band, plotWidth(), plotHeight);
      context.clip();
      context.imageSmoothingEnabled = false;
      // Bins are drawn at their log-scale rows: one strip of the image per bin.
      for (let b = 0; b < B; b++) {
        const y0 = yOfDistance(binLast(b) + 1);
        const y1 = yOfDistance(binFirst[b]);
        const x0 = xOfPosition(firstColumn * span);
        const x1 = xOfPosition((lastColumn + 1) * span);
        context.drawImage(cells, 0, B - 1 - b, columns, 1, x0, y0, x1 - x0, Math.max(0.5, y1 - y0));
      }
      context.restore();
      // Arrays: bands above the cells with their periods, and a mark at the period's distance.
      context.font = '11px sans-serif';
      context.textBaseline = 'middle';
      for (const array of m.arrays) {
        if (array.end < state.from || array.start > state.to) continue;
        const x0 = Math.max(margin.left, xOfPosition(array.start));
        const x1 = Math.min(margin.left + plotWidth(), xOfPosition(array.end));
        context.fillStyle = '#1f5fa8';
        context.fillRect(x0, 4, Math.max(1, x1 - x0), margin.band - 10);
        const label = String(array.period);
        if (context.measureText(label).width + 4 < x1 - x0) {
          context.fillStyle = '#fff';
          context.fillText(label, x0 + 2, 4 + (margin.band - 10) / 2);
        }
        context.strokeStyle = '#1f5fa8';
        context.lineWidth = 1;
        const y = yOfDistance(array.period + 0.5);
        context.beginPath();
        context.moveTo(x0, y);
        context.lineTo(x1, y);
        context.stroke();
      }
      // Axes: distance at the left (log scale), position along the record below.
      context.fillStyle = '#5b6574';
      context.strokeStyle = '#b8c0cc';
      context.textAlign = 'right';
      for (let d = 1; d <= D; d *= 10) {
        for (const t of [1, 2, 5]) {
          if (d * t > D) continue;
          const y = yOfDistance(d * t + 0.5);
          context.fillText(fmt(d * t), margin.left - 6, y);
          context.beginPath();
          context.moveTo(margin.left - 3, y);
          context.lineTo(margin.left, y);
          context.stroke();
        }
      }
      context.textAlign = 'center';
      context.textBaseline = 'top';
      const rangeBases = state.to - state.from;
      const stepBases = Math.pow(10, Math.floor(Math.log10(rangeBases / 6)));
      const tick = [1, 2, 5, 10].map((f) => f * stepBases).find((s) => rangeBases / s <= 8);
      const unit = rangeBases >= 5e6 ? [1e6, ' Mb'] : rangeBases >= 5e3 ? [1e3, ' kb'] : [1, ''];
      for (let p = Math.ceil(state.from / tick) * tick; p <= state.to; p += tick) {
        const x = xOfPosition(p);
        context.fillText(Number((p / unit[0]).toPrecision(6)) + unit[1], x, margin.band + plotHeight + 6);
      }
      context.textAlign = 'start';
      context.textBaseline = 'alphabetic';
      context.save();
      context.translate(12, margin.band + plotHeight / 2);
      context.rotate(-Math.PI / 2);
      context.textAlign = 'center';
      context.fillText('distance (bases)', 0, 0);
      context.restore();
      $('map-legend-high').textContent = map.expected_share ? '≥ 4 × ' + against
        : '× ' + fmt(Math.round(Math.pow(2, m.top))) + ' ' + against;
      $('map-shown').textContent = shownText(m);
      listArrays(m);
      window.keydistReport.map = {
        record: m.record.name, from: state.from, to: state.to,
        plot: { left: margin.left, top: margin.band, width: plotWidth(), height: plotHeight, band: margin.band },
        arrays: m.arrays.map((a) => ({ start: a.start, end: a.end, period: a.period,
          x0: xOfPosition(a.start), x1: xOfPosition(a.end), y: yOfDistance(a.period + 0.5) })),
        columnBases: span, drawn: performance.now(), started,
      };
    }
    // The arrays in view, in order along the record, with their consensus (the first bases of
    // a long unit; the arrays table has it whole).
    function listArrays(m) {
      const shownRows = 100;
      const inView = m.arrays.filter((a) => a.end > state.from && a.start < state.to);
      const body = $('map-arrays').tBodies[0];
      body.replaceChildren();
      for (const a of inView.slice(0, shownRows)) {
        const row = body.insertRow();
        const unitShown = a.consensus.length < a.period ? a.consensus + '…' : a.consensus;
        for (const text of [fmt(a.start), fmt(a.end), fmt(a.period), a.copies, a.identity, unitShown]) {
          row.insertCell().textContent = text;
        }
      }
      $('map-arrays').hidden = inView.length === 0;
      $('map-arrays-note').textContent = inView.length === 0 ? ''
        : (inView.length > shownRows ? 'The first ' + fmt(shownRows) + ' of ' : '') + fmt(inView.length) +
          (inView.length === 1 ? ' array' : ' arrays') + ' in view (start and end 0-based, end excluded, as in the arrays table; ' +
          'the consensus is the unit\'s majority bases from the array\'s start, its first ' + fmt(consensusShown) + ' shown).';
    }
    // What the map shows of a record, and how finely.
    function shownText(m) {
      const periods = [...new Set(m.arrays.map((a) => a.period))].sort((a, b) => a - b);
      const inView = m.arrays.filter((a) => a.end > state.from && a.start < state.to).length;
      const arraysText = m.arrays.length === 0 ? 'No array was called in ' + m.record.name + '. '
        : m.record.name + ' holds ' + fmt(m.arrays.length) + (m.arrays.length === 1 ? ' array' : ' arrays') +
          ' (' + fmt(inView) + ' in view), of period' + (periods.length === 1 ? ' ' : 's ') +
          periods.slice(0, 12).map(fmt).join(', ') + (periods.length > 12 ? ', …' : '') +
          ' bases; each band is an array, its line the period\'s distance. ';
      const widest = Math.max(...Array.from({ length: B }, (_, b) => binLast(b) - binFirst[b] + 1));
      const firstWide = Array.from({ length: B }, (_, b) => b).find((b) => binLast(b) > binFirst[b]);
      return arraysText + 'Precision: a column holds ' + fmt(m.record.column_bases) + ' bases of windows along the record' +
        (m.record.column_bases > map.step ? ' (' + fmt(m.record.column_bases / map.step) + ' windows summed)' : '') +
        '; distances are ' + fmt(B) + ' rows, one distance each up to ' +
        fmt(firstWide === undefined ? D : binFirst[firstWide] - 1) +
        (firstWide === undefined ? '' : ', then wider (up to ' + fmt(widest) + ' distances to a row)') +
        ', so a row names a period within its range (the readout gives it).';
    }
    function show(r) {
      select.value = String(r);
      state.record = recordData(r);
      state.from = 0;
      state.to = Math.max(1, state.record.record.length);
      draw();
    }
    select.addEventListener('change', () => show(Number(select.value)));
    $('map-reset').addEventListener('click', () => { state.from = 0; state.to = Math.max(1, state.record.record.length); draw(); });
    const localX = (event) => event.clientX - canvas.getBoundingClientRect().left;
    const localY = (event) => event.clientY - canvas.getBoundingClientRect().top;
    canvas.addEventListener('mousedown', (event) => { state.drag = localX(event); });
    canvas.addEventListener('mouseup', (event) => {
      const start = state.drag;
      state.drag = null;
      if (start === null || Math.abs(localX(event) - start) < 5) return;
      const a = positionOfX(Math.min(start, localX(event)));
      const b = positionOfX(Math.max(start, localX(event)));
      const span = state.record.record.column_bases;
      state.from = Math.max(0, a);
      state.to = Math.min(state.record.record.length, Math.max(b, a + span));
      draw();
    });
    canvas.addEventListener('dblclick', () => $('map-reset').click());
    canvas.addEventListener('mousemove', (event) => {
      const m = state.record;
      const x = localX(event);
      const y = localY(event);
      if (x < margin.left || x > margin.left + plotWidth() || y < 0 || y > margin.band + plotHeight) {
        $('map-readout').textContent = '\u00a0';
        return;
      }
      const position = positionOfX(x);
      const span = m.record.column_bases;
      const c = Math.min(m.C - 1, Math.max(0, Math.floor(position / span)));
      const start = c * span;
      const end = Math.min(m.record.length, start + span + map.window - map.step);
      let text = m.record.name + ' ' + fmt(start) + '–' + fmt(end);
      if (y >= margin.band) {
        let b = 0;
        while (b + 1 < B && yOfDistance(binFirst[b + 1]) >= y) b++;
        const count = m.counts[c * B + b];
        const expected = m.positions[c] * expectedShare[b];
        text += ', ' + (binFirst[b] === binLast(b) ? 'distance ' + binFirst[b]
          : 'distances ' + binFirst[b] + '–' + binLast(b)) + ': ' + fmt(count) + ' recurrences' +
          (expected > 0 ? ' (' + (count / expected).toPrecision(3) + ' × ' + against + ')' : '');
      }
      const arrays = m.arrays.filter((a) => a.start <= position && position < a.end);
      if (arrays.length > 0) text += '; array of period ' + arrays[0].period + ' at ' + fmt(arrays[0].start) + '–' + fmt(arrays[0].end);
      $('map-readout').textContent = text;
    });
    {
      const legend = document.createElement('canvas');
      legend.width = 256;
      legend.height = 1;
      const context = legend.getContext('2d');
      const image = context.createImageData(256, 1);
      for (let i = 0; i < 256; i++) image.data.set([ramp[i * 3], ramp[i * 3 + 1], ramp[i * 3 + 2], 255], i * 4);
      context.putImageData(image, 0, 0);
      const low = document.createElement('span');
      const high = document.createElement('span');
      low.textContent = map.expected_share ? '≤ ¼ of ' + against : '× 2';
      high.id = 'map-legend-high';
      $('map-legend').append(low, legend, high);
    }
    window.addEventListener('resize', () => draw());
    // The map opens on the longest record, where arrays are likeliest to be.
    if (map.records.length > 0) {
      show(map.records.reduce((longest, record, r) => (record.length > map.records[longest].length ? r : longest), 0));
    }
  }

  // ---- Saving charts ----------------------------------------------------------------------------
  const chartTitles = {
    spectrum: () => 'Distance spectrum of ' + data.genome + ', K = ' + K,
    heatmap: () => 'Key-strings by distance, ' + data.genome + ', K = ' + K,
    profile: () => 'Profile of ' + $('finder-input').value.toUpperCase() + ' in ' + data.genome,
    power: () => 'Power spectrum of ' + data.genome + ', K = ' + K,
  };
  for (const button of document.querySelectorAll('button.save')) {
    button.addEventListener('click', () => {
      const name = button.dataset.chart;
      const source = charts[name].ctx.canvas;
      const ratio = source.width / charts[name].width;
      const band = Math.round(28 * ratio);
      const canvas = document.createElement('canvas');
      canvas.width = source.width;
      canvas.height = source.height + band;
      const context = canvas.getContext('2d');
      context.fillStyle = '#fff';
      context.fillRect(0, 0, canvas.width, canvas.height);
      context.fillStyle = '#1d2430';
      context.font = Math.round(14 * ratio) + 'px sans-serif';
      context.fillText(chartTitles[name](), 8 * ratio, 19 * ratio);
      context.drawImage(source, 0, band);
      const link = document.createElement('a');
      link.download = 'keydist-' + name + '-' + data.genome.replace(/.*\//, '').replace(/[^\w.-]+/g, '_') + '-k' + K + '.png';
      link.href = canvas.toDataURL('image/png');
      link.click();
    });
  }

  window.addEventListener('resize', () => {
    for (const name of Object.keys(charts)) {
      const u = charts[name];
      u.setSize({ width: chartWidth(name), height: u.height });
    }
  });

  // The charts are drawn; the tables follow once the browser has shown them.
  window.keydistReport = { charts, chartsDrawn: performance.now(), heatRows: Array.from(heatRows), heatBin: bin,
    heatGroup: () => group, heatOrder: () => Array.from(rowOrder) };
  if (data.map) genomeMap();
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  renderByDistance();
  renderByKey();
  window.keydistReport.ready = performance.now();
  document.body.dataset.ready = 'true';
})().catch((error) => {
  document.body.dataset.ready = 'error';
  const note = document.createElement('p');
  note.className = 'hint';
  note.textContent = 'This report could not be shown: ' + error;
  document.body.prepend(note);
});
