// The keydist report page: unpacks the run's data and draws the charts with uPlot.
//
// Data (JSON in #keydist-data). Every array is base64 of unsigned LEB128 varints, where a 0 is
// followed by the length of the run of zeros it stands for:
//   totals       distances 0 .. max_distance: recurrences of all key-strings together
//   heat         key-strings 0 .. 4^K-1, each with distances 1 .. profile_distances
//   row_totals   key-strings: recurrences over the whole window
//   by_key       key-strings: by_key_width (distance, count) pairs, most frequent first
//   by_distance  distances 0 .. max_distance: by_distance_width (key-string, count) pairs
'use strict';

(async function () {
  const data = JSON.parse(document.getElementById('keydist-data').textContent);
  const K = data.key_length;
  const Q = Math.pow(4, K);
  const W = data.max_distance + 1;
  const H = data.profile_distances;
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
  const heat = unpack(data.heat, Q * H);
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
  for (const span of document.querySelectorAll('.near-end')) span.textContent = H;
  $('footer').textContent = 'Written by keydist ' + data.version + ' on ' + data.date +
    '. Charts drawn with uPlot. This file is complete in itself and needs no network.';

  const charts = {};
  // Tick steps for counts: whole numbers only.
  const countSteps = [];
  for (let p = 1; p < 1e16; p *= 10) countSteps.push(p, 2 * p, 5 * p);
  const chartWidth = (id) => Math.max(320, $(id).clientWidth || 900);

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
        { label: 'Recurrences', stroke: '#1f5fa8', width: 1.25, points: { show: false },
          value: (self, v) => (v == null ? '0' : fmt(v)) },
      ],
      axes: [{ label: 'Distance (bases)' }, { label: 'Recurrences', size: 70, incrs: countSteps }],
      cursor: { drag: { x: true, y: false } },
    }, [distances, spectrumIsLog ? spectrumLog : spectrumLinear], $('spectrum'));
    u.setScale('x', { min: xRange[0], max: xRange[1] });
    charts.spectrum = u;
  }
  makeSpectrum([1, H]);
  $('spectrum-log').addEventListener('click', (event) => {
    spectrumIsLog = !spectrumIsLog;
    event.currentTarget.setAttribute('aria-pressed', String(spectrumIsLog));
    const x = charts.spectrum.scales.x;
    makeSpectrum([x.min, x.max]);
  });
  $('spectrum-near').addEventListener('click', () => charts.spectrum.setScale('x', { min: 1, max: H }));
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

  const shownTotals = new Float64Array(Q);
  for (let r = 0; r < Q; r++) {
    let sum = 0;
    for (let j = 0; j < H; j++) sum += heat[r * H + j];
    shownTotals[r] = sum;
  }
  // A few rows with one or two recurrences would make every other row pale: the colour scale
  // saturates at the 99th percentile of the non-zero shares instead of at their maximum.
  const bins = 4096;
  const histogram = new Uint32Array(bins + 1);
  let nonZero = 0;
  for (let r = 0; r < Q; r++) {
    for (let j = 0; j < H; j++) {
      const v = heat[r * H + j];
      if (v > 0) { histogram[Math.floor((v / shownTotals[r]) * bins)]++; nonZero++; }
    }
  }
  let shareCap = 1;
  for (let i = 0, seen = 0; i <= bins; i++) {
    seen += histogram[i];
    if (seen >= nonZero * 0.99) { shareCap = Math.max(1, i + 1) / bins; break; }
  }
  shareCap = Math.min(1, shareCap);
  // Colour level of every cell: 0 for no recurrence, else 1 to 255.
  const levels = new Uint8Array(Q * H);
  for (let r = 0; r < Q; r++) {
    for (let j = 0; j < H; j++) {
      const v = heat[r * H + j];
      if (v > 0) levels[r * H + j] = Math.max(1, Math.min(255, Math.round((v / shownTotals[r] / shareCap) * 255)));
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

  // Paints the cells in view into the plot area. Where more key-strings are in view than the
  // plot has pixel rows, each pixel row shows the darkest of its key-strings, so that a lone
  // strong cell never disappears between pixels.
  const cellCanvas = document.createElement('canvas');
  function paintCells(u) {
    const x = u.scales.x, y = u.scales.y;
    const d0 = Math.max(1, Math.round(x.min)), d1 = Math.min(H, Math.round(x.max));
    const r0 = Math.max(0, Math.floor(y.min)), r1 = Math.min(Q, Math.ceil(y.max));
    if (d1 < d0 || r1 <= r0) return;
    const columns = d1 - d0 + 1;
    const rows = r1 - r0;
    const pixelRows = Math.max(1, Math.min(rows, Math.round(u.bbox.height)));
    cellCanvas.width = columns;
    cellCanvas.height = pixelRows;
    const context = cellCanvas.getContext('2d');
    const image = context.createImageData(columns, pixelRows);
    const px = image.data;
    for (let p = 0; p < pixelRows; p++) {
      const first = r0 + Math.floor((p * rows) / pixelRows);
      const last = Math.max(first + 1, r0 + Math.floor(((p + 1) * rows) / pixelRows));
      for (let c = 0; c < columns; c++) {
        let level = 0;
        for (let r = first, at = first * H + d0 - 1 + c; r < last; r++, at += H) {
          if (levels[at] > level) level = levels[at];
        }
        const o = (p * columns + c) * 4;
        px[o] = ramp[level * 3];
        px[o + 1] = ramp[level * 3 + 1];
        px[o + 2] = ramp[level * 3 + 2];
        px[o + 3] = 255;
      }
    }
    context.putImageData(image, 0, 0);
    const left = u.valToPos(d0 - 0.5, 'x', true), right = u.valToPos(d1 + 0.5, 'x', true);
    const top = u.valToPos(r0, 'y', true), bottom = u.valToPos(r1, 'y', true);
    const { left: bl, top: bt, width: bw, height: bh } = u.bbox;
    const target = u.ctx;
    target.save();
    target.beginPath();
    target.rect(bl, bt, bw, bh);
    target.clip();
    target.imageSmoothingEnabled = false;
    target.drawImage(cellCanvas, left, Math.min(top, bottom), right - left, Math.abs(bottom - top));
    target.restore();
  }

  // Row r covers [r, r + 1) on the y scale; distance d covers [d - 0.5, d + 0.5) on the x scale.
  // uPlot draws the axes and handles zoom and cursor; paintCells draws the cells.
  function cellAt(u) {
    const { left, top } = u.cursor;
    if (left == null || left < 0 || top < 0) return null;
    const d = Math.round(u.posToVal(left, 'x'));
    const r = Math.floor(u.posToVal(top, 'y'));
    if (d < 1 || d > H || r < 0 || r >= Q) return null;
    return { d, r };
  }
  const powersOfFour = Array.from({ length: 2 * K + 1 }, (_, i) => Math.pow(4, i / 2))
    .filter((v) => Number.isInteger(v));
  const heatmap = new uPlot({
    width: chartWidth('heatmap'), height: Math.min(620, Math.max(260, Q * 4 + 60)),
    legend: { show: false },
    scales: {
      x: { time: false, range: (u, min, max) => [min, max] },
      y: { dir: -1, range: (u, min, max) => [min, max] },
    },
    series: [{}, { stroke: 'transparent', points: { show: false }, paths: () => null }],
    axes: [
      { label: 'Distance (bases)', grid: { show: false } },
      {
        label: 'Key-string', size: 30 + 8 * K, grid: { show: false }, incrs: powersOfFour,
        values: (u, splits) => splits.map((v) => (Number.isInteger(v) && v >= 0 && v < Q ? keyString(v) : '')),
      },
    ],
    cursor: { drag: { x: true, y: true, uni: 30 }, points: { show: false } },
    hooks: {
      drawClear: [paintCells],
      setCursor: [(u) => {
        const cell = cellAt(u);
        if (!cell) { $('heatmap-readout').innerHTML = '&nbsp;'; return; }
        const v = heat[cell.r * H + cell.d - 1];
        const share = shownTotals[cell.r] ? (100 * v) / shownTotals[cell.r] : 0;
        $('heatmap-readout').textContent = keyString(cell.r) + ' at distance ' + cell.d + ': ' +
          fmt(v) + ' recurrences (' + share.toFixed(2) + '% of its recurrences at distances 1–' + H + ')';
      }],
    },
  }, [[0.5, H + 0.5], [0, Q]], $('heatmap'));
  charts.heatmap = heatmap;
  let pressedAt = null;
  heatmap.over.addEventListener('mousedown', (e) => { pressedAt = [e.clientX, e.clientY]; });
  heatmap.over.addEventListener('click', (e) => {
    if (pressedAt && Math.hypot(e.clientX - pressedAt[0], e.clientY - pressedAt[1]) > 3) return;
    const cell = cellAt(heatmap);
    if (cell) showKeyString(cell.r, true);
  });

  // ---- Finder -----------------------------------------------------------------------------------
  const profileDistances = Array.from({ length: H }, (_, i) => i + 1);
  let profile = null;
  function showKeyString(row, scroll) {
    const letters = keyString(row);
    $('finder-input').value = letters;
    const message = $('finder-message');
    message.className = '';
    message.textContent = letters + ': ' + fmt(rowTotals[row]) + ' recurrences within the window, ' +
      fmt(shownTotals[row]) + ' of them at distances 1–' + H;
    const values = Array.from(heat.subarray(row * H, row * H + H));
    if (!profile) {
      profile = new uPlot({
        width: Math.max(320, chartWidth('profile')), height: 280,
        scales: { x: { time: false } },
        series: [
          { label: 'Distance' },
          { label: letters, stroke: '#b3261e', width: 1.25, fill: 'rgba(179,38,30,0.08)',
            points: { show: false }, value: (self, v) => (v == null ? '–' : fmt(v)) },
        ],
        axes: [{ label: 'Distance (bases)' }, { label: 'Recurrences', size: 60, incrs: countSteps }],
        cursor: { drag: { x: true, y: false } },
      }, [profileDistances, values], $('profile'));
      charts.profile = profile;
    } else {
      profile.series[1].label = letters;
      const label = profile.root.querySelector('.u-series:nth-child(2) .u-label');
      if (label) label.textContent = letters;
      profile.setData([profileDistances, values]);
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
  window.keydistReport = { charts, chartsDrawn: performance.now() };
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
