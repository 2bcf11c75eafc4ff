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
  const distanceText = (c) => (bin === 1 ? 'distance ' + columnFirst(c)
    : 'distances ' + columnFirst(c) + '–' + columnLast(c));
  const rowTotals = unpack(data.row_totals, Q);
  const byKey = unpack(data.by_key, Q * byKeyWidth * 2);
  const byDistance = unpack(data.by_distance, W * byDistanceWidth * 2);

  // ---- Summary -------------------------------------------------------------------------------
  document.title = 'keydist: ' + data.genome + ' (K = ' + K + ')';
  $('title-genome').textContent = data.genome;
  let counted = 0;
  for (let d = 0; d < W; d++) counted += totals[d];
  const summary = [
    ['Genome', data.genome], ['Bases', fmt(data.bases)], ['N bases', fmt(data.n_bases)],
    ['Records', fmt(data.records)], ['Key length K', K + ' (' + fmt(Q) + ' key-strings)'],
    ['Window', 'distances 1 to ' + fmt(data.max_distance)],
    ['Recurrences counted', fmt(counted)], ['Options', data.options || 'none'],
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

  function makeSpectrum(xRange) {
    if (charts.spectrum) charts.spectrum.destroy();
    const u = new uPlot({
      width: chartWidth('spectrum'), height: 320,
      scales: { x: { time: false }, y: { distr: spectrumIsLog ? 3 : 1 } },
      series: [
        { label: 'Distance' },
        // Nothing hovered: a dash. A hovered zero is missing on the log scale: it reads 0.
        { label: 'Recurrences', stroke: '#1f5fa8', width: 1.25, points: { show: false },
          value: (self, v, s, idx) => (idx == null ? '–' : v == null ? '0' : fmt(v)) },
      ],
      axes: [{ label: 'Distance (bases)', incrs: distanceSteps },
        { label: 'Recurrences', size: 70, incrs: countSteps }],
      cursor: { drag: { x: true, y: false } },
    }, [distances, spectrumIsLog ? spectrumLog : spectrumLinear], $('spectrum'));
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
  $('spectrum-near').addEventListener('click', () => charts.spectrum.setScale('x', { min: signalRange[0], max: signalRange[1] }));
  $('spectrum-all').addEventListener('click', () => charts.spectrum.setScale('x', { min: 1, max: W - 1 }));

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
  // A few rows with one or two recurrences would make every other row pale: the colour scale
  // saturates at the 99th percentile of the non-zero shares instead of at their maximum.
  const bins = 4096;
  const histogram = new Uint32Array(bins + 1);
  let nonZero = 0;
  for (let r = 0; r < R; r++) {
    for (let c = 0; c < C; c++) {
      const v = heat[r * C + c];
      if (v > 0) { histogram[Math.floor((v / heatTotals[r]) * bins)]++; nonZero++; }
    }
  }
  let shareCap = 1;
  for (let i = 0, seen = 0; i <= bins; i++) {
    seen += histogram[i];
    if (seen >= nonZero * 0.99) { shareCap = Math.max(1, i + 1) / bins; break; }
  }
  shareCap = Math.min(1, shareCap);
  // Colour level of every cell: 0 for no recurrence, else 1 to 255.
  const levels = new Uint8Array(R * C);
  for (let r = 0; r < R; r++) {
    for (let c = 0; c < C; c++) {
      const v = heat[r * C + c];
      if (v > 0) levels[r * C + c] = Math.max(1, Math.min(255, Math.round((v / heatTotals[r] / shareCap) * 255)));
    }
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
    const percent = shareCap * 100;
    high.textContent = '≥ ' + (percent >= 10 ? percent.toFixed(0) : percent.toPrecision(2)) + '% of the row';
    $('heatmap-legend').append(low, legend, high);
  }
  $('heatmap-rows').textContent = data.heat_all_rows
    ? 'One row per key-string (all ' + fmt(Q) + ') in alphabetical order'
    : 'The ' + fmt(R) + ' key-strings with the most recurrences in the window (of ' + fmt(Q) +
      '), in alphabetical order; the finder below shows any other';
  $('heatmap-columns').textContent = bin === 1 ? 'distances 1–' + fmt(D) + ' across'
    : 'distances 1–' + fmt(D) + ' across, ' + bin + ' distances to a column';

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
        let level = 0, at = firstRow * C + firstColumn;
        for (let r = firstRow; r < lastRow; r++) {
          for (let c = firstColumn; c < lastColumn; c++) {
            if (levels[r * C + c] > level) { level = levels[r * C + c]; at = r * C + c; }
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
        const level = gy < 0 || gx < 0 ? 0 : gridLevels[gy * gridColumns + gx];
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
    const step = Math.max(1, Math.pow(2, Math.ceil(Math.log2(14 / rowPixels))));
    const splits = [];
    for (let r = Math.ceil(Math.max(0, min) / step) * step; r < Math.min(R, max); r += step) splits.push(r + 0.5);
    return splits;
  }
  const heatmap = new uPlot({
    width: chartWidth('heatmap'), height: Math.min(620, Math.max(260, R * 16 + 90)),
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
        values: (u, splits) => splits.map((v) => keyString(heatRows[Math.floor(v)])),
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
    const v = heat[cell.r * C + cell.c];
    const share = heatTotals[cell.r] ? (100 * v) / heatTotals[cell.r] : 0;
    $('heatmap-readout').textContent = keyString(heatRows[cell.r]) + ' at ' + distanceText(cell.c) + ': ' +
      fmt(v) + ' recurrences (' + share.toFixed(2) + '% of its recurrences in the window)';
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
        text: fmt(near) + ' of them at distances 1–' + H + ' (shown)' };
    }
    return { x: columnDistances, y: Array.from(heat.subarray(r * C, r * C + C)),
      text: bin === 1 ? 'all shown' : 'shown ' + bin + ' distances to a point' };
  }
  let profile = null;
  function showKeyString(row, scroll) {
    const letters = keyString(row);
    $('finder-input').value = letters;
    const shown = profileOf(row);
    const message = $('finder-message');
    message.className = '';
    message.textContent = letters + ': ' + fmt(rowTotals[row]) + ' recurrences within the window, ' +
      shown.text;
    const values = shown.y;
    if (!profile) {
      profile = new uPlot({
        width: Math.max(320, chartWidth('profile')), height: 280,
        scales: { x: { time: false } },
        series: [
          { label: 'Distance' },
          { label: letters, stroke: '#b3261e', width: 1.25, fill: 'rgba(179,38,30,0.08)',
            points: { show: false }, value: (self, v) => (v == null ? '–' : fmt(v)) },
        ],
        axes: [{ label: 'Distance (bases)', incrs: distanceSteps },
          { label: 'Recurrences', size: 60, incrs: countSteps }],
        cursor: { drag: { x: true, y: false } },
      }, [shown.x, values], $('profile'));
      charts.profile = profile;
    } else {
      profile.series[1].label = letters;
      const label = profile.root.querySelector('.u-series:nth-child(2) .u-label');
      if (label) label.textContent = letters;
      profile.setData([shown.x, values]);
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
  // bins, column by column) and arrays (start, end, period per called array).
  // A cell's colour is log2 of its recurrences over those a random sequence of equal base
  // frequencies would have (nearest recurrences at distance d with probability q (1-q)^(d-1),
  // q = 4^-K): white up to twice that, darkest at the record's largest ratio.
  function genomeMap() {
    const started = performance.now();
    const map = data.map;
    $('map-section').hidden = false;
    const B = map.bin_count;
    const binFirst = unpack(map.bins, B);
    const binLast = (b) => (b + 1 < B ? binFirst[b + 1] - 1 : D);
    const q = 1 / Q;
    const expectedShare = new Float64Array(B);  // per key-string position, over the bin
    for (let b = 0; b < B; b++) {
      for (let d = binFirst[b]; d <= binLast(b); d++) expectedShare[b] += q * Math.pow(1 - q, d - 1);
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
            if (count > 0) top = Math.max(top, Math.log2(count / (positions[c] * expectedShare[b])));
          }
        }
        unpacked.set(r, {
          record, C, positions, counts, top,
          arrays: Array.from({ length: record.array_count }, (_, i) => ({
            start: arrays[3 * i], end: arrays[3 * i + 1], period: arrays[3 * i + 2] })),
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
          const level = positions > 0 && count > 0
            ? (Math.log2(count / (positions * expectedShare[b])) - 1) / (m.top - 1) : 0;
          const i = Math.max(0, Math.min(255, Math.round(level * 255)));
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
      context.fillText('distance', 0, 0);
      context.restore();
      $('map-legend-high').textContent = '× ' + fmt(Math.round(Math.pow(2, m.top))) + ' random';
      window.keydistReport.map = {
        record: m.record.name, from: state.from, to: state.to,
        plot: { left: margin.left, top: margin.band, width: plotWidth(), height: plotHeight, band: margin.band },
        arrays: m.arrays.map((a) => ({ start: a.start, end: a.end, period: a.period,
          x0: xOfPosition(a.start), x1: xOfPosition(a.end), y: yOfDistance(a.period + 0.5) })),
        columnBases: span, drawn: performance.now(), started,
      };
    }
    function show(r) {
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
          (expected > 0 ? ' (' + (count / expected).toPrecision(3) + ' × random)' : '');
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
      low.textContent = '× 2';
      high.id = 'map-legend-high';
      $('map-legend').append(low, legend, high);
    }
    window.addEventListener('resize', () => draw());
    if (map.records.length > 0) show(0);
  }

  // ---- Saving charts ----------------------------------------------------------------------------
  const chartTitles = {
    spectrum: () => 'Distance spectrum of ' + data.genome + ', K = ' + K,
    heatmap: () => 'Key-strings by distance, ' + data.genome + ', K = ' + K,
    profile: () => 'Profile of ' + $('finder-input').value.toUpperCase() + ' in ' + data.genome,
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
  window.keydistReport = { charts, chartsDrawn: performance.now(), heatRows: Array.from(heatRows), heatBin: bin };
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
